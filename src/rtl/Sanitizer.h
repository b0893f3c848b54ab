// What a sanitized build is told of memory whose bounds the compiler cannot see.
// AddressSanitizer puts no redzone around an object aligned beyond 64 bytes, as the
// input's buffer is; a guard poisoned by hand stands in for one. The build picks the
// definition: SanitizerAddress.cpp where AddressSanitizer is on, else SanitizerNone.cpp.
#pragma once

#include <cstddef>

namespace Rtl::Sanitizer {

/// Makes any access to the size bytes at memory a finding.
void Poison(const volatile void* memory, std::size_t size);

} // namespace Rtl::Sanitizer
