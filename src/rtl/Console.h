// Console text I/O on the standard handles, in statements: each operation does nothing
// while an I/O result is pending and leaves one when it fails, and the statement ends
// with IOCheck, which raises EInOutError for a pending result.
#pragma once

#include "Decimal.h"
#include "Device.h"
#include "Failures.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <source_location>
#include <string_view>

namespace Rtl {

inline constexpr std::size_t OutputBufferSize = 4096;
inline constexpr std::size_t InputBufferSize = 4096;

namespace Detail {
inline IoCode PendingIoResult = 0;
inline constexpr std::size_t ShortField = 16; // fields up to this wide are laid out in one copy
inline constexpr char Spaces[2 * ShortField + 1] = "                                ";
} // namespace Detail

inline void SetIoResult(IoCode code)
{
    Detail::PendingIoResult = code;
}

/// Returns the pending I/O result and clears it.
inline IoCode TakeIoResult()
{
    const IoCode code = Detail::PendingIoResult;
    Detail::PendingIoResult = 0;
    return code;
}

[[gnu::always_inline, gnu::artificial]] inline void
IOCheck(SourceLine line = std::source_location::current().line())
{
    if (Detail::PendingIoResult != 0) [[unlikely]]
        RaiseInOutError(TakeIoResult(), line);
}

/// Buffered text output. On a terminal every write statement reaches the device at
/// once; anywhere else output waits until the buffer fills or the file is closed.
class TextOutput {
public:
    /// Attaches the device, to be opened on first use.
    void Bind(Device& device);

    void Write(std::string_view text);
    /// The decimal digits of value, right-aligned in a field of width characters; a
    /// number longer than its field is written whole.
    void WriteInt(std::int32_t value, std::int32_t width)
    {
        using Detail::ShortField;
        // The common case, inline and free of calls: open, nothing pending, a short
        // field, and room for it.
        const bool common = usable_ && Detail::PendingIoResult == 0 &&
                            width <= static_cast<std::int32_t>(ShortField) &&
                            OutputBufferSize - used_ >= ShortField;
        if (!common) [[unlikely]] {
            WriteIntAnyhow(value, width);
            return;
        }
        // The digits go in from the right of a scratch run of spaces, so the field is the
        // last `field` bytes before `end`, and one fixed-size copy places it whatever its
        // width.
        char scratch[2 * ShortField];
        std::memcpy(scratch, Detail::Spaces, sizeof scratch);
        char* const end = scratch + ShortField;
        const auto length = end - WriteDecimal(value, end);
        const auto field = std::max<std::ptrdiff_t>(length, width);
        std::memcpy(buffer_ + used_, end - field, ShortField);
        used_ += static_cast<std::size_t>(field);
    }
    /// Appends CR LF and ends the statement.
    void LineEnd();
    /// Ends a write statement: on a terminal, what is buffered goes out now.
    void Flush()
    {
        if (terminal_)
            FlushTerminal();
    }
    /// Writes out whatever is still buffered.
    void Close();

    // For the failure report, which is no statement and must not disturb the I/O result.
    bool Failed() const { return failed_; }
    IoCode Drain();
    IoCode WriteThrough(std::string_view text);

private:
    bool Ready();
    IoCode OpenOnce();
    void FlushTerminal();
    [[gnu::noinline]] void WriteIntAnyhow(std::int32_t value, std::int32_t width);
    void Append(const char* data, std::size_t size);
    void AppendFill(char fill, std::size_t count);
    IoCode Emit(const char* data, std::size_t size);

    Device* device_ = nullptr;
    bool opened_ = false;
    bool terminal_ = false;
    bool failed_ = false;
    bool usable_ = false; // opened, and opening succeeded
    IoCode openCode_ = 0;
    std::size_t used_ = 0;
    char buffer_[OutputBufferSize];
};

/// Buffered text input; memory stays the same whatever the length of a line.
class TextInput {
public:
    void Bind(Device& device);
    /// Before each read of the device, what is buffered for output is written out, so
    /// that nothing the program wrote is held back while it waits for input.
    void Tie(TextOutput& output) { tied_ = &output; }
    /// Reads up to and including the next line end and discards it. A line ends at LF,
    /// or at CR together with an LF that has already arrived after it. The end of input,
    /// or a 1A byte, ends it too and is no failure.
    void ReadLine();

private:
    bool Ready();
    bool Fill();

    Device* device_ = nullptr;
    TextOutput* tied_ = nullptr;
    bool opened_ = false;
    bool ended_ = false;
    IoCode openCode_ = 0;
    std::size_t next_ = 0;
    std::size_t end_ = 0;
    char buffer_[InputBufferSize];
};

extern TextOutput Output;
extern TextInput Input;

inline void Write(std::string_view text)
{
    Output.Write(text);
}

inline void WriteInt(std::int32_t value, std::int32_t width)
{
    Output.WriteInt(value, width);
}

inline void LineEnd()
{
    Output.LineEnd();
}

inline void Flush()
{
    Output.Flush();
}

inline void ReadLine()
{
    Input.ReadLine();
}

} // namespace Rtl
