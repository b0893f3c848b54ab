// What the POSIX back end does without calling the OS, declared apart from the seam so
// that tests can reach it.
#pragma once

#include <string>
#include <string_view>

namespace Rtl::Os {

/// The last component of a path, decoded from the locale's character set: each byte
/// that starts no character there becomes '?'.
std::u16string FileNameOf(std::string_view path);

} // namespace Rtl::Os
