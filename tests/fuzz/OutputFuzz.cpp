// The output buffer under the fuzzer's statements, over a device whose opens, writes and
// closes fail where the fuzzer says, a write after taking part of its bytes: what the
// device receives is what printf and the texts make, in order and never early; after a
// failure nothing more reaches it and every statement reports the failure.
//
// Input: a byte D, then D bytes of the device's plan, one for each call it gets (0 once
// the plan runs out). An open's byte: bit 0 a terminal, bit 7 a failure (code in bits
// 0-6). A write's: 0 takes everything, else it takes (high nibble)/16 of the bytes and
// fails with 1 + the low nibble. A close's: its code. Then one byte a statement part:
// op % 6 is Write (a length byte: below 0xF0 that many bytes follow, else two bytes give
// the length of a text made here), WriteInt (a value of four bytes, a width byte: below
// 0xF0 a signed byte, else four bytes), LineEnd, Flush, Close, or the end of the
// statement, which checks its result.
#include "Console.h"
#include "FuzzInput.h"
#include "TextOutput.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

enum class Op : std::uint8_t { Write, WriteInt, LineEnd, Flush, Close, EndStatement };

// printf's "%*d"; a width of 0 or less gives just the number.
std::string PrintfField(std::int32_t value, std::int32_t width)
{
    width = std::max(width, 0);
    std::vector<char> field(static_cast<std::size_t>(width) + 16);
    const int length = std::snprintf(field.data(), field.size(), "%*d", width, value);
    return {field.data(), static_cast<std::size_t>(length)};
}

// A widest field far past the buffer, yet small enough to stay fast.
constexpr std::int32_t WidestField = 5 * static_cast<std::int32_t>(Rtl::OutputBufferSize);

std::int32_t Width(FuzzInput& input)
{
    const std::uint8_t selector = input.Byte();
    if (selector < 0xF0)
        return static_cast<std::int8_t>(selector);
    const std::int32_t width = input.Int32();
    return width > WidestField ? width % WidestField : width;
}

std::string Text(FuzzInput& input)
{
    const std::uint8_t length = input.Byte();
    if (length < 0xF0)
        return std::string(input.Bytes(length));
    // Any length up to many buffers, so that a field can meet the buffer's end anywhere.
    std::string text(input.Byte() | std::size_t{input.Byte()} << 8, '.');
    for (std::size_t i = 0; i < text.size(); i += 26)
        text[i] = static_cast<char>('a' + i / 26 % 26);
    return text;
}

// The device and the model side by side: expected is every byte the statements made
// before the first failure, delivered what the device took.
class PlannedDevice final : public Rtl::Device {
public:
    PlannedDevice(FuzzInput plan, const std::string& expected) : plan_(plan), expected_(expected) {}

    Rtl::IoCode Open(bool& isTerminal) override
    {
        Expect(!open_ && !failure_.Failed(), "opened only when closed, and never after a failure");
        const std::uint8_t step = Step();
        isTerminal = terminal_ = (step & 1) != 0;
        if ((step & 0x80) != 0)
            return Fail(Rtl::IoCode::System(std::max(step & 0x7F, 1)));
        open_ = true;
        return {};
    }

    Rtl::IoCode Write(const char* data, std::size_t size) override
    {
        Expect(open_ && !failure_.Failed(), "writes only while open, and never after a failure");
        const std::string_view bytes(data, size);
        Expect(size <= Pending().size() && bytes == Pending().substr(0, size),
               "the bytes the statements made, in order");
        Expect(terminal_ || closing_ || Pending().size() >= Rtl::OutputBufferSize,
               "a file or a pipe written only when the buffer cannot hold the rest");
        const std::uint8_t step = Step();
        const std::size_t taken = step == 0 ? size : size * (step >> 4) / 16;
        delivered_.append(bytes.substr(0, taken));
        return step == 0 ? Rtl::IoCode{} : Fail(Rtl::IoCode::System(1 + (step & 0xF)));
    }

    Rtl::IoCode Read(char*, std::size_t, std::size_t&) override
    {
        Expect(false, "no read of output");
        return {};
    }

    bool SharesPosition() override
    {
        Expect(false, "no position asked of output");
        return false;
    }

    void Unread(std::size_t) override { Expect(false, "no give-back on output"); }

    Rtl::IoCode Close() override
    {
        Expect(open_ && !failure_.Failed() && Pending().empty(), "closed once drained");
        open_ = false;
        const std::uint8_t step = Step();
        return step == 0 ? Rtl::IoCode{} : Fail(Rtl::IoCode::System(step));
    }

    /// What the statements made that the device has not taken.
    std::string_view Pending() const
    {
        return std::string_view(expected_).substr(std::min(delivered_.size(), expected_.size()));
    }
    bool Terminal() const { return open_ && terminal_; }
    Rtl::IoCode Failure() const { return failure_; }
    void Closing(bool closing) { closing_ = closing; }

private:
    std::uint8_t Step() { return plan_.Byte(); }

    Rtl::IoCode Fail(Rtl::IoCode code)
    {
        failure_ = code;
        open_ = false;
        return code;
    }

    FuzzInput plan_;
    const std::string& expected_;
    std::string delivered_;
    bool open_ = false;
    bool terminal_ = false;
    bool closing_ = false;
    Rtl::IoCode failure_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    std::string expected;
    PlannedDevice device(input.Split(input.Byte()), expected);
    Rtl::TakeIoResult();
    Rtl::Output.Bind(device);

    Rtl::IoCode statementResult;
    bool last = false;
    while (!last) {
        last = input.Empty();
        // The statements end with a close, as the program's run does.
        const auto op = last ? Op::Close : static_cast<Op>(input.Byte() % 6);
        const Rtl::IoCode failureBefore = device.Failure();
        std::string text;
        std::int32_t value = 0;
        std::int32_t width = 0;
        if (op == Op::Write) {
            text = Text(input);
        } else if (op == Op::WriteInt) {
            value = input.Int32();
            width = Width(input);
            text = PrintfField(value, width);
        } else if (op == Op::LineEnd) {
            text = "\r\n";
        }
        if (!failureBefore.Failed())
            expected += text;
        device.Closing(op == Op::Close);
        switch (op) {
        case Op::Write:
            Rtl::Write(text);
            break;
        case Op::WriteInt:
            Rtl::WriteInt(value, width);
            break;
        case Op::LineEnd:
            Rtl::LineEnd();
            break;
        case Op::Flush:
            Rtl::Flush();
            break;
        case Op::Close: // a statement of its own, as at the halt
            if (!Rtl::IoPending())
                Rtl::SetIoResult(Rtl::Output.Close());
            break;
        case Op::EndStatement:
            break;
        }
        device.Closing(false);

        const Rtl::IoCode failure = device.Failure();
        // A failed output keeps failing: every statement on it reports the failure.
        if (failure.Failed() && op != Op::EndStatement)
            statementResult = failure;
        if (!failure.Failed()) {
            Expect(device.Pending().size() <= Rtl::OutputBufferSize, "no more held than fits");
            const bool ends = op == Op::LineEnd || op == Op::Flush || op == Op::Close;
            Expect(!(ends && device.Terminal()) || device.Pending().empty(),
                   "a terminal sees each statement at once");
            Expect(op != Op::Close || device.Pending().empty(), "all of it at the close");
        }
        if (op == Op::EndStatement || last) {
            Expect(Rtl::TakeIoResult() == statementResult, "the statement's result");
            statementResult = {};
        }
    }
    return 0;
}
