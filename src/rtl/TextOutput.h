// Buffered text output over a device. On a terminal every write statement reaches the
// device at once; anywhere else output waits until the buffer fills, input is read, or
// the file is closed. Each operation returns its I/O code, and an output that has failed
// keeps failing with the same code, as a C stream keeps its error.
#pragma once

#include "Device.h"
#include "IoCode.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Rtl {

/// Room for the program's whole output (901 bytes), so that a file or a pipe receives it
/// in one write.
inline constexpr std::size_t OutputBufferSize = 4096;

class TextOutput {
public:
    /// Attaches the device, to be opened on first use.
    void Bind(Device& device);

    [[nodiscard]] IoCode Write(std::string_view text);
    /// The decimal digits of value, right-aligned in a field of width characters; a
    /// number longer than its field is written whole.
    [[nodiscard]] IoCode WriteInt(std::int32_t value, std::int32_t width);
    /// Appends CR LF and ends the statement.
    [[nodiscard]] IoCode LineEnd();
    /// Ends a write statement: on a terminal, what is buffered goes out now.
    [[nodiscard]] IoCode Flush() { return state_ == State::Terminal ? WriteOut() : error_; }
    /// Writes out what is buffered, whatever the device.
    [[nodiscard]] IoCode WriteOut();
    /// Writes out what is buffered and closes the device; a later operation opens it
    /// again.
    [[nodiscard]] IoCode Close();

private:
    // Unopened until first use. An output that fails to open or to write stays Failed,
    // with error_ saying why.
    enum class State : std::uint8_t { Unopened, Failed, Buffered, Terminal };

    IoCode OpenOnFirstUse() { return state_ == State::Unopened ? Open() : error_; }
    IoCode Open();
    IoCode Append(const char* data, std::size_t size);
    IoCode AppendPastTheEnd(const char* data, std::size_t size);
    IoCode Emit(const char* data, std::size_t size);
    IoCode Fail(IoCode code);

    Device* device_ = nullptr;
    State state_ = State::Unopened;
    IoCode error_;
    std::size_t used_ = 0;
    char buffer_[OutputBufferSize];
};

extern TextOutput Output;

} // namespace Rtl
