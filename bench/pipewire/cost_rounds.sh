#!/usr/bin/env bash
# What the capture costs, second by second, next to pw-record in the same seconds of one private
# PipeWire session with one 48 kHz stereo tone playing, for many interleaved rounds; then a
# summary: capture CPU / pw-record CPU, the daemon's CPU with each, peak RSS of each, and each
# program's worst second against its median second. See README.md.
#
#   bench/pipewire/cost_rounds.sh [ROUNDS] [SECONDS]   (default 10 rounds of 30 s together,
#                                                      each followed by 10 s of each alone)
#   ALONE_SECONDS=0 ...    no alone phases (no daemon figure per program)
#   THREADS=1 ...          each line also gives the time of day and, per program, its three
#                          busiest threads: CPU ms, wake-ups, page faults, (rt) for a real-time
#                          thread, @N the processor it last ran on
#   BUILD_DIR=build/other  another build (default build/default)
#   QUANTUM=1024 ...       the graph held at that many frames per cycle (PipeWire's default
#                          quantum is 1024; calls ask for less), as on a desktop where another
#                          application asks for lower latency than the capture
set -euo pipefail

readonly REPO=$(cd "$(dirname "$0")/../.." && pwd)
readonly ROUNDS=${1:-10}
readonly SECONDS_PER_PHASE=${2:-30}
readonly BUILD_DIR=${BUILD_DIR:-$REPO/build/default}
export CAPTURE="$BUILD_DIR/src/system-audio-capture"

[[ -x $CAPTURE ]] || { echo "no $CAPTURE; build it first (cmake --preset default && cmake --build --preset default)" >&2; exit 1; }
command -v sox >/dev/null || { echo "needs sox: apt-get install sox" >&2; exit 1; }

# shellcheck source=bench/pipewire/bench_session.sh
source "$REPO/bench/pipewire/bench_session.sh"
start_bench_session cost
[[ -z ${QUANTUM:-} ]] || pw-metadata -n settings 0 clock.force-quantum "$QUANTUM" >/dev/null

alone=${ALONE_SECONDS:-10}
length=$((ROUNDS * (SECONDS_PER_PHASE + 2 * alone + 10) + 60))
sox -n -r 48000 -c 2 -b 16 "$WORK/tone.wav" synth "$length" sine 440 vol 0.5
# Outside this shell's process tree: the capture leaves out its parent's descendants.
PLAYER_PID=$("$SESSION_SCRIPT" play "$WORK/session" "$WORK/tone.wav")
sleep 1

DAEMON_PID=$(awk '$2 == "pipewire" { print $1 }' "$WORK/session/pids")
export DAEMON_PID PLAYER_PID ROUNDS SECONDS_PER_PHASE
python3 "$REPO/bench/pipewire/cost_rounds.py"
