// The failure report for any module name, in each character set a user meets: the bytes
// are what iconv makes of the same text, character by character, with one '?' for each
// character the set cannot hold and each byte of the name that starts none, and they are
// valid text in that set.
//
// Input: a byte whose low bits choose the locale and whose bit 3 feeds the rest to the
// conversion as UTF-16 units (a name as Windows has it) instead of as a path's bytes;
// a byte choosing the failure kind, four bytes of I/O code, four of address; the rest is
// the path (up to its first NUL, as the kernel passes it) or the units, little-endian.
// The Windows conversion (WideCharToMultiByte) cannot run here.
#include "FuzzInput.h"
#include "KnownAnswers.h"
#include "Os.h"
#include "OsPosix.h"
#include "Report.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <string>
#include <string_view>

namespace {

struct Charset {
    const char* localeName;
    locale_t locale = nullptr;
    iconv_t decoder = nullptr; // the locale's set to UTF-32
    iconv_t encoder = nullptr; // and back
};

// The character sets a user meets: the locales tests/prove generates where missing.
std::array<Charset, 5> Charsets = {{
    {"C"},
    {"ja_JP.UTF-8"},
    {"ja_JP.EUC-JP"},
    {"ja_JP.SJIS"},
    {"en_US.ISO-8859-1"},
}};

void Load(Charset& charset)
{
    charset.locale = ::newlocale(LC_ALL_MASK, charset.localeName, nullptr);
    if (charset.locale == nullptr) {
        std::fprintf(stderr, "locale %s is missing: generate it with localedef\n",
                     charset.localeName);
        std::abort();
    }
    const char* const codeset = ::nl_langinfo_l(CODESET, charset.locale);
    charset.decoder = ::iconv_open("UTF-32LE", codeset);
    charset.encoder = ::iconv_open(codeset, "UTF-32LE");
    Expect(charset.decoder != reinterpret_cast<iconv_t>(-1) &&
               charset.encoder != reinterpret_cast<iconv_t>(-1),
           "iconv converts the locale's character set");
}

enum class Conversion { Done, Invalid, Incomplete };

// One call of iconv over all of in, from its initial state.
Conversion Convert(iconv_t converter, std::string_view in, std::string& out)
{
    ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
    std::string input(in);
    char* inPointer = input.data();
    std::size_t inLeft = input.size();
    out.assign(4 * in.size() + 16, '\0'); // room for UTF-32, or a character of any set
    char* outPointer = out.data();
    std::size_t outLeft = out.size();
    const std::size_t result = ::iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
    const int error = errno;
    out.resize(out.size() - outLeft);
    if (result != static_cast<std::size_t>(-1))
        return Conversion::Done;
    return error == EINVAL ? Conversion::Incomplete : Conversion::Invalid;
}

char32_t FromUtf32(std::string_view bytes)
{
    char32_t point = 0;
    for (std::size_t i = 4; i-- > 0;)
        point = point << 8 | static_cast<unsigned char>(bytes[i]);
    return point;
}

std::string ToUtf32(char32_t point)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i, point >>= 8)
        bytes += static_cast<char>(point & 0xFF);
    return bytes;
}

// The characters of a name in the set: the shortest run of bytes that iconv takes as one
// character; a byte that starts none is '?'.
std::u32string DecodeName(const Charset& charset, std::string_view name)
{
    std::u32string text;
    while (!name.empty()) {
        char32_t point = U'?';
        std::size_t used = 1;
        for (std::size_t length = 1; length <= name.size() && length <= 8; ++length) {
            std::string out;
            const Conversion result = Convert(charset.decoder, name.substr(0, length), out);
            if (result == Conversion::Done && out.size() == 4) {
                point = FromUtf32(out);
                used = length;
            }
            if (result != Conversion::Incomplete)
                break;
        }
        text += point;
        name.remove_prefix(used);
    }
    return text;
}

// UTF-16 units as characters; a surrogate without its partner is '?'.
std::u32string DecodeUnits(std::u16string_view units)
{
    std::u32string text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t unit = units[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            text +=
                static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (units[++i] - 0xDC00));
        } else {
            text += high || low ? U'?' : unit;
        }
    }
    return text;
}

std::string Encode(const Charset& charset, std::u32string_view text)
{
    std::string bytes;
    for (const char32_t point : text) {
        std::string out;
        bytes += Convert(charset.encoder, ToUtf32(point), out) == Conversion::Done ? out : "?";
    }
    return bytes;
}

bool ValidIn(const Charset& charset, std::string_view bytes)
{
    std::string out;
    return Convert(charset.decoder, bytes, out) == Conversion::Done;
}

std::u32string HexDigits(std::uint32_t offset)
{
    char digits[16];
    const int length = std::snprintf(digits, sizeof digits, "%08X", offset);
    return {digits, digits + length};
}

// The message of a system's code: the fixed texts of 2 to 5 are ReportTest's table's; a
// numbered one is written out here, as the report's own digits would hide a fault in them.
std::u32string ExpectedMessage(std::int32_t code, std::u16string_view message)
{
    if (code >= 2 && code <= 5)
        return DecodeUnits(message);
    char digits[16];
    const int length = std::snprintf(digits, sizeof digits, "%d", code);
    return U"I/O エラー (" + std::u32string(digits, digits + length) + U")";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    for (Charset& charset : Charsets)
        Load(charset);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const std::uint8_t choice = input.Byte();
    const Charset& charset = Charsets[(choice & 7) % Charsets.size()];
    const bool units = (choice & 8) != 0;
    static constexpr std::u16string_view Kinds[] = {u"ERangeError", u"EIntOverflow",
                                                    u"EInOutError"};
    const std::u16string_view kind = Kinds[input.Byte() % 3];
    const std::int32_t code = input.Int32();
    const std::u16string message = Rtl::IoMessage(Rtl::IoCode::System(code));
    const auto offset = static_cast<std::uint32_t>(input.Int32());
    const std::string_view rest = input.Rest();

    ::uselocale(charset.locale);
    std::u16string name;
    std::u32string expectedName;
    if (units) {
        for (std::size_t i = 0; i + 1 < rest.size(); i += 2)
            name += static_cast<char16_t>(static_cast<unsigned char>(rest[i]) |
                                          static_cast<unsigned char>(rest[i + 1]) << 8);
        expectedName = DecodeUnits(name);
    } else {
        const std::string_view path = rest.substr(0, rest.find('\0'));
        const std::size_t slash = path.rfind('/');
        const std::string_view file = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
        name = Rtl::Os::FromSystemCharset(file);
        expectedName = DecodeName(charset, file);
    }
    // A control character of the name (C0, DEL, C1) is shown as '?'.
    for (char32_t& point : expectedName) {
        if (point < 0x20 || (point >= 0x7F && point <= 0x9F))
            point = U'?';
    }
    const std::string report =
        Rtl::Os::ToSystemCharset(Rtl::FormatReport(kind, name, offset, message));
    ::uselocale(LC_GLOBAL_LOCALE);

    const std::u32string expectedMessage = ExpectedMessage(code, message);
    const bool stop = !expectedMessage.empty() && expectedMessage.back() != U'.';
    const std::u32string expected = ReportText(DecodeUnits(kind), expectedName, HexDigits(offset),
                                               expectedMessage + (stop ? U"." : U""));
    Expect(report == Encode(charset, expected), "iconv's bytes, '?' for what the set lacks");
    Expect(ValidIn(charset, report), "valid text in the character set");
    return 0;
}
