// The seam between the run-time layer and the operating system. Exactly one back end
// implements it, chosen by the build: OsPosix.cpp or OsWin32.cpp.
#pragma once

#include "Device.h"
#include "IoCode.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Rtl::Os {

enum class StdHandle { Input, Output, Error };

/// Process-wide set-up that must precede any I/O.
void PrepareProcess();

/// The device behind a standard handle; lives as long as the process. Only an output is
/// opened.
Device& StandardDevice(StdHandle handle);

/// The file name of the running executable, without its directory.
std::u16string ModuleFileName();

/// An address in the executable, as an offset from the start of its module.
std::uintptr_t ModuleOffset(const void* address);

/// Converts to the system's character set; what it cannot hold becomes '?'.
std::string ToSystemCharset(std::u16string_view text);

/// The texts of the I/O codes 2 to 5, in order: fixed texts of the layer's own, since the
/// codes mean different things on each OS.
extern const std::array<std::u16string_view, 4> ErrorTexts;

} // namespace Rtl::Os
