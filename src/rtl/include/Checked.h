// Checked execution: overflow-checked addition, range-checked conversion and an array
// whose index range is part of its type. A failed check raises at once. The checks are
// forced inline, even unoptimised, so a failure names the address of the check itself.
#pragma once

#include "Failures.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Rtl {

[[gnu::always_inline, gnu::artificial]] inline std::int32_t
CheckedAdd(std::int32_t a, std::int32_t b, SourceLine line = __builtin_LINE())
{
    std::int32_t sum;
    if (__builtin_add_overflow(a, b, &sum)) [[unlikely]]
        RaiseIntOverflow(line);
    return sum;
}

/// Truncates toward zero to a 64-bit integer; a value outside that range (or NaN) is a
/// conversion out of range.
[[gnu::always_inline, gnu::artificial]] inline std::int64_t
CheckedTrunc(long double value, SourceLine line = __builtin_LINE())
{
    const long double whole = std::trunc(value);
    if (!(whole >= -0x1p63L && whole < 0x1p63L)) [[unlikely]]
        RaiseRangeError(line);
    return static_cast<std::int64_t>(whole);
}

[[gnu::always_inline, gnu::artificial]] inline std::int32_t
CheckedToInt32(std::int64_t value, SourceLine line = __builtin_LINE())
{
    using Limits = std::numeric_limits<std::int32_t>;
    if (value < Limits::min() || value > Limits::max()) [[unlikely]]
        RaiseRangeError(line);
    return static_cast<std::int32_t>(value);
}

/// A fixed array indexed from Low to High inclusive; every access is bounds-checked.
template <typename T, std::int32_t Low, std::int32_t High>
class CheckedArray {
    static_assert(Low <= High);

public:
    static constexpr std::int32_t First = Low;
    static constexpr std::int32_t Last = High;

    [[gnu::always_inline, gnu::artificial]] inline T& operator[](std::int32_t index)
    {
        return items_[Position(index)];
    }

private:
    // An operator[] cannot take its caller's line, so the index checks of one function
    // may share their raise call, and with it their address.
    [[gnu::always_inline, gnu::artificial]] inline static std::size_t Position(std::int32_t index)
    {
        if (index < Low || index > High) [[unlikely]]
            RaiseRangeError(__builtin_LINE());
        return static_cast<std::size_t>(static_cast<std::int64_t>(index) - Low);
    }

    std::array<T, static_cast<std::size_t>(std::int64_t{High} - Low + 1)> items_{};
};

} // namespace Rtl
