// The report of an unhandled failure, which ends the process, so each case runs in a
// process of its own.
#include "System.h"

#include "Device.h"
#include "TextOutput.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace {

// Standard output stood in for by standard error, so that the order of the two shows.
class OutputOnStandardError final : public Rtl::Device {
public:
    Rtl::IoCode Open(bool& isTerminal) override
    {
        isTerminal = false;
        return {};
    }
    Rtl::IoCode Write(const char* data, std::size_t size) override
    {
        std::fputs("[out]", stderr);
        std::fwrite(data, 1, size, stderr);
        std::fputs("[/out]", stderr);
        std::fflush(stderr);
        return {};
    }
    Rtl::IoCode Read(char*, std::size_t, std::size_t& got) override
    {
        got = 0;
        return {};
    }
    bool SharesPosition() override { return false; }
    void Unread(std::size_t) override {}
    Rtl::IoCode Close() override { return {}; }
};

// A program that has not marked itself as a console program reports on standard error,
// after what it wrote on standard output has gone out.
TEST(SystemDeathTest, ReportOfAProgramNotMarkedAsConsoleGoesToStandardError)
{
    EXPECT_EXIT(
        {
            OutputOnStandardError output;
            Rtl::Output.Bind(output);
            static_cast<void>(Rtl::Output.Write("table"));
            Rtl::ReportUnhandled(Rtl::EInOutError(Rtl::IoCode::System(9), {}));
        },
        ::testing::ExitedWithCode(1), "^\\[out\\]table\\[/out\\]EInOutError.*unit_tests");
}

} // namespace
