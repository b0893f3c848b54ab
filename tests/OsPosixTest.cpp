// What only the POSIX back end has: the executable's name decided from the paths the
// system gives, and the locale's character set both ways.
#include "OsPosix.h"

#include "NamedCases.h"
#include "Os.h"

#include <clocale>
#include <gtest/gtest.h>
#include <string>

namespace {

struct NameCase : NamedCase {
    std::string started; // AT_EXECFN
    std::string running; // readlink of /proc/self/exe
    std::string shown;
};

class ExecutableName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ExecutableName, FollowsThePaths)
{
    EXPECT_EQ(Rtl::Os::ExecutableName(GetParam().started, GetParam().running), GetParam().shown);
}

// The running file's path has a name of its own, so that each case shows which path
// gave the name.
const std::string Running = "/opt/running";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Posix, ExecutableName, ::testing::Values(
    // The path it was started by, as it stands: a symlink's own name, a file deleted since.
    NameCase{{"StartedByPath"},            "/usr/bin/eratosthenes", Running,                       "eratosthenes"},
    NameCase{{"StartedByRelativePath"},    "bin/prog",              Running,                       "prog"},
    NameCase{{"StartedByBareName"},        "prog",                  Running,                       "prog"},
    NameCase{{"StartedByASymlink"},        "/usr/bin/link",         Running,                       "link"},
    NameCase{{"StartedByADeletedPath"},    "/tmp/prog",             "/tmp/prog (deleted)",         "prog"},
    NameCase{{"StartedByPathWithoutProc"}, "/usr/bin/eratosthenes", "",                            "eratosthenes"},
    // A link of the kernel's: the running file's path, its " (deleted)" dropped.
    NameCase{{"DevFd"},                    "/dev/fd/3",             Running,                       "running"},
    NameCase{{"ProcSelfFd"},               "/proc/self/fd/3",       Running,                       "running"},
    NameCase{{"ProcSelfExe"},              "/proc/self/exe",        Running,                       "running"},
    NameCase{{"DeletedFile"},              "/dev/fd/3",             "/opt/running (deleted)",      "running"},
    NameCase{{"Memfd"},                    "/dev/fd/3",             "/memfd:eratosthenes (deleted)", "memfd:eratosthenes"},
    NameCase{{"MemfdNameWithASlash"},      "/dev/fd/3",             "/memfd:a/b (deleted)",        "b"},
    NameCase{{"DeletedOnlyOnce"},          "/dev/fd/3",             "/opt/x (deleted) (deleted)",  "x (deleted)"},
    NameCase{{"DeletedWithoutItsSpace"},   "/dev/fd/3",             "/opt/x(deleted)",             "x(deleted)"},
    // Around the two prefixes: only they, whole and first, are the kernel's links.
    NameCase{{"FolderBeginningProc"},      "/procs/prog",           Running,                       "prog"},
    NameCase{{"FolderBeginningDevFd"},     "/dev/fds/3",            Running,                       "3"},
    NameCase{{"RelativeDevFd"},            "dev/fd/3",              Running,                       "3"},
    NameCase{{"DoubledSlash"},             "//proc/self/fd/3",      Running,                       "3"},
    // No path it was started by, or none that names a file.
    NameCase{{"NoStartedPath"},            "",                      Running,                       "running"},
    NameCase{{"StartedPathWithoutAName"},  "bin/",                  Running,                       "running"},
    NameCase{{"DescriptorWithoutProc"},    "/dev/fd/3",             "",                            "?"},
    NameCase{{"NothingAtAll"},             "",                      "",                            "?"},
    NameCase{{"RunningPathWithoutAName"},  "/dev/fd/3",             "/opt/ (deleted)",             "?"}),
    CaseName);
// clang-format on

// Half a pair is no character, so even UTF-8, which holds U+FFFD, gets a '?' for it, as
// every Windows code page does (OsWin32Test's CodePage cases).
TEST(PosixCharset, HalfAPairIsAQuestionMarkEvenInUtf8)
{
    const locale_t utf8 = ::newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
    ASSERT_NE(utf8, nullptr);
    Rtl::Os::ToSystemCharset(u""); // takes the user's locale once, which is replaced here
    const locale_t previous = ::uselocale(utf8);
    EXPECT_EQ(Rtl::Os::ToSystemCharset(u"\u7D20"), "\xE7\xB4\xA0");
    EXPECT_EQ(Rtl::Os::ToSystemCharset(std::u16string{char16_t{0xD800}, u'z', char16_t{0xDC00}}),
              "?z?");
    ::uselocale(previous);
    ::freelocale(utf8);
}

// glibc's UTF-8 still decodes the old five- and six-byte forms, and four-byte ones past
// U+10FFFF, none of which UTF-16 carries: each of their bytes is '?', as any byte that
// starts no character is, and a character cut short at the end of the name.
TEST(PosixCharset, NameBytesPastUnicodeAreQuestionMarks)
{
    const locale_t utf8 = ::newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
    ASSERT_NE(utf8, nullptr);
    Rtl::Os::FromSystemCharset(""); // takes the user's locale once, which is replaced here
    const locale_t previous = ::uselocale(utf8);
    const struct {
        std::string bytes;
        std::u16string name;
    } cases[] = {
        {"a\xF4\x8F\xBF\xBF", u"a\U0010FFFF"}, // the last code point
        {"\xF4\x90\x80\x80", u"????"},         // one past it
        {"\xF5\x81\x81\x81z", u"????z"},         {"\xF8\x88\x80\x80\x80", u"?????"},
        {"\xFD\xBF\xBF\xBF\xBF\xBF", u"??????"}, {"a\xE3\x81", u"a??"}, // the first two bytes of ぁ
    };
    for (const auto& sample : cases)
        EXPECT_EQ(Rtl::Os::FromSystemCharset(sample.bytes), sample.name)
            << sample.bytes.size() << " bytes";
    ::uselocale(previous);
    ::freelocale(utf8);
}

} // namespace
