# Cross build for 64-bit ARM Linux with Debian's GNU toolchain. Test executables run
# through QEMU's user-mode emulator; linked statically (ERATOSTHENES_STATIC, on in a
# cross build), they need no ARM sysroot there.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Looked up where the tests are set up, so that a build without tests needs no QEMU.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
