// Checked execution: both sides of every bound of the addition, the conversions and the
// array, the I/O check, and that a failure names the line and place of its own check.
#include "Checked.h"

#include "ConsoleFixture.h"
#include "IoResult.h"
#include "NamedCases.h"
#include "Report.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string_view>

namespace {

using Rtl::CheckedAdd;
using Rtl::EIntOverflow;
using Rtl::ERangeError;
using Int32 = std::numeric_limits<std::int32_t>;
using IoCheck = ConsoleFixture;

TEST(CheckedAdd, BothSidesOfEachLimit)
{
    EXPECT_EQ(CheckedAdd(Int32::max() - 1, 1), Int32::max());
    EXPECT_THROW(CheckedAdd(Int32::max(), 1), EIntOverflow);
    EXPECT_EQ(CheckedAdd(Int32::min() + 1, -1), Int32::min());
    EXPECT_THROW(CheckedAdd(Int32::min(), -1), EIntOverflow);
    EXPECT_EQ(CheckedAdd(Int32::max(), Int32::min()), -1);
    EXPECT_EQ(CheckedAdd(992, 31), 1023);
}

// Two checks one after the other in one function, as the program's statements are: the
// compiler must not merge their raise calls, or both would report whichever address it
// kept. The first check fails, or passes and the second fails; each failure says the line
// of its own check.
struct TwoPlaces : NamedCase {
    std::u16string_view kind;
    void (*fail)(bool second, Rtl::SourceLine& line);
};

void FailCheckedAdd(bool second, Rtl::SourceLine& line)
{
    line = __LINE__ + 1;
    const std::int32_t sum = CheckedAdd(second ? 0 : Int32::max(), 1);
    line = __LINE__ + 1;
    CheckedAdd(sum, Int32::max());
}

void FailIoCheck(bool second, Rtl::SourceLine& line)
{
    Rtl::SetIoResult(second ? Rtl::IoCode{} : SystemCode(9));
    line = __LINE__ + 1;
    Rtl::IoCheck();
    Rtl::SetIoResult(SystemCode(9));
    line = __LINE__ + 1;
    Rtl::IoCheck();
}

class EachCheck : public ::testing::TestWithParam<TwoPlaces> {};

TEST_P(EachCheck, FailureNamesItsOwnPlace)
{
    struct {
        Rtl::SourceLine expected = 0;
        Rtl::SourceLine line = 0;
        const void* address = nullptr;
    } seen[2];
    for (const bool second : {false, true}) {
        auto& place = seen[second ? 1 : 0];
        try {
            GetParam().fail(second, place.expected);
            ADD_FAILURE() << "no failure raised";
        } catch (const Rtl::Failure& failure) {
            EXPECT_EQ(Rtl::KindName(failure.Kind()), GetParam().kind);
            place.line = failure.Line();
            place.address = failure.Address();
        }
    }
    EXPECT_EQ(seen[0].line, seen[0].expected);
    EXPECT_EQ(seen[1].line, seen[1].expected);
    EXPECT_NE(seen[0].address, nullptr);
    EXPECT_NE(seen[0].address, seen[1].address);
}

INSTANTIATE_TEST_SUITE_P(
    Checked, EachCheck,
    ::testing::Values(TwoPlaces{{"CheckedAdd"}, u"EIntOverflow", FailCheckedAdd},
                      TwoPlaces{{"IoCheck"}, u"EInOutError", FailIoCheck}),
    CaseName);

// Windows error codes are kept bit for bit, so a code may be negative: a failure all the
// same, from the device's write to the check.
TEST_F(IoCheck, NegativeCodeIsAFailure)
{
    output.terminal = true;
    output.writeCode = SystemCode(-536870911); // 0xE0000001, a code with the customer bit set
    Rtl::LineEnd();
    EXPECT_EQ(CheckedCode(), SystemCode(-536870911));
}

TEST(Conversion, TruncatesTowardZero)
{
    EXPECT_EQ(Rtl::CheckedTrunc(std::sqrt(1000.0L)), 31);
    EXPECT_EQ(Rtl::CheckedTrunc(-2.9L), -2);
    EXPECT_EQ(Rtl::CheckedTrunc(0x1p62L), std::int64_t{1} << 62);
    EXPECT_THROW(Rtl::CheckedTrunc(0x1p63L), ERangeError);
    EXPECT_EQ(Rtl::CheckedTrunc(-0x1p63L), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(Rtl::CheckedTrunc(-0x1p63L - 0.5L), std::numeric_limits<std::int64_t>::min());
    EXPECT_THROW(Rtl::CheckedTrunc(-0x1p63L - 1.0L), ERangeError);
    EXPECT_THROW(Rtl::CheckedTrunc(-0x1p64L), ERangeError);
    EXPECT_THROW(Rtl::CheckedTrunc(-std::numeric_limits<long double>::infinity()), ERangeError);
    EXPECT_THROW(Rtl::CheckedTrunc(std::nanl("")), ERangeError);
    EXPECT_THROW(Rtl::CheckedTrunc(std::numeric_limits<long double>::infinity()), ERangeError);
}

TEST(Conversion, RangeChecksInto32Bits)
{
    EXPECT_EQ(Rtl::CheckedToInt32(Int32::max()), Int32::max());
    EXPECT_THROW(Rtl::CheckedToInt32(std::int64_t{Int32::max()} + 1), ERangeError);
    EXPECT_EQ(Rtl::CheckedToInt32(Int32::min()), Int32::min());
    EXPECT_THROW(Rtl::CheckedToInt32(std::int64_t{Int32::min()} - 1), ERangeError);
}

TEST(CheckedArray, IndexRangeIsInclusiveAndChecked)
{
    Rtl::CheckedArray<int, 2, 1000> table;
    table[2] = 7;
    table[1000] = 9;
    EXPECT_EQ(table[2], 7);
    EXPECT_EQ(table[1000], 9);
    EXPECT_EQ(table[500], 0); // starts zeroed
    EXPECT_THROW(table[1], ERangeError);
    EXPECT_THROW(table[1001], ERangeError);
    EXPECT_THROW(table[Int32::min()], ERangeError);
    EXPECT_THROW(table[Int32::max()], ERangeError);
}

TEST(CheckedArray, NegativeLowBound)
{
    Rtl::CheckedArray<char, -3, 3> table;
    table[-3] = 'a';
    table[3] = 'z';
    EXPECT_EQ(table[-3], 'a');
    EXPECT_EQ(table[3], 'z');
    EXPECT_THROW(table[-4], ERangeError);
}

} // namespace
