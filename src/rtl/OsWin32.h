// What the Win32 back end offers beyond the seam, for its own tests: its decisions, each
// made from facts apart from the calls that gather them, and the conversion into a code
// page, since the system's cannot be changed for a running process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Rtl::Os {

/// Converts to a Windows code page; each character it cannot hold becomes one '?'.
std::string ToCodePage(std::u16string_view text, unsigned codePage);

/// The pause, in milliseconds, before the next try of an operation that waits on a
/// PIPE_NOWAIT handle, after a pause of previous (0 before the first).
unsigned NoWaitPause(unsigned previous);

/// Whether an input of this file type, as GetFileType gives it, has a position that a
/// later reader of the same file starts from.
bool SharesPosition(unsigned long fileType);

/// What a ReadFile that failed with this error says of the input.
enum class FailedRead : std::uint8_t {
    Partial,    // a message longer than the buffer: what was read is its start
    Ended,      // the input has ended
    Empty,      // an empty PIPE_NOWAIT pipe: something may come later
    Misaligned, // perhaps an unbuffered file read off its sectors: tried from the one below
    Failed,     // the read has failed with the error
};
FailedRead MeaningOfReadError(unsigned long error);

} // namespace Rtl::Os
