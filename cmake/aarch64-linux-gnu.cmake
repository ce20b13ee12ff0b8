# Cross-builds mandex for arm64 with Debian's cross compiler and the arm64 development packages of
# its multiarch (bash scripts/setup.sh --arm64 installs them). Built programs, the tests among them,
# run here under qemu-aarch64 (Debian's qemu-user):
#   cmake --preset arm64
# or: cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Libraries and packages of the target only, from the multiarch directories; programs of the host.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# ctest runs the tests through this, and so does everything that starts a built program; this is
# the one place it is written: the configured tree's `emulator` script (build-arm64/emulator
# [qemu options] program [arguments]) runs these words, for scripts and by hand. The C
# library comes from the cross compiler's directory, the one its dynamic loader was built with (the
# multiarch libc6:arm64, which libpng and the rest need, is another build: that pair hangs).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu
    -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)
