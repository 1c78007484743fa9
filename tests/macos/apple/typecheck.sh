#!/usr/bin/env bash
# Type-checks the macOS backend's Objective-C++ (ARC) against the SDK declarations in sdk/, with
# the flags the Mac build uses, on any machine with clang. Then checks that the declarations are
# strict enough: each file in faults/ holds one fault that the real SDK rejects and must fail here
# with the diagnostic named in its first line.
#
# usage: typecheck.sh CLANG++ SOURCE_DIR
set -euo pipefail
clang=$1
source_dir=$2
here=$(cd "$(dirname "$0")" && pwd)

# -fobjc-runtime: the Apple runtime, which ARC needs, without an Apple target (whose C++
# library is not on this machine). -isystem: the declarations stand where the SDK would.
flags=(-fsyntax-only -std=c++20 -fobjc-runtime=macosx-13.0 -fobjc-arc -fblocks
       -Wall -Wextra -Werror -isystem "${here}/sdk" -I "${source_dir}/src")

checked=0
failed=0
# Each file twice: BOOL as Apple silicon has it (bool) and as Intel Macs have it (signed char).
for bool_flag in "" "-DSAC_SDK_BOOL_IS_SIGNED_CHAR"; do
  variant=(${bool_flag})
  for file in "${source_dir}"/src/macos/apple/*.mm; do
    if "${clang}" -x objective-c++ "${flags[@]}" "${variant[@]}" "${file}"; then
      checked=$((checked + 1))
    else
      echo "FAILED${bool_flag:+ (${bool_flag})}: ${file#"${source_dir}"/}"
      failed=$((failed + 1))
    fi
  done
  # The Apple-only C++ files: plain C++ against the same declarations.
  for file in "${source_dir}"/src/macos/apple/*.cpp "${source_dir}"/src/app/*_apple.cpp; do
    [ -e "${file}" ] || continue
    if "${clang}" -x c++ "${flags[@]}" "${variant[@]}" "${file}"; then
      checked=$((checked + 1))
    else
      echo "FAILED${bool_flag:+ (${bool_flag})}: ${file#"${source_dir}"/}"
      failed=$((failed + 1))
    fi
  done
done

for fault in "${here}"/faults/*.mm; do
  [ -e "${fault}" ] || continue
  expected=$(head -n 1 "${fault}" | sed -n 's|^// expect: ||p')
  if output=$("${clang}" -x objective-c++ "${flags[@]}" "${fault}" 2>&1); then
    echo "FAULT NOT CAUGHT: faults/$(basename "${fault}") compiled"
    failed=$((failed + 1))
  elif [[ -z "${expected}" || "${output}" != *"${expected}"* ]]; then
    echo "FAULT CAUGHT FOR ANOTHER REASON: faults/$(basename "${fault}") (expected: ${expected})"
    echo "${output}"
    failed=$((failed + 1))
  else
    checked=$((checked + 1))
  fi
done

echo "${checked} passed, ${failed} failed"
[ "${failed}" -eq 0 ]
