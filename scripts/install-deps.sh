#!/usr/bin/env bash
# Installs every Debian package that building, testing and the demo need. Safe to run again.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ clang-14 clang pkg-config
  # libraries
  libpipewire-0.3-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  libclang-rt-14-dev libfuzzer-14-dev
  # a private PipeWire session for the real-capture tests and the demo
  pipewire pipewire-bin libspa-0.2-modules wireplumber pipewire-pulse pulseaudio-utils
  # test sounds and measurements
  espeak-ng sox time procps
  # the Debian package: dpkg-shlibdeps computes its dependencies on the binaries that file picks out
  dpkg-dev file
  # the check of the macOS workflow file
  python3-yaml
  # the Windows build: cross compiler (posix threads), GoogleTest's sources to build for it, and
  # Wine to run what it makes
  g++-mingw-w64-x86-64-posix googletest wine64 wine
  # the Linux arm64 build: cross compiler, Debian's arm64 PipeWire and the arm64 runtime the tests
  # run on, and qemu-user to run them
  g++-aarch64-linux-gnu libpipewire-0.3-dev:arm64 libc6:arm64 libstdc++6:arm64 qemu-user
)
# The Node client and its tests: Debian's Node.js and npm, unless the machine has its own.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
export DEBIAN_FRONTEND=noninteractive
# Debian's arm64 packages install beside the machine's own (multiarch).
dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
