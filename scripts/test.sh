#!/usr/bin/env bash
# The project's whole test run: installs what it needs, then builds and tests the default build
# (and the Node client against it), the AddressSanitizer and ThreadSanitizer builds and the
# Windows build (under Wine), the Linux arm64 build (its tests under qemu-user), fuzzes the
# conversion for a short while, builds, installs, runs and removes the Debian package, and packs,
# installs and runs the npm packages.
# Each test that needs PipeWire starts (and stops) a private session of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

run_preset() {
  local preset=$1
  shift
  echo "== ${preset} build"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}"
  echo "== ${preset} tests"
  ctest --preset "${preset}" --label-exclude pipewire
  # Real-time audio on a small shared machine: a test of the real capture that fails is run once
  # more before it counts as failed (a fault fails both runs).
  ctest --preset "${preset}" --label-regex pipewire --repeat until-pass:2 "$@"
}

# The real-capture tests that take longest judge timing over many sounds or a long stall; the
# default build runs them, the sanitizer builds run every other real-capture test (what they
# look for, memory and thread faults, the shorter tests meet on the same paths).
readonly LONG_TIMING_TESTS='SoundsFromIdle|AfterATenSecondStall'

run_preset default
echo "== Node client"
SAC_REQUIRE_PIPEWIRE=1 clients/node/test.sh
run_preset asan -E "${LONG_TIMING_TESTS}"
run_preset tsan -E "${LONG_TIMING_TESTS}"
scripts/windows-test.sh
scripts/arm64-test.sh
scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
echo "== release package"
scripts/package-test.sh
echo "== npm packages"
scripts/npm-package-test.sh
echo "== all tests passed"
