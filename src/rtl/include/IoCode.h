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
    static constexpr IoCode System(std::int32_t error) { return {IoOrigin::System, error}; }
    /// A code of the layer's own, for a failure that the system did not report as one.
    static constexpr IoCode Layer(std::int32_t number) { return {IoOrigin::Layer, number}; }

    constexpr bool Failed() const { return number_ != 0; }
    constexpr std::int32_t Number() const { return number_; }
    constexpr IoOrigin Origin() const { return origin_; }

    friend constexpr bool operator==(IoCode, IoCode) = default;

private:
    constexpr IoCode(IoOrigin origin, std::int32_t number) : origin_(origin), number_(number) {}

    IoOrigin origin_ = IoOrigin::System;
    std::int32_t number_ = 0;
};

inline constexpr IoCode WriteFault = IoCode::Layer(101); // a write took nothing, said nothing
inline constexpr IoCode NotOpenForOutput =
    IoCode::Layer(105); // standard output missing or read-only

} // namespace Rtl
