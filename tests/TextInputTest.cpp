// The text input over devices in memory: where lines end across reads, the 1A byte,
// the output written out before each read, and what the close gives back.
#include "ConsoleFixture.h"

#include <algorithm>
#include <cstddef>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using ConsoleInput = ConsoleFixture;

// Where the input stands after each ReadLine call, up to the first call that takes
// nothing more. A line ends at each LF, each CR with the LF right after it, and each lone
// CR; the end of input ends the last line, and a 1A byte, which the call takes, ends the
// input where it stands.
struct LineText {
    std::string text;
    std::vector<std::size_t> offsets;
};

const LineText LineTexts[] = {
    {"", {0}},
    {"\n", {1, 1}},
    {"\r", {1, 1}},
    {"\r\n", {2, 2}},
    {"abc", {3, 3}}, // the last line runs into the end of input
    {"abc\n", {4, 4}},
    {"abc\r\ndef\r\n", {5, 10, 10}},
    {"abc\rdef\n", {4, 8, 8}},
    {"\n\r\n\r\r\n", {1, 3, 4, 6, 6}},
    {std::string(10000, 'x') + "\n", {10001, 10001}},
    {"\x1a", {1, 1}},
    {"ab\x1a"
     "cd\n",
     {3, 3}},
    {"\n\x1a\n", {1, 2, 2}},
    {"\r\x1a\n", {1, 2, 2}},
};

// Where count ReadLine calls leave input arriving in these reads: what the device handed
// out, less what the close gives back.
std::size_t OffsetAfter(std::size_t count, const std::vector<std::string>& chunks)
{
    MemoryDevice device;
    device.chunks = chunks;
    Rtl::Input.Bind(device);
    for (std::size_t i = 0; i < count; ++i) {
        Rtl::ReadLine();
        EXPECT_EQ(Rtl::TakeIoResult(), Rtl::IoCode{});
    }
    Rtl::Input.Close();
    return device.delivered - device.unread;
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
            // A CR that ends one read is not held back to wait for an LF in the next: it
            // ends a line, and the LF another.
            std::vector<std::size_t> expected = sample.offsets;
            if (split > 0 && sample.text[split - 1] == '\r' && sample.text[split] == '\n')
                expected.insert(std::lower_bound(expected.begin(), expected.end(), split), split);
            std::vector<std::size_t> offsets;
            for (std::size_t count = 1; count <= expected.size(); ++count)
                offsets.push_back(OffsetAfter(count, chunks));
            EXPECT_EQ(offsets, expected)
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
        EXPECT_EQ(CheckedCode(), Rtl::IoCode{});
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
    EXPECT_EQ(CheckedCode(), Rtl::IoCode{});
}

TEST_F(ConsoleInput, BufferedOutputIsWrittenBeforeTheRead)
{
    input.chunks = {"\n"};
    Rtl::Write("table");
    Rtl::ReadLine();
    EXPECT_EQ(journal, "WR");
    EXPECT_EQ(output.written, "table");
    EXPECT_EQ(CheckedCode(), Rtl::IoCode{});
    EXPECT_EQ(Rtl::Output.Close(), Rtl::IoCode{});
    EXPECT_EQ(output.writes, 1); // nothing left for the close
}

TEST_F(ConsoleInput, NothingBufferedMeansNoWrite)
{
    Rtl::ReadLine();
    EXPECT_EQ(journal, "R");
    EXPECT_EQ(output.opens, 0);
}

// The output tied to the input fails, at the write-out before the read or earlier, at
// its own statement: that is the read's result, and nothing is read, then or after.
TEST_F(ConsoleInput, FailedOutputIsTheReadsResultAndNothingIsRead)
{
    for (const bool failsEarlier : {false, true}) {
        MemoryDevice device;
        device.terminal = failsEarlier; // a terminal's write-out comes with the statement
        device.writeCode = SystemCode(28);
        Rtl::Output.Bind(device);
        input.chunks = {"\n"};
        Rtl::Write("table");
        Rtl::Flush();
        EXPECT_EQ(CheckedCode(), failsEarlier ? SystemCode(28) : Rtl::IoCode{});
        for (int read = 1; read <= 2; ++read) {
            Rtl::ReadLine();
            EXPECT_EQ(CheckedCode(), SystemCode(28))
                << "read " << read << (failsEarlier ? ", earlier" : "");
            EXPECT_EQ(input.reads, 0) << "read " << read << (failsEarlier ? ", earlier" : "");
        }
    }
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
        device.closeCode = SystemCode(5);
        Rtl::Input.Bind(device);
        Rtl::ReadLine();
        Rtl::Input.Close();
        EXPECT_EQ(device.unread, sample.unread) << sample.chunks.size() << " chunks";
        EXPECT_EQ(device.closes, 1);
        EXPECT_EQ(CheckedCode(), Rtl::IoCode{});
    }
}

// A CR that ends a read ends the line without waiting for more. A shared file has the
// LF after it at hand, and the close takes it with the line; a pipe's is left. A CR LF
// that ends a read has its LF already, and the next line keeps its own.
TEST_F(ConsoleInput, CloseTakesTheLfAfterACrThatEndedTheReadOfAFile)
{
    const struct {
        std::string first, next;
        std::size_t consumedFromAFile; // from a pipe, all of the first read
        int readsOfAFile;
    } cases[] = {
        {"line\r", "\nrest", 6, 2},
        {"line\r", "rest", 5, 2},
        {"line\r\n", "\nrest", 6, 1},
        {"line\r\n", "rest", 6, 1},
    };
    for (const auto& sample : cases) {
        for (const bool seekable : {true, false}) {
            MemoryDevice device;
            device.seekable = seekable;
            device.chunks = {sample.first, sample.next};
            Rtl::Input.Bind(device);
            Rtl::ReadLine();
            EXPECT_EQ(CheckedCode(), Rtl::IoCode{});
            Rtl::Input.Close();
            const auto trace = ::testing::Message()
                               << (seekable ? "file" : "pipe") << ": " << sample.first.size()
                               << " bytes, then " << sample.next.size();
            EXPECT_EQ(device.delivered - device.unread,
                      seekable ? sample.consumedFromAFile : sample.first.size())
                << trace;
            EXPECT_EQ(device.reads, seekable ? sample.readsOfAFile : 1) << trace;
        }
    }
    // A failed look for the LF loses nothing and reports nothing: the line was read.
    MemoryDevice device;
    device.seekable = true;
    device.chunks = {"line\r", "\n"};
    device.readCode = SystemCode(5);
    device.failingRead = 2;
    Rtl::Input.Bind(device);
    Rtl::ReadLine();
    Rtl::Input.Close();
    EXPECT_EQ(device.delivered - device.unread, 5U);
    EXPECT_EQ(CheckedCode(), Rtl::IoCode{});
}

TEST_F(ConsoleInput, PendingResultSkipsTheRead)
{
    input.chunks = {"\n"};
    Rtl::SetIoResult(SystemCode(9));
    Rtl::ReadLine();
    EXPECT_EQ(input.reads, 0);
    EXPECT_EQ(CheckedCode(), SystemCode(9));
}

// The close gives back what the last read brought past the line, and only once read
// is there anything to close.
TEST_F(ConsoleInput, CloseComesAfterTheReadAndOnlyAfterIt)
{
    Rtl::Input.Close();
    EXPECT_EQ(journal, "");
    EXPECT_EQ(input.closes, 0);
    input.chunks = {"ab\r\ncd", "ef\n"};
    Rtl::ReadLine();
    Rtl::Input.Close();
    EXPECT_EQ(input.unread, 2u);
    EXPECT_EQ(journal, "RC");
}

TEST_F(ConsoleInput, FailedReadIsRaised)
{
    input.readCode = SystemCode(9);
    Rtl::ReadLine();
    EXPECT_EQ(CheckedCode(), SystemCode(9));
}

} // namespace
