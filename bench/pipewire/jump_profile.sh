#!/usr/bin/env bash
# Where the capture's time goes in the seconds in which the machine slows down (the player's own
# cost jumps), against the quiet seconds around them: one private session, one 48 kHz stereo tone,
# the capture sampled by perf with call graphs. See README.md.
#
#   bench/pipewire/jump_profile.sh [SECONDS]   (default 120)
#   BUILD_DIR=build/other ...                  another build (default build/default)
set -euo pipefail

readonly REPO=$(cd "$(dirname "$0")/../.." && pwd)
readonly PROFILE_SECONDS=${1:-120}
readonly BUILD_DIR=${BUILD_DIR:-$REPO/build/default}
export CAPTURE="$BUILD_DIR/src/system-audio-capture"

[[ -x $CAPTURE ]] || { echo "no $CAPTURE; build it first (cmake --preset default && cmake --build --preset default)" >&2; exit 1; }
command -v sox >/dev/null || { echo "needs sox: apt-get install sox" >&2; exit 1; }
command -v perf >/dev/null || { echo "needs perf: apt-get install linux-perf" >&2; exit 1; }

# shellcheck source=bench/pipewire/bench_session.sh
source "$REPO/bench/pipewire/bench_session.sh"
start_bench_session jump

sox -n -r 48000 -c 2 -b 16 "$WORK/tone.wav" synth "$((PROFILE_SECONDS + 30))" sine 440 vol 0.5
# Outside this shell's process tree: the capture leaves out its parent's descendants.
PLAYER_PID=$("$SESSION_SCRIPT" play "$WORK/session" "$WORK/tone.wav")
sleep 1
# A parent that holds standard input open for the whole run (closing it ends the capture) and
# reads everything.
mkfifo "$WORK/stdin"
"$CAPTURE" <"$WORK/stdin" >/dev/null 2>"$WORK/capture.err" &
CAPTURE_PID=$!
exec 3>"$WORK/stdin"
for _ in $(seq 50); do grep -q ready "$WORK/capture.err" && break; sleep 0.1; done
grep -q ready "$WORK/capture.err" || { cat "$WORK/capture.err" >&2; exit 1; }
sleep 2

export CAPTURE_PID PLAYER_PID PROFILE_SECONDS WORK
python3 "$REPO/bench/pipewire/jump_profile.py"
exec 3>&-
wait "$CAPTURE_PID"
