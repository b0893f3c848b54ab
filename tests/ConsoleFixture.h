// Binds standard input and output to devices in memory for the length of a test, with
// input tied to output as at start-up.
#pragma once

#include "Console.h"
#include "MemoryDevice.h"
#include "TextInput.h"
#include "TextOutput.h"

#include <gtest/gtest.h>

class ConsoleFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Rtl::TakeIoResult();
        Rtl::Output.Bind(output);
        Rtl::Input.Bind(input);
        Rtl::Input.Tie(Rtl::Output);
        output.journal = input.journal = &journal;
    }

    void TearDown() override { Rtl::TakeIoResult(); }

    /// Runs IoCheck and returns the code of the EInOutError it raised, or success.
    static Rtl::IoCode CheckedCode()
    {
        try {
            Rtl::IoCheck();
        } catch (const Rtl::EInOutError& failure) {
            return failure.Code();
        }
        return {};
    }

    MemoryDevice output;
    MemoryDevice input;
    std::string journal; // the order of the two devices' writes and reads
};
