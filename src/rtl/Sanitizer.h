// What a sanitized build is told of memory that the compiler cannot see the bounds of.
// AddressSanitizer puts no redzone around an object aligned beyond 64 bytes, as the
// input's buffer is; a guard poisoned by hand stands in for one. Elsewhere, nothing.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define RTL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RTL_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef RTL_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace Rtl::Sanitizer {

/// Makes any access to the size bytes at memory a finding.
inline void Poison([[maybe_unused]] const volatile void* memory, [[maybe_unused]] std::size_t size)
{
#ifdef RTL_ADDRESS_SANITIZER
    __asan_poison_memory_region(memory, size);
#endif
}

} // namespace Rtl::Sanitizer
