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
    EXPECT_EQ(Rtl::Output.Close(), Rtl::IoCode{});
    EXPECT_EQ(output.written, ExpectedTable());
}

TEST_F(PrimeTable, FileGetsOneWriteAtClose)
{
    Sieve();
    PrintPrimes();
    EXPECT_EQ(output.writes, 0);
    EXPECT_EQ(Rtl::Output.Close(), Rtl::IoCode{});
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
    EXPECT_EQ(Rtl::Output.Close(), Rtl::IoCode{});
    EXPECT_EQ(output.written, "\r\n");
}

TEST_F(PrimeTable, FullLastLineIsFollowedByAnEmptyLine)
{
    SetFlags([](std::int32_t n) { return n <= 11; }); // 2 to 11: ten numbers
    PrintPrimes();
    EXPECT_EQ(Rtl::Output.Close(), Rtl::IoCode{});
    EXPECT_EQ(output.written, "    2    3    4    5    6    7    8    9   10   11\r\n\r\n");
}

TEST_F(PrimeTable, FailedWriteEndsTheTable)
{
    output.terminal = true;
    output.writeCode = SystemCode(32);
    Sieve();
    try {
        PrintPrimes();
        FAIL() << "no failure raised";
    } catch (const Rtl::EInOutError& failure) {
        EXPECT_EQ(failure.Code(), SystemCode(32));
    }
    EXPECT_EQ(output.writes, 1);
}

// Each statement has its own check, so a failure in the middle of a line is reported at
// the number's check, not at the line end that follows it.
TEST_F(PrimeTable, EachStatementReportsItsOwnCheck)
{
    output.terminal = true; // one write for each number and each line end
    output.writeCode = SystemCode(5);
    Sieve();
    struct Site {
        int failingWrite;
        Rtl::SourceLine line = 0;
        const void* address = nullptr;
    } sites[] = {{1}, {11}, {168 + 17}}; // the first number, the first and last line ends
    for (Site& site : sites) {
        output.failingWrite = site.failingWrite;
        output.writes = 0;
        Rtl::Output.Bind(output);
        try {
            PrintPrimes();
            ADD_FAILURE() << "no failure raised at write " << site.failingWrite;
        } catch (const Rtl::EInOutError& failure) {
            EXPECT_EQ(output.writes, site.failingWrite);
            site.line = failure.Line();
            site.address = failure.Address();
        }
    }
    EXPECT_LT(sites[0].line, sites[1].line);
    EXPECT_LT(sites[1].line, sites[2].line);
    EXPECT_NE(sites[0].address, sites[1].address);
    EXPECT_NE(sites[1].address, sites[2].address);
}

} // namespace
