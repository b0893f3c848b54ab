// A copy whose length only the run knows, into a buffer whose size the compiler knows,
// compiled as the program is: with _FORTIFY_SOURCE in force it becomes __memcpy_chk.
#include <cstddef>
#include <cstring>

char FortifyProbeBuffer[16];

void FortifyProbe(const char* source, std::size_t length)
{
    std::memcpy(FortifyProbeBuffer, source, length);
}
