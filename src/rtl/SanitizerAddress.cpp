// The guards of a build with AddressSanitizer.
#include "Sanitizer.h"

#include <sanitizer/asan_interface.h>

namespace Rtl::Sanitizer {

void Poison(const volatile void* memory, std::size_t size)
{
    __asan_poison_memory_region(memory, size);
}

} // namespace Rtl::Sanitizer
