// The failure report as a user meets it: in the locale's character set, naming the
// executable as it was started (a deleted one, a name the character set cannot hold, a
// name with control characters), and pointing at the check that failed.
#include "EndToEnd.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <sys/mman.h>
#include <sys/socket.h>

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
// the table; standard error is apart, where a sanitized build may write of its own.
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
    ProgramRun run({.in = Stream::Given(theirs.Get()), .out = Stream::Given(theirs.Get())},
                   {.setup = {.program = program.Path()}});
    theirs.Close();
    ASSERT_TRUE(run.Process().AwaitWaitingForInput()) << "did not wait for a line";
    ASSERT_EQ(::unlink(program.Path().c_str()), 0) << std::strerror(errno);
    ours.Close();
    const RunOutcome outcome = run.End();
    EXPECT_EQ(outcome.status, 1);
    ExpectReport(outcome.errors, "EInOutError", IoMessage(ECONNRESET), InTargetCharset,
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

// The starts that a user or a parent makes, each of a copy of the program.
enum class Way {
    Path,
    RelativePath,    // from the test's working folder
    SearchOfPath,    // its bare name, found on PATH by env
    Symlink,         // a symlink beside the copy, under the case's name
    PathWithoutProc, // by a shell whose /proc is an empty folder
    Fexecve,         // from a descriptor, as the kernel's execveat does it
    FexecveOfADeletedFile,
    FexecveOfAMemfd, // a memfd of the case's name
    ProcSelfFd,      // by the descriptor's path, as glibc's fexecve does it without execveat
    DevFd
};

struct NamedStart : NamedCase {
    Way way;
    std::string file; // the copy's name, or the symlink's or the memfd's
    std::string shown;
};

class ReportNamesTheProgram : public ::testing::TestWithParam<NamedStart> {};

// A memfd that holds the program.
Fd ProgramInMemory(const char* name)
{
    Fd memory(::memfd_create(name, MFD_CLOEXEC));
    EXPECT_GE(memory.Get(), 0) << std::strerror(errno);
    CopyTheProgramInto(memory);
    return memory;
}

TEST_P(ReportNamesTheProgram, AsItWasStarted)
{
    const NamedStart& sample = GetParam();
    const bool byItsPath =
        sample.way == Way::Path || sample.way == Way::RelativePath || sample.way == Way::Symlink;
    if (TheTarget().windows || (TheTarget().command.size() > 1 && !byItsPath))
        GTEST_SKIP() << "the program runs under an emulator, which would be the one started";
    const bool ofAnother = sample.way == Way::Symlink || sample.way == Way::FexecveOfAMemfd;
    const ProgramCopy copy(ofAnother ? "eratosthenes" : sample.file);
    const std::string folder = copy.Path().substr(0, copy.Path().rfind('/'));
    ChildSetup setup{.program = copy.Path()};
    auto environment = TargetLocale();
    Fd memory;
    using Start = ChildSetup::Start;
    switch (sample.way) {
    case Way::Path:
        break;
    case Way::RelativePath:
        setup.program = std::filesystem::relative(copy.Path()).string();
        break;
    case Way::SearchOfPath:
        setup.program = sample.file;
        setup.wrapper = {FindOnPath("env")};
        environment.emplace_back("PATH", folder);
        break;
    case Way::Symlink:
        setup.program = folder + "/" + sample.file;
        ASSERT_EQ(::symlink(copy.Path().c_str(), setup.program.c_str()), 0) << std::strerror(errno);
        break;
    case Way::PathWithoutProc: {
        // A mount namespace of its own, whose /proc is an empty folder, as in a chroot or
        // a container that has none mounted; a shell there starts the program by its path.
        const std::string unshare = FindOnPath("unshare");
        if (unshare.empty() || std::system("unshare -r -m true >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no mount namespace can be made here";
        setup.wrapper = {unshare, "-r", "-m",
                         "sh",    "-c", "mount -t tmpfs none /proc && exec \"$0\""};
        break;
    }
    case Way::Fexecve:
        setup.start = Start::ByDescriptor;
        break;
    case Way::FexecveOfADeletedFile:
        setup.start = Start::ByDescriptorOfADeletedFile;
        break;
    case Way::FexecveOfAMemfd:
        memory = ProgramInMemory(sample.file.c_str());
        setup.descriptor = memory.Get();
        setup.start = Start::ByDescriptor;
        break;
    case Way::ProcSelfFd:
        setup.start = Start::ByDescriptorsPath;
        break;
    case Way::DevFd:
        setup.start = Start::ByDescriptorsPath;
        setup.descriptorFolder = "/dev/fd/";
        break;
    }
    ExpectReport(RunWithInputClosed(environment, setup).report, "EInOutError",
                 IoMessage(ClosedInput.Get()), InTargetCharset, sample.shown);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(EndToEnd, ReportNamesTheProgram, ::testing::Values(
    NamedStart{{"Path"},                  Way::Path,                  "started",      "started"},
    NamedStart{{"RelativePath"},          Way::RelativePath,          "relative",     "relative"},
    NamedStart{{"SearchOfPath"},          Way::SearchOfPath,          "searched",     "searched"},
    NamedStart{{"Symlink"},               Way::Symlink,               "link",         "link"},
    NamedStart{{"NameWithASpace"},        Way::Path,                  "with space",   "with space"},
    NamedStart{{"NameWithANewline"},      Way::Path,                  "new\nline",    "new?line"},
    NamedStart{{"PathWithoutProc"},       Way::PathWithoutProc,       "without-proc", "without-proc"},
    NamedStart{{"Fexecve"},               Way::Fexecve,               "descriptor",   "descriptor"},
    NamedStart{{"FexecveOfADeletedFile"}, Way::FexecveOfADeletedFile, "deleted",      "deleted"},
    NamedStart{{"FexecveOfAMemfd"},       Way::FexecveOfAMemfd,       "in-memory",    "memfd:in-memory"},
    NamedStart{{"ProcSelfFd"},            Way::ProcSelfFd,            "proc-fd",      "proc-fd"},
    NamedStart{{"DevFd"},                 Way::DevFd,                 "dev-fd",       "dev-fd"}),
    CaseName);
// clang-format on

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
    // Standard input open, as in ReportPointsAtTheCheckThatFailed.
    const RunOutcome run =
        RunProgram({.out = Stream::Closed()}, {.setup = {.program = program.Path()}});
    EXPECT_EQ(run.status, 1);
    ExpectReport(run.errors, "EInOutError", IoMessage(NotOpenForOutput), InTargetCharset,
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
