// The failure report's text: the template and its values, the address's digits, the
// message for each I/O code, and what a character set without Japanese makes of it.
#include "Report.h"

#include "Failures.h"
#include "IoCodes.h"
#include "KnownAnswers.h"
#include "Os.h"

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
              Utf16(ReportText(U"EInOutError", U"eratosthenes", U"00001A2B", U"I/O エラー (9).")));
}

TEST(Report, ControlCharactersOfTheNameBecomeQuestionMarks)
{
    // Each end of each range of control characters, and the characters beside them.
    const std::u16string name = u"a\x1b[0m\a\x7f\x80\x9b\x9f b\xa0\u00e9\u20ac\x1f~";
    EXPECT_EQ(Rtl::FormatReport(u"E", name, 0, u""),
              Utf16(ReportText(U"E", U"a?[0m????? b\xa0\u00e9\u20ac?~", U"00000000", U"")));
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
        const std::u16string head = Utf16(ReportText(U"E", U"m", U"00000000", U""));
        EXPECT_EQ(report, head + sample.ending);
    }
}

TEST(Report, EachFailureKindHasItsNameAndMessage)
{
    const Rtl::ERangeError range({});
    const Rtl::EIntOverflow overflow({});
    const Rtl::EInOutError io(SystemCode(9), {});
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
        EXPECT_EQ(Rtl::KindName(sample.failure.Kind()), sample.name);
        EXPECT_EQ(Rtl::FailureMessage(sample.failure), sample.message);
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

// A code's text follows where it came from: the layer's own 100, 101 and 106 have texts,
// and a system's code of the same number (Linux's ENETDOWN, ENETUNREACH, ENOBUFS and
// EISCONN are 100, 101, 105 and 106) is numbered like any other.
TEST(Report, MessagesForIoCodes)
{
    const struct {
        Rtl::IoCode code;
        std::u16string_view message;
    } cases[] = {
        {Rtl::IoCode::Layer(100), u"ディスク読み取りエラー"},
        {Rtl::WriteFault, u"ディスク書き込みエラー"},
        {Rtl::NotOpenForOutput, u"I/O エラー (105)"},
        {Rtl::IoCode::Layer(106), u"数値の形式が正しくありません"},
        {SystemCode(100), u"I/O エラー (100)"},
        {SystemCode(101), u"I/O エラー (101)"},
        {SystemCode(105), u"I/O エラー (105)"},
        {SystemCode(106), u"I/O エラー (106)"},
        {SystemCode(1), u"I/O エラー (1)"},
        {SystemCode(6), u"I/O エラー (6)"},
        {SystemCode(9), u"I/O エラー (9)"},
        {SystemCode(-1), u"I/O エラー (-1)"},
        {SystemCode(2147483647), u"I/O エラー (2147483647)"},
        {SystemCode(-2147483648), u"I/O エラー (-2147483648)"}, // 80000000 and up on Windows
    };
    for (const auto& sample : cases)
        EXPECT_EQ(Rtl::IoMessage(sample.code), sample.message)
            << ::testing::PrintToString(sample.code);
}

// The codes 2 to 5 mean different things on each OS, so each back end gives a system's
// code among them a fixed text of its own: each its own text, not the numbered form; the
// layer has none of its own there.
TEST(Report, SystemCodesTwoToFiveHaveFixedTextsOfTheirOwn)
{
    std::set<std::u16string> texts;
    for (std::int32_t error = 2; error <= 5; ++error) {
        const std::u16string text = Rtl::IoMessage(SystemCode(error));
        EXPECT_FALSE(text.empty()) << error;
        EXPECT_EQ(text.find(u"I/O エラー"), std::u16string::npos) << error;
        texts.insert(text);
        EXPECT_EQ(Rtl::IoMessage(Rtl::IoCode::Layer(error)),
                  u"I/O エラー (" + std::u16string(1, static_cast<char16_t>(u'0' + error)) + u")");
    }
    EXPECT_EQ(texts.size(), 4U);
}

// In a character set without Japanese: the C locale, whatever the caller's; on Windows
// the system's ANSI code page, which the build's environment makes one without it.
TEST(Report, WhatTheCharsetCannotHoldBecomesQuestionMarks)
{
    Rtl::Os::ToSystemCharset(u""); // takes the user's locale once, which is replaced here
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(Rtl::Os::ToSystemCharset(u"EInOutError 日本語"), "EInOutError ???");
    // One '?' for a character outside the Basic Multilingual Plane, not one a UTF-16 unit.
    EXPECT_EQ(Rtl::Os::ToSystemCharset(u"a\U0001F600b"), "a?b");
    EXPECT_EQ(Rtl::Os::ToSystemCharset(u"plain\n"), "plain\n");
    std::setlocale(LC_ALL, previous.c_str());
}

} // namespace
