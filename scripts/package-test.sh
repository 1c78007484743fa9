#!/usr/bin/env bash
# The helper as a user gets it: builds the release preset, makes the Debian package, checks what it
# holds and what it depends on, installs it with apt-get (which resolves those dependencies),
# captures a real player with the installed /usr/bin/system-audio-capture in a private PipeWire
# session (scripts/demo.sh), and removes the package again. However the script ends, the package is
# no longer installed afterwards. Needs root (or sudo) and what scripts/install-deps.sh installs.
set -euo pipefail

REPO=$(cd "$(dirname "$0")/.." && pwd)
readonly REPO
readonly PACKAGE=system-audio-capture
readonly INSTALLED_BINARY=/usr/bin/system-audio-capture
# Everything the package may hold; anything else (a test, the sim, a benchmark) is a fault.
readonly EXPECTED_FILES="./usr/bin/system-audio-capture
./usr/share/doc/system-audio-capture/README.md
./usr/share/doc/system-audio-capture/copyright"
# The libraries the binary links; without computed dependencies the package would install on
# this machine (they are here) and break on one without PipeWire.
readonly EXPECTED_DEPENDS=(libc6 libpipewire-0.3-0 libstdc++6)

say() { echo "package-test: $*"; }
fail() {
  echo "package-test: $*" >&2
  exit 1
}

# Another apt-get or dpkg may hold the package database for a while; wait for it rather than fail.
APT=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300)
[[ $(id -u) -eq 0 ]] || APT=(sudo "${APT[@]}")
readonly APT

# Known to dpkg in any state (installed, half-installed, unpacked, config-files).
package_present() { dpkg-query -W -f='${db:Status-Status}' "$PACKAGE" 2>/dev/null | grep -qv '^not-installed$'; }

remove_package() { "${APT[@]}" remove -y -qq "$PACKAGE" >/dev/null; }

DEB=""
WORK=""
WE_INSTALL=0
cleanup() {
  if ((WE_INSTALL)) && package_present; then
    say "removing $PACKAGE"
    remove_package || echo "package-test: could not remove $PACKAGE; remove it by hand" >&2
  fi
  [[ -z $WORK ]] || rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

build_package() {
  say "building the release preset"
  cd "$REPO"
  cmake --preset release >/dev/null
  cmake --build --preset release
  rm -f build/release/"$PACKAGE"_*.deb
  cpack --preset release >/dev/null
  local debs=(build/release/"$PACKAGE"_*.deb)
  if ((${#debs[@]} != 1)) || [[ ! -f ${debs[0]} ]]; then
    fail "expected one package in build/release, found: ${debs[*]}"
  fi
  DEB="$REPO/${debs[0]}"
}

check_package() {
  local files depends dependency
  files=$(dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ { print $NF }' | sort)
  [[ $files == "$EXPECTED_FILES" ]] ||
    fail "the package holds other files than the product and its documents:"$'\n'"$files"
  depends=$(dpkg-deb -f "$DEB" Depends)
  for dependency in "${EXPECTED_DEPENDS[@]}"; do
    [[ ", $depends," == *", $dependency"[\ ,]* ]] || fail "Depends lacks $dependency: '$depends'"
  done
  say "$(basename "$DEB"): $(stat -c %s "$DEB") bytes, installed size $(dpkg-deb -f "$DEB" Installed-Size) KiB"
  say "Depends: $depends"
}

main() {
  # Removing a package that someone installed on purpose is not this test's business.
  ! package_present || fail "$PACKAGE is already installed here; remove it first (apt-get remove $PACKAGE)"

  build_package
  check_package

  say "installing $(basename "$DEB")"
  WE_INSTALL=1
  "${APT[@]}" install -y -qq --no-install-recommends "$DEB" >/dev/null
  [[ -x $INSTALLED_BINARY ]] || fail "the package did not install $INSTALLED_BINARY"

  # The demo writes capture.wav into the current folder: a scratch one.
  WORK=$(mktemp -d /tmp/sac-package-test-XXXXXX)
  (cd "$WORK" && "$REPO/scripts/demo.sh" --helper "$INSTALLED_BINARY")

  say "removing $PACKAGE"
  remove_package
  ! package_present || fail "$PACKAGE is still known to dpkg after its removal"
  [[ ! -e $INSTALLED_BINARY ]] || fail "$INSTALLED_BINARY is still there after the package's removal"
  say "passed in ${SECONDS} s"
}

main
