// The bytes and the exit status over each kind of descriptor: files, pipes, closed and
// read-only handles, /dev/full, a broken pipe, a shared input file, O_DIRECT, a
// file-size limit, a call that fails, and memory whatever the length of the line.
#include "EndToEnd.h"

#include <chrono>
#include <linux/sockios.h>
#include <optional>
#include <ostream>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The kinds of standard input and output that the table runs the program over.
namespace In {
const Stream EmptyFile = Stream::File();
const Stream LineFile = Stream::File("\r\n");
const Stream EmptyClosedPipe = Stream::ClosedPipe();
const Stream HeldOpenPipe = Stream::OpenPipe(); // the run keeps the write end until it is done
const Stream Closed = Stream::Closed();
const Stream WriteOnly = Stream::File("", O_WRONLY);
const Stream Directory = Stream::Path("/", O_RDONLY | O_DIRECTORY);
} // namespace In

namespace Out {
const Stream File = Stream::File();
const Stream Pipe = Stream::OpenPipe();
const Stream DevFull = Stream::Path("/dev/full", O_WRONLY);
const Stream Closed = Stream::Closed();
const Stream ReadOnly = Stream::File("", O_RDONLY);
const Stream BrokenPipe = Stream::ClosedPipe();
} // namespace Out

// What a run writes: the normal output; that, then a report after it; that, with the
// report on standard error; or the report alone, on standard error.
enum class Seen { Normal, NormalThenReport, NormalAndReportOnStderr, ReportOnStderr };

struct Case : NamedCase {
    Stream in;
    Stream out;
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

// What a run that ended as seen wrote, with the report's message where it failed.
void ExpectSeen(const RunOutcome& run, Seen seen, const std::string& message,
                bool outputReadBack = true)
{
    switch (seen) {
    case Seen::Normal:
        EXPECT_TRUE(Wrote(run.output, NormalOutput()));
        EXPECT_EQ(run.errors, "");
        break;
    case Seen::NormalThenReport:
        ExpectReport(AfterTheTable(run.output), "EInOutError", message);
        EXPECT_EQ(run.errors, "");
        break;
    case Seen::NormalAndReportOnStderr:
        EXPECT_TRUE(Wrote(run.output, NormalOutput()));
        ExpectReport(run.errors, "EInOutError", message);
        break;
    case Seen::ReportOnStderr:
        if (outputReadBack) {
            EXPECT_EQ(run.output, "");
        }
        ExpectReport(run.errors, "EInOutError", message);
        break;
    }
}

class Descriptors : public ::testing::TestWithParam<Case> {};

TEST_P(Descriptors, BytesAndStatus)
{
    const Case& sample = GetParam();
    const RunOutcome run =
        RunProgram({.in = sample.in, .out = sample.out}, {.arguments = sample.arguments});
    EXPECT_EQ(run.status, sample.status);
    // The one failing output the test can read back is the read-only file.
    ExpectSeen(run, sample.onStdout, IoMessage(sample.code.Get()), sample.out.ReadBack());
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Descriptors, ::testing::ValuesIn(Cases), CaseName);

// Standard input shared with whoever reads the file next, as in "(eratosthenes; cat) <
// notes": the program takes its line and leaves the file just past it.
struct SharedInput : NamedCase {
    std::string contents;
    off_t offset; // where the next reader starts
};

class SharedInputFile : public ::testing::TestWithParam<SharedInput> {};

// Runs the program on this standard input to its normal end, with an output of its own.
void ExpectNormalRunOn(const Fd& in, const RunOptions& options = {})
{
    const RunOutcome run =
        RunProgram({.in = Stream::Given(in.Get()), .err = Stream::SameAsOutput()}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Wrote(run.output, NormalOutput()));
}

TEST_P(SharedInputFile, IsLeftJustPastTheLine)
{
    const SharedInput& sample = GetParam();
    ScratchFile inFile(sample.contents);
    const Fd in = OpenPath(inFile.Path(), O_RDONLY);
    ExpectNormalRunOn(in);
    EXPECT_EQ(::lseek(in.Get(), 0, SEEK_CUR), sample.offset);
}

const std::string LongLine(10000, 'x'); // longer than the program's buffer

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, SharedInputFile,
    ::testing::Values(
        SharedInput{{"Lf"}, "first\nsecond\n", 6}, SharedInput{{"CrLf"}, "first\r\nsecond\r\n", 7},
        SharedInput{{"LoneCr"}, "first\rsecond\r", 6},
        SharedInput{{"EndOfFileByte"}, "fi\x1arst\nsecond\n", 3},
        SharedInput{{"LongLine"}, LongLine + "\nsecond\n", 10001},
        SharedInput{{"CrLfAcrossTheBuffer"}, std::string(4095, 'x') + "\r\nsecond\n", 4097},
        // The LF that ends the buffer is the line's own, not the next line's.
        SharedInput{{"CrLfEndingTheBuffer"}, std::string(4094, 'x') + "\r\n\nnext\n", 4096},
        SharedInput{{"CrLfEndingTheSecondBuffer"}, std::string(8190, 'x') + "\r\n\nnext\n", 8192},
        SharedInput{{"NoLineEnd"}, "first", 5}, SharedInput{{"Empty"}, "", 0}),
    CaseName);

// A block device shares its position as a file does: the next reader of a loop device
// gets what follows the line, an LF after a CR that ended the read included. Two sectors
// of it, so that a position left at the end of the read has bytes (NUL) after it.
TEST(EndToEnd, BlockDeviceInputIsLeftJustPastTheLine)
{
    const struct {
        std::string contents;
        off_t offset; // where the next reader starts
    } inputs[] = {{"first\nsecond\n", 6}, {std::string(4095, 'x') + "\r\nsecond\n", 4097}};
    for (const auto& input : inputs) {
        SCOPED_TRACE(::testing::Message() << "the next reader at " << input.offset);
        std::string contents = input.contents;
        contents.resize(8192, '\0');
        const ScratchFile backing(contents);
        const LoopDevice loop(backing.Path());
        if (loop.Device().Get() < 0)
            GTEST_SKIP() << "a loop device takes root and /dev/loop*: " << loop.Reason();
        ExpectNormalRunOn(loop.Device());
        EXPECT_EQ(::lseek(loop.Device().Get(), 0, SEEK_CUR), input.offset);
        char next[7] = {};
        EXPECT_EQ(::read(loop.Device().Get(), next, sizeof next), 7);
        EXPECT_EQ(std::string(next, sizeof next), "second\n");
    }
}

// Each kind of line end at each of the last positions of a read and just past them,
// with each kind of byte after it: the next reader starts just past the line end, an LF
// right after a CR included, wherever the reads divide the file.
struct LineEndPosition : NamedCase {
    std::size_t at; // bytes before the line end
};

class LineEndAtAReadsEnd : public ::testing::TestWithParam<LineEndPosition> {};

TEST_P(LineEndAtAReadsEnd, LeavesTheFileJustPastIt)
{
    const struct {
        const char* name;
        std::string bytes;
    } ends[] = {{"LF", "\n"}, {"CR", "\r"}, {"CR LF", "\r\n"}, {"1A", "\x1a"}},
      afters[] = {{"nothing", ""}, {"LF", "\n"}, {"CR", "\r"}, {"text", "next\n"}};
    const std::size_t at = GetParam().at;
    for (const auto& end : ends) {
        for (const auto& after : afters) {
            SCOPED_TRACE(::testing::Message() << end.name << ", then " << after.name);
            ScratchFile inFile(std::string(at, 'x') + end.bytes + after.bytes);
            const Fd in = OpenPath(inFile.Path(), O_RDONLY);
            ExpectNormalRunOn(in);
            const bool takesLf = end.bytes == "\r" && after.bytes.starts_with('\n');
            EXPECT_EQ(::lseek(in.Get(), 0, SEEK_CUR),
                      static_cast<off_t>(at + end.bytes.size() + (takesLf ? 1 : 0)));
        }
    }
}

// The program reads 4,096 bytes at a time.
// clang-format off
INSTANTIATE_TEST_SUITE_P(EndToEnd, LineEndAtAReadsEnd, ::testing::Values(
    LineEndPosition{{"After4092"}, 4092}, LineEndPosition{{"After4093"}, 4093},
    LineEndPosition{{"After4094"}, 4094}, LineEndPosition{{"After4095"}, 4095},
    LineEndPosition{{"After4096"}, 4096}, LineEndPosition{{"After4097"}, 4097},
    LineEndPosition{{"After8188"}, 8188}, LineEndPosition{{"After8189"}, 8189},
    LineEndPosition{{"After8190"}, 8190}, LineEndPosition{{"After8191"}, 8191},
    LineEndPosition{{"After8192"}, 8192}, LineEndPosition{{"After8193"}, 8193}), CaseName);
// clang-format on

// An eventfd seeks but holds no file: nothing read of it is given back, and nothing is
// looked for past a CR that ended its read, where a read would wait for ever. Its seek
// succeeds and moves nothing, so that a give-back would leave no trace on it: a seek of
// standard input ends the run instead.
TEST(EndToEnd, SeekableInputThatIsNoFileIsLeftAsRead)
{
    if (TheTarget().windows)
        GTEST_SKIP() << "Wine shows an eventfd to a Windows program as a file on disk";
    RunOptions neverSeeks;
    // A give-back is a seek back from where the read left it. What runs at the exit (a
    // sanitized build's leak check, a coverage build's data) may open a file as the
    // number 0 that the program's close of its input has freed, and seek it from its start.
    neverSeeks.setup.forbidden = {{SYS_lseek, STDIN_FILENO, SEEK_CUR}};
    for (const int flags : {0, int{EFD_NONBLOCK}}) {
        for (const std::string counter : {"AAAAAAA\r", "AAAAAA\r\n", "AA\nAAAAA"}) {
            SCOPED_TRACE(::testing::Message() << (flags != 0 ? "non-blocking, " : "") << "line "
                                              << counter.find_first_of("\r\n"));
            Fd in(::eventfd(0, EFD_CLOEXEC | flags));
            ASSERT_GE(in.Get(), 0) << std::strerror(errno);
            Send(in, counter); // its eight bytes are the counter, read whole
            ExpectNormalRunOn(in, neverSeeks);
        }
    }
}

// Opened with O_DIRECT, or left open so with the offset just past a line (as this
// program leaves it), on a file system that takes O_DIRECT; nothing when it refuses.
std::optional<Fd> DirectInput(const ScratchFile& file)
{
    const int fd = ::open(file.Path().c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (fd < 0 && errno == EINVAL)
        return std::nullopt;
    EXPECT_GE(fd, 0) << std::strerror(errno);
    return Fd(fd);
}

// A descriptor opened with O_DIRECT reads only into memory aligned to the page, and only
// in aligned sizes: the look for an LF after a CR that ended a read is such a read too.
TEST(EndToEnd, DirectInputIsRead)
{
    const struct {
        std::string contents;
        off_t offset; // where the next reader starts
    } inputs[] = {{"\n", 1},
                  {std::string(4095, 'x') + "\r\nsecond\n", 4097},
                  {std::string(4094, 'x') + "\r\n\nnext\n", 4096}};
    for (const auto& input : inputs) {
        SCOPED_TRACE(::testing::Message() << input.contents.size() << " bytes");
        ScratchFile inFile(input.contents);
        std::optional<Fd> direct = DirectInput(inFile);
        if (!direct)
            GTEST_SKIP() << "the file system of " << inFile.Path() << " refuses O_DIRECT";
        const Fd in = std::move(*direct);
        ExpectNormalRunOn(in);
        EXPECT_EQ(::lseek(in.Get(), 0, SEEK_CUR), input.offset);
    }
}

// Whoever left the shared offset of an O_DIRECT descriptor unaligned, the next run reads
// on from there: from the sector below it, dropping what lies before the offset.
TEST(EndToEnd, DirectInputLeftUnalignedIsReadFromItsOffset)
{
    const struct {
        std::string contents;
        off_t start;
        std::vector<off_t> offsets; // after each run on the descriptor
    } inputs[] = {
        {"first\nsecond\n", 0, {6, 13, 13}},
        {std::string(5000, 'x') + "\nrest\n", 4100, {5001, 5006}},
        {"ab\n", 3, {3}},
        {"ab\n", 5, {5}}, // past the end, where the block below holds nothing of it
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(::testing::Message() << "from " << input.start);
        ScratchFile inFile(input.contents);
        std::optional<Fd> direct = DirectInput(inFile);
        if (!direct)
            GTEST_SKIP() << "the file system of " << inFile.Path() << " refuses O_DIRECT";
        const Fd in = std::move(*direct);
        ASSERT_EQ(::lseek(in.Get(), input.start, SEEK_SET), input.start);
        for (const off_t offset : input.offsets) {
            ExpectNormalRunOn(in);
            EXPECT_EQ(::lseek(in.Get(), 0, SEEK_CUR), offset);
        }
    }
}

// A datagram socket delivers one message a read. A message of no bytes reads as the end
// of input; of one longer than the program's buffer the kernel drops the rest, its line
// end with it, so the wait goes on to the next message.
TEST(EndToEnd, DatagramInputIsReadAMessageARead)
{
    if (TheTarget().windows)
        GTEST_SKIP() << "Wine reads a Unix socket through a stream of its own";
    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "an empty message" : "a message longer than the buffer");
        int ends[2] = {-1, -1};
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends), 0);
        Fd ours(ends[0]), theirs(ends[1]);
        const int room = 1 << 16;
        ASSERT_EQ(::setsockopt(ours.Get(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room), 0);
        ProgramRun run({.in = Stream::Given(theirs.Get()), .err = Stream::SameAsOutput()});
        theirs.Close();
        if (!empty) {
            Send(ours, std::string(5000, 'x') + "\n");
            // Until the program has read it: what the socket has sent and not had taken.
            for (int unsent = 1; unsent > 0;) {
                ASSERT_EQ(::ioctl(ours.Get(), SIOCOUTQ, &unsent), 0) << std::strerror(errno);
                std::this_thread::sleep_for(1ms);
            }
            EXPECT_TRUE(run.Process().AwaitWaitingForInput()) << "the cut line ended the wait";
        }
        Send(ours, empty ? "" : "next\n");
        const RunOutcome outcome = run.End();
        EXPECT_EQ(outcome.status, 0);
        EXPECT_TRUE(Wrote(outcome.output, NormalOutput()));
    }
}

// A block device opened O_DIRECT reads only in its own logical blocks, which may be
// smaller or larger than the program's buffer of 4,096 bytes. Each run starts where the
// one before left the device (0, or on either side of a block's edge) and leaves it just
// past the line it took.
struct BlockSize : NamedCase {
    unsigned bytes;
};

class DirectInputOnABlockDevice : public ::testing::TestWithParam<BlockSize> {};

TEST_P(DirectInputOnABlockDevice, IsReadInItsOwnBlocks)
{
    std::string image(65536, '\0');
    const struct {
        off_t start;
        std::string lines;
        std::vector<off_t> offsets; // after each run on the descriptor
    } inputs[] = {
        {0, "first\nsecond\n", {6, 13}},
        {600, "x\n", {602}},
        {4100, "y\n", {4102}},
        {8190, "abcd\ne\n", {8195, 8197}}, // across the edge of an 8,192-byte block
    };
    for (const auto& input : inputs)
        image.replace(static_cast<std::size_t>(input.start), input.lines.size(), input.lines);
    const ScratchFile backing(image);
    const LoopDevice device(backing.Path(), GetParam().bytes);
    if (device.Device().Get() < 0)
        GTEST_SKIP() << "a loop device takes root and /dev/loop*: " << device.Reason();
    // The Windows back end reads sectors of up to 4,096 bytes: past that, the read is
    // refused, and the table stands before the report that says so.
    if (TheTarget().windows && GetParam().bytes > 4096) {
        const RunOutcome run = RunProgram({.in = Stream::Path(device.Path(), O_RDONLY | O_DIRECT),
                                           .err = Stream::SameAsOutput()});
        EXPECT_EQ(run.status, 1);
        ExpectIoReport(AfterTheTable(run.output), Win32::ERROR_INVALID_PARAMETER);
        return;
    }
    for (const auto& input : inputs) {
        SCOPED_TRACE(::testing::Message() << "from " << input.start);
        const Fd in = OpenPath(device.Path(), O_RDONLY | O_DIRECT);
        ASSERT_EQ(::lseek(in.Get(), input.start, SEEK_SET), input.start);
        for (const off_t offset : input.offsets) {
            ExpectNormalRunOn(in);
            EXPECT_EQ(::lseek(in.Get(), 0, SEEK_CUR), offset);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, DirectInputOnABlockDevice,
                         ::testing::Values(BlockSize{{"Of512Bytes"}, 512},
                                           BlockSize{{"Of4096Bytes"}, 4096},
                                           BlockSize{{"Of8192Bytes"}, 8192}),
                         CaseName);

// An O_DIRECT output takes only whole blocks from memory aligned to them: the output's
// first write, the table before the wait, is refused, as Windows refuses an unaligned
// write to a file opened with FILE_FLAG_NO_BUFFERING (which Wine does not honour). The
// file stays empty, and the report goes to standard error.
TEST(EndToEnd, DirectOutputRefusesTheFirstWrite)
{
    ScratchFile outFile;
    const int fd = ::open(outFile.Path().c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
    if (fd < 0 && errno == EINVAL)
        GTEST_SKIP() << "the file system of " << outFile.Path() << " refuses O_DIRECT";
    ASSERT_GE(fd, 0) << std::strerror(errno);
    Fd out(fd);
    const RunOutcome run =
        RunProgram({.in = Stream::File("\r\n"), .out = Stream::Given(out.Get())});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(outFile.Contents(), "");
    ExpectIoReport(run.errors, Code{EINVAL, Win32::ERROR_INVALID_PARAMETER}.Get());
}

// The limit cuts the one write of the output short, down to a write of one byte, and the
// write of the rest fails: the report gives that write's error.
TEST(EndToEnd, FileSizeLimitIsAFailedWrite)
{
    if (TheTarget().windows)
        GTEST_SKIP() << "a file-size limit would bind Wine, not the program";
    for (const rlim_t limit : {rlim_t{512}, rlim_t{1}}) {
        ChildSetup limited;
        limited.fileSizeLimit = limit;
        // Standard error a pipe, which the limit does not bind, as it would a file.
        const RunOutcome run =
            RunProgram({.in = Stream::Closed(), .err = Stream::OpenPipe()}, {.setup = limited});
        EXPECT_EQ(run.status, 1) << limit;
        EXPECT_TRUE(Wrote(run.output, NormalOutput().substr(0, limit)));
        ExpectIoReport(run.errors, EFBIG);
    }
}

// A call of the program's that fails as a file system, a socket or a driver may make it.
// Some file systems (NFS, CIFS, FUSE) report a full disk or an exceeded quota only when
// the file is closed: that close is a failed write like any other, with the table
// written. The layer's own codes share numbers with Linux's errno: 100 is ENETDOWN, 101
// ENETUNREACH, 105 ENOBUFS and 106 EISCONN, which a socket or a driver may give a read or
// a write. A system's error is numbered as any other; the layer's own 101, a write that
// took nothing and gave no error (played by a write that returns 0), has its text.
struct Fault : NamedCase {
    long call;
    int fd;
    int error; // 0: the call returns 0
    std::string message;
    Seen seen;
};

class FaultOfACall : public ::testing::TestWithParam<Fault> {};

TEST_P(FaultOfACall, IsReported)
{
    if (TheTarget().windows)
        GTEST_SKIP() << "Wine's own calls stand between the program's and Linux's, and it "
                        "closes a duplicate of its own, not descriptor 1";
    const Fault& sample = GetParam();
    ChildSetup fails;
    fails.faults = {{sample.call, sample.fd, sample.error}};
    const RunOutcome run = RunProgram({}, {.setup = fails});
    EXPECT_EQ(run.status, 1);
    ExpectSeen(run, sample.seen, sample.message);
}

// A failed write writes nothing, so its report goes to standard error; a failed read
// comes after the table, and its report follows it.
constexpr Seen Nothing = Seen::ReportOnStderr, Table = Seen::NormalThenReport,
               TableKept = Seen::NormalAndReportOnStderr;

// clang-format off
INSTANTIATE_TEST_SUITE_P(EndToEnd, FaultOfACall, ::testing::Values(
    Fault{{"CloseEio"},         SYS_close, STDOUT_FILENO, EIO,         "入出力エラーです",       TableKept},
    Fault{{"CloseEdquot"},      SYS_close, STDOUT_FILENO, EDQUOT,      IoMessage(EDQUOT),      TableKept},
    Fault{{"WriteEnetdown"},    SYS_write, STDOUT_FILENO, ENETDOWN,    IoMessage(ENETDOWN),    Nothing},
    Fault{{"WriteEnetunreach"}, SYS_write, STDOUT_FILENO, ENETUNREACH, IoMessage(ENETUNREACH), Nothing},
    Fault{{"WriteEnobufs"},     SYS_write, STDOUT_FILENO, ENOBUFS,     IoMessage(ENOBUFS),     Nothing},
    Fault{{"WriteEisconn"},     SYS_write, STDOUT_FILENO, EISCONN,     IoMessage(EISCONN),     Nothing},
    Fault{{"ReadEnetdown"},     SYS_read,  STDIN_FILENO,  ENETDOWN,    IoMessage(ENETDOWN),    Table},
    Fault{{"ReadEnetunreach"},  SYS_read,  STDIN_FILENO,  ENETUNREACH, IoMessage(ENETUNREACH), Table},
    Fault{{"ReadEnobufs"},      SYS_read,  STDIN_FILENO,  ENOBUFS,     IoMessage(ENOBUFS),     Table},
    Fault{{"ReadEisconn"},      SYS_read,  STDIN_FILENO,  EISCONN,     IoMessage(EISCONN),     Table},
    Fault{{"WriteTookNothing"}, SYS_write, STDOUT_FILENO, 0,           "ディスク書き込みエラー", Nothing}),
    CaseName);
// clang-format on

// "eratosthenes <>file >&0": one open file is both standard input and output. A file
// system that reports a deferred write error once, at the first close after the write
// (FUSE; NFS and CIFS alike), is played by strace failing the first close of a
// descriptor that refers to the file: whichever standard handle that is, the output's
// loss is reported.
TEST(EndToEnd, DeferredErrorOfAFileSharedByInputAndOutputIsReported)
{
    if (TheTarget().windows)
        GTEST_SKIP() << "Wine closes a duplicate of its own, not the descriptors";
    ScratchFile file;
    Fd both = OpenPath(file.Path(), O_RDWR);
    const std::optional<RunOptions> firstCloseFails =
        FailedByStrace({.path = file.Path(), .call = "close", .error = "EIO", .when = 1});
    if (!firstCloseFails)
        GTEST_SKIP() << "strace is missing";
    ProgramRun run({.in = Stream::Given(both.Get()), .out = Stream::Given(both.Get())},
                   *firstCloseFails);
    both.Close();
    const RunOutcome outcome = run.End();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(Wrote(file.Contents(), NormalOutput()));
    ExpectReport(outcome.errors, "EInOutError", "入出力エラーです");
}

// Writes a long line and its end from a thread of its own, as a user pasting would.
int RunWithLine(std::size_t length, long& peakKiB)
{
    Pipe in = MakePipe();
    ProgramRun run({.in = Stream::Given(in.read.Get()),
                    .out = Stream::Path("/dev/null", O_WRONLY),
                    .err = Stream::SameAsOutput()});
    in.read.Close();
    std::thread writer([&] {
        const std::string block(65536, 'x');
        for (std::size_t sent = 0; sent < length; sent += block.size()) {
            if (::write(in.write.Get(), block.data(), block.size()) < 0)
                return;
        }
        if (::write(in.write.Get(), "\n", 1) != 1)
            ADD_FAILURE() << "the line's end was not sent: " << std::strerror(errno);
    });
    const RunOutcome outcome = run.End();
    writer.join();
    peakKiB = outcome.peakMemoryKiB;
    return outcome.status;
}

TEST(EndToEnd, MemoryStaysFlatWhateverTheLineLength)
{
    long shortPeak = 0, longPeak = 0;
    EXPECT_EQ(RunWithLine(0, shortPeak), 0);
    EXPECT_EQ(RunWithLine(std::size_t{32} << 20, longPeak), 0);
    EXPECT_LT(longPeak - shortPeak, 2048) << shortPeak << " KiB, then " << longPeak << " KiB";
}

} // namespace
