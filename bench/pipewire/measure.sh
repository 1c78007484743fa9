#!/usr/bin/env bash
# What the real capture costs, next to pw-record doing the same job, in a private PipeWire session
# with one tone playing:
#   - time from spawn to "ready" (several runs),
#   - CPU time and peak RSS over a long capture: system-audio-capture, then
#     pw-record --rate 24000 --channels 1 --format s16 recording the sink,
#   - the capture with the graph held at 512-frame quanta, what a 20 ms node.latency made of it
#     (the daemon's clock.force-quantum setting: the capture itself ignores PIPEWIRE_LATENCY),
#     with the CPU the rest of the graph spent meanwhile.
#
#   bench/pipewire/measure.sh [SECONDS]      (default 60; BUILD_DIR defaults to build/default)
#   REPEATS=3 bench/pipewire/measure.sh      (rounds of all three runs, interleaved: a shared or
#                                             virtual machine can be noisy from one minute to the next)
#   PLAYERS=10 bench/pipewire/measure.sh     (that many tones playing at once, each its own pw-play;
#                                             the capture mixes one input per player channel)
#   BASELINE=/path/to/system-audio-capture bench/pipewire/measure.sh
#                                            (another build measured in each round too, e.g. the
#                                             one before a change)
set -euo pipefail

readonly REPO=$(cd "$(dirname "$0")/../.." && pwd)
readonly DURATION=${1:-60}
readonly BUILD_DIR=${BUILD_DIR:-$REPO/build/default}
readonly CAPTURE="$BUILD_DIR/src/system-audio-capture"
readonly READY_RUNS=7
readonly REPEATS=${REPEATS:-1}
readonly PLAYERS=${PLAYERS:-1}
readonly BASELINE=${BASELINE:-}
readonly TICKS=$(getconf CLK_TCK)

[[ -x $CAPTURE ]] || { echo "no $CAPTURE; build it first (cmake --preset default && cmake --build --preset default)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "needs GNU time: apt-get install time" >&2; exit 1; }
command -v sox >/dev/null || { echo "needs sox: apt-get install sox" >&2; exit 1; }

# shellcheck source=bench/pipewire/bench_session.sh
source "$REPO/bench/pipewire/bench_session.sh"
start_bench_session measure

# CPU ticks (user + system) a process has used so far.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }

# The session's daemons and the player.
graph_pids() { awk '{ print $1 }' "$WORK/session/pids"; }

graph_ticks() {
  local total=0 pid
  for pid in $(graph_pids); do total=$((total + $(cpu_ticks "$pid"))); done
  echo "$total"
}

# Holds the whole graph at a quantum (frames), or lets it choose again (0).
force_quantum() { pw-metadata -n settings 0 clock.force-quantum "$1" >/dev/null; }

# Milliseconds from spawning the capture to reading its "ready" line.
time_to_ready() {
  local fifo_err="$WORK/err.fifo" fifo_in="$WORK/in.fifo"
  rm -f "$fifo_err" "$fifo_in"
  mkfifo "$fifo_err" "$fifo_in"
  local start end line pid
  start=$(date +%s%N)
  "$CAPTURE" <"$fifo_in" >/dev/null 2>"$fifo_err" &
  pid=$!
  exec 4>"$fifo_in"
  IFS= read -r line <"$fifo_err" || line=""
  end=$(date +%s%N)
  exec 4>&-
  wait "$pid" || true
  [[ $line == ready ]] || { echo "capture said: $line" >&2; return 1; }
  echo $(((end - start) / 1000000))
}

# Runs a command for DURATION seconds with its stdout counted by wc (a reading parent), and prints
# one row: CPU seconds, CPU %, peak RSS, bytes per second, the graph's CPU seconds meanwhile.
measure_run() {
  local label=$1
  shift
  local timing="$WORK/$label.time" before after bytes
  before=$(graph_ticks)
  bytes=$(/usr/bin/time -v -o "$timing" "$@" 2>"$WORK/status" | wc -c) || true
  after=$(graph_ticks)
  if grep -q '^error:' "$WORK/status"; then
    echo "$label: $(cat "$WORK/status")" >&2
  fi
  awk -v label="$label" -v bytes="$bytes" -v seconds="$DURATION" \
    -v graph="$(((after - before)))" -v ticks="$TICKS" -F': ' '
    /User time/ { user = $2 }
    /System time/ { sys = $2 }
    /Maximum resident set size/ { rss = $2 }
    END {
      cpu = user + sys
      printf "%-34s %7.2f %6.2f%% %8.1f %9.0f %9.2f\n", label, cpu, 100 * cpu / seconds,
        rss / 1024, bytes / seconds, graph / ticks
    }' "$timing"
}

# /usr/bin/time runs programs, not shell functions: the capture is exec'd by a shell that gives it
# a stdin reaching end-of-file after DURATION seconds, the way a parent ends it.
readonly CAPTURE_FOR_DURATION=(bash -c 'exec "$0" < <(sleep "$1")' "$CAPTURE" "$DURATION")
readonly BASELINE_FOR_DURATION=(bash -c 'exec "$0" < <(sleep "$1")' "$BASELINE" "$DURATION")
readonly RECORD_FOR_DURATION=(timeout -s INT "$DURATION" pw-record --target sac_null_sink
  -P '{ stream.capture.sink = true }' --rate 24000 --channels 1 --format s16 -)

# Quiet enough that all of them together stay below full scale.
sox -n -r 48000 -c 2 -b 16 "$WORK/tone.wav" synth "$((DURATION * 5 * REPEATS + 60))" sine 440 \
  vol "$(awk -v n="$PLAYERS" 'BEGIN { print 0.5 / n }')"
# Outside this shell's process tree: the captures measured here are this shell's descendants,
# and would leave out a player that is one too.
for ((i = 0; i < PLAYERS; i++)); do
  "$SESSION_SCRIPT" play "$WORK/session" "$WORK/tone.wav" >/dev/null
done
sleep 1

echo "system-audio-capture: $CAPTURE"
[[ -z $BASELINE ]] || echo "baseline: $BASELINE"
echo "$PLAYERS 440 Hz tone(s) playing through pw-play into a null sink; $(nproc) cores; $(date -u +%FT%TZ)"
echo
ready=()
for ((i = 0; i < READY_RUNS; i++)); do ready+=("$(time_to_ready)"); done
sorted=$(printf '%s\n' "${ready[@]}" | sort -n | tr '\n' ' ')
echo "spawn to \"ready\" (ms, $READY_RUNS runs, sorted): $sorted"
echo "median: $(printf '%s\n' "${ready[@]}" | sort -n | sed -n "$(((READY_RUNS + 1) / 2))p") ms"
echo
printf "%-34s %7s %7s %8s %9s %9s\n" "${DURATION} s each" "CPU s" "CPU" "RSS MB" "bytes/s" "graph s"
for ((round = 1; round <= REPEATS; round++)); do
  measure_run "system-audio-capture" "${CAPTURE_FOR_DURATION[@]}"
  [[ -z $BASELINE ]] || measure_run "baseline" "${BASELINE_FOR_DURATION[@]}"
  measure_run "pw-record (sink, 24000 mono s16)" "${RECORD_FOR_DURATION[@]}"
  force_quantum 512
  measure_run "capture, 512-frame quanta (20 ms)" "${CAPTURE_FOR_DURATION[@]}"
  force_quantum 0
done
echo
echo "graph s: CPU of pipewire, wireplumber and the player during the same run."
