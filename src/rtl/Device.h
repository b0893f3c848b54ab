// What a text file reads from or writes to. The OS back end supplies the standard
// handles; tests supply devices in memory.
#pragma once

#include "IoCode.h"

#include <cstddef>

namespace Rtl {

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
    /// Steps an input back over the last count bytes read, which the program did not
    /// consume, so that whoever reads the same file next starts there. Returns whether
    /// the device has such a shared position (a file); anything else is left as it is.
    virtual bool Unread(std::size_t count) = 0;
    /// Closes the device at shutdown. A file system may report only here that the data
    /// did not reach the disk, so the code of such a failure is returned; a failure that
    /// says nothing of the data (Windows' CloseHandle) is none.
    virtual IoCode Close() = 0;

protected:
    ~Device() = default;
};

} // namespace Rtl
