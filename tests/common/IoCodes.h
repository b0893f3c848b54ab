// I/O codes in the tests: a system's error by its number, and how GoogleTest prints a
// code, whose origin is half of what it means.
#pragma once

#include "IoCode.h"

#include <cstdint>
#include <ostream>

/// The code of a failed system call that gave the error number.
inline Rtl::IoCode SystemCode(std::int32_t error)
{
    return Rtl::IoCode::System(error);
}

namespace Rtl {

inline void PrintTo(IoCode code, std::ostream* stream)
{
    if (!code.Failed())
        *stream << "success";
    else
        *stream << (code.Origin() == IoOrigin::Layer ? "layer's " : "system's ") << code.Number();
}

} // namespace Rtl
