// The Win32 back end driven directly, on what Wine cannot be made to produce from
// outside: which handles open as a terminal or for output, a pipe's end of input, a read
// that brings nothing, a missing handle, message-mode and PIPE_NOWAIT pipes and how soon
// a wait on one answers, which inputs share their position, what Unread and Close do to
// a handle, the back end's decisions from the facts it gathers, and the conversion into
// each kind of code page.
#include "OsWin32.h"

#include "IoCodes.h"
#include "KnownAnswers.h"
#include "NamedCases.h"
#include "Os.h"
#include "WindowsHandle.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>
#include <winsock2.h>

namespace {

using Rtl::IoCode;
using Rtl::Os::StdHandle;

Rtl::Device& Input()
{
    return Rtl::Os::StandardDevice(StdHandle::Input);
}

Rtl::Device& Output()
{
    return Rtl::Os::StandardDevice(StdHandle::Output);
}

// The cases steer the back end by replacing the process's standard handles; each case
// gives the real ones back.
class Win32Backend : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (std::size_t i = 0; i < Which.size(); ++i)
            saved_[i] = ::GetStdHandle(Which[i]);
    }

    void TearDown() override
    {
        for (std::size_t i = 0; i < Which.size(); ++i)
            ::SetStdHandle(Which[i], saved_[i]);
    }

private:
    static constexpr std::array<DWORD, 3> Which = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                                                   STD_ERROR_HANDLE};
    std::array<HANDLE, 3> saved_{};
};

using Win32Output = Win32Backend;
using Win32Input = Win32Backend;
using Win32Close = Win32Backend;

bool OpensAsTerminal(HANDLE handle, IoCode& code)
{
    ::SetStdHandle(STD_OUTPUT_HANDLE, handle);
    bool terminal = false;
    code = Output().Open(terminal);
    return terminal;
}

OwnedHandle OpenNul(ACCESS_MASK rights)
{
    return OwnedHandle(::CreateFileW(L"NUL", rights, 0, nullptr, OPEN_EXISTING, 0, nullptr));
}

// Each opens for output and takes a write. NUL is a character device too, yet no console;
// a write takes either of its rights to write, FILE_WRITE_DATA or FILE_APPEND_DATA.
TEST_F(Win32Output, PipesFilesAndNulAreNoTerminals)
{
    PipeEnds pipe = MakePipe();
    const OwnedHandle file = ScratchFile();
    const OwnedHandle nul = OpenNul(GENERIC_WRITE);
    const OwnedHandle nulToWrite = OpenNul(FILE_WRITE_DATA | SYNCHRONIZE);
    const OwnedHandle nulToAppend = OpenNul(FILE_APPEND_DATA | SYNCHRONIZE);
    const struct {
        const char* name;
        HANDLE handle;
    } cases[] = {{"pipe", pipe.write.Get()},
                 {"file", file.Get()},
                 {"NUL", nul.Get()},
                 {"NUL to write only", nulToWrite.Get()},
                 {"NUL to append only", nulToAppend.Get()}};
    for (const auto& sample : cases) {
        ASSERT_NE(sample.handle, INVALID_HANDLE_VALUE) << sample.name;
        IoCode code = SystemCode(-1);
        EXPECT_FALSE(OpensAsTerminal(sample.handle, code)) << sample.name;
        EXPECT_EQ(code, IoCode{}) << sample.name;
        EXPECT_EQ(Output().Write("x", 1), IoCode{}) << sample.name;
    }
}

constexpr const wchar_t* OwnConsoleVariable = L"ERATOSTHENES_TEST_OWN_CONSOLE";

bool ConsoleWorks()
{
    const OwnedHandle console(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
    DWORD mode = 0;
    return console.Valid() && ::GetConsoleMode(console.Get(), &mode);
}

// Runs the current case again in a process that Windows gives a console without a
// window (CREATE_NO_WINDOW), writing to this one's output; returns its exit status.
long RunInConsoleOfItsOwn()
{
    const ::testing::TestInfo* const test = ::testing::UnitTest::GetInstance()->current_test_info();
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=" +
                                 Widen(test->test_suite_name()) + L"." + Widen(test->name());
    ::SetEnvironmentVariableW(OwnConsoleVariable, L"1");
    const OwnedHandle child = StartProcess(command, nullptr, ::GetStdHandle(STD_OUTPUT_HANDLE),
                                           ::GetStdHandle(STD_ERROR_HANDLE), CREATE_NO_WINDOW);
    ::SetEnvironmentVariableW(OwnConsoleVariable, nullptr);
    return child.Valid() ? AwaitExit(child.Get()) : -1;
}

TEST_F(Win32Output, ConsoleIsATerminal)
{
    if (!ConsoleWorks()) {
        // Wine without a display gives a process started from outside no console that
        // works, and AllocConsole none either; CREATE_NO_WINDOW gets one everywhere.
        ASSERT_EQ(::GetEnvironmentVariableW(OwnConsoleVariable, nullptr, 0), 0u)
            << "no console works even in a process started with one of its own";
        EXPECT_EQ(RunInConsoleOfItsOwn(), 0);
        return;
    }
    const OwnedHandle screen(::CreateConsoleScreenBuffer(
        GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        CONSOLE_TEXTMODE_BUFFER, nullptr));
    ASSERT_TRUE(screen.Valid()) << ::GetLastError();
    IoCode code = SystemCode(-1);
    EXPECT_TRUE(OpensAsTerminal(screen.Get(), code));
    EXPECT_EQ(code, IoCode{});
}

// A value that names no handle at all, neither of the two that say so, is missing too.
TEST_F(Win32Output, MissingHandleIsNotOpenForOutput)
{
    const auto madeUp = reinterpret_cast<HANDLE>(std::uintptr_t{0x12340});
    for (const HANDLE missing : {HANDLE{nullptr}, INVALID_HANDLE_VALUE, madeUp}) {
        IoCode code;
        EXPECT_FALSE(OpensAsTerminal(missing, code));
        EXPECT_EQ(code, Rtl::NotOpenForOutput) << missing;
    }
}

// A handle that cannot be written is found at the open, before anything is buffered;
// the file is left as it was. A pipe that refuses writes is among them, though one of
// its rights has the bit that lets a file or NUL be written.
TEST_F(Win32Output, HandleWithoutWriteAccessIsNotOpenForOutput)
{
    const OwnedHandle file = ScratchFile("kept");
    const OwnedHandle readOnlyFile = ReadOnlyCopy(file.Get());
    const PipeEnds pipe = MakePipe();
    // For a pipe, the bit of FILE_APPEND_DATA is the right to create an instance.
    const OwnedHandle pipeToCreateInstances = CopyWithRights(pipe.write.Get(), FILE_APPEND_DATA);
    const OwnedHandle readOnlyNul = OpenNul(GENERIC_READ);
    for (const HANDLE unwritable :
         {readOnlyFile.Get(), pipe.read.Get(), pipeToCreateInstances.Get(), readOnlyNul.Get()}) {
        ASSERT_NE(unwritable, nullptr) << ::GetLastError();
        ASSERT_NE(unwritable, INVALID_HANDLE_VALUE) << ::GetLastError();
        IoCode code;
        EXPECT_FALSE(OpensAsTerminal(unwritable, code));
        EXPECT_EQ(code, Rtl::NotOpenForOutput) << unwritable;
    }
    EXPECT_EQ(FileContents(file.Get()), "kept");
}

// A file opened for overlapped I/O has write access, but no write without an OVERLAPPED
// can use it: the open fails with the code such a write gets, and writes nothing.
TEST_F(Win32Output, OverlappedFileFailsAtTheOpenAsItsWritesWould)
{
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    ASSERT_NE(::GetTempPathW(MAX_PATH, folder), 0U);
    ASSERT_NE(::GetTempFileNameW(folder, L"era", 0, path), 0U);
    const OwnedHandle overlapped(::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                               FILE_FLAG_OVERLAPPED | FILE_FLAG_DELETE_ON_CLOSE,
                                               nullptr));
    ASSERT_TRUE(overlapped.Valid()) << ::GetLastError();
    IoCode code;
    EXPECT_FALSE(OpensAsTerminal(overlapped.Get(), code));
    EXPECT_EQ(code, SystemCode(ERROR_INVALID_PARAMETER));
    LARGE_INTEGER size{};
    ASSERT_TRUE(::GetFileSizeEx(overlapped.Get(), &size));
    EXPECT_EQ(size.QuadPart, 0);
}

struct ReadResult {
    IoCode code = SystemCode(-1);
    std::string data;
};

ReadResult ReadOnce(std::size_t capacity)
{
    ReadResult result;
    std::string buffer(capacity, '\0');
    std::size_t got = 0;
    result.code = Input().Read(buffer.data(), capacity, got);
    result.data = buffer.substr(0, got);
    return result;
}

TEST_F(Win32Input, PipeWhoseWriterHasGoneHasEnded)
{
    PipeEnds pipe = MakePipe();
    pipe.write.Close();
    ::SetStdHandle(STD_INPUT_HANDLE, pipe.read.Get());
    const ReadResult read = ReadOnce(64);
    EXPECT_EQ(read.code, IoCode{});
    EXPECT_EQ(read.data, "");
}

// A message-mode read that the buffer cannot hold fails with ERROR_MORE_DATA, having
// filled the buffer; the next reads bring the rest.
TEST_F(Win32Input, MessageLongerThanTheBufferComesInParts)
{
    const PipeEnds pipe = MakeMessagePipe();
    ASSERT_TRUE(pipe.read.Valid()) << ::GetLastError();
    const std::string message = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    ASSERT_TRUE(WriteAll(pipe.write.Get(), message));

    ::SetStdHandle(STD_INPUT_HANDLE, pipe.read.Get());
    std::string received;
    for (const std::size_t expected : {16u, 16u, 8u}) {
        const ReadResult read = ReadOnce(16);
        EXPECT_EQ(read.code, IoCode{});
        EXPECT_EQ(read.data.size(), expected);
        received += read.data;
    }
    EXPECT_EQ(received, message);
}

// A connected pair of TCP sockets over the loopback, as a parent may give one for a
// standard handle: plain sockets, not overlapped, so that ReadFile waits on them.
PipeEnds SocketPair()
{
    WSADATA data{};
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return {};
    const auto open = [] { return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0); };
    const SOCKET listener = open();
    const SOCKET client = open();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    auto* const name = reinterpret_cast<sockaddr*>(&address);
    SOCKET server = INVALID_SOCKET;
    if (::bind(listener, name, length) == 0 && ::getsockname(listener, name, &length) == 0 &&
        ::listen(listener, 1) == 0 && ::connect(client, name, length) == 0)
        server = ::accept(listener, nullptr, nullptr);
    ::closesocket(listener);
    return {OwnedHandle(reinterpret_cast<HANDLE>(client)),
            OwnedHandle(reinterpret_cast<HANDLE>(server))};
}

// What is read, and the end that its writer keeps, if any.
PipeEnds FileAtItsEnd()
{
    return {ScratchFile(), {}};
}

PipeEnds Nul()
{
    return {OpenNul(GENERIC_READ), {}};
}

PipeEnds SocketWhosePeerHasClosed()
{
    PipeEnds sockets = SocketPair();
    sockets.write.Close();
    return sockets;
}

PipeEnds MessagePipeHolding(DWORD mode, std::initializer_list<std::string> messages)
{
    PipeEnds pipe = MakeMessagePipe(mode);
    for (const std::string& message : messages) {
        if (!WriteAll(pipe.write.Get(), message))
            return {};
    }
    return pipe;
}

PipeEnds EmptyMessageThenALine()
{
    return MessagePipeHolding(ReadMessages, {"", "line\r\n"});
}

PipeEnds EmptyMessageThenALineNoWait()
{
    return MessagePipeHolding(ReadMessagesNoWait, {"", "line\r\n"});
}

// Its server has ended the conversation: nothing more can come, as after a writer's close.
PipeEnds NamedPipeWhoseServerHasDisconnected()
{
    PipeEnds pipe = MakeMessagePipe();
    if (!::DisconnectNamedPipe(pipe.write.Get()))
        return {};
    return pipe;
}

PipeEnds EmptyMessagesThenTheEnd()
{
    PipeEnds pipe = MessagePipeHolding(ReadMessages, {"", ""});
    pipe.write.Close();
    return pipe;
}

struct EmptyRead : NamedCase {
    PipeEnds (*source)();
    std::string data; // what the read brings
};

class EmptyReads : public Win32Backend, public ::testing::WithParamInterface<EmptyRead> {};

// On a pipe, anonymous or named, a read that brings nothing is a write of nothing, an
// empty message, and the read goes on until something comes or the writer has gone.
// Elsewhere nothing read is the end: a file's, NUL's, or a socket's whose peer has
// closed, though a socket is of FILE_TYPE_PIPE too.
TEST_P(EmptyReads, EndTheInputOutsideAPipe)
{
    const PipeEnds source = GetParam().source();
    ASSERT_TRUE(source.read.Valid()) << ::GetLastError();
    ::SetStdHandle(STD_INPUT_HANDLE, source.read.Get());
    const ReadResult read = ReadOnce(64);
    EXPECT_EQ(read.code, IoCode{});
    EXPECT_EQ(read.data, GetParam().data);
}

INSTANTIATE_TEST_SUITE_P(
    Win32, EmptyReads,
    ::testing::Values(
        EmptyRead{{"FileAtItsEnd"}, &FileAtItsEnd, ""}, EmptyRead{{"Nul"}, &Nul, ""},
        EmptyRead{{"SocketWhosePeerHasClosed"}, &SocketWhosePeerHasClosed, ""},
        EmptyRead{{"EmptyMessageThenALine"}, &EmptyMessageThenALine, "line\r\n"},
        EmptyRead{{"EmptyMessageThenALineNoWait"}, &EmptyMessageThenALineNoWait, "line\r\n"},
        EmptyRead{{"EmptyMessagesThenTheEnd"}, &EmptyMessagesThenTheEnd, ""},
        EmptyRead{
            {"NamedPipeWhoseServerHasDisconnected"}, &NamedPipeWhoseServerHasDisconnected, ""}),
    CaseName);

// How long a PIPE_NOWAIT pipe is held empty or full while the back end waits on it, and
// the CPU time that a wait which sleeps stays below: one that spins spends a good part
// of the hold (over a quarter of it, though under Wine most goes to wineserver), one that
// sleeps next to nothing, which Wine counts in steps of 10 ms and a busy machine may
// stretch.
constexpr DWORD Hold = 1000;
constexpr std::int64_t MostCpuTime = Hold / 10;

// Runs what must wait on a thread of its own, whose CPU time shows whether it spins.
class WaitingThread {
public:
    explicit WaitingThread(std::function<void()> job)
        : job_(std::move(job)), thread_(::CreateThread(nullptr, 0, &Run, this, 0, nullptr))
    {
    }
    WaitingThread(const WaitingThread&) = delete;
    WaitingThread& operator=(const WaitingThread&) = delete;
    ~WaitingThread() { Join(); }

    /// Holds, once the thread has started, and returns the milliseconds of CPU time that
    /// it spent meanwhile.
    std::int64_t CpuTimeOverTheHold() const
    {
        ::Sleep(100);
        const std::int64_t start = CpuTime();
        ::Sleep(Hold);
        return CpuTime() - start;
    }

    void Join() const
    {
        if (thread_.Valid())
            ::WaitForSingleObject(thread_.Get(), INFINITE);
    }

    /// The milliseconds of CPU time that the thread has spent so far.
    std::int64_t CpuTime() const
    {
        FILETIME created, exited, kernel, user;
        ::GetThreadTimes(thread_.Get(), &created, &exited, &kernel, &user);
        return (Ticks(kernel) + Ticks(user)) / 10000;
    }

private:
    static DWORD WINAPI Run(void* self)
    {
        static_cast<WaitingThread*>(self)->job_();
        return 0;
    }

    static std::int64_t Ticks(FILETIME time)
    {
        return static_cast<std::int64_t>(std::uint64_t{time.dwHighDateTime} << 32 |
                                         time.dwLowDateTime);
    }

    std::function<void()> job_;
    OwnedHandle thread_;
};

// A pipe of 1,024 bytes, full of these, whose write end is PIPE_NOWAIT and the standard
// output.
PipeEnds FullNoWaitOutput(const std::string& held)
{
    PipeEnds pipe = MakePipe(1024);
    EXPECT_TRUE(SetNoWait(pipe.write.Get())) << ::GetLastError();
    EXPECT_TRUE(WriteAll(pipe.write.Get(), held));
    ::SetStdHandle(STD_OUTPUT_HANDLE, pipe.write.Get());
    return pipe;
}

// An empty PIPE_NOWAIT pipe reports ERROR_NO_DATA at once.
TEST_F(Win32Input, NoWaitPipeIsWaitedOnWithoutSpinning)
{
    PipeEnds pipe = MakePipe();
    ASSERT_TRUE(SetNoWait(pipe.read.Get())) << ::GetLastError();
    ::SetStdHandle(STD_INPUT_HANDLE, pipe.read.Get());
    ReadResult read;
    const WaitingThread reader([&] { read = ReadOnce(64); });
    const std::int64_t spent = reader.CpuTimeOverTheHold();
    ASSERT_TRUE(WriteAll(pipe.write.Get(), "line\r\n"));
    reader.Join();
    EXPECT_EQ(read.code, IoCode{});
    EXPECT_EQ(read.data, "line\r\n");
    EXPECT_LT(spent, MostCpuTime) << "milliseconds of CPU time in a wait of " << Hold;
}

// A full PIPE_NOWAIT pipe takes nothing and reports success.
TEST_F(Win32Output, FullNoWaitPipeIsWaitedOnWithoutSpinning)
{
    const std::string held(1024, '#');
    PipeEnds pipe = FullNoWaitOutput(held);
    const std::string text(NormalOutputSize, 't'); // as long as the program's one write
    IoCode code = SystemCode(-1);
    const WaitingThread writer([&] {
        code = Output().Write(text.data(), text.size());
        pipe.write.Close(); // the pipe ends here, whether all was written or not
    });
    const std::int64_t spent = writer.CpuTimeOverTheHold();
    const std::string received = ReadToEnd(pipe.read.Get());
    writer.Join();
    EXPECT_EQ(code, IoCode{});
    EXPECT_EQ(received, held + text);
    EXPECT_LT(spent, MostCpuTime) << "milliseconds of CPU time in a wait of " << Hold;
}

// The promise of a wait on a PIPE_NOWAIT pipe: once the pipe is ready, it answers
// within 50 ms, however long it has waited, and it sleeps meanwhile. The pipe is made
// ready at moments after the wait began spread over the pauses' growth and past it.
// Under Wine the answers come within 49 ms; a busy machine may delay a thread's waking
// by some more, so the bound allows for that: pauses of 100 ms or more fail it, one a
// little longer than 50 ms may not.
constexpr std::array<DWORD, 5> ReadyAfter = {150, 230, 320, 420, 530};
constexpr std::int64_t Promise = 50;
constexpr std::int64_t SchedulingAllowance = 30;

using Clock = std::chrono::steady_clock;

struct Wait {
    std::int64_t cpuTime;    // of the waiting thread, until the pipe was ready
    std::int64_t answeredIn; // milliseconds after the pipe was ready
};

Wait Measured(std::int64_t cpuTime, Clock::time_point ready, Clock::time_point answered)
{
    return {cpuTime,
            std::chrono::duration_cast<std::chrono::milliseconds>(answered - ready).count()};
}

// Reads from an empty PIPE_NOWAIT pipe, into which a line comes after the given time.
Wait ReadOnceReady(PipeEnds pipe, DWORD readyAfter)
{
    ::SetStdHandle(STD_INPUT_HANDLE, pipe.read.Get());
    ReadResult read;
    Clock::time_point answered;
    const WaitingThread reader([&] {
        read = ReadOnce(64);
        answered = Clock::now();
    });
    ::Sleep(readyAfter);
    const std::int64_t cpuTime = reader.CpuTime();
    const Clock::time_point ready = Clock::now();
    EXPECT_TRUE(WriteAll(pipe.write.Get(), "line\r\n"));
    reader.Join();
    EXPECT_EQ(read.code, IoCode{});
    EXPECT_EQ(read.data, "line\r\n");
    return Measured(cpuTime, ready, answered);
}

Wait EmptyInput(DWORD readyAfter)
{
    PipeEnds pipe = MakePipe();
    EXPECT_TRUE(SetNoWait(pipe.read.Get())) << ::GetLastError();
    return ReadOnceReady(std::move(pipe), readyAfter);
}

// A message pipe whose first message is empty: the read goes on to wait for the next.
Wait EmptyMessageFirst(DWORD readyAfter)
{
    PipeEnds pipe = MakeMessagePipe(ReadMessagesNoWait);
    EXPECT_TRUE(WriteAll(pipe.write.Get(), ""));
    return ReadOnceReady(std::move(pipe), readyAfter);
}

// Writes into a full PIPE_NOWAIT pipe, which is read empty after the given time.
Wait FullOutput(DWORD readyAfter)
{
    const std::string held(1024, '#');
    PipeEnds pipe = FullNoWaitOutput(held);
    const std::string text(NormalOutputSize, 't'); // as long as the program's one write
    IoCode code = SystemCode(-1);
    Clock::time_point answered;
    const WaitingThread writer([&] {
        code = Output().Write(text.data(), text.size());
        answered = Clock::now();
    });
    ::Sleep(readyAfter);
    const std::int64_t cpuTime = writer.CpuTime();
    const Clock::time_point ready = Clock::now();
    std::string received(held.size(), '\0');
    DWORD got = 0;
    EXPECT_TRUE(::ReadFile(pipe.read.Get(), received.data(), 1024, &got, nullptr));
    writer.Join();
    received.resize(got);
    pipe.write.Close();
    EXPECT_EQ(code, IoCode{});
    EXPECT_EQ(received + ReadToEnd(pipe.read.Get()), held + text);
    return Measured(cpuTime, ready, answered);
}

struct NoWaitPipe : NamedCase {
    Wait (*waitOn)(DWORD readyAfter);
};

class Win32Wait : public Win32Backend, public ::testing::WithParamInterface<NoWaitPipe> {};

TEST_P(Win32Wait, AnswersWithinFiftyMillisecondsOnceThePipeIsReady)
{
    std::int64_t cpuTime = 0;
    std::int64_t waited = 0;
    for (const DWORD readyAfter : ReadyAfter) {
        const Wait wait = GetParam().waitOn(readyAfter);
        EXPECT_GE(wait.answeredIn, 0) << "ready after " << readyAfter << " ms";
        EXPECT_LE(wait.answeredIn, Promise + SchedulingAllowance)
            << "ready after " << readyAfter << " ms";
        cpuTime += wait.cpuTime;
        waited += readyAfter;
    }
    EXPECT_LT(cpuTime, waited / 10) << "milliseconds of CPU time in waits of " << waited;
}

// Records the pauses that threads other than its maker's ask of Sleep while it lives, by
// standing in for Sleep among the executable's imports, through which the back end calls
// it.
class SleepRecorder {
public:
    SleepRecorder() : slot_(SleepSlot())
    {
        if (slot_ == nullptr)
            return;
        maker = ::GetCurrentThreadId();
        original = *slot_;
        pauses.clear();
        Put(reinterpret_cast<void*>(&Record));
    }
    SleepRecorder(const SleepRecorder&) = delete;
    SleepRecorder& operator=(const SleepRecorder&) = delete;
    ~SleepRecorder()
    {
        if (slot_ != nullptr)
            Put(original);
    }

    bool Recording() const { return slot_ != nullptr; }
    /// What was asked so far; to be read once the other threads have ended.
    static const std::vector<DWORD>& Pauses() { return pauses; }

private:
    using SleepFunction = void(WINAPI*)(DWORD);

    // The executable's import of Sleep, or none.
    static void** SleepSlot()
    {
        auto* const base = reinterpret_cast<std::uint8_t*>(::GetModuleHandleW(nullptr));
        const auto* const dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* const nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        const auto sleep = reinterpret_cast<ULONG_PTR>(
            ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "Sleep"));
        for (auto* module =
                 reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
             module->Name != 0; ++module) {
            for (auto* thunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
                 thunk->u1.Function != 0; ++thunk) {
                if (thunk->u1.Function == sleep)
                    return reinterpret_cast<void**>(&thunk->u1.Function);
            }
        }
        return nullptr;
    }

    void Put(void* function) const
    {
        DWORD was = 0;
        ::VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &was);
        *slot_ = function;
        ::VirtualProtect(slot_, sizeof *slot_, was, &was);
    }

    static void WINAPI Record(DWORD milliseconds)
    {
        if (::GetCurrentThreadId() != maker)
            pauses.push_back(milliseconds);
        reinterpret_cast<SleepFunction>(original)(milliseconds);
    }

    static inline DWORD maker = 0;
    static inline void* original = nullptr;
    static inline std::vector<DWORD> pauses;
    void** slot_;
};

// The pauses that a wait on a PIPE_NOWAIT pipe asks for, as it makes them: from 1 ms,
// doubling up to 50, and 50 from then on. Those of the first 300 ms are 1 to 32 and at
// least four of 50.
TEST_P(Win32Wait, PausesGrowToFiftyMilliseconds)
{
    const SleepRecorder recorder;
    ASSERT_TRUE(recorder.Recording()) << "no import of Sleep to stand in for";
    static_cast<void>(GetParam().waitOn(300));
    const std::vector<DWORD> growth = {1, 2, 4, 8, 16, 32};
    std::vector<DWORD> pauses = SleepRecorder::Pauses();
    ASSERT_GE(pauses.size(), growth.size() + 4) << "pauses of the wait";
    EXPECT_EQ(std::vector<DWORD>(pauses.begin(), pauses.begin() + 6), growth);
    pauses.erase(pauses.begin(), pauses.begin() + 6);
    EXPECT_EQ(pauses, std::vector<DWORD>(pauses.size(), 50));
}

INSTANTIATE_TEST_SUITE_P(Win32, Win32Wait,
                         ::testing::Values(NoWaitPipe{{"EmptyInput"}, &EmptyInput},
                                           NoWaitPipe{{"EmptyMessageFirst"}, &EmptyMessageFirst},
                                           NoWaitPipe{{"FullOutput"}, &FullOutput}),
                         CaseName);

// A file that a later reader shares is left just past the line; a pipe cannot give
// back what was read from it, and is left alone.
TEST_F(Win32Input, UnreadStepsBackInAFileOnly)
{
    const OwnedHandle file = ScratchFile("line\r\nrest");
    ASSERT_TRUE(file.Valid()) << ::GetLastError();
    ::SetStdHandle(STD_INPUT_HANDLE, file.Get());
    EXPECT_EQ(ReadOnce(64).data, "line\r\nrest");
    EXPECT_TRUE(Input().SharesPosition());
    Input().Unread(4);
    LARGE_INTEGER position{};
    ASSERT_TRUE(::SetFilePointerEx(file.Get(), LARGE_INTEGER{}, &position, FILE_CURRENT));
    EXPECT_EQ(position.QuadPart, 6);

    PipeEnds pipe = MakePipe();
    ASSERT_TRUE(WriteAll(pipe.write.Get(), "line\r\nrest"));
    ::SetStdHandle(STD_INPUT_HANDLE, pipe.read.Get());
    EXPECT_EQ(ReadOnce(64).data, "line\r\nrest");
    EXPECT_FALSE(Input().SharesPosition());
    Input().Unread(4);
    ASSERT_TRUE(WriteAll(pipe.write.Get(), "more"));
    EXPECT_EQ(ReadOnce(64).data, "more");
}

// Only a file is read again by whoever reads it next: after a line that ended in a lone
// CR, the program looks there for its LF. A character device, NUL or a serial port,
// would wait for one, as would a pipe or a socket.
TEST_F(Win32Input, OnlyAFileSharesItsPosition)
{
    const struct {
        const char* name;
        PipeEnds (*source)();
        bool shares;
    } cases[] = {{"file", &FileAtItsEnd, true},
                 {"NUL", &Nul, false},
                 {"socket", &SocketWhosePeerHasClosed, false},
                 {"pipe", [] { return MakePipe(); }, false},
                 {"named pipe", [] { return MakeMessagePipe(); }, false}};
    for (const auto& sample : cases) {
        const PipeEnds source = sample.source();
        ASSERT_TRUE(source.read.Valid()) << sample.name << ": " << ::GetLastError();
        ::SetStdHandle(STD_INPUT_HANDLE, source.read.Get());
        EXPECT_EQ(Input().SharesPosition(), sample.shares) << sample.name;
    }
}

// CloseHandle refuses a handle protected from close: that loses no data, so it is no
// failure, and the handle stays open for whoever protected it.
TEST_F(Win32Close, ARefusedCloseIsNoFailure)
{
    OwnedHandle file = ScratchFile();
    ASSERT_TRUE(file.Valid()) << ::GetLastError();
    ASSERT_TRUE(::SetHandleInformation(file.Get(), HANDLE_FLAG_PROTECT_FROM_CLOSE,
                                       HANDLE_FLAG_PROTECT_FROM_CLOSE));
    ::SetStdHandle(STD_OUTPUT_HANDLE, file.Get());
    EXPECT_EQ(Output().Close(), IoCode{});
    EXPECT_EQ(::GetStdHandle(STD_OUTPUT_HANDLE), nullptr);
    DWORD flags = 0;
    EXPECT_TRUE(::GetHandleInformation(file.Get(), &flags)) << "the refused handle was closed";
    ::SetHandleInformation(file.Get(), HANDLE_FLAG_PROTECT_FROM_CLOSE, 0);
}

// Whether it closes or not, the standard handle is gone afterwards: its value may be
// given to the next handle opened.
TEST_F(Win32Close, ClosesTheHandle)
{
    OwnedHandle file = ScratchFile();
    ASSERT_TRUE(file.Valid()) << ::GetLastError();
    const HANDLE handle = file.Release();
    ::SetStdHandle(STD_OUTPUT_HANDLE, handle);
    EXPECT_EQ(Output().Close(), IoCode{});
    EXPECT_EQ(::GetStdHandle(STD_OUTPUT_HANDLE), nullptr);
    DWORD flags = 0;
    EXPECT_FALSE(::GetHandleInformation(handle, &flags)) << "the handle is still open";
}

// One handle given as two standard handles is closed once, by the last of them, and
// stays usable until then.
TEST_F(Win32Close, AHandleHeldTwiceIsClosedByTheLast)
{
    OwnedHandle file = ScratchFile();
    ASSERT_TRUE(file.Valid()) << ::GetLastError();
    const HANDLE handle = file.Release();
    ::SetStdHandle(STD_INPUT_HANDLE, handle);
    ::SetStdHandle(STD_OUTPUT_HANDLE, handle);
    EXPECT_EQ(Input().Close(), IoCode{});
    DWORD flags = 0;
    EXPECT_TRUE(::GetHandleInformation(handle, &flags)) << "closed while output holds it";
    EXPECT_EQ(Output().Close(), IoCode{});
    EXPECT_FALSE(::GetHandleInformation(handle, &flags)) << "the handle is still open";
}

// The pauses of a wait on a PIPE_NOWAIT handle, in turn: they grow to 50 ms, so that the
// wait answers within that once the pipe is ready and wakes a few times a second, not a
// thousand, meanwhile.
TEST(Win32Decisions, NoWaitPausesGrowToFiftyMilliseconds)
{
    constexpr std::array<unsigned, 9> Pauses = {1, 2, 4, 8, 16, 32, 50, 50, 50};
    unsigned pause = 0;
    for (const unsigned expected : Pauses) {
        pause = Rtl::Os::NoWaitPause(pause);
        EXPECT_EQ(pause, expected);
    }
}

TEST(Win32Decisions, OnlyAFileOnDiskSharesItsPosition)
{
    const struct {
        DWORD fileType;
        bool shares;
    } cases[] = {{FILE_TYPE_DISK, true},
                 {FILE_TYPE_CHAR, false},
                 {FILE_TYPE_PIPE, false},
                 {FILE_TYPE_REMOTE, false},
                 {FILE_TYPE_UNKNOWN, false}};
    for (const auto& sample : cases)
        EXPECT_EQ(Rtl::Os::SharesPosition(sample.fileType), sample.shares) << sample.fileType;
}

// A pipe ends when its writer closes it, and when its server disconnects, which ends
// the conversation as surely. Any error not named here is the read's failure.
TEST(Win32Decisions, WhatAFailedReadMeans)
{
    using Rtl::Os::FailedRead;
    const struct {
        DWORD error;
        FailedRead meaning;
    } cases[] = {{ERROR_MORE_DATA, FailedRead::Partial},
                 {ERROR_BROKEN_PIPE, FailedRead::Ended},
                 {ERROR_PIPE_NOT_CONNECTED, FailedRead::Ended},
                 {ERROR_HANDLE_EOF, FailedRead::Ended},
                 {ERROR_NO_DATA, FailedRead::Empty},
                 {ERROR_INVALID_PARAMETER, FailedRead::Misaligned},
                 {ERROR_ACCESS_DENIED, FailedRead::Failed},
                 {ERROR_INVALID_HANDLE, FailedRead::Failed},
                 {ERROR_NETNAME_DELETED, FailedRead::Failed},
                 {ERROR_OPERATION_ABORTED, FailedRead::Failed}};
    for (const auto& sample : cases)
        EXPECT_EQ(Rtl::Os::MeaningOfReadError(sample.error), sample.meaning) << sample.error;
}

struct Conversion : NamedCase {
    unsigned codePage;
    std::u16string text;
    std::string bytes;
};

class CodePage : public ::testing::TestWithParam<Conversion> {};

TEST_P(CodePage, HoldsWhatItCanAndOneQuestionMarkForEachCharacterElse)
{
    const Conversion& sample = GetParam();
    if (!::IsValidCodePage(sample.codePage))
        GTEST_SKIP() << "this system has no code page " << sample.codePage;
    EXPECT_EQ(Rtl::Os::ToCodePage(sample.text, sample.codePage), sample.bytes);
}

// The back end's texts of the codes 2 to 5 are whole in each code page the report is
// tested in.
TEST(Win32Texts, CodesTwoToFiveAreWholeInTheTestedCodePages)
{
    for (const std::u16string_view text : Rtl::Os::ErrorTexts) {
        for (const unsigned codePage : {932U, 65001U}) {
            const std::string converted = Rtl::Os::ToCodePage(text, codePage);
            EXPECT_FALSE(converted.empty()) << codePage;
            EXPECT_EQ(converted.find('?'), std::string::npos) << codePage << ": " << converted;
        }
    }
}

const char16_t LoneHigh = 0xD800;
const char16_t LoneLow = 0xDC00;

// A character outside the Basic Multilingual Plane is two UTF-16 units, U+1F600 among
// them; only UTF-8 and GB18030 hold it.
INSTANTIATE_TEST_SUITE_P(
    Win32, CodePage,
    ::testing::Values(
        Conversion{{"Utf8"},
                   65001,
                   u"a\U0001F600b\u7D20",
                   "a\xF0\x9F\x98\x80"
                   "b\xE7\xB4\xA0"},
        Conversion{{"Gb18030"},
                   54936,
                   u"a\U0001F600b",
                   "a\x94\x39\xFC\x36"
                   "b"},
        Conversion{{"ShiftJis"}, 932, u"a\U0001F600b\u7D20", "a?b\x91\x66"},
        Conversion{{"ShiftJisWithoutLookAlikes"}, 932, u"\u00E9\u20AC", "??"},
        Conversion{{"Windows1252"}, 1252, u"\u00E9\U0001F600\u7D20", "\xE9??"},
        Conversion{{"Utf8HalvesOfPairs"}, 65001, std::u16string{LoneHigh, u'z', LoneLow}, "?z?"},
        Conversion{{"ShiftJisHalvesOfPairs"}, 932, std::u16string{LoneLow, LoneHigh}, "??"},
        Conversion{{"Empty"}, 932, u"", ""}),
    CaseName);

} // namespace
