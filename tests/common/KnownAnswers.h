// The table of primes as printf would lay it out, from primes found by trial division,
// so that no expectation is built by the code under test.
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
