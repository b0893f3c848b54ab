// The POSIX back end: file descriptors 0, 1 and 2, errno as the I/O code, and the
// locale's character set standing in for the system's code page.
#include "OsPosix.h"

#include "DirectRead.h"
#include "Os.h"
#include "Utf16.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/auxv.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// The first byte of the executable's image, placed there by the linker; for a
// position-independent executable it moves with the load address. The name is the
// linker's, reserved to it.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" const char __executable_start[];

namespace Rtl::Os {

namespace {

IoCode LastError()
{
    return IoCode::System(errno);
}

// A descriptor set non-blocking by whoever gave it to us is waited on, not failed. A
// poll that fails is the operation's failure: retrying it at once would spin. No signal
// handler is installed, so the kernel restarts a poll that a signal interrupts.
IoCode AwaitReady(int fd, short events)
{
    pollfd request{fd, events, 0};
    return ::poll(&request, 1, -1) < 0 ? LastError() : IoCode{};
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

// What an O_DIRECT read needs aligned to what, as the kernel says (statx, since Linux
// 6.1; before it, or where statx does not pass it on, as under QEMU, a block device's
// logical block), else the common block. A statx that a filter refuses says nothing, not
// even what the descriptor is: fstat says that.
DirectAlignment DirectAlignmentOf(int fd)
{
    struct statx info {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &info) == 0 &&
        (info.stx_mask & STATX_DIOALIGN) != 0 && info.stx_dio_offset_align != 0)
        return {std::max<std::size_t>(info.stx_dio_mem_align, 1), info.stx_dio_offset_align};
    struct stat kind {};
    int block = 0;
    if (::fstat(fd, &kind) == 0 && S_ISBLK(kind.st_mode) && ::ioctl(fd, BLKSSZGET, &block) == 0 &&
        block > 0)
        return {static_cast<std::size_t>(block), static_cast<std::size_t>(block)};
    return {};
}

// A block of memory aligned for a direct read, for a device whose blocks are larger than
// the input's buffer.
using AlignedBlock = std::unique_ptr<char, decltype(&std::free)>;

AlignedBlock AllocateAligned(std::size_t alignment, std::size_t size)
{
    return {static_cast<char*>(std::aligned_alloc(alignment, size)), &std::free};
}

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
        return {};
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
                if (const IoCode code = AwaitReady(fd_, POLLOUT); code.Failed())
                    return code;
            } else if (errno != EINTR) {
                return LastError();
            }
        }
        return {};
    }

    // EINTR is tried again, as in Write.
    IoCode Read(char* data, std::size_t capacity, std::size_t& got) override
    {
        for (;;) {
            const ssize_t count = ::read(fd_, data, capacity);
            if (count >= 0) {
                got = static_cast<std::size_t>(count);
                return {};
            }
            if (MustWait(errno)) {
                if (const IoCode code = AwaitReady(fd_, POLLIN); code.Failed())
                    return code;
            } else if (errno == EINVAL) {
                return ReadAligned(data, capacity, got);
            } else if (errno != EINTR) {
                return LastError();
            }
        }
    }

    bool SharesPosition() override { return HasSharedPosition(fd_); }

    void Unread(std::size_t count) override
    {
        // Anything but a file keeps what was read; the line was read all the same.
        if (SharesPosition())
            static_cast<void>(::lseek(fd_, -static_cast<off_t>(count), SEEK_CUR));
    }

    IoCode Close() override
    {
        // Linux releases the descriptor even when close fails, so it is never retried.
        return ::close(fd_) == 0 ? IoCode{} : LastError();
    }

private:
    // An O_DIRECT input refuses a read that is not aligned as its device needs: at an
    // offset that a command before this one left unaligned (this program too leaves it
    // just past its line), or on a device whose blocks are larger than the buffer. The
    // read starts at the block below the offset, into a block of its own where the buffer
    // is too small, and what lies before the offset is dropped, so the offset moves on as
    // a plain read's would.
    IoCode ReadAligned(char* data, std::size_t capacity, std::size_t& got)
    {
        got = 0;
        const off_t offset = ::lseek(fd_, 0, SEEK_CUR);
        if (offset == -1 || (::fcntl(fd_, F_GETFL) & O_DIRECT) == 0)
            return IoCode::System(EINVAL);
        const DirectAlignment align = DirectAlignmentOf(fd_);
        const AlignedRead read =
            PlanAlignedRead(static_cast<std::uint64_t>(offset), data, capacity, align);
        if (read.refused)
            return IoCode::System(EINVAL);
        AlignedBlock own(nullptr, &std::free);
        if (read.ownBlock && !(own = AllocateAligned(align.memory, read.size)))
            return IoCode::System(ENOMEM);
        char* const block = read.ownBlock ? own.get() : data;
        if (::lseek(fd_, static_cast<off_t>(read.from), SEEK_SET) == -1)
            return IoCode::System(EINVAL);
        ssize_t count = 0;
        do
            count = ::read(fd_, block, read.size);
        while (count < 0 && errno == EINTR);
        const IoCode code = count < 0 ? LastError() : IoCode{};
        got = DeliveredOf(read, count > 0 ? static_cast<std::size_t>(count) : 0, capacity);
        std::memmove(data, block + read.skip, got);
        // Where a plain read would have left it: past what it gave, or where it was.
        static_cast<void>(::lseek(fd_, offset + static_cast<off_t>(got), SEEK_SET));
        return got > 0 ? IoCode{} : code;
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

std::string_view LastComponent(std::string_view path)
{
    if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    return path;
}

// The path the program was started by, as the kernel passed it; empty where it did not.
std::string StartedPath()
{
    const auto* execFileName = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    return execFileName != nullptr ? execFileName : "";
}

// The running file's path as the kernel gives it; empty without /proc, or past PATH_MAX.
std::string RunningPath()
{
    char link[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", link, sizeof link);
    if (length > 0 && length < static_cast<ssize_t>(sizeof link))
        return {link, static_cast<std::size_t>(length)};
    return {};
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
    return FromSystemCharset(ExecutableName(StartedPath(), RunningPath()));
}

std::string ExecutableName(std::string_view started, std::string_view running)
{
    // The path it was started by names a symlink by the link's own name, and a file since
    // deleted or replaced as it was; but fexecve, and a start by /proc/self/exe, give a
    // link of the kernel's, whose last component is a number or "exe".
    const bool startedByALink = started.starts_with("/proc/") || started.starts_with("/dev/fd/");
    std::string_view name = startedByALink ? std::string_view() : LastComponent(started);
    if (name.empty()) {
        // The kernel marks a name removed since the file was opened, as a memfd's always
        // is: "/memfd:NAME (deleted)".
        if (constexpr std::string_view Deleted = " (deleted)"; running.ends_with(Deleted))
            running.remove_suffix(Deleted.size());
        name = LastComponent(running);
    }
    // Without /proc, a start from a descriptor has nothing to go by.
    return name.empty() ? "?" : std::string(name);
}

std::u16string FromSystemCharset(std::string_view bytes)
{
    UseUserLocale();
    return DecodeSystemCharset(bytes);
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
