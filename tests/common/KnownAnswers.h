// What the program writes, as every suite expects it: the title line, the table of
// primes as printf would lay it out, from primes found by trial division, so that no
// expectation is built by the code under test, the normal output's size, and the
// failure report's template.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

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

// "素数（Eratosthenes の篩）" in Shift_JIS (code page 932), as it stands in the output.
inline const std::string Title = "\x91\x66\x90\x94\x81\x69"
                                 "Eratosthenes "
                                 "\x82\xCC\xE2\xBF\x81\x6A";
inline const std::string TitleLine = Title + "\r\n";

// The title's 27 bytes and the table's 874.
constexpr std::size_t NormalOutputSize = 901;

inline std::string NormalOutput()
{
    return TitleLine + ExpectedTable();
}

// The failure report, in characters: KIND, the module's NAME, the ADDRESS of the check
// in upper-case hex digits, and the MESSAGE with its stop:
//   KINDがモジュール NAME の ADDRESS で発生しました。\nMESSAGE
// Each suite writes the text in its own units with Utf8 or Utf16.
namespace ReportTemplate {
constexpr std::u32string_view BeforeName = U"がモジュール ";
constexpr std::u32string_view BeforeAddress = U" の ";
constexpr std::u32string_view BeforeMessage = U" で発生しました。\n";
} // namespace ReportTemplate

inline std::u32string ReportText(std::u32string_view kind, std::u32string_view name,
                                 std::u32string_view address, std::u32string_view message)
{
    using namespace ReportTemplate;
    std::u32string text(kind);
    return text.append(BeforeName)
        .append(name)
        .append(BeforeAddress)
        .append(address)
        .append(BeforeMessage)
        .append(message);
}

inline std::string Utf8(std::u32string_view text)
{
    std::string bytes;
    for (const char32_t point : text) {
        if (point < 0x80) {
            bytes += static_cast<char>(point);
            continue;
        }
        constexpr unsigned char Lead[] = {0x00, 0xC0, 0xE0, 0xF0}; // by the bytes that follow
        const int continuations = point < 0x800 ? 1 : point < 0x10000 ? 2 : 3;
        bytes += static_cast<char>(Lead[continuations] | (point >> (6 * continuations)));
        for (int i = continuations - 1; i >= 0; --i)
            bytes += static_cast<char>(0x80 | ((point >> (6 * i)) & 0x3F));
    }
    return bytes;
}

inline std::u16string Utf16(std::u32string_view text)
{
    std::u16string units;
    for (const char32_t point : text) {
        if (point < 0x10000) {
            units += static_cast<char16_t>(point);
        } else {
            units += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
        }
    }
    return units;
}
