// The Win32 back end: the process's standard handles, GetLastError as the I/O code, and
// the system's ANSI code page for the failure report.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include "OsWin32.h"

#include "Os.h"
#include "Utf16.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <windows.h>
#include <winternl.h>

namespace Rtl::Os {

namespace {

// A Win32 error code as the I/O code, bit for bit: the system's own are far below 2^31,
// and any other keeps its bits.
IoCode ErrorCode(DWORD error)
{
    return IoCode::System(std::bit_cast<std::int32_t>(static_cast<std::uint32_t>(error)));
}

bool Missing(HANDLE handle)
{
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

// One WriteFile or ReadFile moves at most this much; larger requests are split.
constexpr std::size_t MaxTransfer = 1u << 30;

// An unbuffered file reads only at offsets aligned to its sectors, taken to be at most a
// direct block.
constexpr auto SectorAlignment = static_cast<LONGLONG>(DirectBlockSize);

// The pauses of an operation that waits on a PIPE_NOWAIT handle, in turn.
class Backoff {
public:
    unsigned Next()
    {
        pause_ = NoWaitPause(pause_);
        return pause_;
    }

private:
    unsigned pause_ = 0;
};

void Pause(Backoff& backoff)
{
    ::Sleep(backoff.Next());
}

bool HeldElsewhere(HANDLE handle)
{
    constexpr std::array<DWORD, 3> Standard = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                                               STD_ERROR_HANDLE};
    return std::any_of(Standard.begin(), Standard.end(),
                       [handle](DWORD which) { return ::GetStdHandle(which) == handle; });
}

// Whether the handle was opened with the right to write: the access it was granted. A
// console's pseudo-handle (before Windows 8) has none to ask, and is tried by its first
// write.
bool GrantedWrite(HANDLE handle, ACCESS_MASK rights)
{
    PUBLIC_OBJECT_BASIC_INFORMATION info{};
    return ::NtQueryObject(handle, ObjectBasicInformation, &info, sizeof info, nullptr) < 0 ||
           (info.GrantedAccess & rights) != 0;
}

// Whether a handle may be written, asked once at the open so that an output which
// cannot be written fails at the first statement, as on POSIX, and not only when the
// buffer is first written out: 0, NotOpenForOutput, or the code a write gets. A file
// takes a write of no bytes, which changes nothing and fails as a write would. A pipe
// would pass that on as a message, so its access is asked instead, as a character
// device's is (the console, NUL, a serial port).
IoCode WriteAccess(HANDLE handle)
{
    ::SetLastError(NO_ERROR);
    switch (::GetFileType(handle)) {
    case FILE_TYPE_UNKNOWN:
        return ::GetLastError() == NO_ERROR ? IoCode{} : NotOpenForOutput; // else none at all
    case FILE_TYPE_DISK: {
        DWORD written = 0;
        const char none = 0;
        if (::WriteFile(handle, &none, 0, &written, nullptr))
            return {};
        // A handle opened for overlapped I/O is open for writing, but no plain write can
        // use it; any other refusal is a handle without write access (or Wine's stand-in
        // for a closed or read-only descriptor, which refuses with ERROR_INVALID_HANDLE).
        const DWORD error = ::GetLastError();
        return error == ERROR_INVALID_PARAMETER ? ErrorCode(error) : NotOpenForOutput;
    }
    case FILE_TYPE_PIPE:
        // For a pipe the bit of FILE_APPEND_DATA is another right, to create an instance.
        return GrantedWrite(handle, FILE_WRITE_DATA) ? IoCode{} : NotOpenForOutput;
    case FILE_TYPE_CHAR:
        return GrantedWrite(handle, FILE_WRITE_DATA | FILE_APPEND_DATA) ? IoCode{}
                                                                        : NotOpenForOutput;
    default:
        return {};
    }
}

bool IsPipe(HANDLE handle)
{
    return ::GetFileType(handle) == FILE_TYPE_PIPE;
}

// A pipe of the system's own, anonymous or named, as GetNamedPipeInfo answers only for
// one: a socket is of FILE_TYPE_PIPE too, and so is a POSIX pipe under Wine, and the end
// of each is a read of nothing.
bool IsNamedPipe(HANDLE handle)
{
    return ::GetNamedPipeInfo(handle, nullptr, nullptr, nullptr, nullptr) != FALSE;
}

class HandleDevice final : public Device {
public:
    explicit constexpr HandleDevice(DWORD which) noexcept : which_(which) {}

    IoCode Open(bool& isTerminal) override
    {
        isTerminal = false;
        const HANDLE handle = Handle();
        if (Missing(handle))
            return NotOpenForOutput;
        if (const IoCode code = WriteAccess(handle); code.Failed())
            return code;
        // Only the console answers GetConsoleMode; NUL and serial ports are character
        // devices too, and are buffered like files.
        DWORD mode = 0;
        isTerminal = ::GetConsoleMode(handle, &mode) != FALSE;
        return {};
    }

    IoCode Write(const char* data, std::size_t size) override
    {
        const HANDLE handle = Handle();
        Backoff backoff;
        while (size > 0) {
            DWORD written = 0;
            const auto part = static_cast<DWORD>(std::min(size, MaxTransfer));
            if (!::WriteFile(handle, data, part, &written, nullptr))
                return ErrorCode(::GetLastError());
            if (written > 0) {
                data += written;
                size -= written;
                backoff = {};
            } else if (IsPipe(handle)) {
                Pause(backoff); // a full PIPE_NOWAIT pipe takes nothing and says so by success
            } else {
                return WriteFault;
            }
        }
        return {};
    }

    IoCode Read(char* data, std::size_t capacity, std::size_t& got) override
    {
        const HANDLE handle = Handle();
        const auto part = static_cast<DWORD>(std::min(capacity, MaxTransfer));
        got = 0;
        Backoff backoff;
        for (;;) {
            DWORD count = 0;
            if (::ReadFile(handle, data, part, &count, nullptr)) {
                // On a pipe nothing read is a write of nothing, an empty message: its end
                // is a failed read. Anywhere else nothing read is the end.
                if (count == 0 && IsNamedPipe(handle))
                    continue;
                got = count;
                return {};
            }
            const DWORD error = ::GetLastError();
            switch (MeaningOfReadError(error)) {
            case FailedRead::Partial:
                got = count;
                return {};
            case FailedRead::Ended:
                return {};
            case FailedRead::Empty:
                Pause(backoff);
                break;
            case FailedRead::Misaligned:
                return ReadFromTheSectorBelow(handle, data, part, got);
            case FailedRead::Failed:
                return ErrorCode(error);
            }
        }
    }

    bool SharesPosition() override { return Os::SharesPosition(::GetFileType(Handle())); }

    void Unread(std::size_t count) override
    {
        if (!SharesPosition())
            return;
        LARGE_INTEGER back{};
        back.QuadPart = -static_cast<LONGLONG>(count);
        static_cast<void>(::SetFilePointerEx(Handle(), back, nullptr, FILE_CURRENT));
    }

    // Only a handle that was opened or read is closed or given back to, so it is there.
    IoCode Close() override
    {
        const HANDLE handle = Handle();
        // Whatever comes after sees the handle gone, not a value the system may reuse.
        ::SetStdHandle(which_, nullptr);
        // A parent may give one handle as two standard handles: it is closed by the
        // last of them, and stays usable for the others until then.
        if (HeldElsewhere(handle))
            return {};
        // CloseHandle fails only for a handle that is invalid or protected from close,
        // never for data not written: WriteFile has said all there is to say of that.
        static_cast<void>(::CloseHandle(handle));
        return {};
    }

private:
    HANDLE Handle() const { return ::GetStdHandle(which_); }

    // A file opened without buffering (FILE_FLAG_NO_BUFFERING, or O_DIRECT under Wine)
    // reads only at offsets aligned to its sectors, and a command before this one may
    // have left the shared offset anywhere: the read starts at the sector below, and what
    // lies before the offset is dropped, so the offset moves on as a plain read's would.
    static IoCode ReadFromTheSectorBelow(HANDLE handle, char* data, DWORD size, std::size_t& got)
    {
        LARGE_INTEGER offset{};
        if (::GetFileType(handle) != FILE_TYPE_DISK ||
            !::SetFilePointerEx(handle, LARGE_INTEGER{}, &offset, FILE_CURRENT))
            return ErrorCode(ERROR_INVALID_PARAMETER);
        const auto skip = static_cast<DWORD>(offset.QuadPart % SectorAlignment);
        LARGE_INTEGER below{};
        below.QuadPart = offset.QuadPart - skip;
        if (skip == 0 || !::SetFilePointerEx(handle, below, nullptr, FILE_BEGIN))
            return ErrorCode(ERROR_INVALID_PARAMETER);
        DWORD count = 0;
        const bool read = ::ReadFile(handle, data, size, &count, nullptr) != FALSE;
        const DWORD error = read ? NO_ERROR : ::GetLastError();
        got = 0;
        if (!read || count < skip) { // a failure, or nothing at or past the offset
            static_cast<void>(::SetFilePointerEx(handle, offset, nullptr, FILE_BEGIN));
            return error == ERROR_HANDLE_EOF ? IoCode{} : ErrorCode(error);
        }
        got = count - skip;
        std::memmove(data, data + skip, got);
        return {};
    }

    DWORD which_;
};

// In the order of StdHandle.
HandleDevice StandardDevices[] = {HandleDevice(STD_INPUT_HANDLE), HandleDevice(STD_OUTPUT_HANDLE),
                                  HandleDevice(STD_ERROR_HANDLE)};

static_assert(sizeof(wchar_t) == sizeof(char16_t));
static_assert(std::is_same_v<DWORD, unsigned long>);

const wchar_t* Wide(const char16_t* text)
{
    return reinterpret_cast<const wchar_t*>(text);
}

constexpr unsigned GB18030 = 54936;

} // namespace

// From 1, doubling up to a bound, so that the wait neither spins nor answers late: a
// handle in PIPE_NOWAIT mode offers nothing to wait on.
unsigned NoWaitPause(unsigned previous)
{
    constexpr unsigned MaxPause = 50;
    return previous == 0 ? 1 : std::min(previous * 2, MaxPause);
}

// Only a file on disk: a pipe, a socket and a character device (the console, NUL, a
// serial port) bring each byte once.
bool SharesPosition(unsigned long fileType)
{
    return fileType == FILE_TYPE_DISK;
}

FailedRead MeaningOfReadError(unsigned long error)
{
    switch (error) {
    case ERROR_MORE_DATA:
        return FailedRead::Partial;
    // A pipe ends when its writer closes it, or when its server disconnects: either way
    // nothing more can come. The end of a file that reads as a failure ends it too.
    case ERROR_BROKEN_PIPE:
    case ERROR_PIPE_NOT_CONNECTED:
    case ERROR_HANDLE_EOF:
        return FailedRead::Ended;
    case ERROR_NO_DATA:
        return FailedRead::Empty;
    case ERROR_INVALID_PARAMETER:
        return FailedRead::Misaligned;
    default:
        return FailedRead::Failed;
    }
}

void PrepareProcess()
{
    // Nothing: a write to a pipe without a reader fails with an error code here.
}

Device& StandardDevice(StdHandle handle)
{
    return StandardDevices[static_cast<std::size_t>(handle)];
}

std::u16string ModuleFileName()
{
    std::u16string path(MAX_PATH, u'\0');
    for (;;) {
        const auto size = static_cast<DWORD>(path.size());
        const DWORD length =
            ::GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(path.data()), size);
        if (length < size || size >= 32768) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2); // truncated: try a larger buffer
    }
    if (const std::size_t separator = path.find_last_of(u"\\/"); separator != std::u16string::npos)
        path.erase(0, separator + 1);
    return path;
}

std::uintptr_t ModuleOffset(const void* address)
{
    HMODULE module = nullptr;
    constexpr DWORD flags =
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!::GetModuleHandleExW(flags, static_cast<LPCWSTR>(address), &module))
        return reinterpret_cast<std::uintptr_t>(address);
    return reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(module);
}

std::string ToCodePage(std::u16string_view text, unsigned codePage)
{
    // WideCharToMultiByte counts UTF-16 units, so a character outside the Basic
    // Multilingual Plane that the code page lacks would become two '?'. Only the UTF-8
    // and GB18030 code pages hold such characters; for the others each becomes one '?'
    // here, as does half a pair in any code page.
    const bool holdsAll = codePage == CP_UTF8 || codePage == GB18030;
    std::u16string units;
    units.reserve(text.size());
    while (!text.empty()) {
        const char32_t point = Utf16::TakeCodePoint(text);
        if (point == Utf16::Unpaired || (point > 0xFFFF && !holdsAll))
            units += u'?';
        else
            Utf16::Append(units, point);
    }
    if (units.empty())
        return {};
    // No look-alikes: what the code page lacks becomes its default character, '?'. The
    // code pages that hold everything refuse the flag.
    const DWORD flags = holdsAll ? 0 : WC_NO_BEST_FIT_CHARS;
    const auto length = static_cast<int>(units.size());
    const int size = ::WideCharToMultiByte(codePage, flags, Wide(units.data()), length, nullptr, 0,
                                           nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(std::max(size, 0)), '\0');
    ::WideCharToMultiByte(codePage, flags, Wide(units.data()), length, bytes.data(), size, nullptr,
                          nullptr);
    return bytes;
}

std::string ToSystemCharset(std::u16string_view text)
{
    return ToCodePage(text, ::GetACP());
}

static_assert(ERROR_FILE_NOT_FOUND == 2 && ERROR_PATH_NOT_FOUND == 3 &&
              ERROR_TOO_MANY_OPEN_FILES == 4 && ERROR_ACCESS_DENIED == 5);

const std::array<std::u16string_view, 4> ErrorTexts = {
    u"指定されたファイルが見つかりません", u"指定されたパスが見つかりません",
    u"開いているファイルが多すぎます", u"アクセスが拒否されました"};

} // namespace Rtl::Os
