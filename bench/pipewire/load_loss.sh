#!/usr/bin/env bash
# How much of a steady tone the capture loses on a machine whose cores are all busy, beside
# pw-record on the sink's monitor in the same session and the same seconds: what the system itself
# played is the yardstick, so the machine's own glitches count against neither. See README.md.
#
#   bench/pipewire/load_loss.sh [SECONDS]   (default 60)
#   LOOPS=0 ...              no busy loops (default: one per core)
#   SOUND=ramp ...           a 1 Hz ramp instead of the tone: what each lost of the sound itself,
#                            told apart from silence that only delays it
#   QUANTUM=1024 ...         the graph held at that many frames per cycle
#   BURSTS=10 ...            every 10 s, 150 ms of busy loops at the highest real-time priority
#                            on every core (as root): the graph's own threads are held up, so the
#                            graph glitches at known times however quiet the machine is
#   QUANTUM_CHANGES=5 ...    every 5 s the graph is forced onto the next of 256, 1024 and 2048
#                            frames per cycle (clock.force-quantum)
#   RATE_CHANGES=5 ...       every 5 s the graph is forced onto the next of 44100, 96000 and 48000
#                            Hz (clock.force-rate); the player's stream is resampled to each
#   JOINS=0.3 ...            every 0.3 s another player joins with 0.2 s of digital silence and
#                            leaves: links come and go while the steady sound plays on
#   BUILD_DIR=build/other    another build (default build/default)
#   KEEP=DIR                 keep the two recordings (capture.raw, monitor.raw) and the profiler
#                            log in DIR
set -euo pipefail

readonly REPO=$(cd "$(dirname "$0")/../.." && pwd)
readonly RUN_SECONDS=${1:-60}
readonly BUILD_DIR=${BUILD_DIR:-$REPO/build/default}
readonly CAPTURE="$BUILD_DIR/src/system-audio-capture"
readonly LOOPS=${LOOPS:-$(nproc)}

[[ -x $CAPTURE ]] || { echo "no $CAPTURE; build it first (cmake --preset default && cmake --build --preset default)" >&2; exit 1; }
command -v sox >/dev/null || { echo "needs sox: apt-get install sox" >&2; exit 1; }

# shellcheck source=bench/pipewire/bench_session.sh
source "$REPO/bench/pipewire/bench_session.sh"
start_bench_session loadloss
[[ -z ${QUANTUM:-} ]] || pw-metadata -n settings 0 clock.force-quantum "$QUANTUM" >/dev/null

BUSY_PIDS=()
stop_all() {
  local pid
  for pid in "${BUSY_PIDS[@]}" ${PROFILER_PID:-} ${RECORD_PID:-} ${CAPTURE_PID:-}; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  [[ -z ${KEEP:-} ]] || { mkdir -p "$KEEP" && cp "$WORK"/{capture.raw,monitor.raw,profile.log} "$KEEP"/ 2>/dev/null || true; }
  stop_bench_session
}
trap stop_all EXIT

if [[ ${SOUND:-tone} == ramp ]]; then
  sox -n -r 48000 -c 2 -b 16 "$WORK/tone.wav" synth "$((RUN_SECONDS + 30))" sawtooth 1 vol 0.5
  ANALYSIS=(--ramp)
else
  sox -n -r 48000 -c 2 -b 16 "$WORK/tone.wav" synth "$((RUN_SECONDS + 30))" sine 440 vol 0.5
  ANALYSIS=()
fi
# Outside this shell's process tree: the capture leaves out its parent's descendants.
"$SESSION_SCRIPT" play "$WORK/session" "$WORK/tone.wav" >/dev/null
sleep 1

for _ in $(seq "$LOOPS"); do
  bash -c 'while :; do :; done' &
  BUSY_PIDS+=($!)
done

if [[ -n ${JOINS:-} ]]; then
  sox -n -r 48000 -c 2 -b 16 "$WORK/silence.wav" trim 0 0.2
fi

# pw-profiler writes its plot files where it runs.
(cd "$WORK" && exec pw-profiler -o "$WORK/profile.log" >/dev/null 2>&1) &
PROFILER_PID=$!
# A parent that holds standard input open (closing it ends the capture) and keeps every byte.
mkfifo "$WORK/stdin"
"$CAPTURE" <"$WORK/stdin" >"$WORK/capture.raw" 2>"$WORK/capture.err" &
CAPTURE_PID=$!
exec 3>"$WORK/stdin"
pw-record --target sac_null_sink -P '{ stream.capture.sink = true }' \
  --rate 24000 --channels 1 --format s16 - >"$WORK/monitor.raw" 2>"$WORK/record.err" &
RECORD_PID=$!
# These run beside the capture and must not hold its standard input open (fd 3).
# Every INTERVAL seconds, the graph's SETTING takes the next of VALUES, round and round.
cycle_setting() {
  local interval=$1 setting=$2 value
  shift 2
  (
    exec 3>&-
    while :; do
      for value in "$@"; do
        sleep "$interval"
        pw-metadata -n settings 0 "$setting" "$value" >/dev/null
      done
    done
  ) &
  BUSY_PIDS+=($!)
}
[[ -z ${QUANTUM_CHANGES:-} ]] || cycle_setting "$QUANTUM_CHANGES" clock.force-quantum 256 1024 2048
[[ -z ${RATE_CHANGES:-} ]] || cycle_setting "$RATE_CHANGES" clock.force-rate 44100 96000 48000
if [[ -n ${JOINS:-} ]]; then
  (
    exec 3>&-
    while :; do
      sleep "$JOINS"
      "$SESSION_SCRIPT" play "$WORK/session" "$WORK/silence.wav" >/dev/null
      echo >>"$WORK/joined"
    done
  ) &
  BUSY_PIDS+=($!)
fi
if [[ -n ${BURSTS:-} ]]; then
  for ((left = RUN_SECONDS; left > BURSTS; left -= BURSTS)); do
    sleep "$BURSTS"
    for core in $(seq 0 $(($(nproc) - 1))); do
      # It ends itself: at that priority nothing else on its core runs until it does.
      taskset -c "$core" chrt -f 99 python3 -c \
        'import time; end = time.monotonic() + 0.15
while time.monotonic() < end: pass' &
    done
    wait "${!}" 2>/dev/null || true
  done
  sleep "$left"
else
  sleep "$RUN_SECONDS"
fi
kill -INT "$RECORD_PID" "$PROFILER_PID"
exec 3>&-
wait "$CAPTURE_PID" || { echo "the capture failed:" >&2; cat "$WORK/capture.err" >&2; }
wait "$RECORD_PID" "$PROFILER_PID" || true
CAPTURE_PID='' RECORD_PID='' PROFILER_PID=''
for pid in "${BUSY_PIDS[@]}"; do kill "$pid"; done
BUSY_PIDS=()

echo "$RUN_SECONDS s of a ${SOUND:-tone}, $LOOPS busy loop(s) on $(nproc) core(s), load average $(cut -d' ' -f1-3 /proc/loadavg)\
${QUANTUM_CHANGES:+, a change of quantum every $QUANTUM_CHANGES s}${RATE_CHANGES:+, a change of rate every $RATE_CHANGES s}${JOINS:+, $(wc -l <"$WORK/joined") players joined}"
python3 "$REPO/bench/pipewire/load_loss.py" "${ANALYSIS[@]}" "$WORK/capture.raw" "$WORK/monitor.raw" "$WORK/profile.log"
