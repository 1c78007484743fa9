# Cross-builds Linux arm64 binaries with Debian's aarch64-linux-gnu toolchain (package
# g++-aarch64-linux-gnu) against Debian's arm64 libraries installed beside the machine's own
# (dpkg --add-architecture arm64; libpipewire-0.3-dev:arm64).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The arm64 libraries live in their multiarch folder (/usr/lib/aarch64-linux-gnu); headers and
# header-only packages (/usr/include, /usr/share/cmake) are shared by every architecture.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# pkg-config describes the arm64 libraries, never the machine's own.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Tests (and test discovery) run the built programs under qemu-user (package qemu-user), with
# Debian's arm64 runtime (libc6:arm64, libstdc++6:arm64) where an arm64 system has it: the
# loader /lib/ld-linux-aarch64.so.1 and the libraries in /lib/aarch64-linux-gnu. (qemu's -L
# /usr/aarch64-linux-gnu would take the toolchain's loader with the system's libc, a pair that
# must come from one build; mixed, a program hangs as its first thread starts.)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64)
