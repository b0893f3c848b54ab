// Runs the program under test as a child process with exactly the standard descriptors
// a test gives it.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <utility>
#include <vector>

/// A descriptor that closes itself.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept;
    ~Fd();
    int Get() const { return fd_; }
    void Close();

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};
Pipe MakePipe();

/// Opens a path with O_CLOEXEC added; fails the test when it cannot.
Fd OpenPath(const std::string& path, int flags);

/// What a descriptor holds from here to its end, read without waiting for more.
std::string ReadAvailable(int fd);

/// A file of its own in a folder of the test's, removed when done.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& contents = "");
    ~ScratchFile();
    const std::string& Path() const { return path_; }
    std::string Contents() const;

private:
    std::string path_;
};

/// A loop device over a file, read-only, in logical blocks of blockSize bytes (0: the
/// kernel's 512), held open here and detached by the kernel once its last descriptor
/// closes. Making one takes root and the devices' nodes; where it cannot be made,
/// Device() is -1 and Reason() says why.
class LoopDevice {
public:
    explicit LoopDevice(const std::string& backing, unsigned blockSize = 0);
    const Fd& Device() const { return device_; }
    /// Its node, which may be opened again, with other flags, while it is held here.
    const std::string& Path() const { return path_; }
    const std::string& Reason() const { return reason_; }

private:
    Fd device_;
    std::string path_;
    std::string reason_;
};

/// A system call that fails with error instead of running, for the calls whose first
/// argument is fd (any, for -1).
struct SyscallFault {
    long number;
    int fd;
    int error;
};

/// A system call that ends the program with SIGSYS instead of running, for the calls
/// whose first argument is fd (any, for -1): one the program must not make.
struct ForbiddenSyscall {
    long number;
    int fd;
    int third = -1; // and, where not -1, its third argument (lseek's whence)
};

/// What the child starts under beyond its descriptors and environment; each member has
/// its initializer, so that a setup can name only what it sets ({.program = ...}).
struct ChildSetup {
    /// The executable started: the suite's own where empty, else another, such as a
    /// ProgramCopy's path.
    std::string program{};
    rlim_t fileSizeLimit = RLIM_INFINITY;
    std::vector<SyscallFault> faults{};        // made by a seccomp filter, so the kernel's own
    std::vector<ForbiddenSyscall> forbidden{}; // by the same filter
    std::vector<std::string> wrapper{};        // a command the program runs under, such as strace
    /// How the program is started: by its path, by fexecve from a descriptor that holds
    /// it, whose file may be deleted first, or by a path of that descriptor's, as glibc's
    /// fexecve does where the kernel lacks execveat (/proc/self/fd/N).
    enum class Start {
        ByPath,
        ByDescriptor,
        ByDescriptorOfADeletedFile,
        ByDescriptorsPath
    } start = Start::ByPath;
    /// For a start by a descriptor's path: the folder before its number, in any spelling
    /// the kernel takes.
    std::string descriptorFolder = "/proc/self/fd/";
    /// For a start from a descriptor: the one to start, in place of one opened from the
    /// program's path (which a path longer than PATH_MAX cannot be opened by).
    int descriptor = -1;
};

/// The full path of a command found on PATH, or nothing.
std::string FindOnPath(const std::string& command);

class Child {
public:
    /// Starts the program with extra arguments, -1 in fds for a closed descriptor, and
    /// environment variables set on top of the test's own.
    Child(const std::vector<std::string>& arguments, std::array<int, 3> fds,
          const std::vector<std::pair<std::string, std::string>>& environment = {},
          const ChildSetup& setup = {});
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t Pid() const { return pid_; }
    bool Running();
    /// How a child waits for input: in a read of its standard input, or, when that is
    /// set non-blocking, in a poll (whose descriptors /proc does not show).
    enum class InputWait { Read, ReadOrPoll };
    /// True once the child has been seen asleep so, several times running; false if it
    /// ends or the limit passes first.
    bool AwaitWaitingForInput(InputWait wait = InputWait::Read,
                              std::chrono::seconds limit = std::chrono::seconds(60));
    /// True once the child has been seen stopped by a signal; false if it ends or the
    /// limit passes first.
    bool AwaitStopped(std::chrono::seconds limit = std::chrono::seconds(60));
    /// True once the child has ended, however; false (and a test failure) if it was
    /// still running at the limit, and then it is killed.
    bool WaitForEnd(std::chrono::seconds limit = std::chrono::seconds(60));
    /// The exit status, or -1 (and a test failure) if the child was still running at
    /// the limit or died by a signal.
    int Wait(std::chrono::seconds limit = std::chrono::seconds(60));
    /// The signal that ended the child, or -1 (and a test failure) if it exited or was
    /// still running at the limit.
    int WaitForSignal(std::chrono::seconds limit = std::chrono::seconds(60));
    /// How many write system calls the child has made so far; -1 if /proc cannot say.
    long WriteCalls() const;
    /// Peak resident memory in KiB, once waited for.
    long PeakMemoryKiB() const { return usage_.ru_maxrss; }

private:
    bool AsleepOnInput(bool pollCounts) const;
    /// The exit status, or with bySignal the signal that ended the child; -1 (and a test
    /// failure) for the other ending, or if it was still running at the limit.
    int Ending(std::chrono::seconds limit, bool bySignal);

    pid_t pid_ = -1;
    int status_ = 0;
    bool done_ = false;
    rusage usage_{};
};

/// The program's command line and what the suite must expect of it, from the command
/// line of the suite itself.
struct Target {
    std::vector<std::string> command;
    bool windows = false;
    std::string moduleName;
    std::string nm; // the symbol lister of the program's toolchain
};
const Target& TheTarget();
void SetTarget(Target target);

/// A copy of the program under another name, in a folder of its own, for a child to
/// start in its place (ChildSetup::program); removed when done.
class ProgramCopy {
public:
    /// In a folder of its own, made from folderPattern (as mkdtemp takes it) where one
    /// is given, else among the test's scratch files.
    explicit ProgramCopy(const std::string& name, std::string folderPattern = "");
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;
    ~ProgramCopy();
    const std::string& Path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

/// The environment a run gets where a test sets none: the locale whose character set the
/// report is checked in (UTF-8 natively, code page 932 under Wine).
std::vector<std::pair<std::string, std::string>> TargetLocale();

/// One standard descriptor of a ProgramRun, as the test chooses it: Streams names them
/// in, out and err (descriptors 0, 1 and 2).
class Stream {
public:
    /// A scratch file of the run's own holding contents, opened with flags: by default
    /// read-only as standard input and write-only as an output. Read back as the
    /// output or the errors.
    static Stream File(std::string contents = "", int flags = -1);
    /// A pipe whose other end the run holds: as standard input, to send through
    /// (ProgramRun::Send) until the run is gone; as an output, read back.
    /// The program's end is given statusFlags (such as O_NONBLOCK), as by F_SETFL.
    static Stream OpenPipe(int statusFlags = 0);
    /// A pipe whose other end is closed before the start: an input at its end, an
    /// output that nobody reads.
    static Stream ClosedPipe();
    /// A path of the system's, such as /dev/full, /dev/null or /, opened with flags.
    static Stream Path(std::string path, int flags);
    /// A descriptor the test holds, and keeps open over the run: a socket, a terminal, a
    /// loop device, a file opened in a way of its own. The test reads it back itself.
    static Stream Given(int fd);
    /// No descriptor: the program starts with this one closed.
    static Stream Closed();
    /// For standard error: standard output's own descriptor, as 2>&1 gives it. Its
    /// bytes are then in the output, and the errors are empty.
    static Stream SameAsOutput();

    /// Whether the run reads what this one got back: a File's or an OpenPipe's.
    bool ReadBack() const { return kind_ == Kind::File || kind_ == Kind::OpenPipe; }

private:
    friend class ProgramRun;
    enum class Kind { File, OpenPipe, ClosedPipe, Path, Given, Closed, SameAsOutput };
    Stream(Kind kind, std::string text, int number)
        : kind_(kind), text_(std::move(text)), number_(number)
    {
    }

    Kind kind_;
    std::string text_; // a file's contents, or a path
    int number_;       // flags, status flags, or a given descriptor
};

/// The standard descriptors of a run. By default: a line to read ("\n" in a file), and
/// standard output and error each a file of its own.
struct Streams {
    Stream in = Stream::File("\n");
    Stream out = Stream::File();
    Stream err = Stream::File();
};

/// What a run starts with beyond its descriptors; each member has its default, so that
/// a test names only what it sets ({.setup = faults}).
struct RunOptions {
    std::vector<std::string> arguments{};
    std::vector<std::pair<std::string, std::string>> environment = TargetLocale();
    ChildSetup setup{};
};

/// How a run ended, and all it wrote.
struct RunOutcome {
    /// The exit status; -1 (and a test failure) if the program died by a signal or was
    /// still running at the limit.
    int status = -1;
    /// What standard output and standard error got, where each is a File or an
    /// OpenPipe; empty for the others.
    std::string output;
    std::string errors;
    long peakMemoryKiB = 0;
};

/// The program run over the streams a test chooses, on either target (under Wine, the
/// suite's command starts the Windows executable): started when made, watched and fed
/// through Process() and Send while it runs, and read back by Output, Errors and End.
/// Its files and pipes go with it; a program still running then is killed.
///
///     const RunOutcome run = RunProgram({.in = Stream::Closed()});
///     EXPECT_EQ(run.status, 1);
///     ExpectIoReport(AfterTheTable(run.output), ClosedInput.Get());
///
///     ProgramRun run({.in = Stream::OpenPipe(), .err = Stream::SameAsOutput()});
///     ASSERT_TRUE(run.Process().AwaitWaitingForInput());
///     run.Send("\n");
///     EXPECT_EQ(run.End().status, 0);
class ProgramRun {
public:
    explicit ProgramRun(const Streams& streams = {}, const RunOptions& options = {});
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;
    ~ProgramRun();

    Child& Process() { return *child_; }
    /// Writes bytes whole to standard input, which must be an OpenPipe; a test failure if
    /// they do not all go.
    void Send(const std::string& bytes);
    /// What standard output has got so far: all of it, from the start of the run.
    std::string Output();
    /// The same of standard error.
    std::string Errors();
    /// Waits for the program's exit (see Child::Wait) and reads back all it wrote.
    RunOutcome End(std::chrono::seconds limit = std::chrono::seconds(60));

private:
    struct Side {
        std::unique_ptr<ScratchFile> file;
        Fd theirs;       // the program's descriptor, which the run holds until the start
        Fd ours;         // the other end of a pipe
        std::string got; // what has been read from ours
    };
    static void Prepare(Side& side, const Stream& stream, bool input);
    static std::string WrittenTo(Side& side);

    std::array<Side, 3> sides_;
    std::unique_ptr<Child> child_;
};

/// Runs the program over the streams to its end: ProgramRun(streams, options).End().
RunOutcome RunProgram(const Streams& streams = {}, const RunOptions& options = {});
