// What the end-to-end suite's files share: the output a normal run writes, the report
// a failed one writes, in the character set the test's locale gives, and a program seen
// waiting for its line.
#pragma once

#include "KnownAnswers.h"
#include "Launcher.h"
#include "NamedCases.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <iconv.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

// Text in one character set, as iconv gives it in another.
inline std::string Converted(const std::string& text, const char* from, const char* to)
{
    iconv_t converter = ::iconv_open(to, from);
    EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)) << std::strerror(errno);
    std::string in = text;
    std::string out(in.size() * 3, '\0'); // a half-width kana's byte is three in UTF-8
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

// The report's text is in the character set of the test's locale: UTF-8 natively,
// code page 932 under Wine.
inline std::string InTargetCharset(const std::string& utf8)
{
    return TheTarget().windows ? Converted(utf8, "UTF-8", "CP932") : utf8;
}

// What a run wrote, held to what it should have written. Under Wine a run that wrote
// nothing at all, where the program writes first thing, is most likely Wine's own
// failure (its server ended during the run, say), and says so rather than hiding in a
// comparison.
inline ::testing::AssertionResult Wrote(const std::string& written, const std::string& expected)
{
    if (written == expected)
        return ::testing::AssertionSuccess();
    if (written.empty() && TheTarget().windows)
        return ::testing::AssertionFailure()
               << "Wine produced nothing at all, where " << expected.size()
               << " bytes were due: most likely Wine's failure, not the program's (was the "
                  "prefix's server ended during the run?)";
    return ::testing::AssertionFailure() << "wrote " << ::testing::PrintToString(written)
                                         << "\nwanted " << ::testing::PrintToString(expected);
}

// What a run wrote after the table, which must come first.
inline std::string AfterTheTable(const std::string& written)
{
    EXPECT_TRUE(Wrote(written.substr(0, NormalOutput().size()), NormalOutput()));
    return written.size() > NormalOutput().size() ? written.substr(NormalOutput().size()) : "";
}

using Encoding = std::function<std::string(const std::string&)>;

// Checks a report of the failure kind with its message, from the given module, the
// address standing in for eight upper-case hex digits, followed by CR LF. Returns the
// address, or 0 when the report is malformed.
inline std::uintptr_t ExpectReport(const std::string& text, const std::string& utf8Kind,
                                   const std::string& utf8Message,
                                   const Encoding& encode = InTargetCharset,
                                   const std::string& utf8Module = TheTarget().moduleName)
{
    using namespace ReportTemplate;
    const std::string head = encode(utf8Kind + Utf8(BeforeName) + utf8Module + Utf8(BeforeAddress));
    const std::string tail = encode(Utf8(BeforeMessage) + utf8Message + ".") + "\r\n";
    EXPECT_EQ(text.size(), head.size() + 8 + tail.size()) << text;
    if (text.size() != head.size() + 8 + tail.size())
        return 0;
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(head.size() + 8), tail);
    const std::string address = text.substr(head.size(), 8);
    EXPECT_EQ(address.find_first_not_of("0123456789ABCDEF"), std::string::npos) << address;
    return std::stoul(address, nullptr, 16);
}

inline std::string IoMessage(int code)
{
    return "I/O エラー (" + std::to_string(code) + ")";
}

inline std::uintptr_t ExpectIoReport(const std::string& text, int code)
{
    return ExpectReport(text, "EInOutError", IoMessage(code));
}

// The run-time layer's own code for a standard output that is missing or read-only.
constexpr int NotOpenForOutput = 105;

// The Win32 error codes the cases meet, from winerror.h.
namespace Win32 {
constexpr int ERROR_INVALID_FUNCTION = 1;
constexpr int ERROR_INVALID_HANDLE = 6;
constexpr int ERROR_INVALID_PARAMETER = 87;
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

// A call that strace fails, among those made on a descriptor of one path: the one it
// counts as number when (from 1), which fails with error, as strace names errors.
struct StraceFault {
    std::string path;
    std::string call;
    std::string error;
    int when;
};

// The options of a run under strace that fails that call; nothing where strace is
// missing. A sanitized build's leak check cannot run under a tracer, and is left off.
inline std::optional<RunOptions> FailedByStrace(const StraceFault& fault)
{
    const std::string strace = FindOnPath("strace");
    if (strace.empty())
        return std::nullopt;
    RunOptions options;
    options.setup.wrapper = {strace,
                             "-f",
                             "-qq",
                             "-o",
                             "/dev/null",
                             "-P",
                             fault.path,
                             "-e",
                             "trace=" + fault.call,
                             "-e",
                             "inject=" + fault.call + ":error=" + fault.error +
                                 ":when=" + std::to_string(fault.when),
                             "--"};
    options.environment.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    return options;
}

inline void Send(const Fd& to, const std::string& bytes)
{
    ASSERT_EQ(::write(to.Get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()))
        << std::strerror(errno);
}

// The program with standard input a pipe the test holds open and standard output and
// error one file, started and then seen waiting for its line.
class WaitingProgram {
public:
    explicit WaitingProgram(int inputStatusFlags = 0)
        : run_({.in = Stream::OpenPipe(inputStatusFlags), .err = Stream::SameAsOutput()})
    {
        const bool nonBlocking = (inputStatusFlags & O_NONBLOCK) != 0;
        waiting_ = run_.Process().AwaitWaitingForInput(nonBlocking ? Child::InputWait::ReadOrPoll
                                                                   : Child::InputWait::Read);
    }

    bool Waiting() const { return waiting_; }
    Child& Process() { return run_.Process(); }
    std::string Output() { return run_.Output(); }
    void Send(const std::string& bytes) { run_.Send(bytes); }

private:
    ProgramRun run_;
    bool waiting_ = false;
};
