// The table of the numbers that PrimeFlags marks, on standard output.
#pragma once

void PrintPrimes();
