// The console layer over devices in memory: fields as printf lays them out, when output
// reaches the device and what a failure leaves, how lines end on input, and that each
// check reports a place of its own.
#include "ConsoleFixture.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <new>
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

constexpr std::int32_t FieldWidths[] = {-3, 0, 1, 5, 11, 16, 17, 100};

// Each field the first use of the output: closed after it, and opened again by the next.
TEST_F(ConsoleOutput, IntegerFields)
{
    int fields = 0;
    for (const std::int32_t width : FieldWidths) {
        for (const std::int32_t value : NumbersOfEveryLength()) {
            Rtl::WriteInt(value, width);
            EXPECT_EQ(Rtl::Output.Close(), 0);
            EXPECT_EQ(output.written, PrintfField(value, width)) << value << " in " << width;
            output.written.clear();
            ++fields;
        }
    }
    EXPECT_EQ(output.opens, fields);
    EXPECT_EQ(Rtl::TakeIoResult(), 0);
}

// The same fields one after another in a buffer that already holds text, as the table
// writes them: a wide field's digits are formatted where its own padding goes.
TEST_F(ConsoleOutput, IntegerFieldsInTheMiddleOfTheBuffer)
{
    for (const std::int32_t width : FieldWidths) {
        std::string expected = "fields:";
        Rtl::Write(expected);
        for (const std::int32_t value : NumbersOfEveryLength()) {
            Rtl::WriteInt(value, width);
            expected += PrintfField(value, width);
        }
        EXPECT_EQ(Rtl::Output.Close(), 0);
        EXPECT_EQ(output.written, expected) << "in " << width;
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
        EXPECT_EQ(Rtl::Output.Close(), 0);
        EXPECT_EQ(output.written, filler + "  123" + std::string(10, ' ') + "-7") << filled;
        output.written.clear();
    }
    EXPECT_EQ(Rtl::TakeIoResult(), 0);
}

// A TextOutput of the test's own, followed by a guard that an overflow of its buffer
// would overwrite.
class GuardedOutput {
public:
    static constexpr std::size_t GuardSize = 64;
    static constexpr unsigned char Pattern = 0xA5;

    GuardedOutput()
    {
        std::memset(storage_, Pattern, sizeof storage_);
        output_ = new (storage_) Rtl::TextOutput;
    }
    GuardedOutput(const GuardedOutput&) = delete;
    GuardedOutput& operator=(const GuardedOutput&) = delete;
    ~GuardedOutput() { output_->~TextOutput(); }

    Rtl::TextOutput& operator*() const { return *output_; }
    bool GuardIntact() const
    {
        const unsigned char* const guard = storage_ + sizeof(Rtl::TextOutput);
        return std::all_of(guard, guard + GuardSize, [](unsigned char c) { return c == Pattern; });
    }

private:
    alignas(Rtl::TextOutput) unsigned char storage_[sizeof(Rtl::TextOutput) + GuardSize];
    Rtl::TextOutput* output_;
};

TEST_F(ConsoleOutput, EveryFieldAtEveryFillNearTheEndOfTheBuffer)
{
    // Past the widest field laid out in place, and from further back than the room it
    // is laid out in.
    constexpr std::int32_t WidestTried = 18;
    constexpr std::size_t LongestNumber = 11; // -2147483648
    constexpr std::size_t Reach = 2 * (WidestTried + LongestNumber);
    for (std::size_t filled = Rtl::OutputBufferSize - Reach; filled <= Rtl::OutputBufferSize;
         ++filled) {
        const std::string filler(filled, '.');
        for (std::int32_t width = 0; width <= WidestTried; ++width) {
            for (const std::int32_t value : {7, -2147483647 - 1, 123456}) {
                const GuardedOutput guarded;
                MemoryDevice device;
                (*guarded).Bind(device);
                ASSERT_EQ((*guarded).Write(filler), 0);
                ASSERT_EQ((*guarded).WriteInt(value, width), 0);
                ASSERT_EQ((*guarded).Close(), 0);
                ASSERT_TRUE(guarded.GuardIntact())
                    << value << " in " << width << " after " << filled;
                ASSERT_EQ(device.written, filler + PrintfField(value, width))
                    << value << " in " << width << " after " << filled;
            }
        }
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
    EXPECT_EQ(Rtl::Output.Close(), 0);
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
    EXPECT_EQ(Rtl::Output.Close(), 0);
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
    Rtl::Write("more");          // a failed output stays failed
    EXPECT_EQ(CheckedCode(), 28);
    EXPECT_EQ(output.writes, 1);
}

// The device of a failed write-out is not closed: the failure is already its result.
TEST_F(ConsoleOutput, FailedWriteOfAFileShowsAtCloseAndLeavesTheDeviceOpen)
{
    output.writeCode = 28;
    Rtl::Write("table");
    Rtl::LineEnd();
    EXPECT_EQ(CheckedCode(), 0);
    EXPECT_EQ(Rtl::Output.Close(), 28);
    EXPECT_EQ(output.closes, 0);
}

TEST_F(ConsoleOutput, CloseWritesOutThenClosesTheDevice)
{
    Rtl::Write("table");
    EXPECT_EQ(Rtl::Output.Close(), 0);
    EXPECT_EQ(journal, "WC");
}

// A file system may report a full disk or quota only at the close.
TEST_F(ConsoleOutput, FailedCloseIsTheResult)
{
    output.closeCode = 122;
    Rtl::Write("table");
    EXPECT_EQ(Rtl::Output.Close(), 122);
    EXPECT_EQ(output.written, "table");
    Rtl::Write("report"); // the report then goes elsewhere
    EXPECT_EQ(CheckedCode(), 122);
    EXPECT_EQ(output.opens, 1);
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
        Rtl::Write("z"); // and the output stays failed
        EXPECT_EQ(CheckedCode(), 28) << first;
        EXPECT_EQ(device.writes, 1) << first;
    }
}

// The report is written past the statements, after what the program wrote; a failure
// of the table's write-out is the report's too.
TEST_F(ConsoleOutput, ReportFailsWithTheBufferedOutput)
{
    output.writeCode = 28;
    Rtl::Write("table");
    EXPECT_EQ(Rtl::Output.Write("report"), 0);
    EXPECT_EQ(Rtl::Output.WriteOut(), 28);
    EXPECT_EQ(output.writes, 1); // the report is not tried again after the table
    EXPECT_EQ(Rtl::Output.Write("report"), 28);
    EXPECT_EQ(Rtl::Output.WriteOut(), 28);
    EXPECT_EQ(output.writes, 1);
}

// Windows error codes are kept bit for bit, so a code may be negative: a failure all the
// same.
TEST_F(ConsoleOutput, NegativeCodeIsAFailure)
{
    output.terminal = true;
    output.writeCode = -536870911; // 0xE0000001, a code with the customer bit set
    Rtl::LineEnd();
    EXPECT_EQ(CheckedCode(), -536870911);
}

// Each statement that meets a full buffer writes it out, and a failure there is that
// statement's result, however its text would have gone on.
TEST_F(ConsoleOutput, FailedWriteOutAtTheEndOfTheBufferIsEachStatementsResult)
{
    const struct {
        const char* name;
        void (*statement)();
    } statements[] = {
        {"LineEnd", [] { Rtl::LineEnd(); }},
        {"WriteInt", [] { Rtl::WriteInt(12345, 5); }},
        {"WriteInt of a wide field", [] { Rtl::WriteInt(7, 100); }},
        {"Write", [] { Rtl::Write("abc"); }},
    };
    for (const auto& sample : statements) {
        MemoryDevice device;
        device.writeCode = 28;
        Rtl::Output.Bind(device);
        Rtl::Write(std::string(Rtl::OutputBufferSize - 1, '.'));
        EXPECT_EQ(CheckedCode(), 0) << sample.name;
        sample.statement();
        EXPECT_EQ(CheckedCode(), 28) << sample.name;
        EXPECT_EQ(device.writes, 1) << sample.name;
    }
}

TEST_F(ConsoleOutput, UnopenableOutputFailsEveryStatement)
{
    output.openCode = Rtl::NotOpenForOutput;
    Rtl::WriteInt(2, 5);
    EXPECT_EQ(CheckedCode(), 105);
    Rtl::Write("title");
    EXPECT_EQ(CheckedCode(), 105);
    Rtl::LineEnd();
    EXPECT_EQ(CheckedCode(), 105);
    EXPECT_EQ(output.opens, 1);
    EXPECT_EQ(output.writes, 0);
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
    EXPECT_EQ(Rtl::Output.Close(), 0);
    Rtl::Flush();
    EXPECT_EQ(output.opens, 0);
    EXPECT_EQ(output.closes, 0);
    EXPECT_EQ(CheckedCode(), 0);
}

// The failure report writes past the statements, while a result is pending: after what
// the program wrote.
TEST_F(ConsoleOutput, ReportFollowsWhatWasBuffered)
{
    Rtl::Write("table");
    Rtl::SetIoResult(9);
    EXPECT_EQ(Rtl::Output.Write("report"), 0);
    EXPECT_EQ(Rtl::Output.WriteOut(), 0);
    EXPECT_EQ(output.written, "tablereport");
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

// The bytes that count ReadLine calls take from input arriving in these reads: what the
// device handed out, less what the close gives back.
std::size_t ConsumedBy(int count, const std::vector<std::string>& chunks)
{
    MemoryDevice device;
    device.chunks = chunks;
    Rtl::Input.Bind(device);
    for (int i = 0; i < count; ++i) {
        Rtl::ReadLine();
        EXPECT_EQ(Rtl::TakeIoResult(), 0);
    }
    Rtl::Input.Close();
    return device.delivered - device.unread;
}

// A call that takes nothing more has met the end of input; a call that took something
// read a line when what it took ends in a line end.
int LinesBeforeEnd(const std::string& text, const std::vector<std::string>& chunks)
{
    int lines = 0;
    for (std::size_t before = 0, count = 1; count <= 100; ++count) {
        const std::size_t after = ConsumedBy(static_cast<int>(count), chunks);
        if (after == before)
            break;
        lines += text[after - 1] == '\n' || text[after - 1] == '\r' ? 1 : 0;
        before = after;
    }
    return lines;
}

TEST_F(ConsoleInput, LinesSplitAcrossReadsAtEveryPosition)
{
    for (const LineText& sample : LineTexts) {
        for (std::size_t split = 0; split <= sample.text.size(); ++split) {
            std::vector<std::string> chunks;
            for (const std::string& part :
                 {sample.text.substr(0, split), sample.text.substr(split)})
                if (!part.empty())
                    chunks.push_back(part);
            // A CR that ends one read is not held back to wait for an LF in the next.
            const bool splitsCrLf =
                split > 0 && sample.text[split - 1] == '\r' && sample.text[split] == '\n';
            EXPECT_EQ(LinesBeforeEnd(sample.text, chunks), sample.lines + (splitsCrLf ? 1 : 0))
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
    EXPECT_EQ(Rtl::Output.Close(), 0);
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
    Rtl::ReadLine(); // the output stays failed, and still nothing is read
    EXPECT_EQ(CheckedCode(), 28);
    EXPECT_EQ(input.reads, 0);
}

// What was read past the line goes back to a file shared with the next reader; a
// failed close of input loses nothing, so it is not reported.
struct ReadAhead {
    std::vector<std::string> chunks;
    std::size_t unread;
};

TEST_F(ConsoleInput, CloseGivesBackWhatFollowsTheLine)
{
    const ReadAhead cases[] = {
        {{"ab\ncd"}, 2},
        {{"ab\r\ncd"}, 2},
        {{"ab\rcd"}, 2},
        {{"ab\x1a"
          "cd\n"},
         3},
        {{"ab", "cd\nef"}, 2}, // only the last read is still held
        {{"ab\n", "cd"}, 0},   // nothing after the line was read
        {{"ab"}, 0},           // the input ended
        {{}, 0},
    };
    for (const ReadAhead& sample : cases) {
        MemoryDevice device;
        device.chunks = sample.chunks;
        device.closeCode = 5;
        Rtl::Input.Bind(device);
        Rtl::ReadLine();
        Rtl::Input.Close();
        EXPECT_EQ(device.unread, sample.unread) << sample.chunks.size() << " chunks";
        EXPECT_EQ(device.closes, 1);
        EXPECT_EQ(CheckedCode(), 0);
    }
}

// A CR that ends a read ends the line without waiting for more. A shared file has the
// LF after it at hand, and the close takes it with the line; a pipe's is left.
TEST_F(ConsoleInput, CloseTakesTheLfAfterACrThatEndedTheReadOfAFile)
{
    for (const bool seekable : {true, false}) {
        for (const std::string& next : {std::string("\nrest"), std::string("rest")}) {
            MemoryDevice device;
            device.seekable = seekable;
            device.chunks = {"line\r", next};
            Rtl::Input.Bind(device);
            Rtl::ReadLine();
            EXPECT_EQ(CheckedCode(), 0);
            Rtl::Input.Close();
            const bool takesLf = seekable && next[0] == '\n';
            EXPECT_EQ(device.delivered - device.unread, 5 + (takesLf ? 1 : 0))
                << (seekable ? "file" : "pipe") << ", then " << next.size() << " bytes";
            EXPECT_EQ(device.reads, seekable ? 2 : 1);
        }
    }
    // A failed look for the LF loses nothing and reports nothing: the line was read.
    MemoryDevice device;
    device.seekable = true;
    device.chunks = {"line\r", "\n"};
    device.readCode = 5;
    device.failingRead = 2;
    Rtl::Input.Bind(device);
    Rtl::ReadLine();
    Rtl::Input.Close();
    EXPECT_EQ(device.delivered - device.unread, 5U);
    EXPECT_EQ(CheckedCode(), 0);
}

TEST_F(ConsoleInput, UnusedInputIsNotClosed)
{
    Rtl::Input.Close();
    EXPECT_EQ(input.closes, 0);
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
    EXPECT_EQ(input.reads, 0);
    EXPECT_EQ(CheckedCode(), 9);
}

// The close gives back what the last read brought past the line, and only once read
// is there anything to close.
TEST_F(ConsoleInput, CloseComesAfterTheReadAndOnlyAfterIt)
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
