// What the Win32 back end offers beyond the seam: its own tests reach it here, since the
// system's code page cannot be changed for a running process.
#pragma once

#include <string>
#include <string_view>

namespace Rtl::Os {

/// Converts to a Windows code page; each character it cannot hold becomes one '?'.
std::string ToCodePage(std::u16string_view text, unsigned codePage);

} // namespace Rtl::Os
