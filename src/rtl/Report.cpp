// Formatting the failure report.
#include "Report.h"

namespace Rtl {

std::u16string Substitute(std::u16string_view pattern,
                          std::initializer_list<std::u16string_view> values)
{
    std::u16string text;
    auto value = values.begin();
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
    std::u16string digits;
    do {
        digits.insert(digits.begin(), u"0123456789ABCDEF"[offset % 16]);
        offset /= 16;
    } while (offset != 0 || digits.size() < MinimumDigits);
    return digits;
}

std::u16string FormatReport(std::u16string_view kindName, std::u16string_view moduleName,
                            std::uintptr_t offset, std::u16string_view message)
{
    const bool needsStop = !message.empty() && message.back() != u'.';
    return Substitute(ReportTemplate,
                      {kindName, moduleName, HexAddress(offset), message, needsStop ? u"." : u""});
}

} // namespace Rtl
