// The bytes and the exit status over each kind of descriptor: files, pipes, closed and
// read-only handles, /dev/full, a broken pipe, a shared input file, O_DIRECT, a
// file-size limit, a close that fails, and memory whatever the length of the line.
#include "EndToEnd.h"

#include <chrono>
#include <ostream>
#include <sys/syscall.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

enum class In { EmptyFile, LineFile, EmptyClosedPipe, HeldOpenPipe, Closed, WriteOnly, Directory };
enum class Out { File, Pipe, DevFull, Closed, ReadOnly, BrokenPipe };
enum class Seen { Normal, NormalThenReport, ReportOnStderr };

struct Case : NamedCase {
    In in;
    Out out;
    std::vector<std::string> arguments;
    int status;
    Seen onStdout;
    Code code; // of the report, on stdout after the table or alone on stderr
};

// clang-format off
const Case Cases[] = {
    {{"EmptyInput"},                    In::EmptyFile,       Out::File,       {},                      0, Seen::Normal,           {}},
    {{"LineIntoPipe"},                  In::LineFile,        Out::Pipe,       {},                      0, Seen::Normal,           {}},
    {{"EmptyClosedPipe"},               In::EmptyClosedPipe, Out::File,       {},                      0, Seen::Normal,           {}},
    {{"ArgumentsIgnored"},              In::LineFile,        Out::File,       {"--help", "-", "2000"}, 0, Seen::Normal,           {}},
    {{"InputClosed"},                   In::Closed,          Out::File,       {},                      1, Seen::NormalThenReport, ClosedInput},
    {{"InputWriteOnly"},                In::WriteOnly,       Out::Pipe,       {},                      1, Seen::NormalThenReport, {EBADF, Win32::ERROR_INVALID_HANDLE}},
    {{"InputDirectory"},                In::Directory,       Out::File,       {},                      1, Seen::NormalThenReport, {EISDIR, Win32::ERROR_INVALID_FUNCTION}},
    {{"OutputFull"},                    In::EmptyFile,       Out::DevFull,    {},                      1, Seen::ReportOnStderr,   {ENOSPC, Win32::ERROR_DISK_FULL}},
    {{"OutputClosed"},                  In::EmptyFile,       Out::Closed,     {},                      1, Seen::ReportOnStderr,   {NotOpenForOutput, NotOpenForOutput}},
    {{"OutputReadOnly"},                In::EmptyFile,       Out::ReadOnly,   {},                      1, Seen::ReportOnStderr,   {NotOpenForOutput, NotOpenForOutput}},
    {{"OutputBrokenPipe"},              In::EmptyFile,       Out::BrokenPipe, {},                      1, Seen::ReportOnStderr,   {EPIPE, Win32::ERROR_PIPE_NOT_CONNECTED}},
    // The table is written out before the read, so that write fails first.
    {{"InputClosedOutputFull"},         In::Closed,          Out::DevFull,    {},                      1, Seen::ReportOnStderr,   {ENOSPC, Win32::ERROR_DISK_FULL}},
    // The output is written before the wait, so its failure ends the run without one.
    {{"OutputFullWhileInputHeldOpen"},  In::HeldOpenPipe,    Out::DevFull,    {},                      1, Seen::ReportOnStderr,   {ENOSPC, Win32::ERROR_DISK_FULL}},
    {{"OutputClosedWhileInputHeldOpen"}, In::HeldOpenPipe,    Out::Closed,     {},                      1, Seen::ReportOnStderr,   {NotOpenForOutput, NotOpenForOutput}},
};
// clang-format on

Fd InputFor(In kind, ScratchFile& scratch, Pipe& pipe)
{
    switch (kind) {
    case In::EmptyFile:
        return OpenPath(scratch.Path(), O_RDONLY);
    case In::LineFile:
        return OpenPath(ScratchFile("\r\n").Path(), O_RDONLY);
    case In::EmptyClosedPipe:
        pipe.write.Close();
        return std::move(pipe.read);
    case In::HeldOpenPipe: // the test keeps the write end until it is done
        return std::move(pipe.read);
    case In::Closed:
        return Fd();
    case In::WriteOnly:
        return OpenPath(scratch.Path(), O_WRONLY);
    case In::Directory:
        return OpenPath("/", O_RDONLY | O_DIRECTORY);
    }
    return Fd();
}

Fd OutputFor(Out kind, ScratchFile& scratch, Pipe& pipe)
{
    switch (kind) {
    case Out::File:
        return OpenPath(scratch.Path(), O_WRONLY | O_TRUNC);
    case Out::Pipe:
        return std::move(pipe.write);
    case Out::DevFull:
        return OpenPath("/dev/full", O_WRONLY);
    case Out::Closed:
        return Fd();
    case Out::ReadOnly:
        return OpenPath(scratch.Path(), O_RDONLY);
    case Out::BrokenPipe:
        pipe.read.Close();
        return std::move(pipe.write);
    }
    return Fd();
}

class Descriptors : public ::testing::TestWithParam<Case> {};

TEST_P(Descriptors, BytesAndStatus)
{
    const Case& sample = GetParam();
    ScratchFile inFile, outFile, errFile;
    Pipe inPipe = MakePipe(), outPipe = MakePipe();
    Fd in = InputFor(sample.in, inFile, inPipe);
    Fd out = OutputFor(sample.out, outFile, outPipe);
    Fd err = OpenPath(errFile.Path(), O_WRONLY);

    Child child(sample.arguments, {in.Get(), out.Get(), err.Get()}, TargetLocale());
    in.Close();
    out.Close();
    err.Close();
    EXPECT_EQ(child.Wait(), sample.status);

    const std::string written =
        sample.out == Out::Pipe ? ReadAvailable(outPipe.read.Get()) : outFile.Contents();
    const std::string errors = errFile.Contents();
    switch (sample.onStdout) {
    case Seen::Normal:
        EXPECT_EQ(written, NormalOutput());
        EXPECT_EQ(errors, "");
        break;
    case Seen::NormalThenReport:
        ASSERT_EQ(written.substr(0, 901), NormalOutput());
        ExpectIoReport(written.substr(901), sample.code.Get());
        EXPECT_EQ(errors, "");
        break;
    case Seen::ReportOnStderr:
        if (sample.out == Out::ReadOnly) { // the one failing output the test can read back
            EXPECT_EQ(written, "");
        }
        ExpectIoReport(errors, sample.code.Get());
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Descriptors, ::testing::ValuesIn(Cases), CaseName);

// Standard input shared with whoever reads the file next, as in "(eratosthenes; cat) <
// notes": the program takes its line and leaves the file just past it.
struct SharedInput : NamedCase {
    std::string contents;
    off_t offset; // where the next reader starts
};

class SharedInputFile : public ::testing::TestWithParam<SharedInput> {};

TEST_P(SharedInputFile, IsLeftJustPastTheLine)
{
    const SharedInput& sample = GetParam();
    ScratchFile inFile(sample.contents), outFile;
    Fd in = OpenPath(inFile.Path(), O_RDONLY);
    Fd out = OpenPath(outFile.Path(), O_WRONLY);
    Child child({}, {in.Get(), out.Get(), out.Get()}, TargetLocale());
    out.Close();
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(outFile.Contents(), NormalOutput());
    EXPECT_EQ(::lseek(in.Get(), 0, SEEK_CUR), sample.offset);
}

const std::string LongLine(10000, 'x'); // longer than the program's buffer

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, SharedInputFile,
    ::testing::Values(SharedInput{{"Lf"}, "first\nsecond\n", 6},
                      SharedInput{{"CrLf"}, "first\r\nsecond\r\n", 7},
                      SharedInput{{"LoneCr"}, "first\rsecond\r", 6},
                      SharedInput{{"EndOfFileByte"}, "fi\x1arst\nsecond\n", 3},
                      SharedInput{{"LongLine"}, LongLine + "\nsecond\n", 10001},
                      SharedInput{
                          {"CrLfAcrossTheBuffer"}, std::string(4095, 'x') + "\r\nsecond\n", 4097},
                      SharedInput{{"NoLineEnd"}, "first", 5}, SharedInput{{"Empty"}, "", 0}),
    CaseName);

// A descriptor opened with O_DIRECT reads only into memory aligned to the page, and only
// in aligned sizes: the look for an LF after a CR that ended a read is such a read too.
TEST(EndToEnd, DirectInputIsRead)
{
    const struct {
        std::string contents;
        off_t offset; // where the next reader starts
    } inputs[] = {{"\n", 1}, {std::string(4095, 'x') + "\r\nsecond\n", 4097}};
    for (const auto& input : inputs) {
        ScratchFile inFile(input.contents), outFile;
        const int fd = ::open(inFile.Path().c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
        if (fd < 0 && errno == EINVAL)
            GTEST_SKIP() << "the file system of " << inFile.Path() << " refuses O_DIRECT";
        ASSERT_GE(fd, 0) << std::strerror(errno);
        Fd in(fd);
        Fd out = OpenPath(outFile.Path(), O_WRONLY);
        Child child({}, {in.Get(), out.Get(), out.Get()}, TargetLocale());
        out.Close();
        EXPECT_EQ(child.Wait(), 0) << input.offset;
        EXPECT_EQ(outFile.Contents(), NormalOutput());
        EXPECT_EQ(::lseek(in.Get(), 0, SEEK_CUR), input.offset);
    }
}

TEST(EndToEnd, FileSizeLimitIsAFailedWrite)
{
    if (TheTarget().windows)
        GTEST_SKIP() << "a file-size limit would bind Wine, not the program";
    constexpr rlim_t Limit = 512;
    ScratchFile outFile, errFile;
    Fd out = OpenPath(outFile.Path(), O_WRONLY);
    Fd err = OpenPath(errFile.Path(), O_WRONLY);
    ChildSetup limited;
    limited.fileSizeLimit = Limit;
    Child child({}, {-1, out.Get(), err.Get()}, TargetLocale(), limited);
    EXPECT_EQ(child.Wait(), 1);
    EXPECT_EQ(outFile.Contents(), NormalOutput().substr(0, Limit));
    ExpectIoReport(errFile.Contents(), EFBIG);
}

// Some file systems (NFS, CIFS, FUSE) report a full disk or an exceeded quota only when
// the file is closed: that close is a failed write like any other.
struct CloseFault : NamedCase {
    int error;
    std::string message;
};

class FailedCloseOfOutput : public ::testing::TestWithParam<CloseFault> {};

TEST_P(FailedCloseOfOutput, IsReported)
{
    if (TheTarget().windows)
        GTEST_SKIP() << "Wine closes a duplicate of its own, not descriptor 1";
    ScratchFile inFile("\n"), outFile, errFile;
    Fd in = OpenPath(inFile.Path(), O_RDONLY);
    Fd out = OpenPath(outFile.Path(), O_WRONLY);
    Fd err = OpenPath(errFile.Path(), O_WRONLY);
    ChildSetup closeFails;
    closeFails.faults = {{SYS_close, STDOUT_FILENO, GetParam().error}};
    Child child({}, {in.Get(), out.Get(), err.Get()}, TargetLocale(), closeFails);
    in.Close();
    out.Close();
    err.Close();
    EXPECT_EQ(child.Wait(), 1);
    EXPECT_EQ(outFile.Contents(), NormalOutput());
    ExpectReport(errFile.Contents(), "EInOutError", GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, FailedCloseOfOutput,
                         ::testing::Values(CloseFault{{"Eio"}, EIO, "入出力エラーです"},
                                           CloseFault{{"Edquot"}, EDQUOT, IoMessage(EDQUOT)}),
                         CaseName);

// "eratosthenes <>file >&0": one open file is both standard input and output. A file
// system that reports a deferred write error once, at the first close after the write
// (FUSE; NFS and CIFS alike), is played by strace failing the first close of a
// descriptor that refers to the file: whichever standard handle that is, the output's
// loss is reported.
TEST(EndToEnd, DeferredErrorOfAFileSharedByInputAndOutputIsReported)
{
    if (TheTarget().windows)
        GTEST_SKIP() << "Wine closes a duplicate of its own, not the descriptors";
    const std::string strace = FindOnPath("strace");
    if (strace.empty())
        GTEST_SKIP() << "strace is missing";
    ScratchFile file, errFile;
    Fd both = OpenPath(file.Path(), O_RDWR);
    Fd err = OpenPath(errFile.Path(), O_WRONLY);
    ChildSetup firstCloseFails;
    firstCloseFails.wrapper = {strace,
                               "-f",
                               "-qq",
                               "-o",
                               "/dev/null",
                               "-P",
                               file.Path(),
                               "-e",
                               "trace=close",
                               "-e",
                               "inject=close:error=EIO:when=1",
                               "--"};
    // A sanitized build's leak check cannot run under a tracer.
    auto environment = TargetLocale();
    environment.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    Child child({}, {both.Get(), both.Get(), err.Get()}, environment, firstCloseFails);
    both.Close();
    err.Close();
    EXPECT_EQ(child.Wait(), 1);
    EXPECT_EQ(file.Contents(), NormalOutput());
    ExpectReport(errFile.Contents(), "EInOutError", "入出力エラーです");
}

// Writes a long line and its end from a thread of its own, as a user pasting would.
int RunWithLine(std::size_t length, long& peakKiB)
{
    Pipe in = MakePipe();
    Fd out = OpenPath("/dev/null", O_WRONLY);
    Child child({}, {in.read.Get(), out.Get(), out.Get()}, TargetLocale());
    in.read.Close();
    out.Close();
    std::thread writer([&] {
        const std::string block(65536, 'x');
        for (std::size_t sent = 0; sent < length; sent += block.size()) {
            if (::write(in.write.Get(), block.data(), block.size()) < 0)
                return;
        }
        if (::write(in.write.Get(), "\n", 1) != 1)
            ADD_FAILURE() << "the line's end was not sent: " << std::strerror(errno);
    });
    const int status = child.Wait();
    writer.join();
    peakKiB = child.PeakMemoryKiB();
    return status;
}

TEST(EndToEnd, MemoryStaysFlatWhateverTheLineLength)
{
    long shortPeak = 0, longPeak = 0;
    EXPECT_EQ(RunWithLine(0, shortPeak), 0);
    EXPECT_EQ(RunWithLine(std::size_t{32} << 20, longPeak), 0);
    EXPECT_LT(longPeak - shortPeak, 2048) << shortPeak << " KiB, then " << longPeak << " KiB";
}

} // namespace
