// Writes the primes ascending, each right-aligned in its field, ten to a line.
#include "PrimeTable.h"

#include "Checked.h"
#include "Console.h"
#include "Sieve.h"

#include <cstdint>

using Rtl::CheckedAdd;
using Rtl::Flush;
using Rtl::IoCheck;
using Rtl::LineEnd;
using Rtl::WriteInt;

namespace {

constexpr std::int32_t FieldWidth = 5;
constexpr std::int32_t NumbersPerLine = 10;

} // namespace

void PrintPrimes()
{
    std::int32_t count = 0;
    for (std::int32_t n = 2; n <= UpperBound; ++n) {
        if (!PrimeFlags[n])
            continue;
        count = CheckedAdd(count, 1);
        WriteInt(n, FieldWidth);
        Flush();
        IoCheck();
        if (count % NumbersPerLine == 0) {
            LineEnd();
            IoCheck();
        }
    }
    // Ends the last line whatever the count, so even an empty table ends in a line end.
    LineEnd();
    IoCheck();
}
