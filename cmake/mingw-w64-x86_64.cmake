# Cross build for 64-bit Windows with Debian's mingw-w64 toolchain.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingw_triplet x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# Looked up where the tests are set up, so that a build without tests needs no Wine. The
# 64-bit loader itself: Debian's wine would start a PE32+ through start.exe in another
# process, between the program and the descriptors a test gives it.
set(CMAKE_CROSSCOMPILING_EMULATOR wine64)
