// Buffered line input over a device, tied to an output that is written out before each
// read, so that nothing the program wrote is held back while it waits. Memory stays the
// same whatever the length of a line.
#pragma once

#include "Device.h"
#include "IoCode.h"
#include "TextOutput.h"

#include <cstddef>

namespace Rtl {

class TextInput {
public:
    static constexpr std::size_t BufferSize = DirectBlockSize;

    TextInput() = default;
    // A bound input's guard is poisoned in a sanitized build, and a copy would read it.
    TextInput(const TextInput&) = delete;
    TextInput& operator=(const TextInput&) = delete;

    void Tie(TextOutput& output) { tied_ = &output; }
    void Bind(Device& device);
    /// Reads and discards one line, as the ReadLine statement (Console.h) says.
    [[nodiscard]] IoCode ReadLine();
    /// Gives back what was read past the last line consumed, where the device can take
    /// it back, and closes the device. Nothing is lost by a failure here, so none is
    /// returned.
    void Close();

private:
    void Reset();
    IoCode Fill();
    void TakeLfAfterCr();

    // Aligned as a descriptor opened with O_DIRECT requires of the memory it reads into.
    alignas(DirectBlockSize) char buffer_[BufferSize];
    // Poisoned in a sanitized build, where the alignment leaves the buffer no redzone:
    // a read or a write past the buffer's end is reported there, not made over the rest.
    char guard_[64];
    Device* device_ = nullptr;
    TextOutput* tied_ = nullptr;
    bool used_ = false;
    bool ended_ = false;
    bool crEndedRead_ = false; // the last line ended at a CR, the last byte of its read
    std::size_t next_ = 0;
    std::size_t end_ = 0;
};

extern TextInput Input;

} // namespace Rtl
