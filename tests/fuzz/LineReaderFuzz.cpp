// The line reader over a device that hands out the fuzzer's bytes in the fuzzer's chunks,
// failing where the fuzzer says: each ReadLine consumes exactly one line, as a model
// written here from the rules computes it, and its I/O result is the device's. The
// device is a pipe, which takes nothing back, or a file, whose position the next reader
// shares: after the close that reader starts just past the last line, its LF included.
// It may also be a block device opened O_DIRECT, of blocks smaller than the input's
// buffer, as large or larger: it refuses a read that is not aligned to its blocks, which
// is made again from the block below as the POSIX back end makes it (DirectRead.h).
//
// Input: a header byte (bits 0-1: how many ReadLine calls; bit 2: a file; bits 3-5: 1 to 4
// a block device of 512, 4,096, 8,192 or 16,384-byte blocks), then one record a read: 0
// the end of input, 0xFF a failed read with the code in the next byte, 0xFE a chunk whose
// length is the next two bytes, any other byte a chunk of that length; a chunk's bytes
// follow its record. Past the records, the input has ended. A block device holds the
// chunks' bytes up to the first end of input, and fails no read.
#include "Console.h"
#include "DirectRead.h"
#include "FuzzInput.h"
#include "TextInput.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Delivery {
    std::string bytes; // empty: the end of input
    Rtl::IoCode code;
};

struct Script {
    std::size_t lines = 0;
    bool file = false;
    std::size_t block = 0; // of a block device opened O_DIRECT; 0 for none
    std::string content;   // of a block device
    std::vector<Delivery> reads;
};

constexpr std::size_t BlockSizes[] = {512, 4096, 8192, 16384};

// What each read of a block device brings, from the rules alone: from where the last one
// ended up to the end of the buffer, of the device, or of the block read, whichever
// comes first. The block read is the one below the offset, or the buffer's worth of
// blocks from there where the blocks are smaller than the buffer.
std::vector<Delivery> BlockDeviceReads(std::string_view content, std::size_t block)
{
    std::vector<Delivery> reads;
    for (std::size_t at = 0; at < content.size();) {
        const std::size_t blockStart = at - at % block;
        const std::size_t end =
            std::min({content.size(), at + Rtl::TextInput::BufferSize,
                      blockStart + std::max(block, Rtl::TextInput::BufferSize)});
        reads.push_back({std::string(content.substr(at, end - at)), {}});
        at = end;
    }
    reads.push_back({});
    return reads;
}

Script Parse(FuzzInput& input)
{
    Script script;
    const std::uint8_t header = input.Byte();
    script.lines = header & 3u;
    script.file = (header & 4u) != 0;
    if (const unsigned kind = header >> 3u & 7u; kind >= 1 && kind <= std::size(BlockSizes))
        script.block = BlockSizes[kind - 1];
    while (!input.Empty()) {
        const std::uint8_t record = input.Byte();
        if (record == 0xFF) {
            script.reads.push_back({{}, Rtl::IoCode::System(input.Code())});
            continue;
        }
        std::size_t length = record;
        if (record == 0xFE)
            length = input.Byte() | std::size_t{input.Byte()} << 8;
        std::string bytes(input.Bytes(length));
        if (record != 0 && bytes.empty())
            break;
        // A read takes at most a buffer's worth; the rest comes with the next.
        for (std::size_t at = 0; at < bytes.size(); at += Rtl::TextInput::BufferSize)
            script.reads.push_back({bytes.substr(at, Rtl::TextInput::BufferSize), {}});
        if (record == 0)
            script.reads.push_back({});
    }
    if (script.block != 0) {
        for (const Delivery& read : script.reads) {
            if (!read.code.Failed() && read.bytes.empty())
                break;
            script.content += read.bytes;
        }
        script.file = true; // a block device's position is shared as a file's is
        script.reads = BlockDeviceReads(script.content, script.block);
    }
    return script;
}

struct Outcome {
    std::vector<Rtl::IoCode> results; // of each ReadLine
    std::size_t reads = 0;
    std::size_t consumed = 0; // where the next reader of a file starts
};

// From the rules alone: a line ends at LF, at CR, or at a 1A byte, which also ends the
// input; a CR takes the LF right after it only when that LF came in the same read, since
// one that has not arrived is not waited for. A read is made only when every byte of the
// last one is consumed; a failed read is the line's result and consumes nothing.
Outcome Model(const Script& script)
{
    Outcome expected;
    std::string_view unconsumed; // of the last read
    bool ended = false;
    char last = 0; // the last byte consumed
    for (std::size_t line = 0; line < script.lines; ++line) {
        Rtl::IoCode result;
        while (!result.Failed() && !ended) {
            if (unconsumed.empty()) {
                const Delivery* const read =
                    expected.reads < script.reads.size() ? &script.reads[expected.reads] : nullptr;
                ++expected.reads;
                if (read != nullptr && read->code.Failed()) {
                    result = read->code;
                } else if (read == nullptr || read->bytes.empty()) {
                    ended = true;
                } else {
                    unconsumed = read->bytes;
                }
                continue;
            }
            const std::size_t end = unconsumed.find_first_of(std::string_view("\n\r\x1a", 3));
            std::size_t taken = std::min(end, unconsumed.size() - 1) + 1;
            if (end != std::string_view::npos && unconsumed[end] == '\r' &&
                unconsumed.substr(end + 1, 1) == "\n")
                ++taken;
            ended = end != std::string_view::npos && unconsumed[end] == '\x1a';
            expected.consumed += taken;
            last = unconsumed[taken - 1];
            unconsumed.remove_prefix(taken);
            if (end != std::string_view::npos)
                break;
        }
        expected.results.push_back(result);
    }
    // A file's next reader starts past the whole line end: a CR that ended its read is
    // followed by a read of what comes next, and an LF there is the line's.
    if (script.file && !ended && last == '\r' && unconsumed.empty()) {
        const Delivery* const next =
            expected.reads < script.reads.size() ? &script.reads[expected.reads] : nullptr;
        ++expected.reads;
        if (next != nullptr && !next->code.Failed() && next->bytes.starts_with('\n'))
            ++expected.consumed;
    }
    return expected;
}

class ScriptedDevice final : public Rtl::Device {
public:
    explicit ScriptedDevice(const Script& script) : script_(script) {}

    Rtl::IoCode Open(bool& isTerminal) override
    {
        Expect(false, "an input needs no opening");
        isTerminal = false;
        return {};
    }

    Rtl::IoCode Write(const char*, std::size_t) override
    {
        Expect(false, "no write to input");
        return {};
    }

    Rtl::IoCode Read(char* data, std::size_t capacity, std::size_t& got) override
    {
        Expect(!closed_, "reads only before the close");
        Expect(capacity == Rtl::TextInput::BufferSize, "a read into the whole, empty buffer");
        // Line ends everywhere past what is delivered: a look beyond it shows.
        std::memset(data, '\n', capacity);
        const Delivery empty;
        const Delivery& read = reads_ < script_.reads.size() ? script_.reads[reads_] : empty;
        ++reads_;
        if (script_.block != 0) {
            got = ReadBlocks(data, capacity);
            Expect(std::string_view(data, got) == read.bytes, "what the device's blocks hold");
        } else {
            got = read.bytes.size();
            std::memcpy(data, read.bytes.data(), got);
        }
        position_ += got;
        returnable_ = got;
        return read.code;
    }

    // A pipe takes nothing back, and what a CR ends at the end of a read stays ended
    // there; a file steps back over what its last read brought.
    bool SharesPosition() override
    {
        Expect(!closed_, "asked before the close");
        return script_.file;
    }

    void Unread(std::size_t count) override
    {
        Expect(!closed_, "give-backs before the close");
        Expect(script_.file || unreads_++ == 0, "a pipe given back to once");
        Expect(count <= returnable_, "only what the last read brought is given back");
        // A pipe's is counted as a file's would be: what the reader asked to give back.
        returnable_ -= count;
        position_ -= count;
    }

    Rtl::IoCode Close() override
    {
        Expect(!closed_, "one close");
        closed_ = true;
        return {};
    }

    std::size_t Reads() const { return reads_; }
    std::size_t Position() const { return position_; }
    bool Closed() const { return closed_; }

private:
    // What a read of a block device opened O_DIRECT brings: the kernel's plain read where
    // it is aligned, else the read the back end makes in its place.
    std::size_t ReadBlocks(char* data, std::size_t capacity)
    {
        const std::string_view content = script_.content;
        const std::size_t block = script_.block;
        if (position_ % block == 0 && capacity % block == 0 &&
            reinterpret_cast<std::uintptr_t>(data) % block == 0) {
            const std::size_t got = std::min(capacity, content.size() - position_);
            std::memcpy(data, content.data() + position_, got);
            return got;
        }
        const Rtl::AlignedRead read =
            Rtl::PlanAlignedRead(position_, data, capacity, {block, block});
        Expect(!read.refused, "an unaligned read is made again, not refused");
        Expect(read.from % block == 0 && read.size % block == 0, "an aligned read");
        std::vector<char> own(read.ownBlock ? read.size : 0);
        char* const into = read.ownBlock ? own.data() : data;
        const std::size_t count =
            read.from < content.size() ? std::min(read.size, content.size() - read.from) : 0;
        std::memcpy(into, content.data() + read.from, count);
        const std::size_t got = Rtl::DeliveredOf(read, count, capacity);
        std::memmove(data, into + read.skip, got);
        return got;
    }

    const Script& script_;
    int unreads_ = 0;
    bool closed_ = false;
    std::size_t reads_ = 0;
    std::size_t position_ = 0;   // delivered, less given back: a file's shared offset
    std::size_t returnable_ = 0; // of the last read, not yet given back
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const Script script = Parse(input);
    const Outcome expected = Model(script);

    ScriptedDevice device(script);
    Rtl::TakeIoResult();
    Rtl::Input.Bind(device);
    for (std::size_t line = 0; line < script.lines; ++line) {
        Rtl::ReadLine();
        Expect(Rtl::TakeIoResult() == expected.results[line], "the device's result");
    }
    Rtl::Input.Close();
    Expect(device.Reads() == expected.reads, "reads only when the buffer is used up");
    Expect(device.Position() == expected.consumed, "exactly the lines consumed");
    Expect(device.Closed() == (script.lines > 0), "closed once read");
    Expect(!Rtl::TakeIoResult().Failed(), "no result from the close");
    return 0;
}
