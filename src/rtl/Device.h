// What a text file reads from or writes to. The OS back end supplies the standard
// handles; tests supply devices in memory.
#pragma once

#include "IoCode.h"

#include <cstddef>

namespace Rtl {

/// The block that an unbuffered read (O_DIRECT, FILE_FLAG_NO_BUFFERING) must be aligned
/// to on most devices, in memory, offset and size alike; the input's buffer is one.
inline constexpr std::size_t DirectBlockSize = 4096;

class Device {
public:
    /// Called for an output on its first use, and again on the first use after a close.
    /// Says whether it is an interactive terminal, or returns the I/O code that makes it
    /// unusable. An input needs no opening: its first read shows whether it works.
    virtual IoCode Open(bool& isTerminal) = 0;
    /// Writes all of the bytes, or returns the code of the failure.
    virtual IoCode Write(const char* data, std::size_t size) = 0;
    /// Reads at least one byte, or none at the end of input.
    virtual IoCode Read(char* data, std::size_t capacity, std::size_t& got) = 0;
    /// Whether an input's position is the one the next reader of the same file starts
    /// from (a file's), so that what the program read past its line belongs to them.
    virtual bool SharesPosition() = 0;
    /// Steps an input whose position is shared back over the last count bytes read, which
    /// the program did not consume; anything else is left as it is.
    virtual void Unread(std::size_t count) = 0;
    /// Closes the device at shutdown. A file system may report only here that the data
    /// did not reach the disk, so the code of such a failure is returned; a failure that
    /// says nothing of the data (Windows' CloseHandle) is none.
    virtual IoCode Close() = 0;

protected:
    ~Device() = default;
};

} // namespace Rtl
