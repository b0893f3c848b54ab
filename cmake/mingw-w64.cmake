# What the Windows cross builds share, included by a toolchain file that has set
# CMAKE_SYSTEM_PROCESSOR and mingw_triplet. Test executables run through Wine.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model: GoogleTest needs std::mutex, which the win32 model lacks.
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The oldest Windows the executables run on is Vista (6.0): winpthreads, which the posix
# thread model links in, imports GetTickCount64. The headers are held to the same
# version, so that nothing newer is called by mistake. tests/CheckPe.cmake checks the
# claim against the imports.
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0600")
set(windows_version "-Wl,--major-subsystem-version,6 -Wl,--minor-subsystem-version,0 \
-Wl,--major-os-version,6 -Wl,--minor-os-version,0")

# No link time in the header, so that the same sources give the same bytes. The GCC and
# C++ run-times are linked in by ERATOSTHENES_STATIC, on in a cross build.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp ${windows_version}")
