// UTF-16 surrogate pairs, which both back ends take apart and put together when they
// convert to and from the system's character set.
#pragma once

#include <string>
#include <string_view>

namespace Rtl::Utf16 {

/// What TakeCodePoint gives for a surrogate without its partner: no character.
inline constexpr char32_t Unpaired = 0xFFFFFFFF;

constexpr bool IsHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

constexpr bool IsLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

/// Takes the next character off the front of a non-empty text: a pair whole, or
/// Unpaired for half of one.
inline char32_t TakeCodePoint(std::u16string_view& text)
{
    const char16_t unit = text.front();
    text.remove_prefix(1);
    if (IsHighSurrogate(unit) && !text.empty() && IsLowSurrogate(text.front())) {
        const char16_t low = text.front();
        text.remove_prefix(1);
        return 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{low} - 0xDC00);
    }
    return IsHighSurrogate(unit) || IsLowSurrogate(unit) ? Unpaired : unit;
}

/// Appends a code point, as a pair where it lies past the Basic Multilingual Plane.
inline void Append(std::u16string& text, char32_t point)
{
    if (point < 0x10000) {
        text += static_cast<char16_t>(point);
    } else {
        point -= 0x10000;
        text += static_cast<char16_t>(0xD800 + (point >> 10));
        text += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
    }
}

} // namespace Rtl::Utf16
