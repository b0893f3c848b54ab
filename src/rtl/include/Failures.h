// The failure kinds a failed check raises. Nothing in the program catches them: the
// run-time layer reports whichever one escapes and ends the process with status 1.
#pragma once

#include "IoCode.h"

#include <cstdint>

namespace Rtl {

/// The source line of a check, which __builtin_LINE() gives as a default argument (the
/// libc++ of Clang 14 has no <source_location>). Each check passes its own, so that the
/// raise calls of two checks differ in an argument: GCC and Clang then keep them apart,
/// where identical calls are merged into one whose address is that of whichever check it
/// kept (docs/performance.md). Two checks on one line may still share a call.
using SourceLine = std::uint_least32_t;

/// Where a check failed: inside its code, and on which line.
struct CheckSite {
    const void* address = nullptr;
    SourceLine line = 0;
};

/// Which check failed: an index or a conversion out of range, a signed addition that
/// overflowed, or a console statement.
enum class FailureKind : std::uint8_t { RangeError, IntOverflow, InOutError };

/// The facts of a failed check. The report, not the failure, gives them names and texts.
class Failure {
public:
    FailureKind Kind() const { return kind_; }
    /// The I/O code of an EInOutError; success for the other kinds.
    IoCode Code() const { return code_; }
    /// An address inside the machine code of the check that failed.
    const void* Address() const { return site_.address; }
    /// The line of that check, for a debugger; the report gives only the address.
    SourceLine Line() const { return site_.line; }

protected:
    Failure(FailureKind kind, CheckSite site, IoCode code = {})
        : kind_(kind), code_(code), site_(site)
    {
    }

private:
    FailureKind kind_;
    IoCode code_;
    CheckSite site_;
};

// One type a kind, so that a caller (a test) can catch one kind alone.
class ERangeError final : public Failure {
public:
    explicit ERangeError(CheckSite site) : Failure(FailureKind::RangeError, site) {}
};

class EIntOverflow final : public Failure {
public:
    explicit EIntOverflow(CheckSite site) : Failure(FailureKind::IntOverflow, site) {}
};

class EInOutError final : public Failure {
public:
    EInOutError(IoCode code, CheckSite site) : Failure(FailureKind::InOutError, site, code) {}
};

// The checks are inline at their call sites, and each calls one of these cold paths,
// which find the check's address from their own return address.
[[noreturn, gnu::noinline, gnu::cold]] void RaiseRangeError(SourceLine line);
[[noreturn, gnu::noinline, gnu::cold]] void RaiseIntOverflow(SourceLine line);
[[noreturn, gnu::noinline, gnu::cold]] void RaiseInOutError(IoCode code, SourceLine line);

} // namespace Rtl
