// The retries and the failures of a call that the kernel interrupts or refuses: a write
// to a full socket that a stop interrupts, the read of the block below the offset that an
// O_DIRECT input makes, where it fails, where statx is refused, a refusal that has
// nothing to do with O_DIRECT, and a report where no descriptor is free.
#include "EndToEnd.h"

#include <csignal>
#include <elf.h>
#include <fstream>
#include <optional>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Whether the process is in a write to descriptor fd, as /proc gives the call it is in.
bool InWriteTo(pid_t pid, int fd)
{
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string first;
    syscall >> number >> first;
    return number == SYS_write && first == "0x" + std::to_string(fd);
}

// A socket given a send timeout (SO_SNDTIMEO) makes the kernel end a write that a stop
// and a continue interrupt with EINTR, in place of restarting it. The socket is full
// before the program writes, so the write waits, is interrupted having sent nothing, and
// is made again once the test reads.
TEST(EndToEnd, WriteInterruptedByAStopIsMadeAgain)
{
    if (TheTarget().windows)
        GTEST_SKIP() << "Wine writes to a Unix socket from a thread of its own";
    int ends[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    Fd program(ends[0]), ours(ends[1]);
    const timeval timeout{60, 0};
    ASSERT_EQ(::setsockopt(program.Get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout), 0);
    std::string before;
    const std::string block(4096, 'f');
    for (ssize_t sent;
         (sent = ::send(program.Get(), block.data(), block.size(), MSG_DONTWAIT)) > 0;)
        before.append(block, 0, static_cast<std::size_t>(sent));
    ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
    ProgramRun run({.in = Stream::File(), .out = Stream::Given(program.Get())});
    program.Close();
    Child& child = run.Process();
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!InWriteTo(child.Pid(), STDOUT_FILENO) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(::kill(child.Pid(), SIGSTOP), 0);
    EXPECT_TRUE(child.AwaitStopped());
    ASSERT_EQ(::kill(child.Pid(), SIGCONT), 0);
    std::string received;
    char chunk[65536];
    for (ssize_t count; (count = ::read(ours.Get(), chunk, sizeof chunk)) > 0;)
        received.append(chunk, static_cast<std::size_t>(count));
    const RunOutcome outcome = run.End();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(received.substr(0, before.size()), before);
    EXPECT_TRUE(Wrote(received.substr(before.size()), NormalOutput()));
    EXPECT_EQ(outcome.errors, "");
}

// Runs the program on this standard input, with one file of its own for its output and
// errors, and checks the status, the table and the report after it (none for a status
// of 0).
void ExpectRunOn(const Stream& in, int status, const std::string& message,
                 const RunOptions& options = {}, const Encoding& encode = InTargetCharset)
{
    const RunOutcome run = RunProgram({.in = in, .err = Stream::SameAsOutput()}, options);
    EXPECT_EQ(run.status, status);
    if (status == 0)
        EXPECT_TRUE(Wrote(run.output, NormalOutput()));
    else
        ExpectReport(AfterTheTable(run.output), "EInOutError", message, encode);
}

// A loop device of 8,192-byte blocks with a line at its start, opened O_DIRECT: the
// program's read of 4,096 bytes is refused, and the read of the whole block below is
// made in its place.
class LargeBlockDevice {
public:
    LargeBlockDevice() : backing_(Image()), loop_(backing_.Path(), 8192) {}
    const LoopDevice& Loop() const { return loop_; }
    Fd OpenDirect() const { return OpenPath(loop_.Path(), O_RDONLY | O_DIRECT); }

private:
    static std::string Image()
    {
        std::string image = std::string(5000, 'x') + "\nnext\n";
        image.resize(65536, '\0');
        return image;
    }

    ScratchFile backing_;
    LoopDevice loop_;
};

// Cases of a LargeBlockDevice, which only Linux's own calls reach, and only where one can
// be made.
template <typename Sample>
class OnALargeBlockDevice : public ::testing::TestWithParam<Sample> {
protected:
    void SetUp() override
    {
        if (TheTarget().windows)
            GTEST_SKIP() << "Wine's own calls stand between the program's and Linux's";
        device_.emplace();
        if (device_->Loop().Device().Get() < 0)
            GTEST_SKIP() << "a loop device takes root and /dev/loop*: " << device_->Loop().Reason();
    }

    const LargeBlockDevice& Device() const { return *device_; }

private:
    std::optional<LargeBlockDevice> device_;
};

// The read of the block below, failed by strace: the second read of standard input, the
// first being the program's own, which the device refuses. EINTR is tried again; any
// other failure is the read's, not the end of input.
struct BlockReadFault : NamedCase {
    std::string error;
    int status;
    std::string message; // of the report
};

class FaultOfTheReadOfTheBlockBelow : public OnALargeBlockDevice<BlockReadFault> {};

TEST_P(FaultOfTheReadOfTheBlockBelow, IsTriedAgainOrReported)
{
    const std::optional<RunOptions> faulty = FailedByStrace(
        {.path = Device().Loop().Path(), .call = "read", .error = GetParam().error, .when = 2});
    if (!faulty)
        GTEST_SKIP() << "strace is missing";
    const Fd in = Device().OpenDirect();
    ExpectRunOn(Stream::Given(in.Get()), GetParam().status, GetParam().message, *faulty);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, FaultOfTheReadOfTheBlockBelow,
                         ::testing::Values(BlockReadFault{{"Eintr"}, "EINTR", 0, ""},
                                           BlockReadFault{{"Eio"}, "EIO", 1, "入出力エラーです"}),
                         CaseName);

// Container runtimes may refuse statx with a filter: the device's block is then what
// the device says it is, as before statx gave it, and each run reads its line.
struct Refusal : NamedCase {
    int error;
};

class DirectInputWhereStatxIsRefused : public OnALargeBlockDevice<Refusal> {};

TEST_P(DirectInputWhereStatxIsRefused, IsReadInTheDevicesBlocks)
{
    const RunOptions refused{.setup = {.faults = {{SYS_statx, STDIN_FILENO, GetParam().error}}}};
    const Fd in = Device().OpenDirect();
    for (const off_t offset : {5001, 5006}) {
        ExpectRunOn(Stream::Given(in.Get()), 0, "", refused);
        EXPECT_EQ(::lseek(in.Get(), 0, SEEK_CUR), offset);
    }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, DirectInputWhereStatxIsRefused,
                         ::testing::Values(Refusal{{"Eperm"}, EPERM}, Refusal{{"Eacces"}, EACCES}),
                         CaseName);

// An input that refuses a read with EINVAL for reasons of its own, not of alignment
// (an epoll descriptor refuses every read), is reported with that error.
TEST(EndToEnd, InputThatRefusesEveryReadIsReportedWithItsError)
{
    if (TheTarget().windows)
        GTEST_SKIP() << "Wine's own calls stand between the program's and Linux's";
    const Fd in(::epoll_create1(EPOLL_CLOEXEC));
    ASSERT_GE(in.Get(), 0) << std::strerror(errno);
    ExpectRunOn(Stream::Given(in.Get()), 1, IoMessage(EINVAL));
}

// Whether the executable names a dynamic loader (PT_INTERP), which opens its libraries
// before the program runs.
bool IsDynamicallyLinked(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    Elf64_Ehdr header{};
    file.read(reinterpret_cast<char*>(&header), sizeof header);
    for (unsigned i = 0; file && i < header.e_phnum; ++i) {
        Elf64_Phdr entry{};
        file.seekg(
            static_cast<std::streamoff>(header.e_phoff + std::uint64_t{i} * header.e_phentsize));
        file.read(reinterpret_cast<char*>(&entry), sizeof entry);
        if (file && entry.p_type == PT_INTERP)
            return true;
    }
    return false;
}

// A parent that hands the program no free descriptor (RLIMIT_NOFILE at 3, all three
// taken) leaves the report no open of the locale's files: the report is written all the
// same, in the C locale, where each character beyond ASCII is '?'.
TEST(EndToEnd, ReportWithNoFreeDescriptorIsInTheCLocale)
{
    if (TheTarget().windows)
        GTEST_SKIP() << "Wine opens files of its own for the program";
    if (TheTarget().command.size() > 1)
        GTEST_SKIP() << "the emulator the program runs under opens files of its own";
    if (IsDynamicallyLinked(TheTarget().command.back()))
        GTEST_SKIP() << "a dynamically linked build's loader cannot open its libraries either, "
                        "and ends with status 127 before the program runs";
    const std::string prlimit = FindOnPath("prlimit");
    if (prlimit.empty())
        GTEST_SKIP() << "prlimit is missing";
    const RunOptions noFreeDescriptor{.setup = {.wrapper = {prlimit, "--nofile=3:3", "--"}}};
    const auto inTheCLocale = [](const std::string& utf8) {
        std::string text;
        for (const char c : utf8) {
            if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) // not a character's tail
                text += static_cast<unsigned char>(c) < 0x80u ? c : '?';
        }
        return text;
    };
    ExpectRunOn(Stream::Path("/", O_RDONLY | O_DIRECTORY), 1, IoMessage(EISDIR), noFreeDescriptor,
                inTheCLocale);
}

} // namespace
