// The entry point: the whole job once, in a fixed order. A failed check anywhere is
// left to the run-time layer, which reports it and ends the process with status 1.
#include "Console.h"
#include "PrimeTable.h"
#include "Sieve.h"
#include "System.h"

#include <string_view>

namespace {

// "素数（Eratosthenes の篩）" in Shift_JIS (code page 932), written as it stands.
constexpr std::string_view TitleText = "\x91\x66\x90\x94\x81\x69"
                                       "Eratosthenes "
                                       "\x82\xCC\xE2\xBF\x81\x6A";

static_assert(TitleText.size() == 25);

} // namespace

int main()
{
    Rtl::MarkConsoleProgram();
    Rtl::StartUp();

    Rtl::Write(TitleText);
    Rtl::LineEnd();
    Rtl::IoCheck();

    Sieve();
    PrintPrimes();

    Rtl::ReadLine();
    Rtl::IoCheck();

    Rtl::Halt(0);
}
