// The result of an I/O operation, the lowest layer of the run-time: the OS back ends,
// the devices and the console all speak it, and it depends on nothing.
#pragma once

#include <cstdint>

namespace Rtl {

/// Who gave a code its number. The system's numbers and the layer's own overlap (Linux's
/// ENOBUFS is 105, as is the layer's code for an output that cannot be written), so a
/// code's text follows where it came from, never its number alone.
enum class IoOrigin : std::uint8_t { System, Layer };

/// Success, or a failure: its number and where that number came from.
class IoCode {
public:
    /// Success.
    constexpr IoCode() = default;
    /// The error a system call reported: errno, or GetLastError's code bit for bit.
    static constexpr IoCode System(std::int32_t error) { return IoCode(IoOrigin::System, error); }
    /// A code of the layer's own, for a failure that the system did not report as one.
    static constexpr IoCode Layer(std::int32_t number) { return IoCode(IoOrigin::Layer, number); }

    constexpr bool Failed() const { return value_ != 0; }
    constexpr std::int32_t Number() const
    {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value_));
    }
    constexpr IoOrigin Origin() const { return static_cast<IoOrigin>(value_ >> 32); }

    friend constexpr bool operator==(IoCode, IoCode) = default;

private:
    // One 64-bit value, the origin above the number's 32 bits, so that a result is
    // tested, kept and handed on as one (a register where there are 64-bit ones); a
    // number of 0 is success, whoever gave it.
    constexpr IoCode(IoOrigin origin, std::int32_t number)
        : value_(number == 0 ? 0
                             : static_cast<std::uint64_t>(origin) << 32 |
                                   static_cast<std::uint32_t>(number))
    {
    }

    std::uint64_t value_ = 0;
};

inline constexpr IoCode WriteFault = IoCode::Layer(101); // a write took nothing, said nothing
inline constexpr IoCode NotOpenForOutput =
    IoCode::Layer(105); // standard output missing or read-only

} // namespace Rtl
