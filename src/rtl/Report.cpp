// Formatting the failure report.
#include "Report.h"

#include "Os.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>

namespace Rtl {

namespace {

// An I/O code in decimal. The report's text is UTF-16, and the digits are ASCII, so each
// widens as it is.
std::u16string Decimal(std::int32_t number)
{
    // Room for the longest number, its sign included, so to_chars cannot run out of it.
    char digits[std::numeric_limits<std::int32_t>::digits10 + 2];
    const char* const end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
    return {std::cbegin(digits), end};
}

// A control character (C0, DEL or C1) of a file name would reach the user's terminal as a
// command; it is shown as a character the character set lacks is.
char16_t Shown(char16_t unit)
{
    const bool control = unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
    return control ? u'?' : unit;
}

// The layer's own codes that have texts of their own. Nothing here produces 100 (a read
// that delivered nothing and said nothing) or 106 (a number that could not be read); 105
// (NotOpenForOutput) takes the numbered form.
std::u16string LayerMessage(std::int32_t number)
{
    switch (number) {
    case 100:
        return std::u16string(ReadFaultMessage);
    case WriteFault.Number():
        return std::u16string(WriteFaultMessage);
    case 106:
        return std::u16string(BadNumericInputMessage);
    default:
        return Substitute(OtherIoErrorMessage, {Decimal(number)});
    }
}

// A system's code: 2 to 5 have the back end's texts, since they name different errors on
// each OS; every other is numbered.
std::u16string SystemMessage(std::int32_t error)
{
    if (error >= 2 && error <= 5)
        return std::u16string(Os::ErrorTexts[static_cast<std::size_t>(error - 2)]);
    return Substitute(OtherIoErrorMessage, {Decimal(error)});
}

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
    // Backwards from the last digit; two digits a byte, so the eight always fit.
    constexpr std::ptrdiff_t MinimumDigits = 8;
    char16_t digits[sizeof offset * 2];
    char16_t* first = std::end(digits);
    do {
        *--first = u"0123456789ABCDEF"[offset % 16];
        offset /= 16;
    } while (offset != 0 || std::end(digits) - first < MinimumDigits);
    return {first, std::end(digits)};
}

std::u16string IoMessage(IoCode code)
{
    return code.Origin() == IoOrigin::Layer ? LayerMessage(code.Number())
                                            : SystemMessage(code.Number());
}

std::u16string_view KindName(FailureKind kind)
{
    switch (kind) {
    case FailureKind::RangeError:
        return RangeErrorName;
    case FailureKind::IntOverflow:
        return IntOverflowName;
    case FailureKind::InOutError:
        break;
    }
    return InOutErrorName;
}

std::u16string FailureMessage(const Failure& failure)
{
    switch (failure.Kind()) {
    case FailureKind::RangeError:
        return std::u16string(RangeErrorMessage);
    case FailureKind::IntOverflow:
        return std::u16string(IntOverflowMessage);
    case FailureKind::InOutError:
        break;
    }
    return IoMessage(failure.Code());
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
