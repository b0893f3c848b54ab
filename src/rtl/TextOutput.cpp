// Buffered text output over a device.
#include "TextOutput.h"

#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

namespace Rtl {

TextOutput Output;

void TextOutput::Bind(Device& device)
{
    device_ = &device;
    state_ = State::Unopened;
    error_ = {};
    used_ = 0;
}

IoCode TextOutput::Open()
{
    bool terminal = false;
    if (const IoCode code = device_->Open(terminal); code.Failed())
        return Fail(code);
    state_ = terminal ? State::Terminal : State::Buffered;
    return {};
}

IoCode TextOutput::Write(std::string_view text)
{
    if (const IoCode code = OpenOnFirstUse(); code.Failed())
        return code;
    return Append(text.data(), text.size());
}

IoCode TextOutput::WriteInt(std::int32_t value, std::int32_t width)
{
    if (const IoCode code = OpenOnFirstUse(); code.Failed())
        return code;
    // Room for the longest int32_t, its sign included.
    char digits[std::numeric_limits<std::int32_t>::digits10 + 2];
    const auto length =
        static_cast<std::size_t>(std::to_chars(digits, std::end(digits), value).ptr - digits);
    // The padding takes the way of text: a block of spaces, appended as often as needed.
    constexpr std::string_view Spaces = "                ";
    const std::size_t field = width > 0 ? static_cast<std::size_t>(width) : 0;
    std::size_t pad = field > length ? field - length : 0;
    for (; pad > Spaces.size(); pad -= Spaces.size()) {
        if (const IoCode code = Append(Spaces.data(), Spaces.size()); code.Failed())
            return code;
    }
    if (const IoCode code = Append(Spaces.data(), pad); code.Failed())
        return code;
    return Append(digits, length);
}

IoCode TextOutput::LineEnd()
{
    if (const IoCode code = OpenOnFirstUse(); code.Failed())
        return code;
    if (const IoCode code = Append("\r\n", 2); code.Failed())
        return code;
    return Flush();
}

IoCode TextOutput::WriteOut()
{
    if (state_ == State::Failed)
        return error_;
    const std::size_t size = std::exchange(used_, 0);
    return size == 0 ? IoCode{} : Emit(buffer_, size);
}

IoCode TextOutput::Close()
{
    if (state_ == State::Unopened)
        return {};
    if (const IoCode code = WriteOut(); code.Failed())
        return code;
    state_ = State::Unopened;
    const IoCode code = device_->Close();
    return code.Failed() ? Fail(code) : IoCode{};
}

// What fits goes into the buffer here; the rest takes the way out of line.
IoCode TextOutput::Append(const char* data, std::size_t size)
{
    if (size > OutputBufferSize - used_) [[unlikely]]
        return AppendPastTheEnd(data, size);
    std::memcpy(buffer_ + used_, data, size);
    used_ += size;
    return {};
}

IoCode TextOutput::AppendPastTheEnd(const char* data, std::size_t size)
{
    if (const IoCode code = WriteOut(); code.Failed())
        return code;
    // What would not fit even in an empty buffer goes to the device directly.
    if (size >= OutputBufferSize)
        return Emit(data, size);
    return Append(data, size);
}

IoCode TextOutput::Emit(const char* data, std::size_t size)
{
    const IoCode code = device_->Write(data, size);
    return code.Failed() ? Fail(code) : IoCode{};
}

IoCode TextOutput::Fail(IoCode code)
{
    state_ = State::Failed;
    error_ = code;
    return code;
}

} // namespace Rtl
