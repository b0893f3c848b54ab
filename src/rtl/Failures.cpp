// Raising the failure kinds, and their message texts.
#include "Failures.h"

#include "Os.h"
#include "Report.h"

#include <string>

namespace Rtl {

namespace {

const void* CallerOf(void* returnAddress)
{
    return __builtin_extract_return_addr(returnAddress);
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

void RaiseRangeError()
{
    throw ERangeError(CallerOf(__builtin_return_address(0)));
}

void RaiseIntOverflow()
{
    throw EIntOverflow(CallerOf(__builtin_return_address(0)));
}

void RaiseInOutError(IoCode code)
{
    throw EInOutError(code, CallerOf(__builtin_return_address(0)));
}

} // namespace Rtl
