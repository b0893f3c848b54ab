// Buffered line input over a device.
#include "TextInput.h"

#include "Sanitizer.h"

#include <algorithm>

namespace Rtl {

namespace {

constexpr char EndOfFileByte = '\x1a';

bool EndsLine(char c)
{
    return c == '\n' || c == '\r' || c == EndOfFileByte;
}

} // namespace

TextInput Input;

void TextInput::Bind(Device& device)
{
    Sanitizer::Poison(guard_, sizeof guard_);
    device_ = &device;
    Reset();
}

// Unread and unused, as after Bind: a closed input opens again on its next use.
void TextInput::Reset()
{
    used_ = false;
    ended_ = false;
    crEndedRead_ = false;
    next_ = 0;
    end_ = 0;
}

IoCode TextInput::Fill()
{
    // A failed write of the tied output is the read's result: the read it would have
    // waited on is not made.
    if (const IoCode code = tied_ != nullptr ? tied_->WriteOut() : IoCode{}; code.Failed())
        return code;
    std::size_t got = 0;
    if (const IoCode code = device_->Read(buffer_, sizeof buffer_, got); code.Failed())
        return code;
    next_ = 0;
    end_ = got;
    ended_ = got == 0;
    crEndedRead_ = false; // the CR's read is gone: what follows it has been read
    return {};
}

IoCode TextInput::ReadLine()
{
    used_ = true;
    while (!ended_) { // nothing after the end is read, now or later
        if (next_ == end_) {
            if (const IoCode code = Fill(); code.Failed())
                return code;
            continue;
        }
        const char* const begin = buffer_ + next_;
        const char* const stop = buffer_ + end_;
        const char* const mark = std::find_if(begin, stop, EndsLine);
        next_ = static_cast<std::size_t>(mark - buffer_);
        if (mark == stop)
            continue;
        ++next_;
        ended_ = *mark == EndOfFileByte;
        // Asked before an LF is taken: a CR LF that fills the read's last two bytes has
        // its LF, and the next line's must not be taken for it.
        crEndedRead_ = *mark == '\r' && next_ == end_;
        // An LF that is not here yet is not waited for.
        if (*mark == '\r' && !crEndedRead_ && buffer_[next_] == '\n')
            ++next_;
        return {};
    }
    return {};
}

void TextInput::Close()
{
    if (!used_)
        return;
    // A CR that ended its read ended the line without waiting for an LF. A file that the
    // next reader shares has that LF at hand, if there is one, and it belongs to the line.
    if (crEndedRead_) {
        if (device_->SharesPosition())
            TakeLfAfterCr();
    } else if (end_ > next_) {
        device_->Unread(end_ - next_);
    }
    static_cast<void>(device_->Close());
    Reset();
}

// The look-ahead is a whole buffer, as a descriptor opened with O_DIRECT reads only in
// aligned sizes; all of it but the LF is given back. A failed read leaves nothing to give
// back.
void TextInput::TakeLfAfterCr()
{
    std::size_t got = 0;
    static_cast<void>(device_->Read(buffer_, sizeof buffer_, got));
    const std::size_t lf = got > 0 && buffer_[0] == '\n' ? 1 : 0;
    device_->Unread(got - lf);
}

} // namespace Rtl
