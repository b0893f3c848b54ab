# Cross build for 32-bit Windows with Debian's mingw-w64 toolchain.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(mingw_triplet i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# Looked up where the tests are set up, so that a build without tests needs no Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
