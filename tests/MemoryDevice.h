// A device in memory for driving the console layer: it records what is written and
// hands out prepared input one chunk a read.
#pragma once

#include "Device.h"
#include "IoCodes.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

class MemoryDevice final : public Rtl::Device {
public:
    bool terminal = false;
    bool seekable = false; // a file that the next reader shares
    Rtl::IoCode openCode;
    Rtl::IoCode writeCode; // once set, returned from the failing write on
    int failingWrite = 1;  // counted from 1
    Rtl::IoCode readCode;  // once set, returned from the failing read on
    int failingRead = 1;   // counted from 1
    Rtl::IoCode closeCode;
    std::vector<std::string> chunks;

    std::string* journal =
        nullptr; // where a shared log gets "W" for a write, "R" for a read, "C" for a close

    std::string written;
    int opens = 0;
    int writes = 0;
    int reads = 0;
    int readsAtEnd = 0; // where a pipe held open would have blocked
    int closes = 0;
    std::size_t delivered = 0; // bytes handed out, over all reads
    std::size_t unread = 0;    // bytes given back, over all calls

    Rtl::IoCode Open(bool& isTerminal) override
    {
        ++opens;
        isTerminal = terminal;
        return openCode;
    }

    Rtl::IoCode Write(const char* data, std::size_t size) override
    {
        ++writes;
        Log("W");
        if (writeCode.Failed() && writes >= failingWrite)
            return writeCode;
        written.append(data, size);
        return {};
    }

    Rtl::IoCode Read(char* data, std::size_t capacity, std::size_t& got) override
    {
        ++reads;
        Log("R");
        got = 0;
        if (readCode.Failed() && reads >= failingRead)
            return readCode;
        if (next_ == chunks.size()) {
            ++readsAtEnd;
        } else {
            std::string& chunk = chunks[next_];
            got = std::min(capacity, chunk.size());
            std::memcpy(data, chunk.data(), got);
            delivered += got;
            chunk.erase(0, got);
            if (chunk.empty())
                ++next_;
        }
        return {};
    }

    bool SharesPosition() override { return seekable; }

    // Counts what the reader gives back, as a file would take it.
    void Unread(std::size_t count) override { unread += count; }

    Rtl::IoCode Close() override
    {
        ++closes;
        Log("C");
        return closeCode;
    }

private:
    void Log(const char* event)
    {
        if (journal != nullptr)
            *journal += event;
    }

    std::size_t next_ = 0;
};
