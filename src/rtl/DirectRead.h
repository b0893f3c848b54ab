// The arithmetic of a read that an unbuffered input (O_DIRECT) refused for its alignment:
// which block to read, into what, and what of it the caller gets. Apart from the calls
// that make the read, so that a unit table and the fuzz targets' devices reach it.
#pragma once

#include "Device.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace Rtl {

/// What an unbuffered read needs aligned to what.
struct DirectAlignment {
    std::size_t memory = DirectBlockSize;
    std::size_t offset = DirectBlockSize; // and size
};

/// A read made again from the block below the offset, so that the offset moves on as a
/// plain read's would once what lies before it is dropped.
struct AlignedRead {
    bool refused = false;   // aligned already: refused for another reason, nothing to read
    bool ownBlock = false;  // into a block of its own: the buffer is too small or misaligned
    std::uint64_t from = 0; // where the read starts
    std::size_t size = 0;   // how much it asks for
    std::size_t skip = 0;   // how much of it lies before the offset
};

/// The read to make in place of one of capacity bytes into data at offset.
inline AlignedRead PlanAlignedRead(std::uint64_t offset, const char* data, std::size_t capacity,
                                   const DirectAlignment& align)
{
    AlignedRead read;
    read.skip = static_cast<std::size_t>(offset % align.offset);
    read.from = offset - read.skip;
    read.ownBlock =
        capacity % align.offset != 0 || reinterpret_cast<std::uintptr_t>(data) % align.memory != 0;
    read.refused = read.skip == 0 && !read.ownBlock;
    // A block of its own is aligned for both, and a whole number of blocks long.
    read.size = read.ownBlock ? std::max(align.memory, align.offset) : capacity;
    return read;
}

/// Of count bytes that the read brought, how many from the offset on the caller gets:
/// never more than its capacity, however large the block.
constexpr std::size_t DeliveredOf(const AlignedRead& read, std::size_t count, std::size_t capacity)
{
    return count > read.skip ? std::min(count - read.skip, capacity) : 0;
}

} // namespace Rtl
