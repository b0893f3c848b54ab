// Starting the program under test with the descriptors, environment and limits a test
// chooses, and watching it from /proc while it runs.
#include "Launcher.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/loop.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sstream>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

Fd& Fd::operator=(Fd&& other) noexcept
{
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Fd::~Fd()
{
    Close();
}

void Fd::Close()
{
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
}

Pipe MakePipe()
{
    int ends[2] = {-1, -1};
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0) << std::strerror(errno);
    return {Fd(ends[0]), Fd(ends[1])};
}

Fd OpenPath(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0) << path << ": " << std::strerror(errno);
    return Fd(fd);
}

std::string ReadAvailable(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string data;
    char buffer[65536];
    ssize_t count;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0)
        data.append(buffer, static_cast<std::size_t>(count));
    return data;
}

namespace {

// A name for mkstemp or mkdtemp to make unique, in the temporary folder.
std::string ScratchPattern()
{
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder != nullptr ? folder : "/tmp") + "/e2e-XXXXXX";
}

// What failed, with errno's text.
std::string Failure(std::string_view what)
{
    const int error = errno;
    return std::string(what) + ": " + std::strerror(error);
}

} // namespace

ScratchFile::ScratchFile(const std::string& contents)
{
    std::string pattern = ScratchPattern();
    const int fd = ::mkstemp(pattern.data());
    EXPECT_GE(fd, 0) << std::strerror(errno);
    path_ = pattern;
    EXPECT_EQ(::write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
    ::close(fd);
}

ScratchFile::~ScratchFile()
{
    ::unlink(path_.c_str());
}

std::string ScratchFile::Contents() const
{
    std::ifstream file(path_, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

LoopDevice::LoopDevice(const std::string& backing, unsigned blockSize)
{
    const Fd control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
    if (control.Get() < 0) {
        reason_ = Failure("/dev/loop-control");
        return;
    }
    const Fd file = OpenPath(backing, O_RDONLY);
    // Another process may take the free device first: then the next one is asked for.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int number = ::ioctl(control.Get(), LOOP_CTL_GET_FREE);
        if (number < 0) {
            reason_ = Failure("LOOP_CTL_GET_FREE");
            return;
        }
        const std::string path = "/dev/loop" + std::to_string(number);
        Fd device(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (device.Get() < 0) {
            reason_ = Failure(path);
            return;
        }
        const std::string configure = path + ": LOOP_CONFIGURE";
        loop_config config{};
        config.fd = static_cast<std::uint32_t>(file.Get());
        config.block_size = blockSize;
        config.info.lo_flags = LO_FLAGS_READ_ONLY | LO_FLAGS_AUTOCLEAR;
        if (::ioctl(device.Get(), LOOP_CONFIGURE, &config) == 0) {
            device_ = std::move(device);
            path_ = path;
            return;
        }
        if (errno != EBUSY) {
            reason_ = Failure(configure);
            return;
        }
    }
    reason_ = "other processes took every free loop device first";
}

namespace {

Target CurrentTarget;

std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& set)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const auto& [name, value] : set)
            replaced = replaced || text.starts_with(name + "=");
        if (!replaced)
            entries.push_back(text);
    }
    for (const auto& [name, value] : set)
        entries.push_back(name + "=" + value);
    return entries;
}

std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The architecture of the host's system calls, as the build found the host.
constexpr std::uint32_t HostArch = ERATOSTHENES_SECCOMP_ARCH;

sock_filter Statement(std::uint16_t code, std::uint32_t k)
{
    return BPF_STMT(code, k);
}

sock_filter Jump(std::uint32_t k, std::uint8_t ifEqual, std::uint8_t ifNot)
{
    return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, k, ifEqual, ifNot);
}

// A call the filter answers, and the filter's answer.
struct FilteredCall {
    long number;
    int fd;
    int third; // -1 for any
    std::uint32_t answer;
};

std::vector<FilteredCall> FilteredCalls(const ChildSetup& setup)
{
    std::vector<FilteredCall> calls;
    for (const SyscallFault& fault : setup.faults)
        calls.push_back({fault.number, fault.fd, -1,
                         SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(fault.error)});
    for (const ForbiddenSyscall& call : setup.forbidden)
        calls.push_back({call.number, call.fd, call.third, SECCOMP_RET_KILL_PROCESS});
    return calls;
}

// One block a call: its number, then its first argument and its third, else on to the
// next. System calls of another architecture (a 32-bit Wine) pass untouched.
std::vector<sock_filter> CallFilter(const std::vector<FilteredCall>& calls)
{
    constexpr std::uint32_t Arch = offsetof(seccomp_data, arch);
    constexpr std::uint32_t Number = offsetof(seccomp_data, nr);
    constexpr std::uint32_t FirstArgument = offsetof(seccomp_data, args);
    // The low word of the third: both hosts are little-endian.
    constexpr std::uint32_t ThirdArgument = FirstArgument + 2 * sizeof(std::uint64_t);
    std::vector<sock_filter> program = {Statement(BPF_LD | BPF_W | BPF_ABS, Arch),
                                        Jump(HostArch, 1, 0),
                                        Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)};
    for (const FilteredCall& call : calls) {
        program.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, Number));
        // Each check that fails skips what is left of the block.
        std::vector<sock_filter> checks;
        if (call.fd >= 0)
            checks.insert(checks.end(), {Statement(BPF_LD | BPF_W | BPF_ABS, FirstArgument),
                                         Jump(static_cast<std::uint32_t>(call.fd), 0, 0)});
        if (call.third >= 0)
            checks.insert(checks.end(), {Statement(BPF_LD | BPF_W | BPF_ABS, ThirdArgument),
                                         Jump(static_cast<std::uint32_t>(call.third), 0, 0)});
        checks.push_back(Statement(BPF_RET | BPF_K, call.answer));
        program.push_back(Jump(static_cast<std::uint32_t>(call.number), 0,
                               static_cast<std::uint8_t>(checks.size())));
        for (std::size_t i = 0; i < checks.size(); ++i) {
            if (BPF_CLASS(checks[i].code) == BPF_JMP)
                checks[i].jf = static_cast<std::uint8_t>(checks.size() - i - 1);
            program.push_back(checks[i]);
        }
    }
    program.push_back(Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return program;
}

} // namespace

std::string FindOnPath(const std::string& command)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        std::string candidate = folder + "/" + command;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

const Target& TheTarget()
{
    return CurrentTarget;
}

void SetTarget(Target target)
{
    CurrentTarget = std::move(target);
}

namespace {

// The descriptors a start from one uses: where the test's is kept, and where the program
// is started from, above the standard ones as a parent that holds it has it.
constexpr int Kept = 9;
constexpr int Started = 10;

// The steps of the child between fork and exec, async-signal-safe calls only.

// The test's descriptors become 0, 1 and 2 (-1 closes one), the program's descriptor, if
// any, is kept at Kept, and every other is closed.
void PlaceDescriptors(std::array<int, 3> fds, int program)
{
    // Sources moved above 2 first, so that no dup2 overwrites another's source.
    constexpr int Above = 10;
    for (int& source : fds)
        source = source < 0 ? -1 : ::fcntl(source, F_DUPFD, Above);
    if (program >= 0)
        ::dup3(program, Kept, O_CLOEXEC);
    for (int target = 0; target < 3; ++target) {
        if (fds[static_cast<std::size_t>(target)] < 0)
            ::close(target);
        else
            ::dup2(fds[static_cast<std::size_t>(target)], target);
    }
    ::close_range(3, Kept - 1, 0);
    ::close_range(program >= 0 ? Kept + 1 : Kept, ~0U, 0);
}

// The program starts as from a shell: no signal ignored or blocked by the suite.
void ResetSignals()
{
    for (int signal = 1; signal < NSIG; ++signal)
        ::signal(signal, SIG_DFL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The file-size limit, and the filter of the faults and the forbidden calls where there
// are any; false where the filter cannot be set.
bool SetLimits(const ChildSetup& setup, const sock_fprog& faults)
{
    const rlimit fileSize{setup.fileSizeLimit, setup.fileSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &fileSize);
    return (setup.faults.empty() && setup.forbidden.empty()) ||
           (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &faults) == 0);
}

// Starts the program as the setup says; returns only where that fails.
void StartProgram(const ChildSetup& setup, char* const argv[], char* const envp[],
                  const char* startedPath)
{
    if (setup.start == ChildSetup::Start::ByPath) {
        ::execve(argv[0], argv, envp);
        return;
    }
    const int opened = setup.descriptor >= 0 ? Kept : ::open(argv[0], O_RDONLY | O_CLOEXEC);
    if (setup.start == ChildSetup::Start::ByDescriptorOfADeletedFile)
        ::unlink(argv[0]);
    ::dup3(opened, Started, O_CLOEXEC);
    if (setup.start == ChildSetup::Start::ByDescriptorsPath)
        ::execve(startedPath, argv, envp);
    else
        ::fexecve(Started, argv, envp);
}

// The command line: the wrapper, the suite's command with the setup's program in place
// of its own, and the arguments.
std::vector<std::string> CommandLine(const std::vector<std::string>& arguments,
                                     const ChildSetup& setup)
{
    std::vector<std::string> command = TheTarget().command;
    if (!setup.program.empty())
        command.back() = setup.program;
    std::vector<std::string> argv = setup.wrapper;
    argv.insert(argv.end(), command.begin(), command.end());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

} // namespace

Child::Child(const std::vector<std::string>& arguments, std::array<int, 3> fds,
             const std::vector<std::pair<std::string, std::string>>& environment,
             const ChildSetup& setup)
{
    std::vector<std::string> argv = CommandLine(arguments, setup);
    std::vector<std::string> envp = Environment(environment);
    // Everything the child needs is made before fork: after it, only async-signal-safe calls.
    std::vector<char*> argvPointers = Pointers(argv);
    std::vector<char*> envpPointers = Pointers(envp);
    std::vector<sock_filter> filter = CallFilter(FilteredCalls(setup));
    const sock_fprog filterProgram{static_cast<unsigned short>(filter.size()), filter.data()};
    const std::string startedPath = setup.descriptorFolder + std::to_string(Started);

    pid_ = ::fork();
    if (pid_ == 0) {
        PlaceDescriptors(fds, setup.descriptor);
        ResetSignals();
        if (!SetLimits(setup, filterProgram))
            ::_exit(126);
        StartProgram(setup, argvPointers.data(), envpPointers.data(), startedPath.c_str());
        ::_exit(127);
    }
    EXPECT_GT(pid_, 0) << std::strerror(errno);
    done_ = pid_ < 0; // nothing to wait for
}

Child::~Child()
{
    if (pid_ > 0 && !done_) {
        ::kill(pid_, SIGKILL);
        Wait();
    }
}

bool Child::Running()
{
    if (done_)
        return false;
    const pid_t result = ::wait4(pid_, &status_, WNOHANG, &usage_);
    done_ = result == pid_;
    return !done_;
}

namespace {

// The system call a thread sleeps in, with its first argument, from /proc; false while
// it runs.
bool CurrentSyscall(const std::filesystem::path& task, long& number, unsigned long& first)
{
    std::ifstream file(task / "syscall");
    std::string numberText, firstText;
    if (!(file >> numberText >> firstText) || numberText == "running")
        return false;
    number = std::stol(numberText);
    first = std::stoul(firstText, nullptr, 16);
    return true;
}

std::string LinkTarget(const std::filesystem::path& link)
{
    std::error_code error;
    return std::filesystem::read_symlink(link, error).string();
}

// The numbers of the system calls of a 64-bit process, and of a 32-bit one (Wine's i686).
bool IsRead(long number)
{
    constexpr long I386Read = 3;
    return number == SYS_read || number == I386Read;
}

bool IsPoll(long number)
{
    constexpr long I386Poll = 168, I386Ppoll = 309;
    return number == SYS_poll || number == SYS_ppoll || number == I386Poll || number == I386Ppoll;
}

} // namespace

bool Child::AsleepOnInput(bool pollCounts) const
{
    const std::filesystem::path process = "/proc/" + std::to_string(pid_);
    const std::string input = LinkTarget(process / "fd/0");
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(process / "task", error)) {
        long number = 0;
        unsigned long first = 0;
        if (!CurrentSyscall(task.path(), number, first))
            continue;
        // Wine reads through a duplicate of the descriptor, so compare what it refers to.
        const bool readsInput =
            IsRead(number) && LinkTarget(process / "fd" / std::to_string(first)) == input;
        if (readsInput || (pollCounts && IsPoll(number)))
            return true;
    }
    return false;
}

long Child::WriteCalls() const
{
    std::ifstream file("/proc/" + std::to_string(pid_) + "/io");
    std::string name;
    long value = 0;
    while (file >> name >> value) {
        if (name == "syscw:")
            return value;
    }
    return -1;
}

bool Child::AwaitWaitingForInput(InputWait wait, std::chrono::seconds limit)
{
    // A program that spins on a non-blocking descriptor may be caught in a read now and
    // then, but not asleep in one sample after sample.
    constexpr int SamplesInARow = 20;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (int inARow = 0; Running() && std::chrono::steady_clock::now() < deadline;) {
        inARow = AsleepOnInput(wait == InputWait::ReadOrPoll) ? inARow + 1 : 0;
        if (inARow == SamplesInARow)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool Child::AwaitStopped(std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Running() && std::chrono::steady_clock::now() < deadline) {
        std::ifstream file("/proc/" + std::to_string(pid_) + "/stat");
        std::string stat;
        std::getline(file, stat);
        // The state follows the name in parentheses, which may hold anything.
        const std::size_t nameEnd = stat.rfind(')');
        if (nameEnd != std::string::npos && stat.compare(nameEnd + 1, 3, " T ") == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool Child::WaitForEnd(std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done_)
        return true;
    ADD_FAILURE() << "still running after " << limit.count() << " s; killed";
    ::kill(pid_, SIGKILL);
    ::wait4(pid_, &status_, 0, &usage_);
    done_ = true;
    return false;
}

int Child::Wait(std::chrono::seconds limit)
{
    return Ending(limit, false);
}

int Child::WaitForSignal(std::chrono::seconds limit)
{
    return Ending(limit, true);
}

int Child::Ending(std::chrono::seconds limit, bool bySignal)
{
    if (!WaitForEnd(limit))
        return -1;
    if (WIFSIGNALED(status_) && !bySignal)
        ADD_FAILURE() << "ended by signal " << WTERMSIG(status_);
    else if (WIFEXITED(status_) && bySignal)
        ADD_FAILURE() << "exited with status " << WEXITSTATUS(status_);
    else
        return bySignal ? WTERMSIG(status_) : WEXITSTATUS(status_);
    return -1;
}

ProgramCopy::ProgramCopy(const std::string& name, std::string folderPattern)
{
    std::string pattern = folderPattern.empty() ? ScratchPattern() : std::move(folderPattern);
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr) << pattern << ": " << std::strerror(errno);
    folder_ = pattern;
    path_ = folder_ + "/" + name;
    std::error_code error;
    std::filesystem::copy_file(TheTarget().command.back(), path_, error);
    EXPECT_FALSE(error) << path_ << ": " << error.message();
}

ProgramCopy::~ProgramCopy()
{
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
}

std::vector<std::pair<std::string, std::string>> TargetLocale()
{
    return {{"LC_ALL", TheTarget().windows ? "ja_JP.UTF-8" : "C.UTF-8"}};
}

Stream Stream::File(std::string contents, int flags)
{
    return {Kind::File, std::move(contents), flags};
}

Stream Stream::OpenPipe(int statusFlags)
{
    return {Kind::OpenPipe, "", statusFlags};
}

Stream Stream::ClosedPipe()
{
    return {Kind::ClosedPipe, "", 0};
}

Stream Stream::Path(std::string path, int flags)
{
    return {Kind::Path, std::move(path), flags};
}

Stream Stream::Given(int fd)
{
    return {Kind::Given, "", fd};
}

Stream Stream::Closed()
{
    return {Kind::Closed, "", -1};
}

Stream Stream::SameAsOutput()
{
    return {Kind::SameAsOutput, "", -1};
}

// The program's descriptor for one side, and what the run keeps of it to read back or
// to write through.
void ProgramRun::Prepare(Side& side, const Stream& stream, bool input)
{
    switch (stream.kind_) {
    case Stream::Kind::File: {
        side.file = std::make_unique<ScratchFile>(stream.text_);
        const int flags = stream.number_ >= 0 ? stream.number_ : input ? O_RDONLY : O_WRONLY;
        side.theirs = OpenPath(side.file->Path(), flags);
        break;
    }
    case Stream::Kind::OpenPipe:
    case Stream::Kind::ClosedPipe: {
        Pipe pipe = MakePipe();
        side.theirs = std::move(input ? pipe.read : pipe.write);
        side.ours = std::move(input ? pipe.write : pipe.read);
        if (stream.kind_ == Stream::Kind::ClosedPipe) {
            side.ours.Close();
        } else if (stream.number_ != 0) {
            EXPECT_EQ(::fcntl(side.theirs.Get(), F_SETFL, stream.number_), 0)
                << std::strerror(errno);
        }
        break;
    }
    case Stream::Kind::Path:
        side.theirs = OpenPath(stream.text_, stream.number_);
        break;
    case Stream::Kind::Given:
    case Stream::Kind::Closed:
    case Stream::Kind::SameAsOutput:
        break;
    }
}

ProgramRun::ProgramRun(const Streams& streams, const RunOptions& options)
{
    const std::array<const Stream*, 3> chosen = {&streams.in, &streams.out, &streams.err};
    std::array<int, 3> fds = {-1, -1, -1};
    for (std::size_t i = 0; i < 3; ++i) {
        Prepare(sides_[i], *chosen[i], i == 0);
        if (chosen[i]->kind_ == Stream::Kind::Given)
            fds[i] = chosen[i]->number_;
        else if (chosen[i]->kind_ == Stream::Kind::SameAsOutput)
            fds[i] = fds[1];
        else
            fds[i] = sides_[i].theirs.Get();
    }
    child_ = std::make_unique<Child>(options.arguments, fds, options.environment, options.setup);
    for (Side& side : sides_)
        side.theirs.Close();
}

ProgramRun::~ProgramRun() = default;

void ProgramRun::Send(const std::string& bytes)
{
    const Fd& in = sides_[0].ours;
    EXPECT_EQ(::write(in.Get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()))
        << "standard input: " << std::strerror(errno);
}

std::string ProgramRun::WrittenTo(Side& side)
{
    if (side.file)
        return side.file->Contents();
    if (side.ours.Get() >= 0)
        side.got += ReadAvailable(side.ours.Get());
    return side.got;
}

std::string ProgramRun::Output()
{
    return WrittenTo(sides_[1]);
}

std::string ProgramRun::Errors()
{
    return WrittenTo(sides_[2]);
}

RunOutcome ProgramRun::End(std::chrono::seconds limit)
{
    const int status = child_->Wait(limit);
    return {status, Output(), Errors(), child_->PeakMemoryKiB()};
}

RunOutcome RunProgram(const Streams& streams, const RunOptions& options)
{
    return ProgramRun(streams, options).End();
}
