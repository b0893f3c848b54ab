// Raising the failure kinds, and their message texts.
#include "Failures.h"

#include "Os.h"
#include "Report.h"

#include <string>

namespace Rtl {

namespace {

// The call never returns, so its return address may already be the first byte of
// whatever the linker placed next; one byte less lies inside the call instruction.
[[gnu::always_inline]] inline CheckSite CallSite(void* returnAddress, SourceLine line)
{
    return {static_cast<const char*>(__builtin_extract_return_addr(returnAddress)) - 1, line};
}

std::u16string Decimal(IoCode code)
{
    const std::string digits = std::to_string(code);
    return {digits.begin(), digits.end()};
}

} // namespace

std::u16string ERangeError::Message() const
{
    return u"範囲チェックエラー";
}

std::u16string EIntOverflow::Message() const
{
    return u"整数オーバーフロー";
}

std::u16string EInOutError::Message() const
{
    return IoMessage(code_);
}

std::u16string IoMessage(IoCode code)
{
    switch (code) {
    case 2:
    case 3:
    case 4:
    case 5:
        return std::u16string(Os::ErrorText(code));
    case ReadFault:
        return u"ディスク読み取りエラー";
    case WriteFault:
        return u"ディスク書き込みエラー";
    case BadNumericInput:
        return u"数値の形式が正しくありません";
    default:
        return Substitute(u"I/O エラー (%d)", {Decimal(code)});
    }
}

void RaiseRangeError(SourceLine line)
{
    throw ERangeError(CallSite(__builtin_return_address(0), line));
}

void RaiseIntOverflow(SourceLine line)
{
    throw EIntOverflow(CallSite(__builtin_return_address(0), line));
}

void RaiseInOutError(IoCode code, SourceLine line)
{
    throw EInOutError(code, CallSite(__builtin_return_address(0), line));
}

} // namespace Rtl
