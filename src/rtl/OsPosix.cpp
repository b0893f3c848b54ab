// The POSIX back end: file descriptors 0, 1 and 2, errno as the I/O code, and the
// locale's character set standing in for the system's code page.
#include "OsPosix.h"

#include "Os.h"
#include "Utf16.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

// The first byte of the executable's image, placed there by the linker; for a
// position-independent executable it moves with the load address. The name is the
// linker's, reserved to it.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" const char __executable_start[];

namespace Rtl::Os {

namespace {

// A descriptor set non-blocking by whoever gave it to us is waited on, not failed. A
// poll that fails is the operation's failure: retrying it at once would spin. No signal
// handler is installed, so the kernel restarts a poll that a signal interrupts.
IoCode AwaitReady(int fd, short events)
{
    pollfd request{fd, events, 0};
    return ::poll(&request, 1, -1) < 0 ? errno : 0;
}

bool MustWait(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// Whether a descriptor's position is a file's, which the next reader shares. Other
// things seek too (an eventfd, /dev/zero), but a read there may wait for ever.
bool HasSharedPosition(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 && (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode));
}

// O_DIRECT reads only at offsets aligned to the device's blocks, at most this large.
constexpr off_t DirectAlignment = 4096;

class DescriptorDevice final : public Device {
public:
    explicit constexpr DescriptorDevice(int fd) noexcept : fd_(fd) {}

    IoCode Open(bool& isTerminal) override
    {
        isTerminal = false;
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags == -1 || (flags & O_ACCMODE) == O_RDONLY)
            return NotOpenForOutput;
        isTerminal = ::isatty(fd_) == 1;
        return 0;
    }

    // EINTR is tried again. With no signal handler installed, only a socket given a
    // timeout (SO_SNDTIMEO, SO_RCVTIMEO) returns it, when the process is stopped and
    // continued.
    IoCode Write(const char* data, std::size_t size) override
    {
        while (size > 0) {
            const ssize_t written = ::write(fd_, data, size);
            if (written > 0) {
                data += written;
                size -= static_cast<std::size_t>(written);
            } else if (written == 0) {
                return WriteFault;
            } else if (MustWait(errno)) {
                if (const IoCode code = AwaitReady(fd_, POLLOUT); code != 0)
                    return code;
            } else if (errno != EINTR) {
                return errno;
            }
        }
        return 0;
    }

    // EINTR is tried again, as in Write.
    IoCode Read(char* data, std::size_t capacity, std::size_t& got) override
    {
        for (;;) {
            const ssize_t count = ::read(fd_, data, capacity);
            if (count >= 0) {
                got = static_cast<std::size_t>(count);
                return 0;
            }
            if (MustWait(errno)) {
                if (const IoCode code = AwaitReady(fd_, POLLIN); code != 0)
                    return code;
            } else if (errno == EINVAL) {
                return ReadFromTheBlockBelow(data, capacity, got);
            } else if (errno != EINTR) {
                return errno;
            }
        }
    }

    bool Unread(std::size_t count) override
    {
        // Anything but a file keeps what was read; the line was read all the same.
        return HasSharedPosition(fd_) && ::lseek(fd_, -static_cast<off_t>(count), SEEK_CUR) != -1;
    }

    IoCode Close() override
    {
        // Linux releases the descriptor even when close fails, so it is never retried.
        return ::close(fd_) == 0 ? 0 : errno;
    }

private:
    // An O_DIRECT input that a command before this one left at an unaligned offset (this
    // program too leaves it just past its line): the read starts at the block below the
    // offset, and what lies before the offset is dropped, so the offset moves on as a
    // plain read's would.
    IoCode ReadFromTheBlockBelow(char* data, std::size_t capacity, std::size_t& got)
    {
        const off_t offset = ::lseek(fd_, 0, SEEK_CUR);
        const off_t skip = offset % DirectAlignment;
        if (offset == -1 || skip == 0 || (::fcntl(fd_, F_GETFL) & O_DIRECT) == 0 ||
            ::lseek(fd_, offset - skip, SEEK_SET) == -1)
            return EINVAL;
        const ssize_t count = ::read(fd_, data, capacity);
        if (count < skip) { // a failure, or nothing at or past the offset
            const int error = count < 0 ? errno : 0;
            ::lseek(fd_, offset, SEEK_SET);
            got = 0;
            return error;
        }
        got = static_cast<std::size_t>(count - skip);
        std::memmove(data, data + skip, got);
        return 0;
    }

    int fd_;
};

// In the order of StdHandle.
DescriptorDevice StandardDevices[] = {DescriptorDevice(STDIN_FILENO),
                                      DescriptorDevice(STDOUT_FILENO),
                                      DescriptorDevice(STDERR_FILENO)};

// Only the failure report converts text, so only it pays for the locale.
void UseUserLocale()
{
    static bool done = false;
    if (!done) {
        static_cast<void>(std::setlocale(LC_ALL, ""));
        done = true;
    }
}

std::u16string DecodeSystemCharset(std::string_view bytes)
{
    std::u16string text;
    std::mbstate_t state{};
    while (!bytes.empty()) {
        wchar_t point = 0;
        const std::size_t used = std::mbrtowc(&point, bytes.data(), bytes.size(), &state);
        // glibc's UTF-8 still takes forms past U+10FFFF, which UTF-16 cannot carry.
        if (used == 0 || used > bytes.size() || static_cast<char32_t>(point) > 0x10FFFF) {
            text += u'?';
            bytes.remove_prefix(1);
            state = {};
        } else {
            Utf16::Append(text, static_cast<char32_t>(point));
            bytes.remove_prefix(used);
        }
    }
    return text;
}

// Whether the path a program was started by is no file's name but a descriptor's
// (/dev/fd/N, /proc/self/fd/N), as fexecve gives it.
bool NamesADescriptor(std::string_view path)
{
    for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
        if (path.starts_with(folder)) {
            path.remove_prefix(folder.size());
            return !path.empty() && path.find_first_not_of("0123456789") == std::string_view::npos;
        }
    }
    return false;
}

std::u16string Decoded(std::string_view name)
{
    UseUserLocale();
    return DecodeSystemCharset(name);
}

// The path of the executable's line of /proc/self/maps, which holds a path of any
// length: "START-END PERMS OFFSET DEVICE INODE   PATH".
std::string MappedPath()
{
    std::string maps;
    if (const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC); fd != -1) {
        char block[4096];
        for (ssize_t count; (count = ::read(fd, block, sizeof block)) > 0;)
            maps.append(block, static_cast<std::size_t>(count));
        ::close(fd);
    }
    const auto image = reinterpret_cast<std::uintptr_t>(__executable_start);
    for (std::string_view rest = maps; !rest.empty();) {
        const std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(line.size() + 1, rest.size()));
        const char* const last = line.data() + line.size();
        std::uintptr_t start = 0, end = 0;
        const char* const dash = std::from_chars(line.data(), last, start, 16).ptr;
        if (dash != last)
            static_cast<void>(std::from_chars(dash + 1, last, end, 16));
        const std::size_t path = line.find('/');
        if (image >= start && image < end && path != std::string_view::npos)
            return std::string(line.substr(path));
    }
    return {};
}

// Whether the path names the running executable's file itself.
bool IsTheExecutable(const std::string& path)
{
    struct stat named {
    }, running{};
    return ::stat(path.c_str(), &named) == 0 && ::stat("/proc/self/exe", &running) == 0 &&
           named.st_dev == running.st_dev && named.st_ino == running.st_ino;
}

// The executable's file as the kernel names it: /proc/self/exe, whose link readlink
// cannot give past PATH_MAX, where /proc/self/maps can. The kernel marks a name removed
// since the file was opened (even one whose file lives on under another link) with
// " (deleted)"; a file that is really so named keeps the words.
std::string ExecutablePath()
{
    char link[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", link, sizeof link);
    std::string path = length > 0 && length < static_cast<ssize_t>(sizeof link)
                           ? std::string(link, static_cast<std::size_t>(length))
                           : MappedPath();
    constexpr std::string_view Deleted = " (deleted)";
    if (path.ends_with(Deleted) && !IsTheExecutable(path))
        path.resize(path.size() - Deleted.size());
    return path;
}

} // namespace

void PrepareProcess()
{
    // A reader that has gone away, or a file grown to its size limit, is a failed write
    // to report, not a silent death.
    static_cast<void>(::signal(SIGPIPE, SIG_IGN));
    static_cast<void>(::signal(SIGXFSZ, SIG_IGN));
}

Device& StandardDevice(StdHandle handle)
{
    return StandardDevices[static_cast<std::size_t>(handle)];
}

std::u16string ModuleFileName()
{
    // The path it was started by, as the kernel passed it; /proc/self/exe follows links
    // and says "(deleted)" once the file is gone or replaced, so it is asked only when
    // the program was started by a descriptor (fexecve), whose path names no file.
    std::string_view started;
    if (const auto* execFileName = reinterpret_cast<const char*>(::getauxval(AT_EXECFN)))
        started = execFileName;
    if (!started.empty() && !NamesADescriptor(started))
        return FileNameOf(started);
    const std::string path = ExecutablePath();
    // A memfd has a name, not a path, and the name may hold '/'.
    if (constexpr std::string_view Memfd = "/memfd:"; path.starts_with(Memfd))
        return Decoded(std::string_view(path).substr(1));
    // Without /proc, the descriptor's path is all there is to go by.
    const std::u16string name = FileNameOf(path.empty() ? started : path);
    return name.empty() ? u"?" : name;
}

std::u16string FileNameOf(std::string_view path)
{
    if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    return Decoded(path);
}

std::uintptr_t ModuleOffset(const void* address)
{
    return reinterpret_cast<std::uintptr_t>(address) -
           reinterpret_cast<std::uintptr_t>(__executable_start);
}

std::string ToSystemCharset(std::u16string_view text)
{
    UseUserLocale();
    std::string bytes;
    std::mbstate_t state{};
    char encoded[MB_LEN_MAX];
    while (!text.empty()) {
        // Half a pair (Utf16::Unpaired) is no character of any character set: '?' too.
        const auto point = static_cast<wchar_t>(Utf16::TakeCodePoint(text));
        const std::size_t length = std::wcrtomb(encoded, point, &state);
        if (length == static_cast<std::size_t>(-1)) {
            bytes += '?';
            state = {};
        } else {
            bytes.append(encoded, length);
        }
    }
    // glibc has no locale with a stateful character set, so no shift state is left to end.
    return bytes;
}

static_assert(ENOENT == 2 && ESRCH == 3 && EINTR == 4 && EIO == 5);

const std::array<std::u16string_view, 4> ErrorTexts = {
    u"ファイルまたはディレクトリがありません", u"該当するプロセスがありません",
    u"システムコールが割り込まれました", u"入出力エラーです"};

} // namespace Rtl::Os
