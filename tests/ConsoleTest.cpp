// The console layer over devices in memory: fields as printf lays them out, when output
// reaches the device and what a failure leaves, how lines end on input, and that each
// check reports a place of its own.
#include "ConsoleFixture.h"

#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

using Rtl::IoCheck;

using ConsoleOutput = ConsoleFixture;
using ConsoleInput = ConsoleFixture;

// printf's "%*d" is the independent reference: a field right-aligned, a longer number
// written whole, a width of 0 or less giving just the number.
std::string PrintfField(std::int32_t value, std::int32_t width)
{
    char field[128];
    std::snprintf(field, sizeof field, "%*d", width < 0 ? 0 : width, value);
    return field;
}

// Every length a number can have: each power of ten, one below and one above, both
// signs, and the limits of int32_t.
std::vector<std::int32_t> NumbersOfEveryLength()
{
    using Limits = std::numeric_limits<std::int32_t>;
    std::vector<std::int32_t> numbers = {0, Limits::min(), Limits::min() + 1, Limits::max()};
    for (std::int64_t power = 1; power <= Limits::max(); power *= 10) {
        for (const std::int64_t near : {power - 1, power, power + 1}) {
            numbers.push_back(static_cast<std::int32_t>(near));
            numbers.push_back(static_cast<std::int32_t>(-near));
        }
    }
    return numbers;
}

TEST_F(ConsoleOutput, IntegerFields)
{
    // Up to 16 wide the field is laid out inline, wider ones take the general path.
    for (const std::int32_t width : {-3, 0, 1, 5, 11, 16, 17, 100}) {
        for (const std::int32_t value : NumbersOfEveryLength()) {
            Rtl::WriteInt(value, width);
            Rtl::Output.Close();
            EXPECT_EQ(output.written, PrintfField(value, width)) << value << " in " << width;
            output.written.clear();
        }
    }
    EXPECT_EQ(Rtl::TakeIoResult(), 0);
}

TEST_F(ConsoleOutput, FieldsAtTheEndOfTheBuffer)
{
    // Near the end of the buffer a field no longer fits in place; it must come out the
    // same all the same, on both sides of the buffer's end.
    for (std::size_t filled = Rtl::OutputBufferSize - 24; filled <= Rtl::OutputBufferSize;
         ++filled) {
        const std::string filler(filled, '.');
        Rtl::Write(filler);
        Rtl::WriteInt(123, 5);
        Rtl::WriteInt(-7, 12);
        Rtl::Output.Close();
        EXPECT_EQ(output.written, filler + "  123" + std::string(10, ' ') + "-7") << filled;
        output.written.clear();
    }
    EXPECT_EQ(Rtl::TakeIoResult(), 0);
}

TEST_F(ConsoleOutput, FileCollectsEverythingUntilClosed)
{
    Rtl::Write("title");
    Rtl::LineEnd();
    Rtl::WriteInt(2, 5);
    Rtl::Flush();
    EXPECT_EQ(output.opens, 1);
    EXPECT_EQ(output.writes, 0);
    Rtl::Output.Close();
    EXPECT_EQ(output.writes, 1);
    EXPECT_EQ(output.written, "title\r\n    2");
}

TEST_F(ConsoleOutput, TerminalSeesEveryStatementAtOnce)
{
    output.terminal = true;
    Rtl::Write("title");
    Rtl::LineEnd();
    EXPECT_EQ(output.written, "title\r\n");
    Rtl::WriteInt(2, 5);
    EXPECT_EQ(output.writes, 1); // a write alone does not end the statement
    Rtl::Flush();
    EXPECT_EQ(output.written, "title\r\n    2");
    EXPECT_EQ(output.writes, 2);
}

TEST_F(ConsoleOutput, OverflowingTheBufferKeepsOrder)
{
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        const std::string piece = std::to_string(i) + ';';
        Rtl::Write(piece);
        expected += piece;
    }
    const std::string large(3 * Rtl::OutputBufferSize, 'x'); // bypasses the buffer
    Rtl::Write(large);
    expected += large;
    Rtl::Write("end");
    expected += "end";
    Rtl::Output.Close();
    EXPECT_EQ(output.written, expected);
    EXPECT_LE(output.writes, 4);
    EXPECT_EQ(Rtl::TakeIoResult(), 0);
}

TEST_F(ConsoleOutput, FailedWriteIsRaisedOnceAndStopsTheStatement)
{
    output.terminal = true;
    output.writeCode = 28;
    Rtl::WriteInt(2, 5);
    Rtl::Flush();
    Rtl::WriteInt(3, 5); // skipped: a result is pending
    Rtl::LineEnd();
    EXPECT_EQ(output.writes, 1);
    EXPECT_EQ(CheckedCode(), 28);
    EXPECT_EQ(CheckedCode(), 0); // raising clears the result
    EXPECT_TRUE(Rtl::Output.Failed());
}

TEST_F(ConsoleOutput, FailedWriteOfAFileShowsAtClose)
{
    output.writeCode = 28;
    Rtl::Write("table");
    Rtl::LineEnd();
    EXPECT_EQ(CheckedCode(), 0);
    Rtl::Output.Close();
    EXPECT_EQ(CheckedCode(), 28);
}

// A write that finds the buffer too full, and one too large for any buffer, meet the
// device at once; its failure is the statement's.
TEST_F(ConsoleOutput, FailedWriteOfAFullBufferIsTheStatementsResult)
{
    for (const std::size_t first : {std::size_t{4000}, std::size_t{0}}) {
        MemoryDevice device;
        device.writeCode = 28;
        Rtl::Output.Bind(device);
        Rtl::Write(std::string(first, 'x'));
        EXPECT_EQ(device.writes, 0);
        Rtl::Write(std::string(first == 0 ? 5000 : 200, 'y'));
        EXPECT_EQ(device.writes, 1) << first;
        EXPECT_EQ(CheckedCode(), 28) << first;
        EXPECT_TRUE(Rtl::Output.Failed());
    }
}

TEST_F(ConsoleOutput, WriteThroughStopsWhereTheBufferedOutputFails)
{
    output.writeCode = 28;
    Rtl::Write("table");
    EXPECT_EQ(Rtl::Output.WriteThrough("report"), 28);
    EXPECT_EQ(output.writes, 1); // the report is not tried after the table
    EXPECT_EQ(CheckedCode(), 0);
}

TEST_F(ConsoleOutput, UnopenableOutputFailsEveryStatement)
{
    output.openCode = Rtl::NotOpenForOutput;
    Rtl::Write("title");
    EXPECT_EQ(CheckedCode(), 105);
    Rtl::LineEnd();
    EXPECT_EQ(CheckedCode(), 105);
    EXPECT_EQ(output.opens, 1);
    EXPECT_EQ(output.writes, 0);
    EXPECT_TRUE(Rtl::Output.Failed());
}

// Two checks in one function: the compiler must not merge their raise calls, or both
// would report whichever address it kept.
TEST_F(ConsoleOutput, EachCheckReportsItsOwnPlace)
{
    struct Seen {
        Rtl::SourceLine expected = 0;
        Rtl::SourceLine line = 0;
        const void* address = nullptr;
    } seen[2];
    for (Seen& check : seen) {
        Rtl::SetIoResult(9);
        try {
            if (&check == &seen[0]) {
                check.expected = __LINE__ + 1;
                Rtl::IoCheck();
            } else {
                check.expected = __LINE__ + 1;
                Rtl::IoCheck();
            }
        } catch (const Rtl::EInOutError& failure) {
            check.line = failure.Line();
            check.address = failure.Address();
        }
    }
    EXPECT_EQ(seen[0].line, seen[0].expected);
    EXPECT_EQ(seen[1].line, seen[1].expected);
    EXPECT_NE(seen[0].address, nullptr);
    EXPECT_NE(seen[0].address, seen[1].address);
}

TEST_F(ConsoleOutput, NothingOpenedUntilFirstUse)
{
    Rtl::Output.Close();
    EXPECT_EQ(output.opens, 0);
    EXPECT_EQ(CheckedCode(), 0);
}

TEST_F(ConsoleOutput, WriteThroughPutsBufferedOutputFirstAndLeavesTheResult)
{
    Rtl::Write("table");
    Rtl::SetIoResult(9);
    EXPECT_EQ(Rtl::Output.WriteThrough("report"), 0);
    EXPECT_EQ(output.written, "tablereport");
    EXPECT_EQ(CheckedCode(), 9);
}

// How many ReadLine calls return before the input ends: one for each LF, each CR with
// the LF right after it, and each lone CR; a 1A byte ends the input where it stands.
struct LineText {
    std::string text;
    int lines;
};

const LineText LineTexts[] = {
    {"", 0},
    {"\n", 1},
    {"\r", 1},
    {"\r\n", 1},
    {"abc", 0}, // the last line runs into the end of input
    {"abc\n", 1},
    {"abc\r\ndef\r\n", 2},
    {"abc\rdef\n", 2},
    {"\n\r\n\r\r\n", 4},
    {std::string(10000, 'x') + "\n", 1},
    {"\x1a", 0},
    {"ab\x1a"
     "cd\n",
     0},
    {"\n\x1a\n", 1},
    {"\r\x1a\n", 1},
};

int LinesBeforeEnd()
{
    int lines = 0;
    while (!Rtl::Input.AtEnd() && lines <= 100) {
        Rtl::ReadLine();
        EXPECT_EQ(Rtl::TakeIoResult(), 0);
        if (!Rtl::Input.AtEnd())
            ++lines;
    }
    return lines;
}

TEST_F(ConsoleInput, LinesSplitAcrossReadsAtEveryPosition)
{
    for (const LineText& sample : LineTexts) {
        for (std::size_t split = 0; split <= sample.text.size(); ++split) {
            MemoryDevice device;
            for (const std::string& part :
                 {sample.text.substr(0, split), sample.text.substr(split)})
                if (!part.empty())
                    device.chunks.push_back(part);
            Rtl::Input.Bind(device);
            // A CR that ends one read is not held back to wait for an LF in the next.
            const bool splitsCrLf =
                split > 0 && sample.text[split - 1] == '\r' && sample.text[split] == '\n';
            EXPECT_EQ(LinesBeforeEnd(), sample.lines + (splitsCrLf ? 1 : 0))
                << "text of " << sample.text.size() << " bytes split at " << split;
        }
    }
}

// Whether what follows the 1A byte came in the same read or not, none of it is consumed
// by later calls, and the close gives back what was read of it.
TEST_F(ConsoleInput, EndOfFileByteEndsTheInput)
{
    const struct {
        std::vector<std::string> chunks;
        std::size_t unread;
    } cases[] = {
        {{"ab\x1a", "cd\n"}, 0},
        {{"ab\x1a"
          "cd\n"},
         3},
    };
    for (const auto& sample : cases) {
        MemoryDevice device;
        device.chunks = sample.chunks;
        Rtl::Input.Bind(device);
        Rtl::ReadLine();
        Rtl::ReadLine();
        Rtl::ReadLine();
        Rtl::Input.Close();
        EXPECT_EQ(device.reads, 1);
        EXPECT_EQ(device.readsAtEnd, 0);
        EXPECT_EQ(device.unread, sample.unread) << sample.chunks.size() << " reads";
        EXPECT_EQ(CheckedCode(), 0);
    }
}

TEST_F(ConsoleInput, LineEndIsTakenWithoutReadingAhead)
{
    input.chunks = {"abc\r"};
    Rtl::ReadLine();
    EXPECT_EQ(input.reads, 1);
    EXPECT_EQ(input.readsAtEnd, 0);
}

TEST_F(ConsoleInput, EndOfInputIsNoFailure)
{
    Rtl::ReadLine();
    EXPECT_EQ(input.readsAtEnd, 1);
    EXPECT_EQ(CheckedCode(), 0);
}

TEST_F(ConsoleInput, BufferedOutputIsWrittenBeforeTheRead)
{
    input.chunks = {"\n"};
    Rtl::Write("table");
    Rtl::ReadLine();
    EXPECT_EQ(journal, "WR");
    EXPECT_EQ(output.written, "table");
    EXPECT_EQ(CheckedCode(), 0);
    Rtl::Output.Close();
    EXPECT_EQ(output.writes, 1); // nothing left for the close
}

TEST_F(ConsoleInput, NothingBufferedMeansNoWrite)
{
    Rtl::ReadLine();
    EXPECT_EQ(journal, "R");
    EXPECT_EQ(output.opens, 0);
}

TEST_F(ConsoleInput, FailedWriteBeforeTheReadIsTheResultAndNothingIsRead)
{
    output.writeCode = 28;
    Rtl::Write("table");
    Rtl::ReadLine();
    EXPECT_EQ(CheckedCode(), 28);
    EXPECT_EQ(input.reads, 0);
    EXPECT_TRUE(Rtl::Output.Failed());
}

TEST_F(ConsoleInput, OutputThatFailedEarlierFailsTheRead)
{
    output.terminal = true;
    output.writeCode = 28;
    Rtl::Write("title");
    Rtl::Flush();
    EXPECT_EQ(CheckedCode(), 28);
    input.chunks = {"\n"};
    Rtl::ReadLine();
    EXPECT_EQ(CheckedCode(), 28);
    EXPECT_EQ(input.reads, 0);
}

TEST_F(ConsoleInput, PendingResultSkipsTheRead)
{
    input.chunks = {"\n"};
    Rtl::SetIoResult(9);
    Rtl::ReadLine();
    EXPECT_EQ(input.opens, 0);
    EXPECT_EQ(input.reads, 0);
    EXPECT_EQ(CheckedCode(), 9);
}

TEST_F(ConsoleInput, UnopenableInputFailsEveryReadAndIsNotClosed)
{
    input.openCode = 6;
    Rtl::ReadLine();
    EXPECT_EQ(CheckedCode(), 6);
    Rtl::ReadLine();
    EXPECT_EQ(CheckedCode(), 6);
    Rtl::Input.Close();
    EXPECT_EQ(input.opens, 1);
    EXPECT_EQ(input.reads, 0);
    EXPECT_EQ(input.closes, 0);
    EXPECT_EQ(CheckedCode(), 0);
}

// The close gives back what the last read brought past the line, and only once opened
// is there anything to close.
TEST_F(ConsoleInput, CloseGivesBackWhatFollowsTheLine)
{
    Rtl::Input.Close();
    EXPECT_EQ(journal, "");
    input.chunks = {"ab\r\ncd", "ef\n"};
    Rtl::ReadLine();
    Rtl::Input.Close();
    EXPECT_EQ(input.unread, 2u);
    EXPECT_EQ(journal, "RC");
}

TEST_F(ConsoleInput, FailedReadIsRaised)
{
    input.readCode = 9;
    Rtl::ReadLine();
    EXPECT_EQ(CheckedCode(), 9);
}

} // namespace
