// The fuzzer's bytes, taken from the front as the script of a run: what to call, with
// what, and what each device call does. Past the end every value is 0, so that any input
// is a whole script and a seed can be written by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : rest_(reinterpret_cast<const char*>(data), size)
    {
    }

    bool Empty() const { return rest_.empty(); }

    std::uint8_t Byte()
    {
        if (rest_.empty())
            return 0;
        const auto byte = static_cast<std::uint8_t>(rest_.front());
        rest_.remove_prefix(1);
        return byte;
    }

    /// Up to count bytes: fewer where the input ends.
    std::string_view Bytes(std::size_t count)
    {
        const std::string_view taken = rest_.substr(0, count);
        rest_.remove_prefix(taken.size());
        return taken;
    }

    std::string_view Rest() { return Bytes(rest_.size()); }

    /// The next count bytes (fewer where the input ends) as a script of their own.
    FuzzInput Split(std::size_t count) { return FuzzInput(Bytes(count)); }

    /// Little-endian, any value.
    std::int32_t Int32()
    {
        std::uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8)
            value |= std::uint32_t{Byte()} << shift;
        return static_cast<std::int32_t>(value);
    }

    /// A nonzero I/O code.
    std::int32_t Code()
    {
        const std::uint8_t byte = Byte();
        return byte == 0 ? 1 : byte;
    }

private:
    explicit FuzzInput(std::string_view bytes) : rest_(bytes) {}

    std::string_view rest_;
};

/// A property that does not hold is a finding: libFuzzer keeps the input that broke it.
inline void Expect(bool holds, const char* what, unsigned line = __builtin_LINE())
{
    if (!holds) {
        std::fprintf(stderr, "line %u: expected %s\n", line, what);
        std::abort();
    }
}
