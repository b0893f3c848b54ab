// The guards of a build without AddressSanitizer: nothing to tell.
#include "Sanitizer.h"

namespace Rtl::Sanitizer {

void Poison(const volatile void* /*memory*/, std::size_t /*size*/) {}

} // namespace Rtl::Sanitizer
