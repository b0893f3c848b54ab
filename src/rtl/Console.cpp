// Buffered console text I/O over a Device.
#include "Console.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace Rtl {

TextOutput Output;
TextInput Input;

namespace {

constexpr char EndOfFileByte = '\x1a';

bool IoPending()
{
    return Detail::PendingIoResult != 0;
}

} // namespace

void TextOutput::Bind(Device& device)
{
    device_ = &device;
    state_ = State::Unopened;
    error_ = 0;
    used_ = 0;
}

IoCode TextOutput::OpenOnce()
{
    if (state_ == State::Unopened) {
        bool terminal = false;
        if (const IoCode code = device_->Open(terminal); code != 0)
            return Fail(code);
        state_ = terminal ? State::Terminal : State::Buffered;
    }
    return error_;
}

bool TextOutput::Ready()
{
    if (IoPending())
        return false;
    if (const IoCode code = OpenOnce(); code != 0) {
        SetIoResult(code);
        return false;
    }
    return true;
}

void TextOutput::Write(std::string_view text)
{
    if (Ready())
        Append(text.data(), text.size());
}

void TextOutput::WriteIntInGeneral(std::int32_t value, std::int32_t width)
{
    if (!Ready())
        return;
    char digits[MaxDecimalLength];
    const char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const auto length = static_cast<std::size_t>(end - digits);
    if (width > 0 && static_cast<std::size_t>(width) > length)
        AppendFill(' ', static_cast<std::size_t>(width) - length);
    Append(digits, length);
}

void TextOutput::LineEnd()
{
    if (!Ready())
        return;
    Append("\r\n", 2);
    Flush();
}

void TextOutput::FlushTerminal()
{
    if (Ready()) {
        if (const IoCode code = Drain(); code != 0)
            SetIoResult(code);
    }
}

void TextOutput::Close()
{
    if (!Usable() || IoPending())
        return;
    IoCode code = Drain();
    if (code == 0) {
        code = device_->Close();
        state_ = State::Unopened;
    }
    if (code != 0)
        SetIoResult(Fail(code));
}

IoCode TextOutput::Drain()
{
    if (state_ == State::Failed)
        return error_;
    const std::size_t size = std::exchange(used_, 0);
    return size == 0 ? 0 : Emit(buffer_, size);
}

IoCode TextOutput::WriteThrough(std::string_view text)
{
    if (const IoCode code = OpenOnce(); code != 0)
        return code;
    if (const IoCode code = Drain(); code != 0)
        return code;
    return Emit(text.data(), text.size());
}

void TextOutput::Append(const char* data, std::size_t size)
{
    if (size > OutputBufferSize - used_) {
        if (const IoCode code = Drain(); code != 0) {
            SetIoResult(code);
            return;
        }
        // What would not fit even in an empty buffer goes to the device directly.
        if (size >= OutputBufferSize) {
            if (const IoCode code = Emit(data, size); code != 0)
                SetIoResult(code);
            return;
        }
    }
    std::memcpy(buffer_ + used_, data, size);
    used_ += size;
}

void TextOutput::AppendFill(char fill, std::size_t count)
{
    char run[64];
    std::memset(run, fill, sizeof run);
    while (count > 0 && !IoPending()) {
        const std::size_t part = std::min(count, sizeof run);
        Append(run, part);
        count -= part;
    }
}

IoCode TextOutput::Emit(const char* data, std::size_t size)
{
    const IoCode code = device_->Write(data, size);
    return code == 0 ? 0 : Fail(code);
}

// What is buffered is lost with the device; like a C stream, the output keeps the error.
IoCode TextOutput::Fail(IoCode code)
{
    state_ = State::Failed;
    error_ = code;
    used_ = 0;
    return code;
}

void TextInput::Bind(Device& device)
{
    device_ = &device;
    opened_ = false;
    ended_ = false;
    openCode_ = 0;
    next_ = 0;
    end_ = 0;
}

bool TextInput::Ready()
{
    if (IoPending())
        return false;
    if (!opened_) {
        opened_ = true;
        bool terminal = false;
        openCode_ = device_->Open(terminal);
    }
    if (openCode_ != 0) {
        SetIoResult(openCode_);
        return false;
    }
    return true;
}

bool TextInput::Fill()
{
    // A failed write of the tied output is this statement's result: the read it would
    // have waited on is not made.
    if (const IoCode code = tied_ != nullptr ? tied_->Drain() : 0; code != 0) {
        SetIoResult(code);
        return false;
    }
    std::size_t got = 0;
    if (const IoCode code = device_->Read(buffer_, sizeof buffer_, got); code != 0) {
        SetIoResult(code);
        return false;
    }
    next_ = 0;
    end_ = got;
    ended_ = got == 0;
    return !ended_;
}

void TextInput::ReadLine()
{
    // Past a 1A byte nothing is consumed, even what the same read brought.
    if (!Ready() || ended_)
        return;
    for (;;) {
        if (next_ == end_ && !Fill())
            return;
        const char* const begin = buffer_ + next_;
        const char* const stop = buffer_ + end_;
        const char* const mark = std::find_if(
            begin, stop, [](char c) { return c == '\n' || c == '\r' || c == EndOfFileByte; });
        next_ = static_cast<std::size_t>(mark - buffer_);
        if (mark == stop)
            continue;
        if (*mark == EndOfFileByte) {
            ended_ = true; // nothing after it is read, now or later
            ++next_;
            return;
        }
        ++next_;
        // An LF that is not here yet is not waited for.
        if (*mark == '\r' && next_ < end_ && buffer_[next_] == '\n')
            ++next_;
        return;
    }
}

void TextInput::Close()
{
    if (!opened_)
        return;
    if (openCode_ == 0) {
        device_->Unread(end_ - next_);
        static_cast<void>(device_->Close());
    }
    opened_ = false;
    ended_ = false;
    next_ = end_ = 0;
}

} // namespace Rtl
