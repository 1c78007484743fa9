#!/bin/sh
# Builds the fuzz preset (clang, libFuzzer, ASan + UBSan) and fuzzes the audio conversion for the
# given number of seconds (default 60). New inputs go to a scratch corpus; the committed seeds in
# fuzz/corpus stay as they are. A crash leaves its input as ./crash-* and fails the script.
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SAC_FUZZ_BUILD_DIR:-$root/build/fuzz-audio}

cmake --preset fuzz -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target sac_conversion_fuzzer

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# 512 MiB per allocation leaves room for the largest array the conversion may build (2^26
# floats); anything larger is a fault. Scheduling by execution time keeps the fuzzer on quick
# inputs: without it, mutating the few inputs of 2^20 frames takes most of the run (hundreds
# instead of thousands of runs a second).
"$build/fuzz/sac_conversion_fuzzer" -max_total_time="$seconds" -malloc_limit_mb=512 \
  -rss_limit_mb=2048 -timeout=20 -max_len=8192 -entropic_scale_per_exec_time=1 \
  -print_final_stats=1 "$scratch" "$root/fuzz/corpus"
