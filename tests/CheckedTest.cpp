// Checked execution: both sides of every bound of the addition, the conversions and the
// array, and that a failure names the line and place of its own check.
#include "Checked.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <utility>
#include <vector>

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

TEST(CheckedAdd, EachFailureNamesItsOwnCheck)
{
    std::vector<std::pair<const void*, Rtl::SourceLine>> seen;
    for (const std::int32_t step : {1, 2}) {
        try {
            if (step == 1) {
                seen.emplace_back(nullptr, __LINE__ + 1);
                CheckedAdd(Int32::max(), step);
            } else {
                seen.emplace_back(nullptr, __LINE__ + 1);
                CheckedAdd(Int32::max(), step);
            }
            ADD_FAILURE() << "no overflow raised";
        } catch (const EIntOverflow& failure) {
            EXPECT_EQ(failure.Line(), seen.back().second);
            seen.back().first = failure.Address();
        }
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0].first, nullptr);
    EXPECT_NE(seen[0].first, seen[1].first);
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
