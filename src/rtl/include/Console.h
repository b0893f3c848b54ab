// Console text I/O on the standard handles, in statements. Each statement leaves the I/O
// code of what it did as the pending result, and the program ends each statement with
// IoCheck, which raises EInOutError for a failure. Output that has failed keeps failing
// with the same code, as a C stream keeps its error, so nothing more is written; a read
// does nothing while a result is pending.
#pragma once

#include "IoResult.h"

#include <cstdint>
#include <string_view>

namespace Rtl {

/// Appends the bytes as they are.
void Write(std::string_view text);

/// The decimal digits of value, right-aligned in a field of width characters; a number
/// longer than its field is written whole.
void WriteInt(std::int32_t value, std::int32_t width);

/// Appends CR LF and ends the statement.
void LineEnd();

/// Ends a write statement: on a terminal, what was written appears now. A file or a pipe
/// gets its output when the buffer fills, before input is read, and at the halt.
void Flush();

/// Reads up to and including the next line end and discards it. A line ends at LF or at
/// CR; an LF right after the CR is taken with it when it has already arrived. The end of
/// input, or a 1A byte, ends it too and is no failure.
void ReadLine();

} // namespace Rtl
