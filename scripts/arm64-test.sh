#!/usr/bin/env bash
# Linux arm64: cross-builds the helper and the tests that need no audio system (the linux-arm64
# preset: Debian's aarch64-linux-gnu toolchain against Debian's arm64 libraries), then runs the
# conversion and resampler tests (with their comparisons against the scalar reference), the
# capture core's, the macOS backend's portable logic and the scripted platform's under qemu-user.
# The helper it builds is what scripts/npm-package-test.sh packs as linux-arm64.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly BUILD=build/linux-arm64
readonly TESTS=(tests/audio/sac_audio_tests tests/capture/capture_tests tests/macos/macos_tests
  tests/app/app_tests)

echo "== linux-arm64 build"
cmake --preset linux-arm64 >/dev/null
targets=(system-audio-capture)
for test in "${TESTS[@]}"; do targets+=("$(basename "$test")"); done
cmake --build "$BUILD" -j2 --target "${targets[@]}"

echo "== linux-arm64 tests (qemu-user)"
for test in "${TESTS[@]}"; do
  echo "-- $(basename "$test")"
  # The same emulator the preset names for its tests.
  qemu-aarch64 "$BUILD/$test" --gtest_brief=1
done
[[ $(file -b "$BUILD/src/system-audio-capture") == *'ARM aarch64'* ]] ||
  { echo "arm64-test: $BUILD/src/system-audio-capture is not an arm64 program" >&2 && exit 1; }
echo "== linux-arm64 passed in ${SECONDS} s"
