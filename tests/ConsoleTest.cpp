#include "ConsoleFixture.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

using Rtl::IoCheck;

using ConsoleOutput = ConsoleFixture;
using ConsoleInput = ConsoleFixture;

TEST_F(ConsoleOutput, IntegerFields)
{
    struct Field {
        std::int32_t value;
        std::int32_t width;
        std::string text;
    };
    const Field fields[] = {
        {2, 5, "    2"},     {997, 5, "  997"},
        {12345, 5, "12345"}, {123456, 5, "123456"}, // longer than its field: written whole
        {-42, 5, "  -42"},   {std::numeric_limits<std::int32_t>::min(), 5, "-2147483648"},
        {0, 1, "0"},         {7, 0, "7"},
        {7, -3, "7"},        {9, 100, std::string(99, ' ') + "9"},
    };
    for (const Field& field : fields) {
        Rtl::WriteInt(field.value, field.width);
        Rtl::Output.Close();
        EXPECT_EQ(output.written, field.text) << field.value << " in " << field.width;
        output.written.clear();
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

// How many ReadLine calls return before the end of input is reached: one for each LF,
// each CR with the LF right after it, and each lone CR.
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
};

// Reads lines until the device was asked past its end; a pipe held open would have
// blocked there.
int LinesBeforeEnd(const MemoryDevice& device)
{
    int lines = 0;
    while (device.readsAtEnd == 0) {
        Rtl::ReadLine();
        EXPECT_EQ(Rtl::TakeIoResult(), 0);
        if (device.readsAtEnd == 0)
            ++lines;
        if (lines > 100)
            break;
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
            EXPECT_EQ(LinesBeforeEnd(device), sample.lines + (splitsCrLf ? 1 : 0))
                << "text of " << sample.text.size() << " bytes split at " << split;
        }
    }
}

TEST_F(ConsoleInput, EndOfFileByteEndsTheInput)
{
    input.chunks = {"ab\x1a", "cd\n"};
    Rtl::ReadLine();
    Rtl::ReadLine();
    Rtl::ReadLine();
    EXPECT_EQ(input.reads, 1);
    EXPECT_EQ(input.readsAtEnd, 0);
    EXPECT_EQ(CheckedCode(), 0);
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

TEST_F(ConsoleInput, FailedReadIsRaised)
{
    input.readCode = 9;
    Rtl::ReadLine();
    EXPECT_EQ(CheckedCode(), 9);
}

} // namespace
