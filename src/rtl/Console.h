// Console text I/O on the standard handles, in statements: each operation does nothing
// while an I/O result is pending and leaves one when it fails, and the statement ends
// with IoCheck, which raises EInOutError for a pending result.
#pragma once

#include "Device.h"
#include "Failures.h"
#include "IoCode.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace Rtl {

/// Room for the program's whole output (901 bytes), so that a file or a pipe receives it
/// in one write; it must also hold at least one field of the inline path of WriteInt.
inline constexpr std::size_t OutputBufferSize = 4096;
inline constexpr std::size_t InputBufferSize = 4096;

/// The longest decimal int32_t: its digits and a sign.
inline constexpr std::size_t MaxDecimalLength = std::numeric_limits<std::int32_t>::digits10 + 2;

namespace Detail {
inline IoCode PendingIoResult = 0;
// Fields up to this wide take the inline path of WriteInt, when the buffer has room for
// the widest such field followed by a whole digit buffer.
inline constexpr std::size_t InlineFieldWidth = 16;
inline constexpr std::size_t InlineRoom = InlineFieldWidth + MaxDecimalLength;
static_assert(InlineFieldWidth >= MaxDecimalLength && InlineRoom <= OutputBufferSize);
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

[[gnu::always_inline, gnu::artificial]] inline void IoCheck(SourceLine line = __builtin_LINE())
{
    if (Detail::PendingIoResult != 0) [[unlikely]]
        RaiseInOutError(TakeIoResult(), line);
}

/// Buffered text output. On a terminal every write statement reaches the device at
/// once; anywhere else output waits until the buffer fills, input is read, or the file
/// is closed.
class TextOutput {
public:
    /// Attaches the device, to be opened on first use.
    void Bind(Device& device);

    void Write(std::string_view text);
    /// The decimal digits of value, right-aligned in a field of width characters; a
    /// number longer than its field is written whole.
    void WriteInt(std::int32_t value, std::int32_t width)
    {
        using Detail::InlineFieldWidth;
        using Detail::InlineRoom;
        const bool inlinePath = Usable() && Detail::PendingIoResult == 0 &&
                                width <= static_cast<std::int32_t>(InlineFieldWidth) &&
                                OutputBufferSize - used_ >= InlineRoom;
        if (!inlinePath) [[unlikely]] {
            WriteIntInGeneral(value, width);
            return;
        }
        // Copies of a fixed size, which compile to a few moves (docs/performance.md):
        // spaces for the widest field, then the whole digit buffer; what lands past the
        // field is overwritten by whatever comes next.
        char digits[MaxDecimalLength]{};
        const char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        const auto length = static_cast<std::size_t>(end - digits);
        const std::size_t field = std::max(length, static_cast<std::size_t>(std::max(width, 0)));
        char* const out = buffer_ + used_;
        std::memset(out, ' ', InlineFieldWidth);
        std::memcpy(out + field - length, digits, sizeof digits);
        used_ += field;
    }
    /// Appends CR LF and ends the statement.
    void LineEnd();
    /// Ends a write statement: on a terminal, what is buffered goes out now.
    void Flush()
    {
        if (state_ == State::Terminal)
            FlushTerminal();
    }
    /// Writes out whatever is still buffered and closes the device; a later statement
    /// opens it again.
    void Close();

    // For tied input and the failure report, which are no write statements and must not
    // disturb the I/O result.
    /// Whether opening or a write has failed; the output then stays unusable.
    bool Failed() const { return state_ == State::Failed; }
    /// Writes out what is buffered; returns the code of the failure, now or before.
    IoCode Drain();
    /// Drains, then writes text past the buffer.
    IoCode WriteThrough(std::string_view text);

private:
    // Unopened until first use. An output that fails to open or to write stays Failed,
    // with error_ saying why. The usable states come last, so that one comparison tells
    // them apart.
    enum class State : std::uint8_t { Unopened, Failed, Buffered, Terminal };

    bool Usable() const { return state_ >= State::Buffered; }
    bool Ready();
    IoCode OpenOnce();
    void FlushTerminal();
    [[gnu::noinline]] void WriteIntInGeneral(std::int32_t value, std::int32_t width);
    void Append(const char* data, std::size_t size);
    void AppendFill(char fill, std::size_t count);
    IoCode Emit(const char* data, std::size_t size);
    IoCode Fail(IoCode code);

    Device* device_ = nullptr;
    State state_ = State::Unopened;
    IoCode error_ = 0;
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
    /// Whether the input has ended: the device said so, or a 1A byte came.
    bool AtEnd() const { return ended_; }
    /// Gives back what was read past the last line consumed, where the device can take
    /// it back, and closes the device. Nothing is lost by a failure here, so none is
    /// reported.
    void Close();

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
    // Page-aligned, as a descriptor opened with O_DIRECT requires of the memory it reads
    // into.
    alignas(4096) char buffer_[InputBufferSize];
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
