// The sieve of Eratosthenes: every number starts as a candidate, and the multiples of
// each prime up to the square root of the bound are struck out.
#include "Sieve.h"

#include "Checked.h"

#include <cmath>
#include <cstdint>

using Rtl::CheckedAdd;

Rtl::CheckedArray<bool, 2, UpperBound> PrimeFlags;

static_assert(sizeof PrimeFlags == UpperBound - 1, "one byte per number from 2 to UpperBound");

namespace {

void MarkAllCandidates()
{
    for (std::int32_t n = 2; n <= UpperBound; ++n)
        PrimeFlags[n] = true;
}

// No base above the square root of the bound can strike out a number it has not
// already lost to a smaller prime factor.
std::int32_t BaseLimit()
{
    return Rtl::CheckedToInt32(Rtl::CheckedTrunc(std::sqrt(static_cast<long double>(UpperBound))));
}

// Smaller multiples of i have a smaller prime factor and are already struck out.
void StrikeMultiplesOf(std::int32_t i)
{
    std::int32_t k = i * i; // i is at most the square root of UpperBound: no overflow
    do {
        PrimeFlags[k] = false;
        k = CheckedAdd(k, i);
    } while (k <= UpperBound);
}

} // namespace

void Sieve()
{
    MarkAllCandidates();
    const std::int32_t limit = BaseLimit();
    for (std::int32_t i = 2; i <= limit; ++i) {
        if (PrimeFlags[i])
            StrikeMultiplesOf(i);
    }
}
