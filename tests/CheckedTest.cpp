#include "Checked.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace {

using Rtl::CheckedAdd;
using Rtl::EIntOverflow;
using Rtl::ERangeError;
using Int32 = std::numeric_limits<std::int32_t>;

TEST(CheckedAdd, BothSidesOfEachLimit)
{
    EXPECT_EQ(CheckedAdd(Int32::max() - 1, 1), Int32::max());
    EXPECT_THROW(CheckedAdd(Int32::max(), 1), EIntOverflow);
    EXPECT_EQ(CheckedAdd(Int32::min() + 1, -1), Int32::min());
    EXPECT_THROW(CheckedAdd(Int32::min(), -1), EIntOverflow);
    EXPECT_EQ(CheckedAdd(Int32::max(), Int32::min()), -1);
    EXPECT_EQ(CheckedAdd(992, 31), 1023);
}

TEST(CheckedAdd, FailureNamesItsKindAndPlace)
{
    try {
        CheckedAdd(Int32::max(), Int32::max());
        FAIL() << "no overflow raised";
    } catch (const EIntOverflow& failure) {
        EXPECT_EQ(failure.Name(), u"EIntOverflow");
        EXPECT_FALSE(failure.Message().empty());
        EXPECT_NE(failure.Address(), nullptr);
    }
}

TEST(Conversion, TruncatesTowardZero)
{
    EXPECT_EQ(Rtl::CheckedTrunc(std::sqrt(1000.0L)), 31);
    EXPECT_EQ(Rtl::CheckedTrunc(-2.9L), -2);
    EXPECT_EQ(Rtl::CheckedTrunc(0x1p62L), std::int64_t{1} << 62);
    EXPECT_THROW(Rtl::CheckedTrunc(0x1p63L), ERangeError);
    EXPECT_EQ(Rtl::CheckedTrunc(-0x1p63L), std::numeric_limits<std::int64_t>::min());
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
    EXPECT_EQ(sizeof table, 999 * sizeof(int));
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
