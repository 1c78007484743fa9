#!/usr/bin/env bash
# Hear system-audio-capture work on a machine without a desktop: installs what it needs, builds,
# starts a private PipeWire session with a null output device, speaks a sentence through a player
# while the capture runs, writes capture.wav (in the current folder), prints its duration and
# level, and stops everything it started.
#
#   scripts/demo.sh [--helper PATH] [SENTENCE]
#
#   --helper PATH  capture with this binary (an installed /usr/bin/system-audio-capture, say)
#                  instead of building one; then nothing is built and no build packages installed
set -euo pipefail

readonly REPO=$(cd "$(dirname "$0")/.." && pwd)
readonly OUT_DIR=$(pwd)
readonly SESSION_SCRIPT="$REPO/scripts/pipewire-session.sh"
readonly READY_TIMEOUT_S=10

CAPTURE="$REPO/build/default/src/system-audio-capture"
BUILD=1
if [[ ${1:-} == --helper ]]; then
  (($# >= 2)) || { echo "usage: scripts/demo.sh [--helper PATH] [SENTENCE]" >&2; exit 64; }
  CAPTURE=$2
  BUILD=0
  shift 2
fi
readonly CAPTURE BUILD
readonly SENTENCE=${1:-"This sentence was played by one program and captured by another."}

readonly BUILD_PACKAGES=(
  cmake ninja-build g++ pkg-config
  libpipewire-0.3-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
)
readonly RUN_PACKAGES=(
  pipewire pipewire-bin libspa-0.2-modules wireplumber
  espeak-ng sox
)

say() { echo "demo: $*"; }
fail() {
  echo "demo: $*" >&2
  exit 1
}

install_packages() {
  local missing=() package packages=("${RUN_PACKAGES[@]}")
  ((BUILD)) && packages+=("${BUILD_PACKAGES[@]}")
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  local sudo=""
  [[ $(id -u) -eq 0 ]] || sudo=sudo
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

build() {
  say "building"
  (cd "$REPO" && cmake --preset default >/dev/null &&
    cmake --build --preset default --target system-audio-capture >/dev/null)
}

# Everything below is undone by cleanup, whatever way the script ends (the session's stop also
# ends the player).
WORK=""
CAPTURE_PID=""
cleanup() {
  if [[ -n $CAPTURE_PID ]]; then
    kill "$CAPTURE_PID" 2>/dev/null && wait "$CAPTURE_PID" 2>/dev/null || true
  fi
  if [[ -n $WORK ]]; then
    "$SESSION_SCRIPT" stop "$WORK/session" || true
    rm -rf "$WORK"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for_ready() {
  local deadline=$((SECONDS + READY_TIMEOUT_S))
  until [[ -s $WORK/capture.err ]]; do
    kill -0 "$CAPTURE_PID" 2>/dev/null || break
    ((SECONDS < deadline)) || fail "no status line from the capture within ${READY_TIMEOUT_S} s"
    sleep 0.02
  done
  local status
  status=$(head -n1 "$WORK/capture.err")
  [[ $status == ready ]] || fail "the capture did not start: $(cat "$WORK/capture.err")"
}

# The player is not our child, so it cannot be waited for: it has ended once its command line is
# empty (gone, or a zombie that the system has not reaped yet).
wait_for_player() {
  local pid=$1 timeout_s=$2 argv
  local deadline=$((SECONDS + timeout_s))
  while argv=$(tr -d '\0' <"/proc/$pid/cmdline" 2>/dev/null) && [[ -n $argv ]]; do
    ((SECONDS < deadline)) || fail "the player still plays after ${timeout_s} s"
    sleep 0.05
  done
}

# Prints "LENGTH_S PEAK RMS" (peak and RMS relative to full scale) of a sound file.
measure() {
  sox "$1" -n stat 2>&1 | awk -F: '
    /^Length \(seconds\)/ { length_s = $2 }
    /^Maximum amplitude/  { max = $2 }
    /^Minimum amplitude/  { min = -$2 }
    /^RMS     amplitude/  { rms = $2 }
    END { peak = (max > min) ? max : min; printf "%.2f %.6f %.6f\n", length_s, peak, rms }'
}

dbfs() { awk -v x="$1" 'BEGIN { if (x <= 0) print "-inf"; else printf "%.1f", 20 * log(x) / log(10) }'; }

main() {
  install_packages
  if ((BUILD)); then build; fi
  [[ -x $CAPTURE ]] || fail "no binary at $CAPTURE"
  say "capturing with $CAPTURE"

  WORK=$(mktemp -d /tmp/sac-demo-XXXXXX)
  "$SESSION_SCRIPT" start "$WORK/session"
  eval "$("$SESSION_SCRIPT" env "$WORK/session")"
  say "private PipeWire session in $WORK/session"

  espeak-ng -w "$WORK/speech.wav" "$SENTENCE"

  # The capture reads its stdin only for end-of-file: hold a FIFO open and close it to stop it.
  mkfifo "$WORK/stdin"
  "$CAPTURE" <"$WORK/stdin" >"$WORK/capture.raw" 2>"$WORK/capture.err" &
  CAPTURE_PID=$!
  exec 3>"$WORK/stdin"
  wait_for_ready
  say "capturing; playing: \"$SENTENCE\""

  # The capture leaves out its parent's whole process tree, this shell's children included: the
  # player is started outside it, as any other application on the machine would be.
  local player_pid speech_s
  speech_s=$(measure "$WORK/speech.wav" | awk '{ printf "%d", $1 + 1 }')
  player_pid=$("$SESSION_SCRIPT" play "$WORK/session" "$WORK/speech.wav")
  wait_for_player "$player_pid" $((speech_s + 10))
  sleep 0.3 # the tail of the sentence still on its way through the graph

  exec 3>&-
  local code=0
  wait "$CAPTURE_PID" || code=$?
  CAPTURE_PID=""
  ((code == 0)) || fail "the capture ended with code $code: $(cat "$WORK/capture.err")"

  sox -t raw -r 24000 -e signed-integer -b 16 -c 1 -L "$WORK/capture.raw" "$OUT_DIR/capture.wav"
  local played captured
  read -r -a played <<<"$(measure "$WORK/speech.wav")"
  read -r -a captured <<<"$(measure "$OUT_DIR/capture.wav")"
  say "played:   ${played[0]} s, peak $(dbfs "${played[1]}") dBFS, RMS $(dbfs "${played[2]}") dBFS"
  say "captured: ${captured[0]} s, peak $(dbfs "${captured[1]}") dBFS, RMS $(dbfs "${captured[2]}") dBFS" \
    "(24000 Hz mono, includes the silence before and after)"
  say "wrote $OUT_DIR/capture.wav"
  awk -v p="${captured[1]}" 'BEGIN { exit !(p > 0) }' || fail "the capture is silent"
}

main
