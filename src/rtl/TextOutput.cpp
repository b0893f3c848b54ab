// Buffered text output over a device.
#include "TextOutput.h"

#include <cstring>
#include <utility>

namespace Rtl {

void TextOutput::Bind(Device& device)
{
    device_ = &device;
    state_ = State::Unopened;
    error_ = 0;
    used_ = 0;
}

IoCode TextOutput::Open()
{
    bool terminal = false;
    if (const IoCode code = device_->Open(terminal); code != 0)
        return Fail(code);
    state_ = terminal ? State::Terminal : State::Buffered;
    return 0;
}

IoCode TextOutput::Write(std::string_view text)
{
    if (const IoCode code = OpenOnFirstUse(); code != 0)
        return code;
    return Append(text.data(), text.size());
}

IoCode TextOutput::LineEnd()
{
    if (const IoCode code = OpenOnFirstUse(); code != 0)
        return code;
    if (const IoCode code = Append("\r\n", 2); code != 0)
        return code;
    return Flush();
}

IoCode TextOutput::WriteOut()
{
    if (state_ == State::Failed)
        return error_;
    const std::size_t size = std::exchange(used_, 0);
    return size == 0 ? 0 : Emit(buffer_, size);
}

IoCode TextOutput::Close()
{
    if (state_ == State::Unopened)
        return 0;
    if (const IoCode code = WriteOut(); code != 0)
        return code;
    state_ = State::Unopened;
    const IoCode code = device_->Close();
    return code == 0 ? 0 : Fail(code);
}

IoCode TextOutput::AppendPastTheEnd(const char* data, std::size_t size)
{
    if (const IoCode code = WriteOut(); code != 0)
        return code;
    // What would not fit even in an empty buffer goes to the device directly.
    if (size >= OutputBufferSize)
        return Emit(data, size);
    return Append(data, size);
}

// Near the end of the buffer, or at the first use, the field takes the ordinary appends,
// which write out the buffer only when it is full.
IoCode TextOutput::WriteIntAtTheEnd(std::int32_t value, std::int32_t width)
{
    if (const IoCode code = OpenOnFirstUse(); code != 0)
        return code;
    char digits[MaxDecimalLength];
    const std::size_t length = FormatDigits(digits, value);
    return AppendField(digits, length, PaddingOf(width, length));
}

IoCode TextOutput::AppendField(const char* digits, std::size_t length, std::size_t pad)
{
    // The digits may lie in the part of the buffer that the spaces fill: kept aside first.
    char kept[MaxDecimalLength];
    std::memcpy(kept, digits, length);
    if (const IoCode code = AppendFill(' ', pad); code != 0)
        return code;
    return Append(kept, length);
}

IoCode TextOutput::FillPastTheEnd(char fill, std::size_t count)
{
    while (count > OutputBufferSize - used_) {
        const std::size_t part = OutputBufferSize - used_;
        std::memset(buffer_ + used_, fill, part);
        used_ = OutputBufferSize;
        count -= part;
        if (const IoCode code = WriteOut(); code != 0)
            return code;
    }
    return AppendFill(fill, count);
}

IoCode TextOutput::Emit(const char* data, std::size_t size)
{
    const IoCode code = device_->Write(data, size);
    return code == 0 ? 0 : Fail(code);
}

// What is buffered is lost with the device.
IoCode TextOutput::Fail(IoCode code)
{
    state_ = State::Failed;
    error_ = code;
    used_ = 0;
    return code;
}

} // namespace Rtl
