// The sieve against trial division, its edge entries, and that it sets every entry
// afresh on each run.
#include "Sieve.h"

#include "KnownAnswers.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace {

int CountPrimeFlags()
{
    int count = 0;
    for (std::int32_t n = 2; n <= UpperBound; ++n)
        count += PrimeFlags[n] ? 1 : 0;
    return count;
}

TEST(Sieve, MarksExactlyThePrimes)
{
    Sieve();
    EXPECT_EQ(CountPrimeFlags(), 168); // pi(1000)
    for (std::int32_t n = 2; n <= UpperBound; ++n)
        EXPECT_EQ(PrimeFlags[n], IsPrimeByTrialDivision(n)) << n;
}

TEST(Sieve, EdgeEntries)
{
    Sieve();
    for (const std::int32_t prime : {2, 3, 31, 997})
        EXPECT_TRUE(PrimeFlags[prime]) << prime;
    // 961 = 31 * 31 and 992 = 961 + 31 are struck only by the last base.
    for (const std::int32_t composite : {4, 961, 992, 999, 1000})
        EXPECT_FALSE(PrimeFlags[composite]) << composite;
}

TEST(Sieve, SetsEveryEntryAfresh)
{
    for (std::int32_t n = 2; n <= UpperBound; ++n)
        PrimeFlags[n] = n % 2 == 0; // the opposite of the answer for most numbers
    Sieve();
    Sieve();
    EXPECT_EQ(CountPrimeFlags(), 168);
    EXPECT_TRUE(PrimeFlags[3]);
    EXPECT_FALSE(PrimeFlags[4]);
}

} // namespace
