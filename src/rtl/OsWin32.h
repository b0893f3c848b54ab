// What the Win32 back end offers beyond the seam: its own tests reach it here, since the
// system's code page cannot be changed for a running process.
#pragma once

#include <string>
#include <string_view>

namespace Rtl::Os {

/// Converts to a Windows code page; each character it cannot hold becomes one '?'.
std::string ToCodePage(std::u16string_view text, unsigned codePage);

/// The pauses, in milliseconds, of an operation that waits on a PIPE_NOWAIT handle: from
/// 1, doubling up to a bound, so that the wait neither spins nor answers late.
class Backoff {
public:
    unsigned Next();

private:
    static constexpr unsigned MaxPause = 50;
    unsigned pause_ = 1;
};

} // namespace Rtl::Os
