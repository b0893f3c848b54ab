// The built executable fed through pipe modes that only Windows has: message-mode pipes,
// with a line longer than the program's buffer or an empty message before it, or whose
// server disconnects, and PIPE_NOWAIT pipes on standard input and output, which the
// program must wait on as on any other pipe; and a serial port, and outputs it may not
// write.
//   pipe_harness [gtest flags] PROGRAM
#include "KnownAnswers.h"
#include "NamedCases.h"
#include "WindowsHandle.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

std::wstring Program;

// Long enough that nothing which waits on a pipe as it should comes near it.
constexpr DWORD RunLimit = 60000;
// How long a pipe is held empty or full while the program must keep waiting.
constexpr DWORD Hold = 1000;

struct Outcome {
    long status;
    std::string output;
    std::string errors;
};

// The program, started with these standard handles; standard output and error are
// pipes of their own.
class Child {
public:
    explicit Child(HANDLE in, PipeEnds out = MakePipe(65536)) : out_(std::move(out))
    {
        process_ = StartProcess(L"\"" + Program + L"\"", in, out_.write.Get(), err_.write.Get());
        EXPECT_TRUE(process_.Valid()) << "cannot start the program: " << ::GetLastError();
        // Only the program's copies remain, so that the pipes end when it does.
        out_.write.Close();
        err_.write.Close();
    }

    /// Whether the program still runs after the hold, as it must while its pipe waits.
    bool RunsThroughTheHold() const
    {
        return ::WaitForSingleObject(process_.Get(), Hold) == WAIT_TIMEOUT;
    }

    /// Reads standard output while the program runs to its end, or to the limit, where
    /// it is ended.
    Outcome Finish()
    {
        Outcome outcome{};
        std::thread reader([&] { outcome.output = ReadToEnd(out_.read.Get()); });
        outcome.status = AwaitExit(process_.Get(), RunLimit);
        reader.join();
        outcome.errors = ReadToEnd(err_.read.Get());
        return outcome;
    }

private:
    PipeEnds out_;
    PipeEnds err_ = MakePipe(65536);
    OwnedHandle process_;
};

void ExpectNormalRun(Child& child, const std::string& before = "")
{
    const Outcome outcome = child.Finish();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, before + NormalOutput());
    EXPECT_EQ(outcome.errors, "");
}

// The program's report, in the system's code page, as UTF-8 for the log.
std::string Readable(const std::string& text)
{
    std::wstring wide(text.size(), L'\0');
    wide.resize(static_cast<std::size_t>(
        ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                              static_cast<int>(wide.size()))));
    std::string utf8(wide.size() * 3, '\0');
    utf8.resize(static_cast<std::size_t>(
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(),
                              static_cast<int>(utf8.size()), nullptr, nullptr)));
    return utf8;
}

// Where the program did not wait, what it reported says why.
::testing::AssertionResult WaitsThroughTheHold(Child& child)
{
    if (child.RunsThroughTheHold())
        return ::testing::AssertionSuccess();
    const Outcome outcome = child.Finish();
    const std::string report =
        outcome.output.substr(std::min(outcome.output.size(), NormalOutput().size())) +
        outcome.errors;
    return ::testing::AssertionFailure()
           << "ended with status " << outcome.status << " during the hold: " << Readable(report);
}

// How the server of a message pipe ends it, where no late message comes: it closes its
// end, or, once the program has waited through the hold, disconnects the program's.
enum class Ending { Close, Disconnect };

// A message-mode pipe as standard input, in messages: those there as the program starts,
// then, once it has waited through the hold, a late one; without one, the pipe ends.
struct Messages : NamedCase {
    DWORD mode; // how the program's end reads
    std::vector<std::string> first;
    std::optional<std::string> late;
    Ending ending = Ending::Close;
};

class MessageInput : public ::testing::TestWithParam<Messages> {};

TEST_P(MessageInput, IsReadToItsLine)
{
    const Messages& sample = GetParam();
    PipeEnds in = MakeMessagePipe(sample.mode);
    ASSERT_TRUE(in.read.Valid()) << ::GetLastError();
    Child child(in.read.Get());
    in.read.Close();
    for (const std::string& message : sample.first)
        ASSERT_TRUE(WriteAll(in.write.Get(), message));
    if (sample.late) {
        ASSERT_TRUE(WaitsThroughTheHold(child));
        ASSERT_TRUE(WriteAll(in.write.Get(), *sample.late));
    } else if (sample.ending == Ending::Disconnect) {
        ASSERT_TRUE(WaitsThroughTheHold(child));
        ASSERT_TRUE(::DisconnectNamedPipe(in.write.Get())) << ::GetLastError();
    } else {
        in.write.Close();
    }
    ExpectNormalRun(child);
}

// A message-mode read that the buffer cannot hold fails with ERROR_MORE_DATA, having
// filled the buffer: a partial read, whose rest the next read brings. An empty message
// is a write of nothing, not the end of the pipe, which is its writer's close or its
// server's disconnect: after either, nothing more can come.
INSTANTIATE_TEST_SUITE_P(
    WindowsPipes, MessageInput,
    ::testing::Values(
        Messages{{"LongerThanTheBuffer"}, ReadMessages, {std::string(5998, 'x') + "\r\n"}, {}},
        Messages{{"EmptyMessageThenTheLine"}, ReadMessages, {""}, "late\r\n"},
        Messages{{"EmptyMessageThenTheLineNoWait"}, ReadMessagesNoWait, {""}, "late\r\n"},
        // Wine drops a write of nothing to a pipe of bytes; it keeps one of messages
        // even for a client that reads them as bytes.
        Messages{{"EmptyMessageReadAsBytesThenTheLine"}, ReadBytes, {""}, "late\r\n"},
        Messages{{"EmptyMessageThenTheEnd"}, ReadMessages, {""}, {}},
        Messages{{"DisconnectedByItsServer"}, ReadMessages, {}, {}, Ending::Disconnect},
        Messages{
            {"DisconnectedByItsServerNoWait"}, ReadMessagesNoWait, {}, {}, Ending::Disconnect}),
    CaseName);

// An empty PIPE_NOWAIT input reports ERROR_NO_DATA at once, which is no failure.
TEST(WindowsPipes, NoWaitInputIsWaitedOn)
{
    PipeEnds in = MakePipe(65536);
    ASSERT_TRUE(SetNoWait(in.read.Get())) << ::GetLastError();
    Child child(in.read.Get());
    in.read.Close();
    ASSERT_TRUE(WaitsThroughTheHold(child));
    ASSERT_TRUE(WriteAll(in.write.Get(), "\r\n"));
    ExpectNormalRun(child);
}

// A serial port as standard input, here COM9, which the test's peer maps to a raw
// terminal that has been sent "line\r", and whose reads end 50 ms after the last byte.
// A character device brings each byte once: a line that a lone CR ended waits for no LF
// at the close.
TEST(WindowsPipes, SerialPortLineEndedByALoneCr)
{
    const OwnedHandle port(
        ::CreateFileW(L"\\\\.\\COM9", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!port.Valid() && ::GetLastError() == ERROR_FILE_NOT_FOUND)
        GTEST_SKIP() << "no COM9: tests/serial-port maps one";
    ASSERT_TRUE(port.Valid()) << ::GetLastError();
    ASSERT_EQ(::GetFileType(port.Get()), DWORD{FILE_TYPE_CHAR});
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 50;
    ASSERT_TRUE(::SetCommTimeouts(port.Get(), &timeouts)) << ::GetLastError();
    Child child(port.Get());
    ExpectNormalRun(child);
}

// A full PIPE_NOWAIT output takes nothing and reports success.
struct FullOutput : NamedCase {
    DWORD size;              // the pipe's buffer
    std::size_t alreadyHeld; // bytes written into it before the program starts
};

class NoWaitOutput : public ::testing::TestWithParam<FullOutput> {};

TEST_P(NoWaitOutput, IsWaitedOn)
{
    const FullOutput& sample = GetParam();
    PipeEnds in = MakePipe(65536);
    ASSERT_TRUE(WriteAll(in.write.Get(), "\r\n"));
    PipeEnds out = MakePipe(sample.size);
    ASSERT_TRUE(SetNoWait(out.write.Get())) << ::GetLastError();
    const std::string held(sample.alreadyHeld, '#');
    ASSERT_TRUE(held.empty() || WriteAll(out.write.Get(), held));

    Child child(in.read.Get(), std::move(out));
    in.read.Close();
    ASSERT_TRUE(WaitsThroughTheHold(child));
    ExpectNormalRun(child, held);
}

INSTANTIATE_TEST_SUITE_P(WindowsPipes, NoWaitOutput,
                         ::testing::Values(FullOutput{{"Full"}, 1024, 512},
                                           // Less than the program's one write of NormalOutputSize.
                                           FullOutput{{"SmallerThanTheWrite"}, 256, 0}),
                         CaseName);

// The program with standard output the given handle, standard input a pipe that holds
// one line, and standard error a pipe; what it wrote is the caller's to read.
Outcome RunWithOutput(HANDLE output)
{
    PipeEnds in = MakePipe(65536);
    PipeEnds err = MakePipe(65536);
    EXPECT_TRUE(WriteAll(in.write.Get(), "\r\n"));
    const OwnedHandle process =
        StartProcess(L"\"" + Program + L"\"", in.read.Get(), output, err.write.Get());
    EXPECT_TRUE(process.Valid()) << "cannot start the program: " << ::GetLastError();
    err.write.Close();
    Outcome outcome{};
    outcome.status = AwaitExit(process.Get(), RunLimit);
    outcome.errors = ReadToEnd(err.read.Get());
    return outcome;
}

// A parent may protect the handle it passes down from being closed. Windows then
// refuses the program's close, which loses nothing.
TEST(WindowsPipes, OutputProtectedFromCloseIsNoFailure)
{
    const OwnedHandle file = ScratchFile();
    ASSERT_TRUE(file.Valid()) << ::GetLastError();
    ASSERT_TRUE(::SetHandleInformation(file.Get(), HANDLE_FLAG_PROTECT_FROM_CLOSE,
                                       HANDLE_FLAG_PROTECT_FROM_CLOSE));
    Outcome outcome = RunWithOutput(file.Get());
    ::SetHandleInformation(file.Get(), HANDLE_FLAG_PROTECT_FROM_CLOSE, 0);
    outcome.output = FileContents(file.Get());
    EXPECT_EQ(outcome.status, 0) << Readable(outcome.errors);
    EXPECT_EQ(outcome.output, NormalOutput());
    EXPECT_EQ(outcome.errors, "");
}

// A file handle opened only for reading.
PipeEnds ReadOnlyFile()
{
    OwnedHandle file = ScratchFile();
    OwnedHandle readOnly = ReadOnlyCopy(file.Get());
    return {std::move(file), std::move(readOnly)};
}

// A pipe's write end whose only right is FILE_APPEND_DATA, for a pipe the right to create
// an instance: its writes are refused.
PipeEnds PipeToCreateInstancesOnly()
{
    PipeEnds pipe = MakePipe(65536);
    OwnedHandle createOnly = CopyWithRights(pipe.write.Get(), FILE_APPEND_DATA);
    return {std::move(pipe.read), std::move(createOnly)};
}

// The handle the program is given (write) and where what it wrote is read (read).
struct Unwritable : NamedCase {
    PipeEnds (*make)();
};

class UnwritableOutput : public ::testing::TestWithParam<Unwritable> {};

// A handle that may not be written is not open for output: the title's statement fails,
// and nothing is written.
TEST_P(UnwritableOutput, IsNotOpenForOutput)
{
    PipeEnds output = GetParam().make();
    ASSERT_TRUE(output.read.Valid()) << ::GetLastError();
    ASSERT_TRUE(output.write.Valid()) << ::GetLastError();
    Outcome outcome = RunWithOutput(output.write.Get());
    output.write.Close(); // a pipe ends with the last of its writers
    outcome.output = FileContents(output.read.Get());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.output, "");
    const std::string report = Readable(outcome.errors);
    EXPECT_TRUE(report.starts_with("EInOutError" + Utf8(ReportTemplate::BeforeName))) << report;
    EXPECT_TRUE(report.ends_with(Utf8(ReportTemplate::BeforeMessage) + "I/O エラー (105).\r\n"))
        << report;
}

INSTANTIATE_TEST_SUITE_P(WindowsPipes, UnwritableOutput,
                         ::testing::Values(Unwritable{{"ReadOnlyFile"}, &ReadOnlyFile},
                                           Unwritable{{"PipeToCreateInstancesOnly"},
                                                      &PipeToCreateInstancesOnly}),
                         CaseName);

} // namespace

int wmain(int argc, wchar_t** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS(); // listing the tests needs no program
    if (argc != 2) {
        std::fprintf(stderr, "usage: pipe_harness [gtest flags] PROGRAM\n");
        return 2;
    }
    Program = argv[1];
    return RUN_ALL_TESTS();
}
