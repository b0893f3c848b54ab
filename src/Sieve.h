// The sieve of Eratosthenes over the numbers 2 to UpperBound.
#pragma once

#include "Checked.h"

#include <cstdint>

inline constexpr std::int32_t UpperBound = 1000;

/// One truth value per number from 2 to UpperBound: after Sieve, true exactly for the
/// primes. Only Sieve writes it.
extern Rtl::CheckedArray<bool, 2, UpperBound> PrimeFlags;

void Sieve();
