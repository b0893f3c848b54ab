// The end-to-end suite: the built executable as a user meets it, over real descriptors.
// Its own command line names the program:
//   end_to_end_tests [gtest flags] [--windows] [--nm NM] -- PROGRAM...
// where NM is the symbol lister of the program's toolchain.
#include "Launcher.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <utility>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // A program that dies before reading what a test sends fails that test alone.
    ::signal(SIGPIPE, SIG_IGN);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS(); // listing the tests needs no program
    Target target;
    int i = 1;
    target.nm = "nm";
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--windows") == 0)
            target.windows = true;
        else if (std::strcmp(argv[i], "--nm") == 0 && i + 1 < argc)
            target.nm = argv[++i];
    }
    for (++i; i < argc; ++i)
        target.command.emplace_back(argv[i]);
    if (target.command.empty()) {
        std::fprintf(stderr, "usage: %s [--windows] [--nm NM] -- PROGRAM...\n", argv[0]);
        return 2;
    }
    const std::string& program = target.command.back();
    target.moduleName = program.substr(program.rfind('/') + 1);
    SetTarget(std::move(target));
    return RUN_ALL_TESTS();
}
