// The table as the program writes it, against printf's layout of primes found by trial
// division; when its writes reach the device; and the edge cases of an empty table and a
// full last line.
#include "PrimeTable.h"

#include "ConsoleFixture.h"
#include "KnownAnswers.h"
#include "Sieve.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace {

using PrimeTable = ConsoleFixture;

void SetFlags(bool (*isSet)(std::int32_t))
{
    for (std::int32_t n = 2; n <= UpperBound; ++n)
        PrimeFlags[n] = isSet(n);
}

TEST_F(PrimeTable, LayoutOfTheWholeTable)
{
    Sieve();
    PrintPrimes();
    Rtl::Output.Close();
    EXPECT_EQ(output.written, ExpectedTable());
}

TEST_F(PrimeTable, FileGetsOneWriteAtClose)
{
    Sieve();
    PrintPrimes();
    EXPECT_EQ(output.writes, 0);
    Rtl::Output.Close();
    EXPECT_EQ(output.writes, 1);
}

TEST_F(PrimeTable, TerminalGetsEachNumberAndLineEndAtOnce)
{
    output.terminal = true;
    Sieve();
    PrintPrimes();
    EXPECT_EQ(output.writes, 168 + 17);
    EXPECT_EQ(output.written, ExpectedTable());
}

TEST_F(PrimeTable, EmptyTableIsOneLineEnd)
{
    SetFlags([](std::int32_t) { return false; });
    PrintPrimes();
    Rtl::Output.Close();
    EXPECT_EQ(output.written, "\r\n");
}

TEST_F(PrimeTable, FullLastLineIsFollowedByAnEmptyLine)
{
    SetFlags([](std::int32_t n) { return n <= 11; }); // 2 to 11: ten numbers
    PrintPrimes();
    Rtl::Output.Close();
    EXPECT_EQ(output.written, "    2    3    4    5    6    7    8    9   10   11\r\n\r\n");
}

TEST_F(PrimeTable, FailedWriteEndsTheTable)
{
    output.terminal = true;
    output.writeCode = 32;
    Sieve();
    try {
        PrintPrimes();
        FAIL() << "no failure raised";
    } catch (const Rtl::EInOutError& failure) {
        EXPECT_EQ(failure.Code(), 32);
    }
    EXPECT_EQ(output.writes, 1);
}

} // namespace
