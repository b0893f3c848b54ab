// The line reader over a device that hands out the fuzzer's bytes in the fuzzer's chunks,
// failing where the fuzzer says: each ReadLine consumes exactly one line, as a model
// written here from the rules computes it, and its I/O result is the device's. The
// device is a pipe, which takes nothing back, or a file, whose position the next reader
// shares: after the close that reader starts just past the last line, its LF included.
//
// Input: a header byte (bits 0-1: how many ReadLine calls; bit 2: a file), then one record
// a read: 0 the end of input, 0xFF a failed read with the code in the next byte, 0xFE a
// chunk whose length is the next two bytes, any other byte a chunk of that length; a
// chunk's bytes follow its record. Past the records, the input has ended.
#include "Console.h"
#include "FuzzInput.h"
#include "TextInput.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Delivery {
    std::string bytes; // empty: the end of input
    Rtl::IoCode code;
};

struct Script {
    std::size_t lines = 0;
    bool file = false;
    std::vector<Delivery> reads;
};

Script Parse(FuzzInput& input)
{
    Script script;
    const std::uint8_t header = input.Byte();
    script.lines = header & 3u;
    script.file = (header & 4u) != 0;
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
        got = read.bytes.size();
        std::memcpy(data, read.bytes.data(), got);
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
