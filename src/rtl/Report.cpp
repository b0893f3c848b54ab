// Formatting the failure report.
#include "Report.h"

#include "Os.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>
#include <limits>

namespace Rtl {

namespace {

// The report's text is UTF-16; digits are ASCII, so each widens as it is.
template <typename Integer>
std::u16string Digits(Integer value, int base)
{
    char digits[std::numeric_limits<Integer>::digits + 1]; // base 2 and a sign at the most
    const char* const begin = digits;
    const char* const end = std::to_chars(digits, digits + sizeof digits, value, base).ptr;
    std::u16string text;
    std::transform(begin, end, std::back_inserter(text), [](char digit) {
        return static_cast<char16_t>(std::toupper(static_cast<unsigned char>(digit)));
    });
    return text;
}

// A control character (C0, DEL or C1) of a file name would reach the user's terminal as a
// command; it is shown as a character the character set lacks is.
char16_t Shown(char16_t unit)
{
    const bool control = unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
    return control ? u'?' : unit;
}

// Codes with texts of their own that nothing here produces: a read that delivered nothing
// and said nothing, and a number that could not be read.
constexpr IoCode ReadFault = 100;
constexpr IoCode BadNumericInput = 106;

} // namespace

std::u16string Substitute(std::u16string_view pattern,
                          std::initializer_list<std::u16string_view> values)
{
    std::u16string text;
    const auto* value = values.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const bool placeholder =
            pattern[i] == u'%' && i + 1 < pattern.size() &&
            std::u16string_view(u"spd").find(pattern[i + 1]) != std::u16string_view::npos;
        if (placeholder && value != values.end()) {
            text += *value++;
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

std::u16string HexAddress(std::uintptr_t offset)
{
    constexpr std::size_t MinimumDigits = 8;
    const std::u16string digits = Digits(offset, 16);
    return std::u16string(MinimumDigits - std::min(digits.size(), MinimumDigits), u'0') + digits;
}

std::u16string IoMessage(IoCode code)
{
    switch (code) {
    case 2:
    case 3:
    case 4:
    case 5:
        return std::u16string(Os::ErrorTexts[static_cast<std::size_t>(code - 2)]);
    case ReadFault:
        return u"ディスク読み取りエラー";
    case WriteFault:
        return u"ディスク書き込みエラー";
    case BadNumericInput:
        return u"数値の形式が正しくありません";
    default:
        return Substitute(u"I/O エラー (%d)", {Digits(code, 10)});
    }
}

std::u16string FormatReport(std::u16string_view kindName, std::u16string_view moduleName,
                            std::uintptr_t offset, std::u16string_view message)
{
    const bool needsStop = !message.empty() && message.back() != u'.';
    std::u16string shownName(moduleName);
    std::transform(shownName.begin(), shownName.end(), shownName.begin(), Shown);
    return Substitute(ReportTemplate,
                      {kindName, shownName, HexAddress(offset), message, needsStop ? u"." : u""});
}

} // namespace Rtl
