// The layer's own texts, in one place: the report's template, the failure kinds' names
// and messages, and the texts of the I/O codes. Only the texts of codes 2 to 5 are the
// back ends' (Os.h says why).
#pragma once

#include <string_view>

namespace Rtl {

inline constexpr std::u16string_view ReportTemplate =
    u"%sがモジュール %s の %p で発生しました。\n%s%s";

inline constexpr std::u16string_view RangeErrorName = u"ERangeError";
inline constexpr std::u16string_view RangeErrorMessage = u"範囲チェックエラー";
inline constexpr std::u16string_view IntOverflowName = u"EIntOverflow";
inline constexpr std::u16string_view IntOverflowMessage = u"整数オーバーフロー";
inline constexpr std::u16string_view InOutErrorName = u"EInOutError";

inline constexpr std::u16string_view ReadFaultMessage = u"ディスク読み取りエラー";
inline constexpr std::u16string_view WriteFaultMessage = u"ディスク書き込みエラー";
inline constexpr std::u16string_view BadNumericInputMessage = u"数値の形式が正しくありません";
/// Any other code, which takes the place of %d in decimal.
inline constexpr std::u16string_view OtherIoErrorMessage = u"I/O エラー (%d)";

} // namespace Rtl
