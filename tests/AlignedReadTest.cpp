// The read that an O_DIRECT input makes in place of one its device refused: from the
// block below the offset, into the buffer where it is aligned and a whole number of
// blocks, else into a block of its own; and what of it the caller gets, never more than
// the buffer holds.
#include "DirectRead.h"
#include "NamedCases.h"

#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>

namespace {

constexpr std::size_t Capacity = 4096;

struct Plan : NamedCase {
    Rtl::DirectAlignment align;
    std::uint64_t offset;
    std::size_t misalignment; // of the buffer's address
    Rtl::AlignedRead expected;
};

// clang-format off
const Plan Plans[] = {
    // name                             {memory, offset}  offset  buffer  {refused, own,   from,  size,  skip}
    {{"AlignedOnSmallBlocks"},          {512, 512},       1024,   0,      {true,    false, 1024,  4096,  0}},
    {{"UnalignedOnSmallBlocks"},        {512, 512},       600,    0,      {false,   false, 512,   4096,  88}},
    {{"UnalignedOnPages"},              {4096, 4096},     4100,   0,      {false,   false, 4096,  4096,  4}},
    {{"StartOfALargeBlock"},            {8192, 8192},     0,      0,      {false,   true,  0,     8192,  0}},
    {{"InsideALargeBlock"},             {8192, 8192},     5001,   0,      {false,   true,  0,     8192,  5001}},
    {{"EndOfALargeBlock"},              {8192, 8192},     8191,   0,      {false,   true,  0,     8192,  8191}},
    {{"PastALargeBlock"},               {16384, 16384},   16387,  0,      {false,   true,  16384, 16384, 3}},
    // Memory aligned more strictly than the offset: a block of the larger of the two.
    {{"BufferMisaligned"},              {4096, 512},      0,      512,    {false,   true,  0,     4096,  0}},
    {{"BufferMisalignedAndUnaligned"},  {4096, 512},      700,    512,    {false,   true,  512,   4096,  188}},
};
// clang-format on

class PlanOfAnAlignedRead : public ::testing::TestWithParam<Plan> {};

TEST_P(PlanOfAnAlignedRead, StartsAtTheBlockBelow)
{
    const Plan& plan = GetParam();
    alignas(Rtl::DirectBlockSize) static char buffer[2 * Capacity];
    const Rtl::AlignedRead read =
        Rtl::PlanAlignedRead(plan.offset, buffer + plan.misalignment, Capacity, plan.align);
    EXPECT_EQ(read.refused, plan.expected.refused);
    EXPECT_EQ(read.ownBlock, plan.expected.ownBlock);
    EXPECT_EQ(read.from, plan.expected.from);
    EXPECT_EQ(read.size, plan.expected.size);
    EXPECT_EQ(read.skip, plan.expected.skip);
}

INSTANTIATE_TEST_SUITE_P(DirectRead, PlanOfAnAlignedRead, ::testing::ValuesIn(Plans), CaseName);

// What a read that brought count bytes gives from the offset on, on each side of the
// offset and of the buffer's end.
TEST(DirectRead, DeliversFromTheOffsetUpToTheBuffersCapacity)
{
    const struct {
        std::size_t skip;
        std::size_t count;
        std::size_t delivered;
    } reads[] = {
        {100, 0, 0},       {100, 99, 0},       {100, 100, 0},      {100, 101, 1},
        {100, 4196, 4096}, {100, 4197, 4096},  {0, 4095, 4095},    {0, 4096, 4096},
        {0, 8192, 4096},   {4095, 8192, 4096}, {4096, 8192, 4096}, {4097, 8192, 4095},
        {8191, 8192, 1},
    };
    for (const auto& read : reads) {
        Rtl::AlignedRead plan;
        plan.skip = read.skip;
        EXPECT_EQ(Rtl::DeliveredOf(plan, read.count, Capacity), read.delivered)
            << read.count << " bytes, " << read.skip << " before the offset";
    }
}

} // namespace
