// The failure kinds a failed check raises. Nothing in the program catches them: the
// run-time layer reports whichever one escapes and ends the process with status 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Rtl {

/// An I/O result: 0 for success, else the OS error code or one of the layer's own.
using IoCode = std::int32_t;

/// The layer's own I/O codes, beside the OS's error codes.
inline constexpr IoCode ReadFault = 100;        // a read delivered nothing and said nothing
inline constexpr IoCode WriteFault = 101;       // a write took nothing and said nothing
inline constexpr IoCode NotOpenForOutput = 105; // standard output missing or read-only
inline constexpr IoCode BadNumericInput = 106;

class Failure {
public:
    virtual ~Failure() = default;
    virtual std::u16string_view Name() const = 0;
    virtual std::u16string Message() const = 0;
    /// The code address of the check that failed.
    const void* Address() const { return address_; }

protected:
    explicit Failure(const void* address) : address_(address) {}
    Failure(const Failure&) = default;
    Failure& operator=(const Failure&) = default;

private:
    const void* address_;
};

class ERangeError final : public Failure {
public:
    explicit ERangeError(const void* address) : Failure(address) {}
    std::u16string_view Name() const override { return u"ERangeError"; }
    std::u16string Message() const override;
};

class EIntOverflow final : public Failure {
public:
    explicit EIntOverflow(const void* address) : Failure(address) {}
    std::u16string_view Name() const override { return u"EIntOverflow"; }
    std::u16string Message() const override;
};

class EInOutError final : public Failure {
public:
    EInOutError(IoCode code, const void* address) : Failure(address), code_(code) {}
    std::u16string_view Name() const override { return u"EInOutError"; }
    std::u16string Message() const override;
    IoCode Code() const { return code_; }

private:
    IoCode code_;
};

/// The text that names an I/O code in a failure report.
std::u16string IoMessage(IoCode code);

// The checks are inline at their call sites; these cold paths take their own return
// address, which is therefore the address of the check that failed.
[[noreturn, gnu::noinline, gnu::cold]] void RaiseRangeError();
[[noreturn, gnu::noinline, gnu::cold]] void RaiseIntOverflow();
[[noreturn, gnu::noinline, gnu::cold]] void RaiseInOutError(IoCode code);

} // namespace Rtl
