// What a normal run writes: the title line, and the table of primes as printf would lay
// it out, from primes found by trial division, so that no expectation is built by the
// code under test.
#pragma once

#include <cstdio>
#include <string>

inline bool IsPrimeByTrialDivision(int n)
{
    for (int d = 2; d * d <= n; ++d) {
        if (n % d == 0)
            return false;
    }
    return n >= 2;
}

inline std::string ExpectedTable()
{
    std::string table;
    int count = 0;
    for (int n = 2; n <= 1000; ++n) {
        if (!IsPrimeByTrialDivision(n))
            continue;
        char field[16];
        std::snprintf(field, sizeof field, "%5d", n);
        table += field;
        if (++count % 10 == 0)
            table += "\r\n";
    }
    return table + "\r\n"; // 168 primes: 874 bytes
}

// "素数（Eratosthenes の篩）" in Shift_JIS, then CR LF.
inline const std::string TitleLine = "\x91\x66\x90\x94\x81\x69"
                                     "Eratosthenes "
                                     "\x82\xCC\xE2\xBF\x81\x6A\r\n";

inline std::string NormalOutput()
{
    return TitleLine + ExpectedTable(); // 901 bytes
}
