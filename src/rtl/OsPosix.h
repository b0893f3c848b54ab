// What the POSIX back end offers beyond the seam, for its own tests: the executable's
// name, decided from facts apart from the calls that gather them, and the decoding of the
// locale's character set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Rtl::Os {

/// What the system says of the running executable, from which its name is decided.
struct ExecutableFacts {
    std::string started;            // the path it was started by (AT_EXECFN), or none
    std::string kernelPath;         // the running file's path as the kernel gives it, or none
    bool kernelPathNamesIt = false; // that path, as it stands, names the running file
    /// Whether the running file is a memfd, whose name is no path; unknown where no memfd
    /// could be made to compare it with.
    enum class Memfd : std::uint8_t { No, Yes, Unknown } memfd = Memfd::No;
};

/// The executable's file name, without its directory, in the locale's character set;
/// empty when the facts give none.
std::string ExecutableName(const ExecutableFacts& facts);

/// Whether the path, of any length, names the running file itself, not another file of
/// its name.
bool NamesTheRunningFile(const std::string& path);

/// The path in the line of a /proc/self/maps text that maps address, its escapes undone;
/// empty when no line does.
std::string MappedPath(std::string_view maps, std::uintptr_t address);

/// Decodes from the locale's character set: each byte that starts no character there
/// becomes '?'.
std::u16string FromSystemCharset(std::string_view bytes);

} // namespace Rtl::Os
