// The failure report's text: the template and its values, the address's digits, the
// message for each I/O code, and what a character set without Japanese makes of it.
#include "Report.h"

#include "Failures.h"
#include "Os.h"
#ifdef _WIN32
#include "OsWin32.h"
#else
#include "OsPosix.h"
#endif

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(Report, FollowsTheTemplate)
{
    EXPECT_EQ(Rtl::FormatReport(u"EInOutError", u"eratosthenes", 0x1A2B, u"I/O エラー (9)"),
              u"EInOutErrorがモジュール eratosthenes の 00001A2B で発生しました。\n"
              u"I/O エラー (9).");
}

TEST(Report, ControlCharactersOfTheNameBecomeQuestionMarks)
{
    // Each end of each range of control characters, and the characters beside them.
    const std::u16string name = u"a\x1b[0m\a\x7f\x80\x9b\x9f b\xa0\u00e9\u20ac\x1f~";
    EXPECT_EQ(Rtl::FormatReport(u"E", name, 0, u""),
              u"Eがモジュール a?[0m????? b\xa0\u00e9\u20ac?~ の 00000000 で発生しました。\n");
}

TEST(Report, StopIsAddedOnlyWhereMissing)
{
    const struct {
        std::u16string message;
        std::u16string ending;
    } cases[] = {
        {u"範囲チェックエラー", u"範囲チェックエラー."},
        {u"already.", u"already."},
        {u"", u""},
        {u"終わり。", u"終わり。."},
    };
    for (const auto& sample : cases) {
        const std::u16string report = Rtl::FormatReport(u"E", u"m", 0, sample.message);
        const std::u16string head = u"Eがモジュール m の 00000000 で発生しました。\n";
        EXPECT_EQ(report, head + sample.ending);
    }
}

TEST(Report, EachFailureKindHasItsNameAndMessage)
{
    const Rtl::ERangeError range({});
    const Rtl::EIntOverflow overflow({});
    const Rtl::EInOutError io(9, {});
    const struct {
        const Rtl::Failure& failure;
        std::u16string_view name;
        std::u16string message;
    } cases[] = {
        {range, u"ERangeError", u"範囲チェックエラー"},
        {overflow, u"EIntOverflow", u"整数オーバーフロー"},
        {io, u"EInOutError", u"I/O エラー (9)"},
    };
    for (const auto& sample : cases) {
        EXPECT_EQ(sample.failure.Name(), sample.name);
        EXPECT_EQ(sample.failure.Message(), sample.message);
    }
}

TEST(Report, AddressIsAtLeastEightUpperCaseDigits)
{
    EXPECT_EQ(Rtl::HexAddress(0), u"00000000");
    EXPECT_EQ(Rtl::HexAddress(0xabcdef), u"00ABCDEF");
    EXPECT_EQ(Rtl::HexAddress(0xFFFFFFFF), u"FFFFFFFF");
    if constexpr (sizeof(std::uintptr_t) > 4) {
        EXPECT_EQ(Rtl::HexAddress(std::uintptr_t{0x1} << 32), u"100000000");
        EXPECT_EQ(Rtl::HexAddress(~std::uintptr_t{0}), u"FFFFFFFFFFFFFFFF");
    }
}

TEST(Report, PlaceholdersTakeValuesInOrder)
{
    EXPECT_EQ(Rtl::Substitute(u"%s-%p-%d", {u"a", u"b", u"c"}), u"a-b-c");
    EXPECT_EQ(Rtl::Substitute(u"100% %x %s", {u"v"}), u"100% %x v");
    EXPECT_EQ(Rtl::Substitute(u"%s %s", {u"only"}), u"only %s");
}

TEST(Report, MessagesForIoCodes)
{
    const struct {
        Rtl::IoCode code;
        std::u16string_view message;
    } cases[] = {
        {100, u"ディスク読み取りエラー"},
        {101, u"ディスク書き込みエラー"},
        {106, u"数値の形式が正しくありません"},
        {1, u"I/O エラー (1)"},
        {9, u"I/O エラー (9)"},
        {105, u"I/O エラー (105)"},
        {-1, u"I/O エラー (-1)"},
        {2147483647, u"I/O エラー (2147483647)"},
        {-2147483648, u"I/O エラー (-2147483648)"}, // 80000000 and up on Windows
    };
    for (const auto& sample : cases)
        EXPECT_EQ(Rtl::IoMessage(sample.code), sample.message) << sample.code;
}

#ifdef _WIN32
// The code pages the report is tested in. POSIX is tested in UTF-8, which holds any text.
std::vector<std::string> InTestedCharsets(std::u16string_view text)
{
    return {Rtl::Os::ToCodePage(text, 932), Rtl::Os::ToCodePage(text, 65001)};
}
#endif

// The codes 2 to 5 mean different things on each OS, so each back end gives them fixed
// texts of its own: each its own text, not the numbered form, and on Windows whole in
// each code page the report is tested in.
TEST(Report, CodesTwoToFiveHaveFixedTextsOfTheirOwn)
{
    std::set<std::u16string> texts;
    for (Rtl::IoCode code = 2; code <= 5; ++code) {
        const std::u16string text = Rtl::IoMessage(code);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_EQ(text.find(u"I/O エラー"), std::u16string::npos) << code;
#ifdef _WIN32
        for (const std::string& converted : InTestedCharsets(text))
            EXPECT_EQ(converted.find('?'), std::string::npos) << code << ": " << converted;
#endif
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), 4U);
#ifndef _WIN32
    EXPECT_EQ(Rtl::IoMessage(EIO), u"入出力エラーです"); // as the manual shows it
#endif
}

// In a character set without Japanese: the C locale, whatever the caller's; on Windows
// the system's ANSI code page, which the build's environment makes one without it.
TEST(Report, WhatTheCharsetCannotHoldBecomesQuestionMarks)
{
    Rtl::Os::ToSystemCharset(u""); // takes the user's locale once, which is replaced here
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(Rtl::Os::ToSystemCharset(u"EInOutErrorがモジュール"), "EInOutError??????");
    // One '?' for a character outside the Basic Multilingual Plane, not one a UTF-16 unit.
    EXPECT_EQ(Rtl::Os::ToSystemCharset(u"a\U0001F600b"), "a?b");
    EXPECT_EQ(Rtl::Os::ToSystemCharset(u"plain\n"), "plain\n");
    std::setlocale(LC_ALL, previous.c_str());
}

#ifndef _WIN32
// Half a pair is no character, so even UTF-8, which holds U+FFFD, gets a '?' for it, as
// every Windows code page does (OsWin32Test's CodePage cases).
TEST(Report, HalfAPairIsAQuestionMarkEvenInUtf8)
{
    const locale_t utf8 = ::newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
    ASSERT_NE(utf8, nullptr);
    Rtl::Os::ToSystemCharset(u""); // takes the user's locale once, which is replaced here
    const locale_t previous = ::uselocale(utf8);
    EXPECT_EQ(Rtl::Os::ToSystemCharset(u"\u7D20"), "\xE7\xB4\xA0");
    EXPECT_EQ(Rtl::Os::ToSystemCharset(std::u16string{char16_t{0xD800}, u'z', char16_t{0xDC00}}),
              "?z?");
    ::uselocale(previous);
    ::freelocale(utf8);
}

// glibc's UTF-8 still decodes the old five- and six-byte forms, and four-byte ones past
// U+10FFFF, none of which UTF-16 carries: each of their bytes is '?', as any byte that
// starts no character is, and a character cut short at the end of the name.
TEST(Report, ModuleNameBytesPastUnicodeAreQuestionMarks)
{
    const locale_t utf8 = ::newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
    ASSERT_NE(utf8, nullptr);
    const locale_t previous = ::uselocale(utf8);
    const struct {
        std::string path;
        std::u16string name;
    } cases[] = {
        {"dir/a\xF4\x8F\xBF\xBF", u"a\U0010FFFF"}, // the last code point
        {"\xF4\x90\x80\x80", u"????"},             // one past it
        {"\xF5\x81\x81\x81z", u"????z"},
        {"\xF8\x88\x80\x80\x80", u"?????"},
        {"\xFD\xBF\xBF\xBF\xBF\xBF", u"??????"},
        {"a\xE3\x81", u"a??"}, // the first two bytes of ぁ
    };
    for (const auto& sample : cases)
        EXPECT_EQ(Rtl::Os::FileNameOf(sample.path), sample.name) << sample.path.size() << " bytes";
    ::uselocale(previous);
    ::freelocale(utf8);
}
#endif

} // namespace
