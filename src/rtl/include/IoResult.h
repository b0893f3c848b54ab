// The I/O result that a console statement leaves behind, and the check that ends each
// statement of the program: a pending result raises EInOutError.
#pragma once

#include "Failures.h"
#include "IoCode.h"

namespace Rtl {

namespace Detail {
inline IoCode PendingIoResult;
} // namespace Detail

/// Whether a statement has left a result that no check has taken yet.
inline bool IoPending()
{
    return Detail::PendingIoResult.Failed();
}

inline void SetIoResult(IoCode code)
{
    Detail::PendingIoResult = code;
}

/// Returns the pending I/O result and clears it.
inline IoCode TakeIoResult()
{
    const IoCode code = Detail::PendingIoResult;
    Detail::PendingIoResult = {};
    return code;
}

[[gnu::always_inline, gnu::artificial]] inline void IoCheck(SourceLine line = __builtin_LINE())
{
    if (IoPending()) [[unlikely]]
        RaiseInOutError(TakeIoResult(), line);
}

} // namespace Rtl
