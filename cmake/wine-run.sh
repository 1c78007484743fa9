#!/usr/bin/env bash
# wine-run.sh DEFAULT_PREFIX PROGRAM [ARGUMENTS...]
# Runs one Windows program under Wine for the cross build's tests: quiet, headless, in the prefix
# that WINEPREFIX names, else in DEFAULT_PREFIX (made on first use).
set -euo pipefail
export WINEPREFIX="${WINEPREFIX:-$1}"
shift
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko: nothing here needs .NET or HTML, and their installers would want a screen.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=}"
unset DISPLAY WAYLAND_DISPLAY
# Wine's server and its system services (started with the first program) outlive the program.
# Started by the program under test they would inherit its pipes and hold them open after it
# ended, so they are started here first, away from its streams. The server stays for 30 s after
# the last program, so a test run pays for that start once; it ends by itself.
if wineserver -p30 </dev/null >/dev/null 2>&1; then
  wine wineboot </dev/null >/dev/null 2>&1 || true
fi
exec wine "$@"
