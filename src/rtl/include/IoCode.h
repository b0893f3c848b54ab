// The result of an I/O operation, the lowest layer of the run-time: the OS back ends,
// the devices and the console all speak it, and it depends on nothing.
#pragma once

#include <cstdint>

namespace Rtl {

/// 0 for success, else the OS's error code or one of the layer's own below.
using IoCode = std::int32_t;

inline constexpr IoCode WriteFault = 101;       // a write took nothing and said nothing
inline constexpr IoCode NotOpenForOutput = 105; // standard output missing or read-only

} // namespace Rtl
