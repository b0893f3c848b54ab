// Start-up and shutdown of the process, and the report of an unhandled failure.
#pragma once

#include "Failures.h"

#include <cstdint>

namespace Rtl {

/// Sends the failure report to standard output instead of standard error. Call it
/// first, before anything else runs.
void MarkConsoleProgram();

/// Binds Input and Output to the process's standard handles, each opened on first use,
/// with input tied to output. From here on a failure that nothing catches is reported
/// and ends the process with status 1.
void StartUp();

/// Writes out what is still buffered and closes standard output, then closes standard
/// input, leaving a shared file just past the line that was read, and ends the process
/// with the given status. Losing that output, or a failed close of it, is a failure like
/// any other.
[[noreturn]] void Halt(std::int32_t status);

/// Writes the report of the failure and ends the process with status 1.
[[noreturn]] void ReportUnhandled(const Failure& failure);

} // namespace Rtl
