#include "Report.h"

#include "Failures.h"
#include "Os.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(Report, FollowsTheTemplate)
{
    EXPECT_EQ(Rtl::FormatReport(u"EInOutError", u"eratosthenes", 0x1A2B, u"I/O エラー (9)"),
              u"EInOutErrorがモジュール eratosthenes の 00001A2B で発生しました。\n"
              u"I/O エラー (9).");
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

TEST(Report, AddressIsAtLeastEightUpperCaseDigits)
{
    EXPECT_EQ(Rtl::HexAddress(0), u"00000000");
    EXPECT_EQ(Rtl::HexAddress(0xabcdef), u"00ABCDEF");
    EXPECT_EQ(Rtl::HexAddress(0xFFFFFFFF), u"FFFFFFFF");
    if constexpr (sizeof(std::uintptr_t) > 4) {
        EXPECT_EQ(Rtl::HexAddress(std::uintptr_t{0x1} << 32), u"100000000");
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
    EXPECT_EQ(Rtl::IoMessage(9), u"I/O エラー (9)");
    EXPECT_EQ(Rtl::IoMessage(105), u"I/O エラー (105)");
    EXPECT_EQ(Rtl::IoMessage(-1), u"I/O エラー (-1)");
    for (const Rtl::IoCode code : {2, 3, 4, 5}) {
        EXPECT_EQ(Rtl::IoMessage(code), Rtl::Os::ErrorText(code));
        EXPECT_FALSE(Rtl::IoMessage(code).empty()) << code;
    }
    const std::u16string fixed[] = {Rtl::IoMessage(100), Rtl::IoMessage(101), Rtl::IoMessage(106)};
    for (const std::u16string& text : fixed)
        EXPECT_EQ(text.find(u"I/O エラー ("), std::u16string::npos);
    EXPECT_NE(fixed[0], fixed[1]);
    EXPECT_NE(fixed[1], fixed[2]);
}

TEST(Report, FailureKindsNameThemselves)
{
    EXPECT_EQ(Rtl::ERangeError({}).Name(), u"ERangeError");
    EXPECT_EQ(Rtl::EIntOverflow({}).Name(), u"EIntOverflow");
    const Rtl::EInOutError failure(106, {});
    EXPECT_EQ(failure.Name(), u"EInOutError");
    EXPECT_EQ(failure.Message(), Rtl::IoMessage(106));
}

// The test runs in a character set without Japanese (LC_ALL=C, set by the build).
TEST(Report, WhatTheCharsetCannotHoldBecomesQuestionMarks)
{
    EXPECT_EQ(Rtl::Os::ToSystemCharset(u"EInOutErrorがモジュール"), "EInOutError??????");
    // One '?' for the character, or one for each half of its surrogate pair.
    const std::string beyondPlaneZero = Rtl::Os::ToSystemCharset(u"a\U0001F600b");
    EXPECT_TRUE(beyondPlaneZero == "a?b" || beyondPlaneZero == "a??b") << beyondPlaneZero;
    EXPECT_EQ(Rtl::Os::ToSystemCharset(std::u16string(1, char16_t{0xD800}) + u"z"), "?z");
    EXPECT_EQ(Rtl::Os::ToSystemCharset(u"plain\n"), "plain\n");
}

} // namespace
