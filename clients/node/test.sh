#!/usr/bin/env bash
# The Node client's tests: builds its CommonJS entry with esbuild, TypeScript checks the type
# declarations of both entries (esbuild, TypeScript and Node's types come from the npm registry
# into node_modules, as the lock file pins them), then Node's own test runner runs every test
# against the simulated helper and the real product of the default build (built here when
# missing). The packed packages are tested by scripts/npm-package-test.sh.
#
# SAC_REQUIRE_PIPEWIRE=1 makes the real-capture test fail, not skip, where PipeWire is missing.
set -euo pipefail
cd "$(dirname "$0")"
readonly REPO=$(cd ../.. && pwd)

find_binary() {
  find "$REPO/build/default" -name "$1" -type f -perm -u+x -print -quit 2>/dev/null
}

if [[ -z ${SAC_SIM_BINARY:-} || -z ${SAC_CAPTURE_BINARY:-} ]]; then
  if [[ -z $(find_binary system-audio-capture-sim) || -z $(find_binary system-audio-capture) ]]; then
    echo "== building the helpers the Node client's tests run"
    (cd "$REPO" && cmake --preset default >/dev/null &&
      cmake --build --preset default --target system-audio-capture-sim system-audio-capture)
  fi
  SAC_SIM_BINARY=${SAC_SIM_BINARY:-$(find_binary system-audio-capture-sim)}
  SAC_CAPTURE_BINARY=${SAC_CAPTURE_BINARY:-$(find_binary system-audio-capture)}
  export SAC_SIM_BINARY SAC_CAPTURE_BINARY
fi

echo "== Node client: type declarations ($(node --version))"
npm ci --no-audit --no-fund --loglevel=error
# The CommonJS entry (dist/), which the tests and the declarations' check use too.
node scripts/build.mjs
node_modules/.bin/tsc -p tsconfig.json

run_tests() { node --test "$@"; }
echo "== Node client: tests"
simulated=()
for file in test/*.test.mjs; do
  [[ $file == test/real-capture.test.mjs ]] || simulated+=("$file")
done
run_tests "${simulated[@]}"
# Real-time audio on a small shared machine: the test of the real capture that fails is run once
# more before it counts as failed (a fault fails both runs).
run_tests test/real-capture.test.mjs ||
  { echo "== the real-capture test failed; once more" && run_tests test/real-capture.test.mjs; }
