// What only the POSIX back end has: the executable's name decided from the facts the
// system gives, the facts themselves where a test can make them, the lines of
// /proc/self/maps, the locale's character set both ways, and the texts of errno 2 to 5.
#include "OsPosix.h"

#include "IoCodes.h"
#include "NamedCases.h"
#include "Os.h"
#include "Report.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Rtl::Os::ExecutableFacts;
constexpr auto No = ExecutableFacts::Memfd::No;
constexpr auto Yes = ExecutableFacts::Memfd::Yes;
constexpr auto Unknown = ExecutableFacts::Memfd::Unknown;

struct NameCase : NamedCase {
    ExecutableFacts facts;
    std::string shown;
};

class ExecutableName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ExecutableName, FollowsTheFacts)
{
    EXPECT_EQ(Rtl::Os::ExecutableName(GetParam().facts), GetParam().shown);
}

const std::string PastPathMax = "/" + std::string(PATH_MAX, 'd') + "/prog";
// The kernel's path, and whether it names the running file, matter only where the path
// the program was started by is a link of /proc, which names no file, or missing.
const std::string Kernel = "/opt/prog";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Posix, ExecutableName, ::testing::Values(
    NameCase{{"StartedByPath"},                 {"/usr/bin/eratosthenes", Kernel, true, No}, "eratosthenes"},
    NameCase{{"StartedByRelativePath"},         {"bin/prog", "", false, No},                  "prog"},
    NameCase{{"StartedByBareName"},             {"prog", "", false, No},                      "prog"},
    NameCase{{"StartedByALinkToIt"},            {"/usr/bin/link", Kernel, true, No},          "link"},
    NameCase{{"StartedByAPathEndingInSlash"},   {"dir/", Kernel, true, No},                   ""},
    // Each spelling of a descriptor's path that the kernel takes, and some it does not.
    NameCase{{"DevFd"},                         {"/dev/fd/3", Kernel, true, No},              "prog"},
    NameCase{{"ProcSelfFd"},                    {"/proc/self/fd/3", Kernel, true, No},        "prog"},
    NameCase{{"ProcThreadSelfFd"},              {"/proc/thread-self/fd/3", Kernel, true, No}, "prog"},
    NameCase{{"ProcPidFd"},                     {"/proc/4242/fd/10", Kernel, true, No},       "prog"},
    NameCase{{"ProcPidTaskTidFd"},              {"/proc/4242/task/4243/fd/3", Kernel, true, No}, "prog"},
    NameCase{{"ProcSelfTaskTidFd"},             {"/proc/self/task/4243/fd/3", Kernel, true, No}, "prog"},
    NameCase{{"ProcSelfExe"},                   {"/proc/self/exe", Kernel, true, No},         "prog"},
    NameCase{{"ProcPidExe"},                    {"/proc/4242/exe", Kernel, true, No},         "prog"},
    NameCase{{"FolderBack"},                    {"/proc/self/fd/../fd/3", Kernel, true, No},     "prog"},
    NameCase{{"FolderBackFromDev"},             {"/dev/../proc/self/fd/3", Kernel, true, No},    "prog"},
    NameCase{{"FolderBackPastTheRoot"},         {"/../dev/fd/3", Kernel, true, No},              "prog"},
    NameCase{{"FolderBackOutOfProc"},           {"/proc/../tmp/fd/3", Kernel, true, No},         "3"},
    NameCase{{"DoubledSlashesAndDots"},         {"//proc/./self//fd/3", Kernel, true, No},    "prog"},
    NameCase{{"DescriptorZero"},                {"/dev/fd/0", Kernel, true, No},              "prog"},
    NameCase{{"LeadingZero"},                   {"/dev/fd/03", Kernel, true, No},             "03"},
    NameCase{{"NotANumber"},                    {"/proc/self/fd/x", Kernel, true, No},        "x"},
    NameCase{{"RelativeDevFd"},                 {"dev/fd/3", Kernel, true, No},               "3"},
    NameCase{{"ProcSelfFdFolder"},              {"/proc/self/fd", Kernel, true, No},          "fd"},
    NameCase{{"DeeperThanADescriptor"},         {"/proc/self/fd/3/x", Kernel, true, No},      "x"},
    NameCase{{"ThreadSelfHasNoTasks"},          {"/proc/thread-self/task/1/fd/3", Kernel, true, No}, "3"},
    NameCase{{"NoProcess"},                     {"/proc/sys/fd/3", Kernel, true, No},         "3"},
    NameCase{{"OtherFolder"},                   {"/tmp/fd/3", Kernel, true, No},              "3"},
    // What the kernel says of the running file.
    NameCase{{"DescriptorWithoutProc"},         {"/dev/fd/3", "", false, No},                 "3"},
    NameCase{{"NoStartedPath"},                 {"", Kernel, true, No},                       "prog"},
    NameCase{{"NothingAtAll"},                  {"", "", false, No},                          ""},
    NameCase{{"NameDeleted"},                   {"/dev/fd/3", "/opt/prog (deleted)", false, No}, "prog"},
    NameCase{{"FileSoNamed"},                   {"/dev/fd/3", "/opt/prog (deleted)", true, No},  "prog (deleted)"},
    NameCase{{"FileSoNamedAndDeleted"},         {"/dev/fd/3", "/opt/prog (deleted) (deleted)", false, No}, "prog (deleted)"},
    NameCase{{"DeletedFolder"},                 {"/dev/fd/3", "/opt (deleted)/prog", true, No}, "prog"},
    NameCase{{"Memfd"},                         {"/dev/fd/3", "/memfd:a/b (deleted)", false, Yes}, "memfd:a/b"},
    NameCase{{"MemfdWithoutSlash"},             {"/dev/fd/3", "/memfd:x (deleted)", false, Yes},   "memfd:x"},
    NameCase{{"MemfdNamedDeleted"},             {"/dev/fd/3", "/memfd:x (deleted) (deleted)", false, Yes}, "memfd:x (deleted)"},
    NameCase{{"MemfdUnknown"},                  {"/dev/fd/3", "/memfd:a/b (deleted)", false, Unknown}, "memfd:a/b"},
    NameCase{{"MemfdUnknownButAFile"},          {"/dev/fd/3", "/memfd:x/prog", true, Unknown},   "prog"},
    NameCase{{"MemfdUnknownNotLikeOne"},        {"/dev/fd/3", "/opt/a/b (deleted)", false, Unknown}, "b"},
    NameCase{{"FolderNamedLikeAMemfd"},         {"/dev/fd/3", "/memfd:x/prog", true, No},        "prog"},
    NameCase{{"DeletedInAFolderLikeAMemfd"},    {"/dev/fd/3", "/memfd:x/prog (deleted)", false, No}, "prog"},
    NameCase{{"PastPathMax"},                   {"/dev/fd/3", PastPathMax, true, No},            "prog"},
    NameCase{{"PastPathMaxSoNamed"},            {"/dev/fd/3", PastPathMax + " (deleted)", true, No}, "prog (deleted)"},
    NameCase{{"PastPathMaxDeleted"},            {"/dev/fd/3", PastPathMax + " (deleted)", false, No}, "prog"},
    NameCase{{"NewlineInTheName"},              {"/dev/fd/3", "/opt/a\nb", true, No},          "a\nb"}),
    CaseName);
// clang-format on

struct MapsCase : NamedCase {
    std::string maps;
    std::uintptr_t address;
    std::string path;
};

class MappedPath : public ::testing::TestWithParam<MapsCase> {};

TEST_P(MappedPath, IsTheLineThatHoldsTheAddress)
{
    EXPECT_EQ(Rtl::Os::MappedPath(GetParam().maps, GetParam().address), GetParam().path);
}

// Lines as the kernel writes them: "START-END PERMS OFFSET DEVICE INODE   PATH", the
// path's newlines as "\012" and nothing else escaped, its end " (deleted)" where the
// name is gone.
const std::string Maps = "00400000-00401000 r--p 00000000 fe:01 1234   /opt/prog\n"
                         "00401000-00480000 r-xp 00001000 fe:01 1234   /opt/prog\n"
                         "00480000-00490000 rw-p 00000000 00:00 0\n"
                         "7ff000000000-7ff000021000 rw-p 00000000 00:00 0   [stack]\n";

std::string MapsLine(const std::string& path)
{
    return "00400000-00401000 r-xp 00000000 fe:01 1234   " + path + "\n";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Posix, MappedPath, ::testing::Values(
    MapsCase{{"FirstByte"},          Maps, 0x400000, "/opt/prog"},
    MapsCase{{"LastByte"},           Maps, 0x47FFFF, "/opt/prog"},
    MapsCase{{"AnonymousMapping"},   Maps, 0x480000, ""},
    MapsCase{{"NamedButNoFile"},     Maps, 0x7FF000000000, ""},
    MapsCase{{"Outside"},            Maps, 0x3FFFFF, ""},
    MapsCase{{"NoMaps"},             "", 0x400000, ""},
    MapsCase{{"NoLastLineEnd"},      "00400000-00401000 r-xp 00000000 fe:01 1234   /opt/prog", 0x400000, "/opt/prog"},
    MapsCase{{"Deleted"},            MapsLine("/opt/prog (deleted)"), 0x400000, "/opt/prog (deleted)"},
    MapsCase{{"Memfd"},              MapsLine("/memfd:a/b (deleted)"), 0x400000, "/memfd:a/b (deleted)"},
    MapsCase{{"EscapedNewline"},     MapsLine("/opt/a\\012b\\012"), 0x400000, "/opt/a\nb\n"},
    MapsCase{{"OtherBackslashes"},   MapsLine("/opt/a\\b\\01\\0123"), 0x400000, "/opt/a\\b\\01\n3"},
    MapsCase{{"Spaces"},             MapsLine("/opt/a  b"), 0x400000, "/opt/a  b"},
    MapsCase{{"PastPathMax"},        MapsLine(PastPathMax), 0x400000, PastPathMax}),
    CaseName);
// clang-format on

// Files beside the running test, on its file system, removed when done.
class RunningFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char link[PATH_MAX];
        const ssize_t length = ::readlink("/proc/self/exe", link, sizeof link - 1);
        ASSERT_GT(length, 0) << std::strerror(errno);
        running_.assign(link, static_cast<std::size_t>(length));
        if (!Rtl::Os::NamesTheRunningFile(running_))
            GTEST_SKIP() << "/proc/self/exe is another program's: an emulator's";
        folder_ = running_.substr(0, running_.rfind('/') + 1) + "names-XXXXXX";
        ASSERT_NE(::mkdtemp(folder_.data()), nullptr) << std::strerror(errno);
    }

    void TearDown() override
    {
        for (const std::string& made : made_)
            static_cast<void>(::remove(made.c_str()));
        if (!folder_.empty())
            static_cast<void>(::rmdir(folder_.c_str()));
    }

    std::string Link(const std::string& name)
    {
        std::string path = Made(name);
        EXPECT_EQ(::link(running_.c_str(), path.c_str()), 0) << std::strerror(errno);
        return path;
    }

    std::string Copy(const std::string& name)
    {
        std::string path = Made(name);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        EXPECT_NE(fd, -1) << std::strerror(errno);
        ::close(fd);
        return path;
    }

    const std::string& Folder() const { return folder_; }

    std::string running_;

private:
    std::string Made(const std::string& name)
    {
        made_.push_back(name.front() == '/' ? name : folder_ + "/" + name);
        return made_.back();
    }

    std::string folder_;
    std::vector<std::string> made_;
};

// A link is the running file itself, whatever its name; a file of another inode is not,
// though it lies on the same device under the name the kernel gives a deleted one.
TEST_F(RunningFile, IsNamedByItsLinksAndOnlyBySuch)
{
    EXPECT_TRUE(Rtl::Os::NamesTheRunningFile("/proc/self/exe"));
    EXPECT_TRUE(Rtl::Os::NamesTheRunningFile(running_));
    EXPECT_TRUE(Rtl::Os::NamesTheRunningFile(Link("prog (deleted)")));
    EXPECT_FALSE(Rtl::Os::NamesTheRunningFile(Copy("other (deleted)")));
    EXPECT_FALSE(Rtl::Os::NamesTheRunningFile(running_ + " (deleted)"));
    EXPECT_FALSE(Rtl::Os::NamesTheRunningFile(""));
}

// Folders deep enough that a path through them is past PATH_MAX, which no path can make
// or remove: each is made and removed through its parent's descriptor.
class DeepFolders {
public:
    explicit DeepFolders(const std::string& top) : path_(top)
    {
        folders_.push_back(::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        while (path_.size() <= PATH_MAX) {
            EXPECT_EQ(::mkdirat(folders_.back(), Step.c_str(), 0700), 0) << std::strerror(errno);
            folders_.push_back(
                ::openat(folders_.back(), Step.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            path_ += "/" + Step;
        }
    }

    ~DeepFolders()
    {
        for (const std::string& name : names_)
            static_cast<void>(::unlinkat(folders_.back(), name.c_str(), 0));
        for (std::size_t i = folders_.size() - 1; i > 0; --i) {
            ::close(folders_[i]);
            static_cast<void>(::unlinkat(folders_[i - 1], Step.c_str(), AT_REMOVEDIR));
        }
        ::close(folders_.front());
    }

    DeepFolders(const DeepFolders&) = delete;
    DeepFolders& operator=(const DeepFolders&) = delete;

    std::string Link(const std::string& target, const std::string& name)
    {
        names_.push_back(name);
        EXPECT_EQ(::linkat(AT_FDCWD, target.c_str(), folders_.back(), name.c_str(), 0), 0)
            << std::strerror(errno);
        return path_ + "/" + name;
    }

    std::string Copy(const std::string& name)
    {
        names_.push_back(name);
        const int fd =
            ::openat(folders_.back(), name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_NE(fd, -1) << std::strerror(errno);
        ::close(fd);
        return path_ + "/" + name;
    }

private:
    const std::string Step = std::string(250, 'd');
    std::string path_;
    std::vector<int> folders_;
    std::vector<std::string> names_;
};

// Past PATH_MAX, where stat of the path fails with ENAMETOOLONG, and where the kernel
// names a file only in /proc/self/maps.
TEST_F(RunningFile, IsNamedPastPathMax)
{
    DeepFolders deep(Folder());
    const std::string linked = deep.Link(running_, "prog (deleted)");
    const std::string other = deep.Copy("other (deleted)");
    ASSERT_GT(linked.size(), std::size_t{PATH_MAX});
    struct stat info {};
    ASSERT_EQ(::stat(linked.c_str(), &info), -1);
    ASSERT_EQ(errno, ENAMETOOLONG);
    EXPECT_TRUE(Rtl::Os::NamesTheRunningFile(linked));
    EXPECT_FALSE(Rtl::Os::NamesTheRunningFile(other));
    EXPECT_FALSE(Rtl::Os::NamesTheRunningFile(other + "/missing"));
    EXPECT_FALSE(Rtl::Os::NamesTheRunningFile("/no such folder" + linked));
}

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

// As the manual shows it.
TEST(PosixTexts, EioHasItsFixedText)
{
    EXPECT_EQ(Rtl::IoMessage(SystemCode(EIO)), u"入出力エラーです");
}

} // namespace
