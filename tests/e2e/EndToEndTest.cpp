// The built executable as a user meets it, over real descriptors (files, pipes, closed
// and read-only handles, /dev/full, a broken pipe, a socket, a pseudo-terminal):
// the exact bytes and exit status, the wait for a line and what survives its end, and a
// failure report that names the right check, module and code.
// The suite's own command line names the program:
//   end_to_end_tests [gtest flags] [--windows] [--nm NM] -- PROGRAM...
// where NM is the symbol lister of the program's toolchain.
#include "KnownAnswers.h"
#include "Launcher.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <iconv.h>
#include <map>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// "素数（Eratosthenes の篩）" in Shift_JIS, then CR LF.
const std::string TitleLine = "\x91\x66\x90\x94\x81\x69"
                              "Eratosthenes "
                              "\x82\xCC\xE2\xBF\x81\x6A\r\n";

std::string NormalOutput()
{
    return TitleLine + ExpectedTable(); // 901 bytes
}

// The report's text is in the character set of the test's locale: UTF-8 natively,
// code page 932 under Wine.
std::string InTargetCharset(const std::string& utf8)
{
    if (!TheTarget().windows)
        return utf8;
    iconv_t converter = ::iconv_open("CP932", "UTF-8");
    EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)) << std::strerror(errno);
    std::string in = utf8;
    std::string out(in.size() * 2, '\0');
    char* inPointer = in.data();
    char* outPointer = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    EXPECT_NE(::iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft),
              static_cast<std::size_t>(-1));
    ::iconv_close(converter);
    out.resize(out.size() - outLeft);
    return out;
}

std::vector<std::pair<std::string, std::string>> TargetLocale()
{
    return {{"LC_ALL", TheTarget().windows ? "ja_JP.UTF-8" : "C.UTF-8"}};
}

using Encoding = std::function<std::string(const std::string&)>;

// Checks a report of the failure kind with its message, from the given module, the
// address standing in for eight upper-case hex digits, followed by CR LF. Returns the
// address, or 0 when the report is malformed.
std::uintptr_t ExpectReport(const std::string& text, const std::string& utf8Kind,
                            const std::string& utf8Message,
                            const Encoding& encode = InTargetCharset,
                            const std::string& utf8Module = TheTarget().moduleName)
{
    const std::string head = encode(utf8Kind + "がモジュール " + utf8Module + " の ");
    const std::string tail = encode(" で発生しました。\n" + utf8Message + ".") + "\r\n";
    EXPECT_EQ(text.size(), head.size() + 8 + tail.size()) << text;
    if (text.size() != head.size() + 8 + tail.size())
        return 0;
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(head.size() + 8), tail);
    const std::string address = text.substr(head.size(), 8);
    EXPECT_EQ(address.find_first_not_of("0123456789ABCDEF"), std::string::npos) << address;
    return std::stoul(address, nullptr, 16);
}

std::string IoMessage(int code)
{
    return "I/O エラー (" + std::to_string(code) + ")";
}

std::uintptr_t ExpectIoReport(const std::string& text, int code)
{
    return ExpectReport(text, "EInOutError", IoMessage(code));
}

enum class In { EmptyFile, LineFile, EmptyClosedPipe, HeldOpenPipe, Closed, WriteOnly, Directory };
enum class Out { File, Pipe, DevFull, Closed, ReadOnly, BrokenPipe };
enum class Seen { Normal, NormalThenReport, ReportOnStderr };

// The run-time layer's own code for a standard output that is missing or read-only.
constexpr int NotOpenForOutput = 105;

// The Win32 error codes the cases meet, from winerror.h.
namespace Win32 {
constexpr int ERROR_INVALID_FUNCTION = 1;
constexpr int ERROR_INVALID_HANDLE = 6;
constexpr int ERROR_DISK_FULL = 112;
constexpr int ERROR_PIPE_NOT_CONNECTED = 233;
} // namespace Win32

// An I/O code as each OS gives it.
struct Code {
    int posix;
    int windows;
    int Get() const { return TheTarget().windows ? windows : posix; }
};

// What a read of a closed standard input fails with.
constexpr Code ClosedInput{EBADF, Win32::ERROR_INVALID_FUNCTION};

struct Case {
    const char* name;
    In in;
    Out out;
    std::vector<std::string> arguments;
    int status;
    Seen onStdout;
    Code code; // of the report, on stdout after the table or alone on stderr
};

std::ostream& operator<<(std::ostream& stream, const Case& sample)
{
    return stream << sample.name;
}

const Case Cases[] = {
    {"EmptyInput", In::EmptyFile, Out::File, {}, 0, Seen::Normal, {}},
    {"LineIntoPipe", In::LineFile, Out::Pipe, {}, 0, Seen::Normal, {}},
    {"EmptyClosedPipe", In::EmptyClosedPipe, Out::File, {}, 0, Seen::Normal, {}},
    {"ArgumentsIgnored", In::LineFile, Out::File, {"--help", "-", "2000"}, 0, Seen::Normal, {}},
    {"InputClosed",
     In::Closed,
     Out::File,
     {},
     1,
     Seen::NormalThenReport,
     {EBADF, Win32::ERROR_INVALID_FUNCTION}},
    {"InputWriteOnly",
     In::WriteOnly,
     Out::Pipe,
     {},
     1,
     Seen::NormalThenReport,
     {EBADF, Win32::ERROR_INVALID_HANDLE}},
    {"InputDirectory",
     In::Directory,
     Out::File,
     {},
     1,
     Seen::NormalThenReport,
     {EISDIR, Win32::ERROR_INVALID_FUNCTION}},
    {"OutputFull",
     In::EmptyFile,
     Out::DevFull,
     {},
     1,
     Seen::ReportOnStderr,
     {ENOSPC, Win32::ERROR_DISK_FULL}},
    {"OutputClosed",
     In::EmptyFile,
     Out::Closed,
     {},
     1,
     Seen::ReportOnStderr,
     {NotOpenForOutput, Win32::ERROR_INVALID_HANDLE}},
    {"OutputReadOnly",
     In::EmptyFile,
     Out::ReadOnly,
     {},
     1,
     Seen::ReportOnStderr,
     {NotOpenForOutput, Win32::ERROR_INVALID_HANDLE}},
    {"OutputBrokenPipe",
     In::EmptyFile,
     Out::BrokenPipe,
     {},
     1,
     Seen::ReportOnStderr,
     {EPIPE, Win32::ERROR_PIPE_NOT_CONNECTED}},
    // The table is written out before the read, so that write fails first.
    {"InputClosedOutputFull",
     In::Closed,
     Out::DevFull,
     {},
     1,
     Seen::ReportOnStderr,
     {ENOSPC, Win32::ERROR_DISK_FULL}},
    // The output is written before the wait, so its failure ends the run without one.
    {"OutputFullWhileInputHeldOpen",
     In::HeldOpenPipe,
     Out::DevFull,
     {},
     1,
     Seen::ReportOnStderr,
     {ENOSPC, Win32::ERROR_DISK_FULL}},
    {"OutputClosedWhileInputHeldOpen",
     In::HeldOpenPipe,
     Out::Closed,
     {},
     1,
     Seen::ReportOnStderr,
     {NotOpenForOutput, Win32::ERROR_INVALID_HANDLE}},
};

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

INSTANTIATE_TEST_SUITE_P(EndToEnd, Descriptors, ::testing::ValuesIn(Cases),
                         [](const auto& test) { return std::string(test.param.name); });

// Standard input shared with whoever reads the file next, as in "(eratosthenes; cat) <
// notes": the program takes its line and leaves the file just past it.
struct SharedInput {
    const char* name;
    std::string contents;
    off_t offset; // where the next reader starts
};

std::ostream& operator<<(std::ostream& stream, const SharedInput& input)
{
    return stream << input.name;
}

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

INSTANTIATE_TEST_SUITE_P(EndToEnd, SharedInputFile,
                         ::testing::Values(SharedInput{"Lf", "first\nsecond\n", 6},
                                           SharedInput{"CrLf", "first\r\nsecond\r\n", 7},
                                           SharedInput{"LoneCr", "first\rsecond\r", 6},
                                           SharedInput{"EndOfFileByte", "fi\x1arst\nsecond\n", 3},
                                           SharedInput{"LongLine", LongLine + "\nsecond\n", 10001},
                                           SharedInput{"NoLineEnd", "first", 5},
                                           SharedInput{"Empty", "", 0}),
                         [](const auto& test) { return std::string(test.param.name); });

// A descriptor opened with O_DIRECT reads only into memory aligned to the page.
TEST(EndToEnd, DirectInputIsRead)
{
    ScratchFile inFile("\n"), outFile;
    const int fd = ::open(inFile.Path().c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (fd < 0 && errno == EINVAL)
        GTEST_SKIP() << "the file system of " << inFile.Path() << " refuses O_DIRECT";
    ASSERT_GE(fd, 0) << std::strerror(errno);
    Fd in(fd);
    Fd out = OpenPath(outFile.Path(), O_WRONLY);
    Child child({}, {in.Get(), out.Get(), out.Get()}, TargetLocale());
    in.Close();
    out.Close();
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(outFile.Contents(), NormalOutput());
}

// Replaces every character UTF-8 spends more than one byte on by one '?'.
std::string AsciiOnly(const std::string& utf8)
{
    std::string text;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            text += c;
        else if (byte >= 0xC0)
            text += '?';
    }
    return text;
}

TEST(EndToEnd, ReportInACharsetWithoutJapanese)
{
    ScratchFile outFile;
    Fd out = OpenPath(outFile.Path(), O_WRONLY);
    Child child({}, {-1, out.Get(), out.Get()}, {{"LC_ALL", "C"}});
    out.Close();
    EXPECT_EQ(child.Wait(), 1);
    const std::string written = outFile.Contents();
    ASSERT_EQ(written.substr(0, 901), NormalOutput());
    ExpectReport(written.substr(901), "EInOutError", IoMessage(ClosedInput.Get()), AsciiOnly);
}

void Send(const Fd& to, const std::string& bytes)
{
    ASSERT_EQ(::write(to.Get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()))
        << std::strerror(errno);
}

// The functions of the executable by address, and the start of its image, from its own
// symbol table as the toolchain's nm lists it.
struct SymbolTable {
    std::map<std::uintptr_t, std::string> functions;
    std::optional<std::uintptr_t> start; // 0 in a position-independent executable

    bool stripped = false; // nm found no symbols to list

    static SymbolTable OfTheProgram()
    {
        SymbolTable table;
        const std::string& program = TheTarget().command.back();
        for (const std::string& line :
             OutputLines(TheTarget().nm + " -C --defined-only '" + program + "' 2>&1")) {
            table.stripped = table.stripped || line.ends_with(": no symbols");
            std::istringstream fields(line);
            std::string address, type, name;
            fields >> address >> type >> std::ws;
            std::getline(fields, name);
            if (name == "__executable_start" || name == "__ImageBase")
                table.start = std::stoul(address, nullptr, 16);
            else if ((type == "t" || type == "T") && !name.starts_with("."))
                table.functions[std::stoul(address, nullptr, 16)] = name;
        }
        if (!table.start)
            table.start = ImageBaseFromHeader();
        return table;
    }

    // A PE's nm may list no symbol at its image base (x86-64 mingw-w64 does not); the
    // header has it, as the objdump beside that nm shows.
    static std::optional<std::uintptr_t> ImageBaseFromHeader()
    {
        const std::string& nm = TheTarget().nm;
        if (!TheTarget().windows || !nm.ends_with("nm"))
            return {};
        std::optional<std::uintptr_t> base;
        const std::string objdump = nm.substr(0, nm.size() - 2) + "objdump";
        for (const std::string& line :
             OutputLines(objdump + " -p '" + TheTarget().command.back() + "'")) {
            std::istringstream fields(line);
            std::string name, value;
            if (fields >> name >> value && name == "ImageBase")
                base = std::stoul(value, nullptr, 16);
        }
        return base;
    }

    // The lines a command writes; a test failure if it does not succeed.
    static std::vector<std::string> OutputLines(const std::string& command)
    {
        std::vector<std::string> lines;
        FILE* output = ::popen(command.c_str(), "r");
        EXPECT_NE(output, nullptr) << command;
        if (output == nullptr)
            return lines;
        char line[4096];
        while (std::fgets(line, sizeof line, output) != nullptr)
            lines.emplace_back(line, std::strcspn(line, "\n"));
        EXPECT_EQ(::pclose(output), 0) << command;
        return lines;
    }

    /// The function that holds an offset from the start of the image; a cold part
    /// counts as its function's.
    std::string FunctionAt(std::uintptr_t offset) const
    {
        EXPECT_TRUE(start.has_value()) << "no start of image in the symbol table";
        const auto after = functions.upper_bound(start.value_or(0) + offset);
        if (after == functions.begin())
            return {};
        std::string name = std::prev(after)->second;
        for (const std::string cold : {" [clone .cold]", ".cold"}) {
            if (name.ends_with(cold))
                name.resize(name.size() - cold.size());
        }
        return name;
    }
};

// The report's address lies inside the check that failed: in the function that made
// it, and apart from the other check of that function.
TEST(EndToEnd, ReportPointsAtTheCheckThatFailed)
{
    const SymbolTable symbols = SymbolTable::OfTheProgram();
    if (symbols.stripped)
        GTEST_SKIP() << "the program has no symbol table: it is stripped, as in a package";
    ScratchFile outFile, errFile;
    Fd out = OpenPath(outFile.Path(), O_WRONLY);
    Fd err = OpenPath(errFile.Path(), O_WRONLY);
    Child readFails({}, {-1, out.Get(), err.Get()}, TargetLocale());
    EXPECT_EQ(readFails.Wait(), 1);
    const std::uintptr_t readCheck =
        ExpectIoReport(outFile.Contents().substr(901), ClosedInput.Get());
    EXPECT_EQ(symbols.FunctionAt(readCheck), "main");
    if (TheTarget().windows)
        return; // the title reaches the handle only at the read, so its check cannot fail

    Child titleFails({}, {-1, -1, err.Get()}, TargetLocale());
    EXPECT_EQ(titleFails.Wait(), 1);
    const std::uintptr_t titleCheck = ExpectIoReport(errFile.Contents(), 105);
    EXPECT_EQ(symbols.FunctionAt(titleCheck), "main");
    EXPECT_NE(titleCheck, readCheck);
}

Pipe InputPipe(int statusFlags)
{
    Pipe pipe = MakePipe();
    EXPECT_EQ(::fcntl(pipe.read.Get(), F_SETFL, statusFlags), 0) << std::strerror(errno);
    return pipe;
}

// The program with standard input a pipe the test holds open and standard output and
// error a file, started and then seen waiting for its line.
class WaitingProgram {
public:
    explicit WaitingProgram(int inputStatusFlags = 0)
        : in_(InputPipe(inputStatusFlags)), out_(OpenPath(outFile_.Path(), O_WRONLY)),
          child_({}, {in_.read.Get(), out_.Get(), out_.Get()}, TargetLocale())
    {
        in_.read.Close();
        out_.Close();
        const bool nonBlocking = (inputStatusFlags & O_NONBLOCK) != 0;
        waiting_ = child_.AwaitWaitingForInput(nonBlocking ? Child::InputWait::ReadOrPoll
                                                           : Child::InputWait::Read);
    }

    bool Waiting() const { return waiting_; }
    Child& Process() { return child_; }
    std::string Output() const { return outFile_.Contents(); }
    void Send(const std::string& bytes) { ::Send(in_.write, bytes); }

private:
    ScratchFile outFile_;
    Pipe in_;
    Fd out_;
    Child child_;
    bool waiting_ = false;
};

// Input that ends the wait, sent to a pipe that stays open afterwards.
struct LineSent {
    const char* name;
    std::string bytes;
};

std::ostream& operator<<(std::ostream& stream, const LineSent& line)
{
    return stream << line.name;
}

class HeldOpenInput : public ::testing::TestWithParam<LineSent> {};

TEST_P(HeldOpenInput, WaitsUntilTheLineArrives)
{
    WaitingProgram program;
    ASSERT_TRUE(program.Waiting()) << "did not wait for a line";
    EXPECT_EQ(program.Output(), NormalOutput()) << "the table was held back during the wait";
    program.Send(GetParam().bytes);
    EXPECT_EQ(program.Process().Wait(), 0);
    EXPECT_EQ(program.Output(), NormalOutput());
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, HeldOpenInput,
                         ::testing::Values(LineSent{"Lf", "\n"}, LineSent{"TypedCrLf", "typed\r\n"},
                                           LineSent{"LoneCr", "lone CR\r"},
                                           LineSent{"EndOfFileByte", "\x1a"}),
                         [](const auto& test) { return std::string(test.param.name); });

// A reader such as tee sees the whole table while the program waits.
TEST(EndToEnd, PipeReaderHasTheTableDuringTheWait)
{
    Pipe in = MakePipe(), out = MakePipe();
    Child child({}, {in.read.Get(), out.write.Get(), out.write.Get()}, TargetLocale());
    in.read.Close();
    out.write.Close();
    ASSERT_TRUE(child.AwaitWaitingForInput()) << "did not wait for a line";
    EXPECT_EQ(ReadAvailable(out.read.Get()), NormalOutput());
    Send(in.write, "\n");
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(ReadAvailable(out.read.Get()), "");
}

// Standard input set non-blocking by whoever passed it is waited on, not spun on.
TEST(EndToEnd, NonBlockingInputIsWaitedOn)
{
    WaitingProgram program(O_NONBLOCK);
    ASSERT_TRUE(program.Waiting()) << "did not sleep waiting for a line";
    program.Send("\n");
    EXPECT_EQ(program.Process().Wait(), 0);
    EXPECT_EQ(program.Output(), NormalOutput());
}

// A full standard output set non-blocking by whoever passed it is waited on too: the
// program sleeps until the reader makes room, and then nothing is lost.
TEST(EndToEnd, NonBlockingOutputIsWaitedOn)
{
    Pipe in = MakePipe(), out = MakePipe();
    ASSERT_EQ(::fcntl(out.write.Get(), F_SETFL, O_NONBLOCK), 0) << std::strerror(errno);
    std::string filler;
    for (char block[512] = {}; ::write(out.write.Get(), block, sizeof block) > 0;)
        filler.append(block, sizeof block);
    ASSERT_EQ(errno, EAGAIN);
    Child child({}, {in.read.Get(), out.write.Get(), out.write.Get()}, TargetLocale());
    in.read.Close();
    out.write.Close();
    ASSERT_TRUE(child.AwaitWaitingForInput(Child::InputWait::ReadOrPoll))
        << "did not sleep on the full output";
    ASSERT_TRUE(child.Running());
    std::string written;
    for (const auto deadline = std::chrono::steady_clock::now() + 60s;
         written.size() < filler.size() + 901 && std::chrono::steady_clock::now() < deadline;)
        written += ReadAvailable(out.read.Get());
    ASSERT_TRUE(child.AwaitWaitingForInput()) << "did not wait for a line";
    Send(in.write, "\n");
    EXPECT_EQ(child.Wait(), 0);
    written += ReadAvailable(out.read.Get());
    EXPECT_EQ(written, filler + NormalOutput());
}

// A poll that fails ends the run with its error, rather than a read and a poll
// repeated as fast as the processor goes.
TEST(EndToEnd, FailedPollIsAFailedRead)
{
    if (TheTarget().windows)
        GTEST_SKIP() << "the Windows back end does not poll, and Wine's own polls must work";
    Pipe in = InputPipe(O_NONBLOCK);
    ScratchFile outFile;
    Fd out = OpenPath(outFile.Path(), O_WRONLY);
    const ChildSetup pollFails{.fileSizeLimit = RLIM_INFINITY,
                               .faults = {{SYS_poll, -1, ENOMEM}, {SYS_ppoll, -1, ENOMEM}}};
    Child child({}, {in.read.Get(), out.Get(), out.Get()}, TargetLocale(), pollFails);
    in.read.Close();
    out.Close();
    EXPECT_EQ(child.Wait(10s), 1);
    const std::string written = outFile.Contents();
    ASSERT_EQ(written.substr(0, 901), NormalOutput());
    ExpectIoReport(written.substr(901), ENOMEM);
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
    EXPECT_EQ(program.Output(), NormalOutput());
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, SignalDuringTheWait, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& test) { return std::string(sigabbrev_np(test.param)); });

TEST(EndToEnd, FileSizeLimitIsAFailedWrite)
{
    if (TheTarget().windows)
        GTEST_SKIP() << "a file-size limit would bind Wine, not the program";
    constexpr rlim_t Limit = 512;
    ScratchFile outFile, errFile;
    Fd out = OpenPath(outFile.Path(), O_WRONLY);
    Fd err = OpenPath(errFile.Path(), O_WRONLY);
    Child child({}, {-1, out.Get(), err.Get()}, TargetLocale(),
                {.fileSizeLimit = Limit, .faults = {}});
    EXPECT_EQ(child.Wait(), 1);
    EXPECT_EQ(outFile.Contents(), NormalOutput().substr(0, Limit));
    ExpectIoReport(errFile.Contents(), EFBIG);
}

// The report names the executable as it was started, even once that file is gone.
TEST(EndToEnd, ReportNamesADeletedExecutableAsStarted)
{
    if (TheTarget().windows)
        GTEST_SKIP() << "Windows keeps a running executable from being deleted";
    const ProgramCopy program("eratosthenes");
    // A connection whose peer goes away with the table unread fails the read, at a
    // moment of the test's choosing.
    int ends[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    Fd ours(ends[0]), theirs(ends[1]);
    ScratchFile errFile;
    Fd err = OpenPath(errFile.Path(), O_WRONLY);
    Child child({}, {theirs.Get(), theirs.Get(), err.Get()}, TargetLocale());
    theirs.Close();
    err.Close();
    ASSERT_TRUE(child.AwaitWaitingForInput()) << "did not wait for a line";
    ASSERT_EQ(::unlink(program.Path().c_str()), 0) << std::strerror(errno);
    ours.Close();
    EXPECT_EQ(child.Wait(), 1);
    ExpectIoReport(errFile.Contents(), ECONNRESET);
}

// A name the character set cannot hold comes out with '?' for what it lacks, never with
// a look-alike.
TEST(EndToEnd, ModuleNameOutsideTheCharacterSet)
{
    // Code page 932 has none of the accented letters, no euro sign and nothing outside
    // the Basic Multilingual Plane, where each character is two UTF-16 units; UTF-8 has
    // all.
    const struct {
        std::string name;
        std::string shownOnWindows;
    } names[] = {{"Ünïcödé€", "?n?c?d??"}, {"😀", "?"}};
    const std::string suffix = TheTarget().windows ? ".exe" : "";
    for (const auto& sample : names) {
        const ProgramCopy program(sample.name + suffix);
        ScratchFile outFile;
        Fd out = OpenPath(outFile.Path(), O_WRONLY);
        Child child({}, {-1, out.Get(), out.Get()}, TargetLocale());
        out.Close();
        EXPECT_EQ(child.Wait(), 1) << sample.name;
        const std::string shown =
            TheTarget().windows ? sample.shownOnWindows + suffix : sample.name;
        ExpectReport(outFile.Contents().substr(901), "EInOutError", IoMessage(ClosedInput.Get()),
                     InTargetCharset, shown);
    }
}

// A control character in the name would reach the user's terminal as a command
// (recolour, retitle, ring): each one, C0, DEL or C1, is shown as '?'.
TEST(EndToEnd, ModuleNameWithControlCharacters)
{
    if (TheTarget().windows)
        GTEST_SKIP() << "a Windows file name cannot hold a control character";
    const ProgramCopy program("x\x1b[31mRED\x1b[0m\a\x7f\u009b");
    ScratchFile errFile;
    Fd err = OpenPath(errFile.Path(), O_WRONLY);
    Child child({}, {-1, -1, err.Get()}, TargetLocale());
    err.Close();
    EXPECT_EQ(child.Wait(), 1);
    ExpectReport(errFile.Contents(), "EInOutError", IoMessage(NotOpenForOutput), InTargetCharset,
                 "x?[31mRED?[0m???");
}

// Some file systems (NFS, CIFS, FUSE) report a full disk or an exceeded quota only when
// the file is closed: that close is a failed write like any other.
struct CloseFault {
    const char* name;
    int error;
    std::string message;
};

std::ostream& operator<<(std::ostream& stream, const CloseFault& fault)
{
    return stream << fault.name;
}

class FailedCloseOfOutput : public ::testing::TestWithParam<CloseFault> {};

TEST_P(FailedCloseOfOutput, IsReported)
{
    if (TheTarget().windows)
        GTEST_SKIP() << "Wine closes a duplicate of its own, not descriptor 1";
    ScratchFile inFile("\n"), outFile, errFile;
    Fd in = OpenPath(inFile.Path(), O_RDONLY);
    Fd out = OpenPath(outFile.Path(), O_WRONLY);
    Fd err = OpenPath(errFile.Path(), O_WRONLY);
    const ChildSetup closeFails{.fileSizeLimit = RLIM_INFINITY,
                                .faults = {{SYS_close, STDOUT_FILENO, GetParam().error}}};
    Child child({}, {in.Get(), out.Get(), err.Get()}, TargetLocale(), closeFails);
    in.Close();
    out.Close();
    err.Close();
    EXPECT_EQ(child.Wait(), 1);
    EXPECT_EQ(outFile.Contents(), NormalOutput());
    ExpectReport(errFile.Contents(), "EInOutError", GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, FailedCloseOfOutput,
                         ::testing::Values(CloseFault{"Eio", EIO, "入出力エラーです"},
                                           CloseFault{"Edquot", EDQUOT, IoMessage(EDQUOT)}),
                         [](const auto& test) { return std::string(test.param.name); });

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

// The write calls a program has made once it waits for its line, given its standard
// descriptors and where to send that line; -1 (and a test failure) if it never waits.
long WriteCallsBeforeTheWait(std::array<int, 3> fds, const Fd& lineTo)
{
    Child child({}, fds, TargetLocale());
    const long writes = child.AwaitWaitingForInput() ? child.WriteCalls() : -1;
    EXPECT_NE(writes, -1) << "did not wait for a line";
    Send(lineTo, "\r");
    EXPECT_EQ(child.Wait(), 0);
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
    ScratchFile outFile;
    Pipe fileInput = MakePipe(), pipeInput = MakePipe(), out = MakePipe();
    const Fd file = OpenPath(outFile.Path(), O_WRONLY);
    const long intoFile =
        WriteCallsBeforeTheWait({fileInput.read.Get(), file.Get(), file.Get()}, fileInput.write);
    const long intoPipe = WriteCallsBeforeTheWait(
        {pipeInput.read.Get(), out.write.Get(), out.write.Get()}, pipeInput.write);
    termios mode{};
    ::cfmakeraw(&mode);
    Fd slave;
    const Fd master = OpenTerminal(mode, slave);
    const long onTerminal =
        WriteCallsBeforeTheWait({slave.Get(), slave.Get(), slave.Get()}, master);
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

struct TerminalMode {
    const char* name;
    bool canonical; // line editing on: Enter arrives as LF
};

std::ostream& operator<<(std::ostream& stream, const TerminalMode& mode)
{
    return stream << mode.name;
}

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

    Child child({}, {slaveFd.Get(), slaveFd.Get(), slaveFd.Get()}, TargetLocale());
    slaveFd.Close();
    EXPECT_EQ(ReadTerminal(master, 901), NormalOutput());
    EXPECT_TRUE(child.AwaitWaitingForInput()) << "did not wait for Enter";
    ASSERT_EQ(::write(master, "\r", 1), 1);
    EXPECT_EQ(child.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Terminal,
                         ::testing::Values(TerminalMode{"Enter", true},
                                           TerminalMode{"LoneCr", false}),
                         [](const auto& test) { return std::string(test.param.name); });

// A terminal as a person sees it: tmux runs the program in a window of its own, and the
// test reads the screen. Wine redraws a terminal through its own console host, so under
// Wine only the screen's text, not its bytes, can be compared.
class Screen {
public:
    explicit Screen(const std::string& locale)
    {
        tmux_.append("LC_ALL=").append(locale).append(" tmux -f /dev/null -L eratosthenes-");
        tmux_.append(std::to_string(::getpid())).append(" ");
        std::string command = "LC_ALL=" + locale;
        for (const std::string& word : TheTarget().command)
            command.append(" ").append(Quoted(word));
        command.append("; echo \"exit status $?\"; sleep 600");
        Run("new-session -d -x 80 -y 30 -s program " + Quoted(command));
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    ~Screen() { Run("kill-server"); }

    std::string Text() const
    {
        std::string text;
        if (FILE* pane = ::popen((tmux_ + "capture-pane -p -t program").c_str(), "r")) {
            char buffer[4096];
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pane)) > 0;)
                text.append(buffer, got);
            ::pclose(pane);
        }
        return text;
    }

    /// Waits until the screen shows the text; false if it never does.
    bool WaitFor(const std::string& text) const
    {
        for (int tries = 0; tries < 300; ++tries) {
            if (Text().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    void PressEnter() const { Run("send-keys -t program Enter"); }

private:
    static std::string Quoted(const std::string& word)
    {
        std::string quoted = "'";
        for (const char c : word) {
            if (c == '\'')
                quoted.append("'\\''");
            else
                quoted.push_back(c);
        }
        return quoted.append("'");
    }

    void Run(const std::string& arguments) const
    {
        EXPECT_EQ(std::system((tmux_ + arguments + " >/dev/null 2>&1").c_str()), 0) << arguments;
    }

    std::string tmux_; // the tmux command line with its own server
};

// The table's lines as a screen shows them, without their line ends.
std::vector<std::string> TableLines()
{
    std::vector<std::string> lines;
    const std::string table = ExpectedTable();
    for (std::size_t start = 0, end; (end = table.find("\r\n", start)) != std::string::npos;
         start = end + 2)
        lines.push_back(table.substr(start, end - start));
    return lines;
}

TEST(EndToEnd, ConsoleShowsTheTableBeforeEnter)
{
    if (!TheTarget().windows)
        GTEST_SKIP() << "natively the pseudo-terminal cases check this byte for byte";
    if (std::system("command -v tmux >/dev/null") != 0)
        GTEST_SKIP() << "tmux is not installed";
    const Screen screen("ja_JP.UTF-8");
    const std::vector<std::string> table = TableLines();
    ASSERT_TRUE(screen.WaitFor(table.back())) << screen.Text();
    std::string expected = "素数（Eratosthenes の篩）\n";
    for (const std::string& line : table)
        expected += line + "\n";
    const std::string shown = screen.Text();
    EXPECT_EQ(shown.substr(0, expected.size()), expected);
    EXPECT_EQ(shown.find("exit status"), std::string::npos) << "did not wait for Enter";
    screen.PressEnter();
    EXPECT_TRUE(screen.WaitFor("exit status 0")) << screen.Text();
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // A program that dies before reading what a test sends fails that test alone.
    ::signal(SIGPIPE, SIG_IGN);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS(); // listing the tests needs no program
    Target target;
    int i = 1;
    target.nm = "nm";
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--windows") == 0)
            target.windows = true;
        else if (std::strcmp(argv[i], "--nm") == 0 && i + 1 < argc)
            target.nm = argv[++i];
    }
    for (++i; i < argc; ++i)
        target.command.emplace_back(argv[i]);
    if (target.command.empty()) {
        std::fprintf(stderr, "usage: %s [--windows] [--nm NM] -- PROGRAM...\n", argv[0]);
        return 2;
    }
    const std::string& program = target.command.back();
    target.moduleName = program.substr(program.rfind('/') + 1);
    SetTarget(std::move(target));
    return RUN_ALL_TESTS();
}
