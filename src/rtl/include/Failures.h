// The failure kinds a failed check raises. Nothing in the program catches them: the
// run-time layer reports whichever one escapes and ends the process with status 1.
#pragma once

#include "IoCode.h"

#include <cstdint>
#include <string>
#include <string_view>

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

class Failure {
public:
    virtual ~Failure() = default;
    virtual std::u16string_view Name() const = 0;
    virtual std::u16string Message() const = 0;
    /// An address inside the machine code of the check that failed.
    const void* Address() const { return site_.address; }
    /// The line of that check, for a debugger; the report gives only the address.
    SourceLine Line() const { return site_.line; }

protected:
    explicit Failure(CheckSite site) : site_(site) {}
    Failure(const Failure&) = default;
    Failure& operator=(const Failure&) = default;

private:
    CheckSite site_;
};

class ERangeError final : public Failure {
public:
    explicit ERangeError(CheckSite site) : Failure(site) {}
    std::u16string_view Name() const override;
    std::u16string Message() const override;
};

class EIntOverflow final : public Failure {
public:
    explicit EIntOverflow(CheckSite site) : Failure(site) {}
    std::u16string_view Name() const override;
    std::u16string Message() const override;
};

class EInOutError final : public Failure {
public:
    EInOutError(IoCode code, CheckSite site) : Failure(site), code_(code) {}
    std::u16string_view Name() const override;
    std::u16string Message() const override;
    IoCode Code() const { return code_; }

private:
    IoCode code_;
};

// The checks are inline at their call sites, and each calls one of these cold paths,
// which find the check's address from their own return address.
[[noreturn, gnu::noinline, gnu::cold]] void RaiseRangeError(SourceLine line);
[[noreturn, gnu::noinline, gnu::cold]] void RaiseIntOverflow(SourceLine line);
[[noreturn, gnu::noinline, gnu::cold]] void RaiseInOutError(IoCode code, SourceLine line);

} // namespace Rtl
