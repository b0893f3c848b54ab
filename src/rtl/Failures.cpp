// Raising the failure kinds at the address of their check.
#include "Failures.h"

namespace Rtl {

namespace {

// The call never returns, so its return address may already be the first byte of
// whatever the linker placed next; one byte less lies inside the call instruction.
[[gnu::always_inline]] inline CheckSite CallSite(void* returnAddress, SourceLine line)
{
    return {static_cast<const char*>(__builtin_extract_return_addr(returnAddress)) - 1, line};
}

} // namespace

void RaiseRangeError(SourceLine line)
{
    throw ERangeError(CallSite(__builtin_return_address(0), line));
}

void RaiseIntOverflow(SourceLine line)
{
    throw EIntOverflow(CallSite(__builtin_return_address(0), line));
}

void RaiseInOutError(IoCode code, SourceLine line)
{
    throw EInOutError(code, CallSite(__builtin_return_address(0), line));
}

} // namespace Rtl
