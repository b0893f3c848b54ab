// Win32 handles for the Windows tests: one that closes itself, pipes, and a child
// process started with exactly the standard handles a test gives it.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <string>
#include <utility>
#include <windows.h>

class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept
    {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~OwnedHandle() { Close(); }

    HANDLE Get() const { return handle_; }
    /// Hands the handle over to whoever closes it next.
    HANDLE Release() { return std::exchange(handle_, nullptr); }
    bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    void Close()
    {
        if (Valid())
            ::CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

struct PipeEnds {
    OwnedHandle read;
    OwnedHandle write;
};

/// An anonymous pipe with a buffer of the given size (0: the system's choice).
inline PipeEnds MakePipe(DWORD size = 0)
{
    HANDLE read = nullptr, write = nullptr;
    if (!::CreatePipe(&read, &write, nullptr, size))
        return {};
    return {OwnedHandle(read), OwnedHandle(write)};
}

/// How the client of a message pipe reads it: by messages, waiting on them or not, or as
/// a stream of bytes.
constexpr DWORD ReadMessages = PIPE_READMODE_MESSAGE | PIPE_WAIT;
constexpr DWORD ReadMessagesNoWait = PIPE_READMODE_MESSAGE | PIPE_NOWAIT;
constexpr DWORD ReadBytes = PIPE_READMODE_BYTE | PIPE_WAIT;

/// A named pipe of messages: the test's end (write) is the server, the other (read) a
/// client that reads it in the given mode. Both invalid if it cannot be made.
inline PipeEnds MakeMessagePipe(DWORD mode = ReadMessages)
{
    static LONG made = 0;
    const std::wstring name = L"\\\\.\\pipe\\eratosthenes-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(::InterlockedIncrement(&made));
    OwnedHandle server(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND,
                                          PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                          65536, 65536, 0, nullptr));
    OwnedHandle client(::CreateFileW(name.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
    // A client reads bytes unless told otherwise.
    if (!server.Valid() || !client.Valid() ||
        !::SetNamedPipeHandleState(client.Get(), &mode, nullptr, nullptr))
        return {};
    return {std::move(client), std::move(server)};
}

/// Sets a pipe end PIPE_NOWAIT, as a legacy parent might before handing it over.
inline bool SetNoWait(HANDLE pipe)
{
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    return ::SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr) != FALSE;
}

inline bool WriteAll(HANDLE to, const std::string& bytes)
{
    DWORD written = 0;
    return ::WriteFile(to, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

/// What a pipe brings until its last writer has gone.
inline std::string ReadToEnd(HANDLE from)
{
    std::string data;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(from, buffer, sizeof buffer, &got, nullptr))
        data.append(buffer, got);
    return data;
}

/// A file of the test's own, open for reading and writing with its position at the
/// start, gone once its last handle is closed.
inline OwnedHandle ScratchFile(const std::string& contents = "")
{
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    if (::GetTempPathW(MAX_PATH, folder) == 0 || ::GetTempFileNameW(folder, L"era", 0, path) == 0)
        return OwnedHandle();
    OwnedHandle file(::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!contents.empty() && !WriteAll(file.Get(), contents))
        return OwnedHandle();
    ::SetFilePointer(file.Get(), 0, nullptr, FILE_BEGIN);
    return file;
}

/// A second handle to the same object with only the given rights.
inline OwnedHandle CopyWithRights(HANDLE handle, ACCESS_MASK rights)
{
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, rights,
                           FALSE, 0))
        return OwnedHandle();
    return OwnedHandle(copy);
}

/// A second handle to the same open file that may only read it.
inline OwnedHandle ReadOnlyCopy(HANDLE file)
{
    return CopyWithRights(file, FILE_GENERIC_READ);
}

/// Everything a file holds, read from its start.
inline std::string FileContents(HANDLE file)
{
    ::SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    std::string data;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        data.append(buffer, got);
    return data;
}

/// Starts a command line with these standard handles (made inheritable for it) and the
/// creation flags; an invalid handle if it cannot be started.
inline OwnedHandle StartProcess(std::wstring commandLine, HANDLE in, HANDLE out, HANDLE err,
                                DWORD flags = 0)
{
    for (const HANDLE handle : {in, out, err}) {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                          nullptr, &startup, &process))
        return OwnedHandle();
    ::CloseHandle(process.hThread);
    return OwnedHandle(process.hProcess);
}

/// The exit status once the process has ended, or -1 if it still runs after the limit
/// (it is then ended).
inline long AwaitExit(HANDLE process, DWORD limitMilliseconds = 60000)
{
    DWORD status = 0;
    if (::WaitForSingleObject(process, limitMilliseconds) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(process, &status)) {
        ::TerminateProcess(process, 99);
        return -1;
    }
    return static_cast<long>(status);
}

/// Text as UTF-16, for the wide API.
inline std::wstring Widen(const std::string& utf8)
{
    std::wstring text(utf8.size(), L'\0');
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                             text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return text;
}
