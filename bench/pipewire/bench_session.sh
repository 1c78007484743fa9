# Sourced by the benchmarks in this folder: a private PipeWire session in a scratch folder,
# stopped (with every player it started) and removed however the benchmark ends.
#
#   start_bench_session NAME    sets WORK (the scratch folder) and SESSION_SCRIPT, and enters the
#                               session's environment; needs REPO set

start_bench_session() {
  SESSION_SCRIPT="$REPO/scripts/pipewire-session.sh"
  WORK=$(mktemp -d "/tmp/sac-$1-XXXXXX")
  trap stop_bench_session EXIT
  trap 'exit 130' INT TERM
  "$SESSION_SCRIPT" start "$WORK/session"
  eval "$("$SESSION_SCRIPT" env "$WORK/session")"
  # The capture ignores it; the pw-record it is compared with must not get it either.
  unset PIPEWIRE_LATENCY
}

stop_bench_session() {
  "$SESSION_SCRIPT" stop "$WORK/session" || true
  rm -rf "$WORK"
}
