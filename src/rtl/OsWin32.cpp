// The Win32 back end: the process's standard handles, GetLastError as the I/O code, and
// the system's ANSI code page for the failure report.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include "Os.h"

#include <algorithm>
#include <windows.h>

namespace Rtl::Os {

namespace {

bool Missing(HANDLE handle)
{
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

// One WriteFile or ReadFile moves at most this much; larger requests are split.
constexpr std::size_t MaxTransfer = 1u << 30;

class HandleDevice final : public Device {
public:
    constexpr HandleDevice(DWORD which, bool forOutput) : which_(which), forOutput_(forOutput) {}

    IoCode Open(bool& isTerminal) override
    {
        isTerminal = false;
        if (!forOutput_)
            return 0; // a read shows whether input works; nothing else needs asking
        const HANDLE handle = Handle();
        if (Missing(handle))
            return NotOpenForOutput;
        // A character device that answers GetConsoleMode is the console; NUL and serial
        // ports are character devices too, and are buffered like files.
        DWORD mode = 0;
        isTerminal =
            ::GetFileType(handle) == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode) != FALSE;
        return 0;
    }

    IoCode Write(const char* data, std::size_t size) override
    {
        const HANDLE handle = Handle();
        while (size > 0) {
            DWORD written = 0;
            const auto part = static_cast<DWORD>(std::min(size, MaxTransfer));
            if (!::WriteFile(handle, data, part, &written, nullptr))
                return static_cast<IoCode>(::GetLastError());
            if (written == 0)
                return WriteFault;
            data += written;
            size -= written;
        }
        return 0;
    }

    IoCode Read(char* data, std::size_t capacity, std::size_t& got) override
    {
        DWORD count = 0;
        got = 0;
        const auto part = static_cast<DWORD>(std::min(capacity, MaxTransfer));
        if (!::ReadFile(Handle(), data, part, &count, nullptr)) {
            const DWORD error = ::GetLastError();
            // A pipe whose writer has closed reports its end as an error.
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF)
                return 0;
            return static_cast<IoCode>(error);
        }
        got = count;
        return 0;
    }

    void Unread(std::size_t count) override
    {
        // Only a file on disk has a position that a later reader shares.
        const HANDLE handle = Handle();
        if (count == 0 || Missing(handle) || ::GetFileType(handle) != FILE_TYPE_DISK)
            return;
        LARGE_INTEGER back{};
        back.QuadPart = -static_cast<LONGLONG>(count);
        static_cast<void>(::SetFilePointerEx(handle, back, nullptr, FILE_CURRENT));
    }

    IoCode Close() override
    {
        const HANDLE handle = Handle();
        if (Missing(handle))
            return 0;
        const IoCode code = ::CloseHandle(handle) ? 0 : static_cast<IoCode>(::GetLastError());
        // Whatever comes after sees the handle gone, not a value the system may reuse.
        ::SetStdHandle(which_, nullptr);
        return code;
    }

private:
    HANDLE Handle() const { return ::GetStdHandle(which_); }

    DWORD which_;
    bool forOutput_;
};

static_assert(sizeof(wchar_t) == sizeof(char16_t));

const wchar_t* Wide(const char16_t* text)
{
    return reinterpret_cast<const wchar_t*>(text);
}

} // namespace

void PrepareProcess()
{
    // Nothing: a write to a pipe without a reader fails with an error code here.
}

Device& Standard(StdHandle handle)
{
    // In the order of StdHandle.
    static HandleDevice devices[] = {
        {STD_INPUT_HANDLE, false}, {STD_OUTPUT_HANDLE, true}, {STD_ERROR_HANDLE, true}};
    return devices[static_cast<std::size_t>(handle)];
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

std::string ToSystemCharset(std::u16string_view text)
{
    if (text.empty())
        return {};
    // No look-alikes: what the code page lacks becomes its default character, '?'. A
    // UTF-8 code page holds everything and refuses the flag.
    const DWORD flags = ::GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const auto length = static_cast<int>(text.size());
    const int size = ::WideCharToMultiByte(CP_ACP, flags, Wide(text.data()), length, nullptr, 0,
                                           nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(std::max(size, 0)), '\0');
    ::WideCharToMultiByte(CP_ACP, flags, Wide(text.data()), length, bytes.data(), size, nullptr,
                          nullptr);
    return bytes;
}

std::u16string_view ErrorText(IoCode code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
        return u"指定されたファイルが見つかりません";
    case ERROR_PATH_NOT_FOUND:
        return u"指定されたパスが見つかりません";
    case ERROR_TOO_MANY_OPEN_FILES:
        return u"開いているファイルが多すぎます";
    case ERROR_ACCESS_DENIED:
        return u"アクセスが拒否されました";
    default:
        return {};
    }
}

void EndProcess(std::int32_t status)
{
    ::ExitProcess(static_cast<UINT>(status));
}

} // namespace Rtl::Os
