// Start-up, halt and the report of an unhandled failure.
#include "System.h"

#include "IoResult.h"
#include "Os.h"
#include "Report.h"
#include "TextInput.h"
#include "TextOutput.h"

#include <cstdlib>
#include <exception>
#include <string>

namespace Rtl {

namespace {

bool ConsoleProgram = false;
std::terminate_handler PreviousTerminate = nullptr;

// A failure escaping main ends up here, as an uncaught exception does in C++.
[[noreturn]] void OnUnhandled()
{
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const Failure& failure) {
            ReportUnhandled(failure);
        } catch (...) {
        }
    }
    if (PreviousTerminate != nullptr)
        PreviousTerminate();
    std::abort();
}

// What the program wrote comes first, so that a file holds it and then the report.
// When standard output is the channel that failed, the report goes to standard error.
void Deliver(std::string_view report)
{
    if (ConsoleProgram) {
        if (!Output.Write(report).Failed() && !Output.WriteOut().Failed())
            return;
    } else {
        // Only SystemTest comes here: main marks itself a console program first.
        static_cast<void>(Output.WriteOut());
    }
    Device& error = Os::StandardDevice(Os::StdHandle::Error);
    static_cast<void>(error.Write(report.data(), report.size()));
}

// The same end on every target: std::exit, not _exit, runs the handlers registered with
// atexit, the one that writes the coverage data among them, and on Windows it ends in
// ExitProcess.
[[noreturn]] void EndProcess(std::int32_t status)
{
    std::exit(status);
}

} // namespace

void MarkConsoleProgram()
{
    ConsoleProgram = true;
}

void StartUp()
{
    Os::PrepareProcess();
    PreviousTerminate = std::set_terminate(OnUnhandled);
    Output.Bind(Os::StandardDevice(Os::StdHandle::Output));
    Input.Bind(Os::StandardDevice(Os::StdHandle::Input));
    Input.Tie(Output);
}

void Halt(std::int32_t status)
{
    // Some file systems (NFS, CIFS, FUSE) report a full disk or quota only at the close,
    // so the close is a statement with its check. Output goes first: when standard input
    // is the same open file, the first close is the one that receives a deferred write
    // error, and the input's close reports nothing.
    SetIoResult(Output.Close());
    Input.Close();
    IoCheck();
    EndProcess(status);
}

void ReportUnhandled(const Failure& failure)
{
    const std::u16string text =
        FormatReport(KindName(failure.Kind()), Os::ModuleFileName(),
                     Os::ModuleOffset(failure.Address()), FailureMessage(failure));
    Deliver(Os::ToSystemCharset(text) + "\r\n");
    EndProcess(1);
}

} // namespace Rtl
