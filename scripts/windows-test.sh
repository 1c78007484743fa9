#!/usr/bin/env bash
# The Windows build and its tests: cross-builds with mingw-w64 (the windows preset) and runs the
# tests under Wine, headless, in a Wine prefix of its own that it removes again.
set -euo pipefail
cd "$(dirname "$0")/.."

WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/sac-wine.XXXXXX")"
export WINEPREFIX WINEDEBUG=-all
cleanup() {
  # Ends this prefix's Wine server and the system processes it keeps, then the prefix itself.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "${WINEPREFIX}"
}
trap cleanup EXIT

echo "== windows build"
cmake --preset windows >/dev/null
cmake --build --preset windows
echo "== windows tests (Wine)"
# Now and then Wine itself fails to start a program: once in CI a pure arithmetic test printed
# nothing and failed after 50 ms, and passed in every run here. A test that fails is run once more
# before it counts as failed; a fault in our code fails both runs.
ctest --preset windows --repeat until-pass:2
