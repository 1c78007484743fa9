#!/usr/bin/env bash
# A private, headless PipeWire session inside one folder, for tests, benchmarks and the demo.
#
#   pipewire-session.sh start DIR [--pulse] [--no-sink] [--surround] [--deny PATH]...
#                                 [--restrict PATH]...
#   pipewire-session.sh stop DIR
#   pipewire-session.sh env DIR        # prints export lines; eval "$(pipewire-session.sh env DIR)"
#   pipewire-session.sh play DIR FILE  # pw-play FILE outside the caller's process tree; prints
#                                      # its PID; `stop` ends it if it still plays
#
#   --pulse      also run pipewire-pulse, so libpulse players (paplay) work
#   --no-sink    no audio output device at all
#   --surround   two more null outputs beside the stereo default: sac_sink_51 (5.1) and
#                sac_sink_71 (7.1)
#   --deny PATH  the daemon's access module rejects clients whose argv[0] is PATH (repeatable)
#   --restrict PATH  the access module holds such clients back for the session manager to grant
#                access, and the session manager grants them none (repeatable)
#
# Every process gets its own XDG_RUNTIME_DIR, XDG_CONFIG_HOME and XDG_STATE_HOME under DIR, and
# the variables that could point a client at another daemon are unset, so a session that a desktop
# user already runs is never touched. The PIDs of what was started are recorded in DIR/pids, and
# `stop` ends exactly those, newest first.
set -euo pipefail

readonly SINK_NAME="sac_null_sink"
readonly SURROUND_SINKS=("sac_sink_51:FL FR FC LFE RL RR" "sac_sink_71:FL FR FC LFE RL RR SL SR")
readonly READY_TIMEOUT_S=10

usage() {
  sed -n '3,17p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 64
}

die() {
  echo "pipewire-session: $*" >&2
  exit 1
}

# Sets the private environment in this shell; every child inherits it.
enter_session_env() {
  local dir=$1
  export XDG_RUNTIME_DIR="$dir/runtime"
  export XDG_CONFIG_HOME="$dir/config"
  export XDG_STATE_HOME="$dir/state"
  unset DBUS_SESSION_BUS_ADDRESS PIPEWIRE_REMOTE PULSE_SERVER PIPEWIRE_RUNTIME_DIR
}

print_env() {
  local dir=$1
  printf 'export XDG_RUNTIME_DIR=%q\n' "$dir/runtime"
  printf 'export XDG_CONFIG_HOME=%q\n' "$dir/config"
  printf 'export XDG_STATE_HOME=%q\n' "$dir/state"
  printf 'unset DBUS_SESSION_BUS_ADDRESS PIPEWIRE_REMOTE PULSE_SERVER PIPEWIRE_RUNTIME_DIR\n'
}

# Polls a command until it succeeds, at most READY_TIMEOUT_S seconds.
wait_until() {
  local what=$1
  shift
  local deadline=$((SECONDS + READY_TIMEOUT_S))
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    sleep 0.02
  done
}

# A process we recorded is only ours while its executable is still the one we started; a PID
# reused by an unrelated process after ours exited must not be signalled.
is_ours() {
  local pid=$1 exe=$2
  [[ -r /proc/$pid/cmdline ]] || return 1
  local argv0
  argv0=$( (tr '\0' '\n' <"/proc/$pid/cmdline") 2>/dev/null | head -n1) || return 1
  [[ $(basename -- "$argv0") == "$exe" ]]
}

record_pid() {
  local dir=$1 pid=$2 exe=$3
  echo "$pid $exe" >>"$dir/pids"
}

# One null output as a context object: NAME, its channel positions, its priority.
null_sink_object() {
  local name=$1 positions=$2 priority=$3
  cat <<EOF
  { factory = adapter
    args = {
      factory.name     = support.null-audio-sink
      node.name        = "$name"
      node.description = "Null output ($positions)"
      media.class      = "Audio/Sink"
      audio.position   = [ $positions ]
      audio.rate       = 48000
      priority.session = $priority
      priority.driver  = $priority
    }
  }
EOF
}

# The stereo output is the default (the highest priority); surround ones come beside it.
write_null_sink_config() {
  local surround=$1
  local conf_dir="$XDG_CONFIG_HOME/pipewire/pipewire.conf.d"
  mkdir -p "$conf_dir"
  {
    echo "context.objects = ["
    null_sink_object "$SINK_NAME" "FL FR" 2000
    if ((surround)); then
      local sink
      for sink in "${SURROUND_SINKS[@]}"; do null_sink_object "${sink%%:*}" "${sink#*:}" 1000; done
    fi
    echo "]"
  } >"$conf_dir/50-null-sink.conf"
}

# A JSON array of the given paths, as the access module's arguments take them.
path_array() {
  local list="" path
  for path in "$@"; do list+=" \"$path\""; done
  echo "[${list} ]"
}

# The access module cannot be given a second time in a drop-in (both instances would judge every
# client), so a session that rejects or restricts a binary gets a full copy of the daemon's
# configuration with only the access module's arguments replaced.
write_access_config() {
  local rejected=$1 restricted=$2
  local system_conf=/usr/share/pipewire/pipewire.conf
  [[ -r $system_conf ]] || die "cannot read $system_conf"
  mkdir -p "$XDG_CONFIG_HOME/pipewire"
  awk -v rejected="$rejected" -v restricted="$restricted" '
    /name = libpipewire-module-access/ { in_access = 1 }
    in_access && /args = \{/ && !done {
      print
      print "            access.rejected = " rejected
      print "            access.restricted = " restricted
      done = 1
      next
    }
    { print }
  ' "$system_conf" >"$XDG_CONFIG_HOME/pipewire/pipewire.conf"
  grep -q "access.rejected = \[" "$XDG_CONFIG_HOME/pipewire/pipewire.conf" ||
    die "could not place the access rules in the daemon configuration"
}

# WirePlumber grants restricted clients read and execute access by default; with no rules it
# grants them nothing, and the daemon keeps them waiting.
write_grant_nothing_config() {
  local main_dir="$XDG_CONFIG_HOME/wireplumber/main.lua.d"
  mkdir -p "$main_dir"
  echo 'default_access.rules = {}' >"$main_dir/81-grant-nothing.lua"
}

# WirePlumber exits when it cannot reach D-Bus, and there is none here: switch off every part that
# wants it. The file names sort after the packaged *-config.lua files that switch them on.
write_wireplumber_config() {
  local main_dir="$XDG_CONFIG_HOME/wireplumber/main.lua.d"
  local bt_dir="$XDG_CONFIG_HOME/wireplumber/bluetooth.lua.d"
  mkdir -p "$main_dir" "$bt_dir"
  cat >"$main_dir/80-headless.lua" <<'EOF'
alsa_monitor.enabled = false
alsa_monitor.properties["alsa.reserve"] = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
default_access.properties["enable-flatpak-portal"] = false
EOF
  cat >"$bt_dir/80-headless.lua" <<'EOF'
bluez_monitor.enabled = false
bluez_monitor.properties["with-logind"] = false
EOF
}

# Output is read in full before matching: grep -q closing the pipe early would fail the pipeline.
default_sink_is_ours() {
  local out
  out=$(pw-metadata 0 default.audio.sink 2>/dev/null) || return 1
  [[ $out == *"\"name\":\"$SINK_NAME\""* ]]
}

# With no sink there is no default to wait for; the metadata object that WirePlumber creates is
# the sign that it has finished loading.
session_manager_is_up() {
  local out
  out=$(pw-cli ls Metadata 2>/dev/null) || return 1
  [[ $out == *'metadata.name = "default"'* ]]
}

start_session() {
  local dir=$1
  shift
  local pulse=0 sink=1 surround=0
  local -a denied=() restricted=()
  while (($#)); do
    case $1 in
      --pulse) pulse=1 ;;
      --no-sink) sink=0 ;;
      --surround) surround=1 ;;
      --deny)
        (($# >= 2)) || usage
        denied+=("$2")
        shift
        ;;
      --restrict)
        (($# >= 2)) || usage
        restricted+=("$2")
        shift
        ;;
      *) usage ;;
    esac
    shift
  done

  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  if [[ -s $dir/pids ]]; then
    die "$dir already holds a session; stop it first"
  fi
  enter_session_env "$dir"
  # A client's configuration choice must not turn a daemon into a client.
  unset PIPEWIRE_CONFIG_NAME
  mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$dir/logs"
  chmod 0700 "$XDG_RUNTIME_DIR"
  : >"$dir/pids"

  ((sink)) && write_null_sink_config "$surround"
  if ((${#denied[@]} + ${#restricted[@]})); then
    write_access_config "$(path_array "${denied[@]}")" "$(path_array "${restricted[@]}")"
  fi
  write_wireplumber_config
  ((${#restricted[@]})) && write_grant_nothing_config

  # On any failure below, end what this call already started.
  trap 'stop_session "$dir"' ERR

  pipewire >"$dir/logs/pipewire.log" 2>&1 &
  record_pid "$dir" $! pipewire
  wait_until "pipewire socket" test -S "$XDG_RUNTIME_DIR/pipewire-0" ||
    { stop_session "$dir"; die "pipewire did not create its socket (see $dir/logs/pipewire.log)"; }

  wireplumber >"$dir/logs/wireplumber.log" 2>&1 &
  record_pid "$dir" $! wireplumber
  if ((sink)); then
    wait_until "default sink" default_sink_is_ours ||
      { stop_session "$dir"; die "wireplumber did not select $SINK_NAME (see $dir/logs)"; }
  else
    wait_until "session manager" session_manager_is_up ||
      { stop_session "$dir"; die "wireplumber did not come up (see $dir/logs)"; }
  fi

  if ((pulse)); then
    pipewire-pulse >"$dir/logs/pipewire-pulse.log" 2>&1 &
    record_pid "$dir" $! pipewire-pulse
    # pactl would create runtime/pulse itself if it ran first, and pipewire-pulse gives up when
    # that folder appears between its check and its mkdir: ask only once its socket is there.
    wait_until "pulse socket" test -S "$XDG_RUNTIME_DIR/pulse/native" &&
      wait_until "pulse server" pactl info ||
      { stop_session "$dir"; die "pipewire-pulse did not answer (see $dir/logs)"; }
  fi
  trap - ERR
}

# Ends one recorded process: TERM, up to 2 s of patience, then KILL. Never waits without bound.
end_process() {
  local pid=$1 exe=$2
  is_ours "$pid" "$exe" || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  local i
  for ((i = 0; i < 100; i++)); do
    # A process that has exited (even one still unreaped) has an empty command line.
    is_ours "$pid" "$exe" || return 0
    sleep 0.02
  done
  kill -KILL "$pid" 2>/dev/null || true
}

stop_session() {
  local dir=$1
  [[ -f $dir/pids ]] || return 0
  local -a lines=()
  mapfile -t lines <"$dir/pids"
  local i pid exe
  for ((i = ${#lines[@]} - 1; i >= 0; i--)); do
    read -r pid exe <<<"${lines[i]}"
    [[ -n ${pid:-} ]] && end_process "$pid" "$exe"
  done
  : >"$dir/pids"
}

# A capture leaves out the audio of its parent's whole process tree, so a player that it must hear
# cannot descend from the shell that spawns it: setsid -f starts the player in a session of its
# own, adopted by the system. Its PID comes back through a file that appears whole (renamed).
play_detached() {
  local dir=$1 file=$2
  [[ -s $dir/pids ]] || die "no session is running in $dir"
  [[ -r $file ]] || die "cannot read $file"
  enter_session_env "$dir"
  local pid_file="$dir/player.$$.$RANDOM"
  setsid -f bash -c 'echo $$ >"$0.tmp" && mv "$0.tmp" "$0" && exec pw-play "$1"' \
    "$pid_file" "$file" </dev/null >>"$dir/logs/pw-play.log" 2>&1
  wait_until "player" test -s "$pid_file" || die "pw-play did not start (see $dir/logs)"
  local pid
  pid=$(<"$pid_file")
  rm -f "$pid_file"
  record_pid "$dir" "$pid" pw-play
  echo "$pid"
}

main() {
  (($# >= 2)) || usage
  local command=$1 dir=$2
  shift 2
  case $command in
    start) start_session "$dir" "$@" ;;
    stop)
      (($# == 0)) || usage
      stop_session "$(cd "$dir" 2>/dev/null && pwd || echo "$dir")"
      ;;
    play)
      (($# == 1)) || usage
      play_detached "$(cd "$dir" && pwd)" "$1"
      ;;
    env)
      (($# == 0)) || usage
      mkdir -p "$dir"
      print_env "$(cd "$dir" && pwd)"
      ;;
    *) usage ;;
  esac
}

main "$@"
