// The wait for a line: the whole table written out before it, on each kind of output
// and with each count of writes; what ends it; descriptors set non-blocking; a poll that
// fails; a signal during it, and a stop and a continue; and a pseudo-terminal in both line
// modes.
#include "EndToEnd.h"

#include <array>
#include <chrono>
#include <ostream>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <termios.h>

namespace {

using namespace std::chrono_literals;

// Input that ends the wait, sent to a pipe that stays open afterwards.
struct LineSent : NamedCase {
    std::string bytes;
};

class HeldOpenInput : public ::testing::TestWithParam<LineSent> {};

TEST_P(HeldOpenInput, WaitsUntilTheLineArrives)
{
    WaitingProgram program;
    ASSERT_TRUE(program.Waiting()) << "did not wait for a line";
    EXPECT_TRUE(Wrote(program.Output(), NormalOutput()))
        << "the table was held back during the wait";
    program.Send(GetParam().bytes);
    EXPECT_EQ(program.Process().Wait(), 0);
    EXPECT_TRUE(Wrote(program.Output(), NormalOutput()));
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, HeldOpenInput,
                         ::testing::Values(LineSent{{"Lf"}, "\n"},
                                           LineSent{{"TypedCrLf"}, "typed\r\n"},
                                           LineSent{{"LoneCr"}, "lone CR\r"},
                                           LineSent{{"EndOfFileByte"}, "\x1a"}),
                         CaseName);

// A reader such as tee sees the whole table while the program waits.
TEST(EndToEnd, PipeReaderHasTheTableDuringTheWait)
{
    ProgramRun run(
        {.in = Stream::OpenPipe(), .out = Stream::OpenPipe(), .err = Stream::SameAsOutput()});
    ASSERT_TRUE(run.Process().AwaitWaitingForInput()) << "did not wait for a line";
    EXPECT_TRUE(Wrote(run.Output(), NormalOutput()));
    run.Send("\n");
    const RunOutcome outcome = run.End();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(AfterTheTable(outcome.output), "") << "written after the wait";
}

// Standard input set non-blocking by whoever passed it is waited on, not spun on.
TEST(EndToEnd, NonBlockingInputIsWaitedOn)
{
    WaitingProgram program(O_NONBLOCK);
    ASSERT_TRUE(program.Waiting()) << "did not sleep waiting for a line";
    program.Send("\n");
    EXPECT_EQ(program.Process().Wait(), 0);
    EXPECT_TRUE(Wrote(program.Output(), NormalOutput()));
}

// A pipe set non-blocking and filled until it takes no more; returns what it holds.
std::string FillNonBlocking(const Pipe& pipe)
{
    EXPECT_EQ(::fcntl(pipe.write.Get(), F_SETFL, O_NONBLOCK), 0) << std::strerror(errno);
    std::string filler;
    for (char block[512] = {}; ::write(pipe.write.Get(), block, sizeof block) > 0;)
        filler.append(block, sizeof block);
    EXPECT_EQ(errno, EAGAIN);
    return filler;
}

// A full standard output set non-blocking by whoever passed it is waited on too: the
// program sleeps until the reader makes room, and then nothing is lost.
TEST(EndToEnd, NonBlockingOutputIsWaitedOn)
{
    Pipe out = MakePipe();
    const std::string filler = FillNonBlocking(out);
    ProgramRun run({.in = Stream::OpenPipe(),
                    .out = Stream::Given(out.write.Get()),
                    .err = Stream::SameAsOutput()});
    out.write.Close();
    Child& child = run.Process();
    ASSERT_TRUE(child.AwaitWaitingForInput(Child::InputWait::ReadOrPoll))
        << "did not sleep on the full output";
    ASSERT_TRUE(child.Running());
    std::string written;
    for (const auto deadline = std::chrono::steady_clock::now() + 60s;
         written.size() < filler.size() + NormalOutputSize &&
         std::chrono::steady_clock::now() < deadline;)
        written += ReadAvailable(out.read.Get());
    ASSERT_TRUE(child.AwaitWaitingForInput()) << "did not wait for a line";
    run.Send("\n");
    EXPECT_EQ(run.End().status, 0);
    written += ReadAvailable(out.read.Get());
    EXPECT_EQ(written, filler + NormalOutput());
}

// A poll that fails ends the run with its error, rather than a read and a poll
// repeated as fast as the processor goes.
TEST(EndToEnd, FailedPollIsAFailedRead)
{
    if (TheTarget().windows)
        GTEST_SKIP() << "the Windows back end does not poll, and Wine's own polls must work";
    ChildSetup pollFails;
    pollFails.faults = {{SYS_poll, -1, ENOMEM}, {SYS_ppoll, -1, ENOMEM}};
    ProgramRun run({.in = Stream::OpenPipe(O_NONBLOCK), .err = Stream::SameAsOutput()},
                   {.setup = pollFails});
    const RunOutcome outcome = run.End(10s);
    EXPECT_EQ(outcome.status, 1);
    ExpectIoReport(AfterTheTable(outcome.output), ENOMEM);
}

TEST(EndToEnd, FailedPollIsAFailedWrite)
{
    if (TheTarget().windows)
        GTEST_SKIP() << "the Windows back end does not poll, and Wine's own polls must work";
    Pipe out = MakePipe();
    FillNonBlocking(out);
    ChildSetup pollFails;
    pollFails.faults = {{SYS_poll, -1, ENOMEM}, {SYS_ppoll, -1, ENOMEM}};
    ProgramRun run({.in = Stream::OpenPipe(), .out = Stream::Given(out.write.Get())},
                   {.setup = pollFails});
    out.write.Close();
    const RunOutcome outcome = run.End(10s);
    EXPECT_EQ(outcome.status, 1);
    ExpectIoReport(outcome.errors, ENOMEM);
}

// A user who gives up on the wait keeps the table: Ctrl-C, kill, a closed terminal.
class SignalDuringTheWait : public ::testing::TestWithParam<int> {};

TEST_P(SignalDuringTheWait, FileHoldsTheTable)
{
    WaitingProgram program;
    ASSERT_TRUE(program.Waiting()) << "did not wait for a line";
    ASSERT_EQ(::kill(program.Process().Pid(), GetParam()), 0) << std::strerror(errno);
    // How Wine ends on a signal is its own affair (SIGINT becomes a Ctrl-C event, after
    // which it exits with status 0); what the program owes is the table in the file.
    if (TheTarget().windows)
        EXPECT_TRUE(program.Process().WaitForEnd());
    else
        EXPECT_EQ(program.Process().WaitForSignal(), GetParam());
    EXPECT_TRUE(Wrote(program.Output(), NormalOutput()));
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, SignalDuringTheWait, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& test) { return std::string(sigabbrev_np(test.param)); });

// A socket given a receive timeout is an input whose read a stop and a continue end
// with EINTR, though no handler is installed: the read is made again, and the program
// waits on for its line.
TEST(EndToEnd, StopAndContinueDuringTheWait)
{
    int ends[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    Fd ours(ends[0]), theirs(ends[1]);
    const timeval timeout{600, 0}; // longer than any run: the read must not time out
    ASSERT_EQ(::setsockopt(theirs.Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout), 0)
        << std::strerror(errno);
    ProgramRun run({.in = Stream::Given(theirs.Get()), .err = Stream::SameAsOutput()});
    theirs.Close();
    Child& child = run.Process();
    ASSERT_TRUE(child.AwaitWaitingForInput()) << "did not wait for a line";
    ASSERT_EQ(::kill(child.Pid(), SIGSTOP), 0) << std::strerror(errno);
    ASSERT_TRUE(child.AwaitStopped()) << "did not stop";
    ASSERT_EQ(::kill(child.Pid(), SIGCONT), 0) << std::strerror(errno);
    EXPECT_TRUE(child.AwaitWaitingForInput()) << "did not wait on once continued";
    Send(ours, "\n");
    const RunOutcome outcome = run.End();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(Wrote(outcome.output, NormalOutput()));
}

// The write calls a program has made once it waits for its line, given its standard
// descriptors; -1 (and a test failure) if it never waits. The line is sent to standard
// input's pipe, or typed at the terminal's master where there is one.
long WriteCallsBeforeTheWait(const Streams& streams, const Fd* terminal = nullptr)
{
    ProgramRun run(streams);
    Child& child = run.Process();
    const long writes = child.AwaitWaitingForInput() ? child.WriteCalls() : -1;
    EXPECT_NE(writes, -1) << "did not wait for a line";
    if (terminal != nullptr)
        Send(*terminal, "\r");
    else
        run.Send("\r");
    EXPECT_EQ(run.End().status, 0);
    return writes;
}

Fd OpenTerminal(const termios& mode, Fd& slave)
{
    int master = -1, slaveFd = -1;
    EXPECT_EQ(::openpty(&master, &slaveFd, nullptr, &mode, nullptr), 0) << std::strerror(errno);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slaveFd, F_SETFD, FD_CLOEXEC);
    slave = Fd(slaveFd);
    return Fd(master);
}

// A terminal gets every write statement at once: the title line, 168 numbers and 17 line
// ends. A file or a pipe gets the whole output in one write. Counted as differences, so
// that the writes a sanitizer's run-time makes of its own cancel out.
TEST(EndToEnd, WriteCallsOnEachKindOfOutput)
{
    if (TheTarget().windows)
        GTEST_SKIP() << "Wine talks to its server by writes too, so the count would be Wine's; "
                        "the Windows unit tests prove the console decision";
    const long intoFile =
        WriteCallsBeforeTheWait({.in = Stream::OpenPipe(), .err = Stream::SameAsOutput()});
    const long intoPipe = WriteCallsBeforeTheWait(
        {.in = Stream::OpenPipe(), .out = Stream::OpenPipe(), .err = Stream::SameAsOutput()});
    termios mode{};
    ::cfmakeraw(&mode);
    Fd slave;
    const Fd master = OpenTerminal(mode, slave);
    const long onTerminal = WriteCallsBeforeTheWait({.in = Stream::Given(slave.Get()),
                                                     .out = Stream::Given(slave.Get()),
                                                     .err = Stream::SameAsOutput()},
                                                    &master);
    EXPECT_GE(intoFile, 1);
    EXPECT_EQ(intoPipe, intoFile);
    EXPECT_EQ(onTerminal - intoFile, 168 + 17);
}

// Reads from the terminal's master side until count bytes have come or nothing more comes.
std::string ReadTerminal(int master, std::size_t count)
{
    std::string data;
    while (data.size() < count) {
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, 20000) <= 0)
            break;
        char buffer[4096];
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0)
            break;
        data.append(buffer, static_cast<std::size_t>(got));
    }
    return data;
}

struct TerminalMode : NamedCase {
    bool canonical; // line editing on: Enter arrives as LF
};

class Terminal : public ::testing::TestWithParam<TerminalMode> {};

TEST_P(Terminal, TableIsVisibleBeforeEnter)
{
    if (TheTarget().windows)
        GTEST_SKIP() << "Wine redraws a terminal through its own console host, so its bytes "
                        "are not the program's: ConsoleShowsTheTableBeforeEnter reads the screen";
    termios mode{};
    ::cfmakeraw(&mode); // bytes pass both ways as they are
    if (GetParam().canonical)
        mode.c_lflag |= ICANON, mode.c_iflag |= ICRNL;
    Fd slaveFd;
    const Fd masterFd = OpenTerminal(mode, slaveFd);
    const int master = masterFd.Get();
    ASSERT_GE(master, 0);

    ProgramRun run({.in = Stream::Given(slaveFd.Get()),
                    .out = Stream::Given(slaveFd.Get()),
                    .err = Stream::SameAsOutput()});
    slaveFd.Close();
    EXPECT_TRUE(Wrote(ReadTerminal(master, NormalOutputSize), NormalOutput()));
    EXPECT_TRUE(run.Process().AwaitWaitingForInput()) << "did not wait for Enter";
    ASSERT_EQ(::write(master, "\r", 1), 1);
    EXPECT_EQ(run.End().status, 0);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Terminal,
                         ::testing::Values(TerminalMode{{"Enter"}, true},
                                           TerminalMode{{"LoneCr"}, false}),
                         CaseName);

} // namespace
