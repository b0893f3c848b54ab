// The text output over devices in memory: fields as printf lays them out, when output
// reaches the device, and what a failure leaves.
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

using ConsoleOutput = ConsoleFixture;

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
            EXPECT_EQ(Rtl::Output.Close(), Rtl::IoCode{});
            EXPECT_EQ(output.written, PrintfField(value, width)) << value << " in " << width;
            output.written.clear();
            ++fields;
        }
    }
    EXPECT_EQ(output.opens, fields);
    EXPECT_EQ(Rtl::TakeIoResult(), Rtl::IoCode{});
}

// The same fields one after another in a buffer that already holds text, as the table
// writes them, the widest running past the buffer's end.
TEST_F(ConsoleOutput, IntegerFieldsInTheMiddleOfTheBuffer)
{
    for (const std::int32_t width : FieldWidths) {
        std::string expected = "fields:";
        Rtl::Write(expected);
        for (const std::int32_t value : NumbersOfEveryLength()) {
            Rtl::WriteInt(value, width);
            expected += PrintfField(value, width);
        }
        EXPECT_EQ(Rtl::Output.Close(), Rtl::IoCode{});
        EXPECT_EQ(output.written, expected) << "in " << width;
        output.written.clear();
    }
    EXPECT_EQ(Rtl::TakeIoResult(), Rtl::IoCode{});
}

TEST_F(ConsoleOutput, FieldsAtTheEndOfTheBuffer)
{
    // Near the end of the buffer a field's padding or digits run past it; it must come
    // out the same all the same, on both sides of the buffer's end.
    for (std::size_t filled = Rtl::OutputBufferSize - 24; filled <= Rtl::OutputBufferSize;
         ++filled) {
        const std::string filler(filled, '.');
        Rtl::Write(filler);
        Rtl::WriteInt(123, 5);
        Rtl::WriteInt(-7, 12);
        EXPECT_EQ(Rtl::Output.Close(), Rtl::IoCode{});
        EXPECT_EQ(output.written, filler + "  123" + std::string(10, ' ') + "-7") << filled;
        output.written.clear();
    }
    EXPECT_EQ(Rtl::TakeIoResult(), Rtl::IoCode{});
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
    // Every width to past the widest narrow field, from further back than two of the
    // widest fields reach.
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
                ASSERT_EQ((*guarded).Write(filler), Rtl::IoCode{});
                ASSERT_EQ((*guarded).WriteInt(value, width), Rtl::IoCode{});
                ASSERT_EQ((*guarded).Close(), Rtl::IoCode{});
                ASSERT_TRUE(guarded.GuardIntact())
                    << value << " in " << width << " after " << filled;
                ASSERT_EQ(device.written, filler + PrintfField(value, width))
                    << value << " in " << width << " after " << filled;
            }
        }
    }
    EXPECT_EQ(Rtl::TakeIoResult(), Rtl::IoCode{});
}

TEST_F(ConsoleOutput, FileCollectsEverythingUntilClosed)
{
    Rtl::Write("title");
    Rtl::LineEnd();
    Rtl::WriteInt(2, 5);
    Rtl::Flush();
    EXPECT_EQ(output.opens, 1);
    EXPECT_EQ(output.writes, 0);
    EXPECT_EQ(Rtl::Output.Close(), Rtl::IoCode{});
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
    EXPECT_EQ(Rtl::Output.Close(), Rtl::IoCode{});
    EXPECT_EQ(output.written, expected);
    EXPECT_LE(output.writes, 4);
    EXPECT_EQ(Rtl::TakeIoResult(), Rtl::IoCode{});
}

TEST_F(ConsoleOutput, FailedWriteIsRaisedOnceAndStopsTheStatement)
{
    output.terminal = true;
    output.writeCode = SystemCode(28);
    Rtl::WriteInt(2, 5);
    Rtl::Flush();
    Rtl::WriteInt(3, 5); // the failed output stays failed, and writes nothing
    Rtl::LineEnd();
    EXPECT_EQ(output.writes, 1);
    EXPECT_EQ(CheckedCode(), SystemCode(28));
    EXPECT_EQ(CheckedCode(), Rtl::IoCode{}); // raising clears the result
    Rtl::Write("more");                      // a failed output stays failed
    EXPECT_EQ(CheckedCode(), SystemCode(28));
    EXPECT_EQ(output.writes, 1);
}

// The device of a failed write-out is not closed: the failure is already its result.
TEST_F(ConsoleOutput, FailedWriteOfAFileShowsAtCloseAndLeavesTheDeviceOpen)
{
    output.writeCode = SystemCode(28);
    Rtl::Write("table");
    Rtl::LineEnd();
    EXPECT_EQ(CheckedCode(), Rtl::IoCode{});
    EXPECT_EQ(Rtl::Output.Close(), SystemCode(28));
    EXPECT_EQ(output.closes, 0);
}

TEST_F(ConsoleOutput, CloseWritesOutThenClosesTheDevice)
{
    Rtl::Write("table");
    EXPECT_EQ(Rtl::Output.Close(), Rtl::IoCode{});
    EXPECT_EQ(journal, "WC");
}

// A file system may report a full disk or quota only at the close.
TEST_F(ConsoleOutput, FailedCloseIsTheResult)
{
    output.closeCode = SystemCode(122);
    Rtl::Write("table");
    EXPECT_EQ(Rtl::Output.Close(), SystemCode(122));
    EXPECT_EQ(output.written, "table");
    Rtl::Write("report"); // the report then goes elsewhere
    EXPECT_EQ(CheckedCode(), SystemCode(122));
    EXPECT_EQ(output.opens, 1);
}

// A write that finds the buffer too full, and one too large for any buffer, meet the
// device at once; its failure is the statement's.
TEST_F(ConsoleOutput, FailedWriteOfAFullBufferIsTheStatementsResult)
{
    for (const std::size_t first : {std::size_t{4000}, std::size_t{0}}) {
        MemoryDevice device;
        device.writeCode = SystemCode(28);
        Rtl::Output.Bind(device);
        Rtl::Write(std::string(first, 'x'));
        EXPECT_EQ(device.writes, 0);
        Rtl::Write(std::string(first == 0 ? 5000 : 200, 'y'));
        EXPECT_EQ(device.writes, 1) << first;
        EXPECT_EQ(CheckedCode(), SystemCode(28)) << first;
        Rtl::Write("z"); // and the output stays failed
        EXPECT_EQ(CheckedCode(), SystemCode(28)) << first;
        EXPECT_EQ(device.writes, 1) << first;
    }
}

// The report is written past the statements, after what the program wrote; a failure
// of the table's write-out is the report's too.
TEST_F(ConsoleOutput, ReportFailsWithTheBufferedOutput)
{
    output.writeCode = SystemCode(28);
    Rtl::Write("table");
    EXPECT_EQ(Rtl::Output.Write("report"), Rtl::IoCode{});
    EXPECT_EQ(Rtl::Output.WriteOut(), SystemCode(28));
    EXPECT_EQ(output.writes, 1); // the report is not tried again after the table
    EXPECT_EQ(Rtl::Output.Write("report"), SystemCode(28));
    EXPECT_EQ(Rtl::Output.WriteOut(), SystemCode(28));
    EXPECT_EQ(output.writes, 1);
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
        {"WriteInt of a padded field", [] { Rtl::WriteInt(7, 5); }},
        {"WriteInt of a wide field", [] { Rtl::WriteInt(7, 100); }},
        {"Write", [] { Rtl::Write("abc"); }},
    };
    for (const auto& sample : statements) {
        MemoryDevice device;
        device.writeCode = SystemCode(28);
        Rtl::Output.Bind(device);
        Rtl::Write(std::string(Rtl::OutputBufferSize - 1, '.'));
        EXPECT_EQ(CheckedCode(), Rtl::IoCode{}) << sample.name;
        sample.statement();
        EXPECT_EQ(CheckedCode(), SystemCode(28)) << sample.name;
        EXPECT_EQ(device.writes, 1) << sample.name;
    }
}

TEST_F(ConsoleOutput, UnopenableOutputFailsEveryStatement)
{
    output.openCode = Rtl::NotOpenForOutput;
    Rtl::WriteInt(2, 5);
    EXPECT_EQ(CheckedCode(), Rtl::NotOpenForOutput);
    Rtl::Write("title");
    EXPECT_EQ(CheckedCode(), Rtl::NotOpenForOutput);
    Rtl::LineEnd();
    EXPECT_EQ(CheckedCode(), Rtl::NotOpenForOutput);
    EXPECT_EQ(output.opens, 1);
    EXPECT_EQ(output.writes, 0);
}

TEST_F(ConsoleOutput, NothingOpenedUntilFirstUse)
{
    EXPECT_EQ(Rtl::Output.Close(), Rtl::IoCode{});
    Rtl::Flush();
    EXPECT_EQ(output.opens, 0);
    EXPECT_EQ(output.closes, 0);
    EXPECT_EQ(CheckedCode(), Rtl::IoCode{});
}

// The failure report writes past the statements, while a result is pending: after what
// the program wrote.
TEST_F(ConsoleOutput, ReportFollowsWhatWasBuffered)
{
    Rtl::Write("table");
    Rtl::SetIoResult(SystemCode(9));
    EXPECT_EQ(Rtl::Output.Write("report"), Rtl::IoCode{});
    EXPECT_EQ(Rtl::Output.WriteOut(), Rtl::IoCode{});
    EXPECT_EQ(output.written, "tablereport");
}

} // namespace
