// What the POSIX back end offers beyond the seam, for its own tests: the executable's
// name, decided from the paths apart from the calls that gather them, and the decoding of
// the locale's character set.
#pragma once

#include <string>
#include <string_view>

namespace Rtl::Os {

/// The executable's file name, without its directory, in the locale's character set:
/// the last component of the path it was started by (AT_EXECFN, empty where there is
/// none); where that path begins /proc/ or /dev/fd/, or gives no name, the last component
/// of the running file's path as readlink of /proc/self/exe gives it (empty where it
/// gives none), the kernel's trailing " (deleted)" dropped; "?" where neither gives one.
std::string ExecutableName(std::string_view started, std::string_view running);

/// Decodes from the locale's character set: each byte that starts no character there
/// becomes '?'.
std::u16string FromSystemCharset(std::string_view bytes);

} // namespace Rtl::Os
