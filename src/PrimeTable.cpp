// Writes the primes ascending, each right-aligned in its field, ten to a line.
#include "PrimeTable.h"

#include "Sieve.h"
#include "rtl/Console.h"

#include <cstdint>

using Rtl::CheckedAdd;
using Rtl::Flush;
using Rtl::IOCheck;
using Rtl::LineEnd;
using Rtl::WriteInt;

namespace {

constexpr std::int32_t FieldWidth = 5;
constexpr std::int32_t NumbersPerLine = 10;

} // namespace

void PrintPrimes()
{
    std::int32_t count = 0;
    // Five entries in six are false, so skipping them is most of the cost: laid out as
    // the straight path and unrolled, one loop test serves several entries.
#pragma GCC unroll 8
    for (std::int32_t n = decltype(PrimeFlags)::First; n <= decltype(PrimeFlags)::Last; ++n) {
        if (!PrimeFlags[n]) [[likely]]
            continue;
        count = CheckedAdd(count, 1);
        WriteInt(n, FieldWidth);
        Flush();
        IOCheck();
        if (count % NumbersPerLine == 0) {
            LineEnd();
            IOCheck();
        }
    }
    // Ends the last line whatever the count, so even an empty table ends in a line end.
    LineEnd();
    IOCheck();
}
