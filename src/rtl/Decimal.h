// Decimal digits of a 32-bit integer, written backwards into a buffer. Inline, because
// formatting a number is the inner step of writing one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Rtl {

inline constexpr std::size_t MaxDecimalLength = 11; // "-2147483648"

namespace Detail {

// "00" to "99", two characters each: one division by 100 yields two digits.
inline constexpr auto DigitPairs = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

} // namespace Detail

/// Writes the digits of value, and its sign, so that they end just before end; returns
/// where they start. There must be room for MaxDecimalLength characters.
inline char* WriteDecimal(std::int32_t value, char* end)
{
    const auto bits = static_cast<std::uint32_t>(value);
    std::uint32_t rest = value < 0 ? 0u - bits : bits;
    for (; rest >= 100; rest /= 100) {
        end -= 2;
        std::memcpy(end, &Detail::DigitPairs[2 * (rest % 100)], 2);
    }
    if (rest >= 10) {
        end -= 2;
        std::memcpy(end, &Detail::DigitPairs[2 * rest], 2);
    } else {
        *--end = static_cast<char>('0' + rest);
    }
    if (value < 0)
        *--end = '-';
    return end;
}

} // namespace Rtl
