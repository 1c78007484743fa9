#!/usr/bin/env bash
# The Node packages as npm users get them. Packs the client and the Linux platform packages (the
# release build's helper as linux-x64, the linux-arm64 preset's as linux-arm64, both stripped by
# `cmake --install --strip`) into build/npm, checks what each tarball holds, installs the client
# and linux-x64 into a scratch project from the two tarballs alone (npm --offline: nothing from a
# registry), and captures a real player with them in a private PipeWire session from a plain ES
# module, esbuild bundles in both formats and TypeScript (clients/node/test/installed). Checks
# that the release workflow packs every platform package the client lists.
#
# Needs the release build (scripts/package-test.sh makes it) and the linux-arm64 build
# (scripts/arm64-test.sh); builds the helper of either where it is missing.
set -euo pipefail
REPO=$(cd "$(dirname "$0")/.." && pwd)
readonly REPO CLIENT=$REPO/clients/node OUT=$REPO/build/npm

say() { echo "npm-package-test: $*"; }
fail() {
  echo "npm-package-test: $*" >&2
  exit 1
}

WORK=$(mktemp -d /tmp/sac-npm-package-test-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# The helper of a build, stripped, as `cmake --install` ships it.
staged_helper() {
  local preset=$1 build=$REPO/build/$1
  [[ -x $build/src/system-audio-capture ]] || {
    cmake --preset "$preset" >/dev/null
    cmake --build "$build" -j2 --target system-audio-capture >&2
  }
  cmake --install "$build" --strip --prefix "$WORK/$preset" >/dev/null
  echo "$WORK/$preset/bin/system-audio-capture"
}

# Exactly these files (sorted), and an executable helper.
check_platform_tarball() {
  local tarball=$1 machine=$2 listing
  listing=$(tar tzf "$tarball" | sort | tr '\n' ' ')
  [[ $listing == "package/LICENSE package/README.md package/bin/system-audio-capture package/package.json " ]] ||
    fail "$(basename "$tarball") holds: $listing"
  tar xzf "$tarball" -C "$WORK" package/bin/system-audio-capture
  [[ -x $WORK/package/bin/system-audio-capture ]] || fail "$(basename "$tarball"): the helper is not executable"
  [[ $(file -b "$WORK/package/bin/system-audio-capture") == *"$machine"* ]] ||
    fail "$(basename "$tarball"): the helper is not for $machine"
  rm -rf "$WORK/package"
}

check_client_tarball() {
  local tarball=$1 file listing
  listing=$(tar tzf "$tarball")
  for file in LICENSE README.md package.json src/index.js src/index.d.ts dist/index.cjs dist/index.d.cts; do
    grep -qx "package/$file" <<<"$listing" || fail "$(basename "$tarball") lacks $file"
  done
  ! grep -q '^package/test/' <<<"$listing" || fail "$(basename "$tarball") holds the tests"
}

main() {
  [[ -x $CLIENT/node_modules/.bin/esbuild ]] ||
    (cd "$CLIENT" && npm ci --no-audit --no-fund --loglevel=error)
  rm -rf "$OUT"
  local client linux_x64 linux_arm64
  client=$(node "$CLIENT/scripts/pack.mjs" client "$OUT")
  linux_x64=$(node "$CLIENT/scripts/pack.mjs" platform linux-x64 "$(staged_helper release)" "$OUT")
  linux_arm64=$(node "$CLIENT/scripts/pack.mjs" platform linux-arm64 "$(staged_helper linux-arm64)" "$OUT")
  check_client_tarball "$client"
  # The other systems' packages are made by the release workflow, which cannot run here: it must
  # make each one the packed client names.
  tar xzf "$client" -C "$WORK" package/package.json
  python3 "$REPO/scripts/check-release-workflow.py" "$REPO/.github/workflows/release.yml" "$WORK/package/package.json"
  rm -rf "$WORK/package"
  check_platform_tarball "$linux_x64" 'x86-64'
  check_platform_tarball "$linux_arm64" 'ARM aarch64'
  local tarball
  for tarball in "$client" "$linux_x64" "$linux_arm64"; do
    say "$(basename "$tarball"): $(stat -c %s "$tarball") bytes"
  done

  local project=$WORK/project
  mkdir "$project"
  echo '{ "name": "scratch-application", "private": true }' >"$project/package.json"
  (cd "$project" && npm install --offline --no-audit --no-fund --loglevel=error "$client" "$linux_x64")
  say "installed in a scratch project: $(cd "$project/node_modules" && echo system-audio-capture @system-audio-capture/*)"

  # Real-time audio on a small shared machine: run once more before it counts as failed.
  SAC_INSTALLED_PROJECT=$project node --test "$CLIENT/test/installed/capture.test.mjs" ||
    { say "once more" && SAC_INSTALLED_PROJECT=$project node --test "$CLIENT/test/installed/capture.test.mjs"; }
  say "passed in ${SECONDS} s"
}

main
