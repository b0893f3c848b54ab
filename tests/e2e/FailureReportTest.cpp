// The failure report as a user meets it: in the locale's character set, naming the
// executable as it was started (a deleted one, a name the character set cannot hold, a
// name with control characters), and pointing at the check that failed.
#include "EndToEnd.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>

namespace {

using namespace std::chrono_literals;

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

// The run most report cases make: standard input closed, so that the first read fails
// once the table is out, with status 1. The report is what standard output has after
// the table; standard error is apart, as a sanitized build warns there that it cannot
// name a program past PATH_MAX.
struct ClosedInputRun {
    std::string report;
    std::string errors;
};

ClosedInputRun RunWithInputClosed(
    const std::vector<std::pair<std::string, std::string>>& environment = TargetLocale(),
    const ChildSetup& setup = {})
{
    const RunOutcome run =
        RunProgram({.in = Stream::Closed()}, {.environment = environment, .setup = setup});
    EXPECT_EQ(run.status, 1);
    return {AfterTheTable(run.output), run.errors};
}

TEST(EndToEnd, ReportInACharsetWithoutJapanese)
{
    const ClosedInputRun run = RunWithInputClosed({{"LC_ALL", "C"}});
    ExpectReport(run.report, "EInOutError", IoMessage(ClosedInput.Get()), AsciiOnly);
    EXPECT_EQ(run.errors, "");
}

// The functions of the executable by address, and the start of its image, from its own
// symbol table as the toolchain's nm lists it.
struct SymbolTable {
    std::map<std::uintptr_t, std::string> functions;
    std::optional<std::uintptr_t> start; // 0 in a position-independent executable

    bool stripped = false; // nm found no symbols to list, as it says in the C locale

    static SymbolTable OfTheProgram()
    {
        SymbolTable table;
        const std::string& program = TheTarget().command.back();
        for (const std::string& line : OutputLines("LC_ALL=C " + TheTarget().nm +
                                                   " -C --defined-only '" + program + "' 2>&1")) {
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
    const std::uintptr_t readCheck = ExpectIoReport(RunWithInputClosed().report, ClosedInput.Get());
    EXPECT_EQ(symbols.FunctionAt(readCheck), "main");

    // Standard input open: with both closed, Wine reuses the numbers for descriptors of
    // its own, one of which then serves as standard output.
    const RunOutcome titleFails = RunProgram({.out = Stream::Closed()});
    EXPECT_EQ(titleFails.status, 1);
    const std::uintptr_t titleCheck = ExpectIoReport(titleFails.errors, 105);
    EXPECT_EQ(symbols.FunctionAt(titleCheck), "main");
    EXPECT_NE(titleCheck, readCheck);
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
    Child child({}, {theirs.Get(), theirs.Get(), err.Get()}, TargetLocale(),
                {.program = program.Path()});
    theirs.Close();
    err.Close();
    ASSERT_TRUE(child.AwaitWaitingForInput()) << "did not wait for a line";
    ASSERT_EQ(::unlink(program.Path().c_str()), 0) << std::strerror(errno);
    ours.Close();
    EXPECT_EQ(child.Wait(), 1);
    ExpectReport(errFile.Contents(), "EInOutError", IoMessage(ECONNRESET), InTargetCharset,
                 "eratosthenes");
}

// Writes the program under test into a file open for writing.
void CopyTheProgramInto(const Fd& target)
{
    const Fd source = OpenPath(TheTarget().command.back(), O_RDONLY);
    char block[65536];
    for (ssize_t count; (count = ::read(source.Get(), block, sizeof block)) > 0;)
        EXPECT_EQ(::write(target.Get(), block, static_cast<std::size_t>(count)), count);
}

// A copy of the program at the end of a path longer than PATH_MAX, which no path can
// open and readlink cannot give: it is made, opened and removed a folder at a time.
class DeepProgramCopy {
public:
    DeepProgramCopy()
    {
        const std::string& top = copy_.Path();
        folders_.emplace_back(OpenPath(top.substr(0, top.rfind('/')), O_RDONLY | O_DIRECTORY));
        for (std::size_t length = top.size(); length <= PATH_MAX; length += Folder.size() + 1) {
            EXPECT_EQ(::mkdirat(folders_.back().Get(), Folder.c_str(), 0700), 0)
                << std::strerror(errno);
            folders_.emplace_back(::openat(folders_.back().Get(), Folder.c_str(),
                                           O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        CopyTheProgramInto(
            Fd(::openat(folders_.back().Get(), Name, O_WRONLY | O_CREAT | O_CLOEXEC, 0700)));
        program_ = Fd(::openat(folders_.back().Get(), Name, O_RDONLY | O_CLOEXEC));
        EXPECT_GE(program_.Get(), 0) << std::strerror(errno);
    }

    ~DeepProgramCopy()
    {
        program_.Close();
        ::unlinkat(folders_.back().Get(), Name, 0);
        for (std::size_t i = folders_.size() - 1; i > 0; --i)
            ::unlinkat(folders_[i - 1].Get(), Folder.c_str(), AT_REMOVEDIR);
    }

    DeepProgramCopy(const DeepProgramCopy&) = delete;
    DeepProgramCopy& operator=(const DeepProgramCopy&) = delete;

    int Descriptor() const { return program_.Get(); }

    /// Whether the kernel's link to the copy is too long for readlink, as it must be.
    bool BeyondReadlink() const
    {
        char link[PATH_MAX];
        const std::string self = "/proc/self/fd/" + std::to_string(program_.Get());
        return ::readlink(self.c_str(), link, sizeof link) == -1 && errno == ENAMETOOLONG;
    }

private:
    static constexpr const char* Name = "eratosthenes";
    const std::string Folder = std::string(250, 'd');
    ProgramCopy copy_{Name};
    std::vector<Fd> folders_;
    Fd program_;
};

// An empty file, removed with the folder it is made in.
void MakeEmptyFile(const std::string& path)
{
    const Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    EXPECT_GE(file.Get(), 0) << path << ": " << std::strerror(errno);
}

// A memfd that holds the program, under a name that a path would split.
Fd ProgramInMemory(const char* name)
{
    Fd memory(::memfd_create(name, MFD_CLOEXEC));
    EXPECT_GE(memory.Get(), 0) << std::strerror(errno);
    CopyTheProgramInto(memory);
    return memory;
}

// Started from a descriptor, the program is given /dev/fd/N, /proc/self/fd/N or another
// spelling of the descriptor's path as its name: the report names the executable that
// descriptor held, even once that file is gone, past PATH_MAX too, and never by its
// number or by nothing.
TEST(EndToEnd, ReportNamesAProgramStartedByItsDescriptor)
{
    if (TheTarget().windows || TheTarget().command.size() > 1)
        GTEST_SKIP() << "the program runs under an emulator, which would be the one started";
    using Start = ChildSetup::Start;
    // A copy beside which lies another file, of the copy's name and " (deleted)".
    enum class Held { Copy, LinkedCopy, CopyBesideItsDeletedName, Memfd, PastPathMax };
    const struct {
        const char* what;
        Start start;
        Held held;
        std::string name; // of the copy or the memfd
        std::string shown;
        std::string folder = "/proc/self/fd/"; // of a start by the descriptor's path
        bool memfdsRefused = false; // so that the program cannot make one to compare with
    } cases[] = {
        {"fexecve", Start::ByDescriptor, Held::Copy, "eratosthenes", "eratosthenes"},
        {"fexecve of a deleted file", Start::ByDescriptorOfADeletedFile, Held::Copy, "eratosthenes",
         "eratosthenes"},
        {"/proc/self/fd/N", Start::ByDescriptorsPath, Held::Copy, "eratosthenes", "eratosthenes"},
        {"/proc/thread-self/fd/N", Start::ByDescriptorsPath, Held::Copy, "eratosthenes",
         "eratosthenes", "/proc/thread-self/fd/"},
        {"//proc/./self//fd/N", Start::ByDescriptorsPath, Held::Copy, "eratosthenes",
         "eratosthenes", "//proc/./self//fd/"},
        {"a file so named, not deleted", Start::ByDescriptor, Held::Copy, "prog (deleted)",
         "prog (deleted)"},
        {"a name deleted, the file kept by another link", Start::ByDescriptorOfADeletedFile,
         Held::LinkedCopy, "eratosthenes", "eratosthenes"},
        {"a name deleted, another file of its deleted name beside it",
         Start::ByDescriptorOfADeletedFile, Held::CopyBesideItsDeletedName, "prog", "prog"},
        {"a memfd", Start::ByDescriptor, Held::Memfd, "a/b", "memfd:a/b"},
        {"a memfd, where no memfd can be made", Start::ByDescriptor, Held::Memfd, "a/b",
         "memfd:a/b", "/proc/self/fd/", true},
        {"past PATH_MAX", Start::ByDescriptor, Held::PastPathMax, "", "eratosthenes"},
        {"past PATH_MAX, /proc/self/fd/N", Start::ByDescriptorsPath, Held::PastPathMax, "",
         "eratosthenes"},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(sample.what);
        std::optional<ProgramCopy> copy;
        std::optional<DeepProgramCopy> deep;
        Fd memory;
        ChildSetup setup;
        setup.start = sample.start;
        setup.descriptorFolder = sample.folder;
        if (sample.memfdsRefused)
            setup.faults = {{SYS_memfd_create, -1, EPERM}};
        switch (sample.held) {
        case Held::Copy:
            copy.emplace(sample.name);
            setup.program = copy->Path();
            break;
        case Held::CopyBesideItsDeletedName:
            copy.emplace(sample.name);
            MakeEmptyFile(copy->Path() + " (deleted)");
            setup.program = copy->Path();
            break;
        case Held::LinkedCopy:
            copy.emplace(sample.name);
            ASSERT_EQ(::link(copy->Path().c_str(), (copy->Path() + "-link").c_str()), 0)
                << std::strerror(errno);
            setup.program = copy->Path();
            break;
        case Held::Memfd:
            memory = ProgramInMemory(sample.name.c_str());
            setup.descriptor = memory.Get();
            break;
        case Held::PastPathMax:
            deep.emplace();
            ASSERT_TRUE(deep->BeyondReadlink());
            setup.descriptor = deep->Descriptor();
            break;
        }
        // What a sanitized build writes on standard error past PATH_MAX is its own.
        ExpectReport(RunWithInputClosed(TargetLocale(), setup).report, "EInOutError",
                     IoMessage(ClosedInput.Get()), InTargetCharset, sample.shown);
    }
}

// A file in a real folder whose name begins "memfd:", started from its descriptor, is
// named as any other file: a memfd is told by what it is, not by its path.
TEST(EndToEnd, ReportNamesAProgramInAFolderNamedLikeAMemfd)
{
    if (TheTarget().windows || TheTarget().command.size() > 1)
        GTEST_SKIP() << "the program runs under an emulator, which would be the one started";
    if (::geteuid() != 0)
        GTEST_SKIP() << "the folder is made in /, which takes root";
    const ProgramCopy copy("eratosthenes", "/memfd:e2e-XXXXXX");
    ChildSetup setup{.program = copy.Path()};
    setup.start = ChildSetup::Start::ByDescriptor;
    ExpectReport(RunWithInputClosed(TargetLocale(), setup).report, "EInOutError",
                 IoMessage(ClosedInput.Get()), InTargetCharset, "eratosthenes");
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
        SCOPED_TRACE(sample.name);
        const ProgramCopy program(sample.name + suffix);
        const ClosedInputRun run = RunWithInputClosed(TargetLocale(), {.program = program.Path()});
        const std::string shown =
            TheTarget().windows ? sample.shownOnWindows + suffix : sample.name;
        ExpectReport(run.report, "EInOutError", IoMessage(ClosedInput.Get()), InTargetCharset,
                     shown);
        EXPECT_EQ(run.errors, "");
    }
}

// A control character in the name would reach the user's terminal as a command
// (recolour, retitle, ring): each one, C0, DEL or C1, is shown as '?'. A Windows file
// name cannot hold C0, but DEL and C1 it can.
TEST(EndToEnd, ModuleNameWithControlCharacters)
{
    const bool windows = TheTarget().windows;
    const ProgramCopy program(windows ? "x\x7f"
                                        "DEL\u009bCSI.exe"
                                      : "x\x1b[31mRED\x1b[0m\a\x7f\u009b");
    ScratchFile inFile("\n"), errFile;
    // Standard input open, as in ReportPointsAtTheCheckThatFailed.
    Fd in = OpenPath(inFile.Path(), O_RDONLY);
    Fd err = OpenPath(errFile.Path(), O_WRONLY);
    Child child({}, {in.Get(), -1, err.Get()}, TargetLocale(), {.program = program.Path()});
    err.Close();
    EXPECT_EQ(child.Wait(), 1);
    ExpectReport(errFile.Contents(), "EInOutError", IoMessage(NotOpenForOutput), InTargetCharset,
                 windows ? "x?DEL?CSI.exe" : "x?[31mRED?[0m???");
}

// A path longer than MAX_PATH, which Windows' first buffer for the name cannot hold: the
// name is still whole.
TEST(EndToEnd, ModuleNameOfALongPath)
{
    const std::string name = std::string(250, 'n') + (TheTarget().windows ? ".exe" : "");
    const ProgramCopy program(name);
    ASSERT_GT(program.Path().size(), 260U);
    const ClosedInputRun run = RunWithInputClosed(TargetLocale(), {.program = program.Path()});
    ExpectReport(run.report, "EInOutError", IoMessage(ClosedInput.Get()), InTargetCharset, name);
    EXPECT_EQ(run.errors, "");
}

} // namespace
