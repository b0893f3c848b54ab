// Raising the failure kinds, and their names and messages.
#include "Failures.h"

#include "Report.h"
#include "Texts.h"

namespace Rtl {

namespace {

// The call never returns, so its return address may already be the first byte of
// whatever the linker placed next; one byte less lies inside the call instruction.
[[gnu::always_inline]] inline CheckSite CallSite(void* returnAddress, SourceLine line)
{
    return {static_cast<const char*>(__builtin_extract_return_addr(returnAddress)) - 1, line};
}

} // namespace

std::u16string_view ERangeError::Name() const
{
    return RangeErrorName;
}

std::u16string ERangeError::Message() const
{
    return std::u16string(RangeErrorMessage);
}

std::u16string_view EIntOverflow::Name() const
{
    return IntOverflowName;
}

std::u16string EIntOverflow::Message() const
{
    return std::u16string(IntOverflowMessage);
}

std::u16string_view EInOutError::Name() const
{
    return InOutErrorName;
}

std::u16string EInOutError::Message() const
{
    return IoMessage(code_);
}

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
