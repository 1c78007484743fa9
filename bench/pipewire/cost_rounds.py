#!/usr/bin/env python3
"""Per-second CPU of the capture, two pw-record references, the daemon and the player.

Run by cost_rounds.sh inside a private session with one player already playing (outside this
process tree). Each round has three phases (the alone phases swap order every other round):

  together  system-audio-capture and two pw-record references in the same seconds:
              record         pw-record --rate 24000 --channels 1 --format s16 on the sink's
                             monitor, the usual way to record what plays;
              record@player  the same pw-record linked straight to the player's ports, which is
                             where the capture sits in the graph: woken by the player each cycle,
                             running beside the sink rather than after it;
  capture   the capture alone: the daemon's cost with it;
  record    pw-record (sink monitor) alone: the daemon's cost with it.

Each second it reads /proc/PID/task/*/schedstat (run time in ns, which other load on the machine
disturbs far less than wall time) and the voluntary context switches (wake-ups) of every thread,
and prints one line. The player does the same fixed work every second and none of it is ours, so
a second in which the player's own cost jumps is a second in which the machine, not a program,
changed; the summary counts the capture's bad seconds with and without such a jump, and gives the
main figures again over the quiet seconds alone (those in which the player's cost did not jump).
"""

import os
import signal
import statistics
import subprocess
import threading
import time

CAPTURE = os.environ["CAPTURE"]
ROUNDS = int(os.environ.get("ROUNDS", "10"))
SECONDS = int(os.environ.get("SECONDS_PER_PHASE", "30"))
ALONE = int(os.environ.get("ALONE_SECONDS", "10"))
DAEMON_PID = int(os.environ["DAEMON_PID"])
PLAYER_PID = int(os.environ["PLAYER_PID"])
PLAYER_NODE = os.environ.get("PLAYER_NODE", "pw-play")
SINK = os.environ.get("SINK_NAME", "sac_null_sink")
THREADS = os.environ.get("THREADS", "") == "1"
# The first seconds of a run are start-up and linking, left out of every figure.
SETTLE = 2
# A second "jumps" when it costs more than this many times the program's median second.
JUMP = 3.0

RECORD_FORMAT = ["--rate", "24000", "--channels", "1", "--format", "s16", "-"]
RECORD = ["pw-record", "--target", SINK, "-P", "{ stream.capture.sink = true }", *RECORD_FORMAT]
RECORD_AT_PLAYER_NODE = "sac_record_at_player"
RECORD_AT_PLAYER = ["pw-record", "-P",
                    f"{{ node.autoconnect = false, node.name = {RECORD_AT_PLAYER_NODE} }}",
                    *RECORD_FORMAT]


def thread_times(pid):
    """{tid: (label, run ns, voluntary switches, minor faults)} of every thread of pid; {} once it
    is gone. The label is the thread's name, (rt) for a real-time policy, @N its last processor."""
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        base = f"/proc/{pid}/task/{tid}"
        try:
            with open(base + "/schedstat") as f:
                run_ns = int(f.read().split()[0])
            with open(base + "/stat") as f:
                # The fields after the command name, which may hold spaces or parentheses.
                fields = f.read().rsplit(")", 1)[1].split()
            faults, cpu, policy = int(fields[7]), fields[36], fields[38]
            with open(base + "/comm") as f:
                label = f.read().strip() + ("(rt)" if policy != "0" else "") + "@" + cpu
            switches = 0
            with open(base + "/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        switches = int(line.split()[1])
        except (OSError, ValueError, IndexError):
            continue
        out[tid] = (label, run_ns, switches, faults)
    return out


def peak_rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Tracked:
    """A process sampled once a second: CPU ms and wake-ups of each second, peak RSS."""

    def __init__(self, label, pid):
        self.label = label
        self.pid = pid
        self.last = thread_times(pid)
        self.ms = []
        self.wakes = []
        self.busiest = ""
        self.peak_kb = 0

    def sample(self):
        now = thread_times(self.pid)
        if not now:
            self.ms.append(float("nan"))
            self.wakes.append(0)
            return
        ms = 0.0
        wakes = 0
        per_thread = []
        for tid, (label, run_ns, switches, faults) in now.items():
            _, run0, switches0, faults0 = self.last.get(tid, (label, 0, 0, 0))
            thread_ms = (run_ns - run0) / 1e6
            ms += thread_ms
            wakes += switches - switches0
            per_thread.append((thread_ms, f"{label}={thread_ms:.1f}ms/"
                                          f"{switches - switches0}w/{faults - faults0}f"))
        self.last = now
        self.peak_kb = max(self.peak_kb, peak_rss_kb(self.pid))
        self.ms.append(ms)
        self.wakes.append(wakes)
        self.busiest = " ".join(text for _, text in sorted(per_thread, reverse=True)[:3])


class Counted:
    """A child whose stdout is read and counted, the way a parent reads the capture."""

    def __init__(self, argv, hold_stdin):
        stdin = subprocess.PIPE if hold_stdin else subprocess.DEVNULL
        self.proc = subprocess.Popen(argv, stdin=stdin, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.bytes = 0
        self.started = time.monotonic()
        self.reader = threading.Thread(target=self._count, daemon=True)
        self.reader.start()

    def _count(self):
        while True:
            chunk = self.proc.stdout.read1(65536)
            if not chunk:
                return
            self.bytes += len(chunk)

    def stop(self):
        """Ends the child the way its parent would; returns bytes per second and its stderr."""
        if self.proc.stdin is not None:
            self.proc.stdin.close()  # end of stdin: the capture exits 0
        else:
            self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.reader.join(timeout=2)
        seconds = time.monotonic() - self.started
        err = self.proc.stderr.read().decode(errors="replace").strip()
        return self.bytes / seconds, err


def start_capture():
    capture = Counted([CAPTURE], hold_stdin=True)
    line = capture.proc.stderr.readline().decode(errors="replace").strip()
    if line != "ready":
        raise SystemExit(f"capture said: {line!r}")
    return capture


def start_record_at_player():
    """pw-record linked by hand to each of the player's outputs (summed into its mono input)."""
    record = Counted(RECORD_AT_PLAYER, hold_stdin=False)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        ports = subprocess.run(["pw-link", "--input"], capture_output=True, text=True).stdout
        if f"{RECORD_AT_PLAYER_NODE}:input_MONO" in ports:
            break
        time.sleep(0.05)
    outputs = subprocess.run(["pw-link", "--output"], capture_output=True, text=True).stdout
    for port in outputs.split():
        if port.startswith(f"{PLAYER_NODE}:output_"):
            subprocess.run(["pw-link", port, f"{RECORD_AT_PLAYER_NODE}:input_MONO"],
                           capture_output=True)
    return record


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def run_phase(round_no, phase, seconds, results):
    programs = []
    if phase in ("together", "capture"):
        programs.append(("capture", start_capture()))
    if phase in ("together", "record"):
        programs.append(("record", Counted(RECORD, hold_stdin=False)))
    if phase == "together":
        programs.append(("record@player", start_record_at_player()))
    tracked = [Tracked(label, c.proc.pid) for label, c in programs]
    tracked += [Tracked("daemon", DAEMON_PID), Tracked("player", PLAYER_PID)]
    print(f"round {round_no} {phase}: load average {loadavg()}", flush=True)
    print("   s" + "".join(f" {t.label:>13}" for t in tracked) + "  wakes/s", flush=True)
    next_tick = time.monotonic()
    for second in range(1, seconds + 1):
        next_tick += 1.0
        time.sleep(max(0.0, next_tick - time.monotonic()))
        for t in tracked:
            t.sample()
        row = (time.strftime("%H:%M:%S ") if THREADS else "") + f"{second:4d}"
        row += "".join(f" {t.ms[-1]:13.1f}" for t in tracked)
        row += "  " + ",".join(str(t.wakes[-1]) for t in tracked)
        if THREADS:
            row += "".join(f"  {t.label}[{t.busiest}]" for t in tracked if t.label != "record")
        print(row, flush=True)
    rates = {}
    for (label, program), t in zip(programs, tracked):
        rates[label], err = program.stop()
        if label == "capture" and err:
            print(f"  capture stderr after ready: {err}", flush=True)
        print(f"  {label}: {rates[label]:.0f} bytes/s read, peak RSS {t.peak_kb / 1024:.1f} MB",
              flush=True)
    for t in tracked:
        results.setdefault((phase, t.label), []).append(
            {"ms": t.ms[SETTLE:], "peak_kb": t.peak_kb, "rate": rates.get(t.label)})


def med(values):
    values = [v for v in values if v == v]  # without the seconds of a process already gone
    return statistics.median(values) if values else float("nan")


def seconds_of(results, phase, label):
    return [ms for run in results.get((phase, label), []) for ms in run["ms"]]


def jumps(label, runs, player_runs):
    """A program's worst second against its median over all its runs, and how many of its seconds
    jumped while the player's own cost jumped too (the machine) or did not (the program)."""
    seconds = [ms for run in runs for ms in run["ms"]]
    player = [ms for run in player_runs for ms in run["ms"]]
    if not seconds:
        return
    m, player_m = med(seconds), med(player)
    worst = max(ms for ms in seconds if ms == ms)
    jumped = [i for i, ms in enumerate(seconds) if ms > JUMP * m]
    with_player = [i for i in jumped if i < len(player) and player[i] > JUMP * player_m]
    print(f"  {label}: median second {m:.2f} ms, worst {worst:.2f} ms ({worst / m:.1f}x); "
          f"seconds over {JUMP:g}x the median: {len(jumped)} of {len(seconds)}, "
          f"{len(with_player)} of them while the player's own cost jumped too")


def quiet(results, phase, label):
    """A program's seconds in the phase, only those in which the player's own cost stayed under
    JUMP times its usual second, in that second and in the seconds on either side: the seconds in
    which the machine itself did not slow down (a slow stretch that starts or ends within a second
    shows in the player's neighbouring second). The usual second is the top of the player's
    cheapest quarter, not its median: on a bad day the machine is slow for more than half of the
    run."""
    player_all = [ms for (ph, lb), runs in results.items() if lb == "player"
                  for run in runs for ms in run["ms"] if ms == ms]
    limit = JUMP * statistics.quantiles(player_all, n=4)[0]
    kept = []
    for run, player in zip(results.get((phase, label), []), results.get((phase, "player"), [])):
        calm = [p == p and p <= limit for p in player["ms"]]
        kept += [ms for i, ms in enumerate(run["ms"]) if all(calm[max(0, i - 1):i + 2])]
    return kept


def quiet_seconds(results):
    capture, record = quiet(results, "together", "capture"), quiet(results, "together", "record")
    together = len(seconds_of(results, "together", "capture"))
    print(f"  quiet seconds (the player's own cost under {JUMP:g}x its usual second, then and on either side): {len(capture)} of "
          f"{together} together")
    if not capture:
        return
    print(f"    median second: capture {med(capture):.2f} ms, pw-record {med(record):.2f} ms, "
          f"ratio {med(capture) / med(record):.2f}; the capture's worst {max(capture):.2f} ms "
          f"({max(capture) / med(capture):.1f}x its median)")
    if ALONE > 0:
        print(f"    daemon, median second: with the capture alone "
              f"{med(quiet(results, 'capture', 'daemon')):.2f} ms, with pw-record alone "
              f"{med(quiet(results, 'record', 'daemon')):.2f} ms")


def main():
    results = {}
    print(f"capture: {CAPTURE}; {ROUNDS} rounds; together {SECONDS} s, each alone {ALONE} s; "
          f"{os.cpu_count()} cores; load average {loadavg()}", flush=True)
    for round_no in range(1, ROUNDS + 1):
        run_phase(round_no, "together", SECONDS, results)
        if ALONE > 0:
            for phase in (["capture", "record"] if round_no % 2 else ["record", "capture"]):
                run_phase(round_no, phase, ALONE, results)

    print()
    print(f"summary (first {SETTLE} s of each run left out; load average now {loadavg()})")
    capture = seconds_of(results, "together", "capture")
    record = seconds_of(results, "together", "record")
    at_player = seconds_of(results, "together", "record@player")
    print(f"  together, median second: capture {med(capture):.2f} ms, pw-record {med(record):.2f} "
          f"ms, pw-record@player {med(at_player):.2f} ms, daemon "
          f"{med(seconds_of(results, 'together', 'daemon')):.2f} ms, player "
          f"{med(seconds_of(results, 'together', 'player')):.2f} ms")
    for reference, label in (("record", "pw-record"), ("record@player", "pw-record@player")):
        ratios = [med(c["ms"]) / med(r["ms"]) for c, r in
                  zip(results["together", "capture"], results["together", reference])]
        print(f"  capture CPU / {label} CPU, median of the rounds: {med(ratios):.2f}"
              f"   (rounds: {' '.join(f'{x:.2f}' for x in ratios)})")
    if ALONE > 0:
        print(f"  daemon, median second: with the capture alone "
              f"{med(seconds_of(results, 'capture', 'daemon')):.2f} ms, with pw-record alone "
              f"{med(seconds_of(results, 'record', 'daemon')):.2f} ms")
    for label, phases in (("capture", ("together", "capture")), ("record", ("together", "record")),
                          ("record@player", ("together",))):
        peak = max(run["peak_kb"] for phase in phases for run in results.get((phase, label), []))
        print(f"  peak RSS (VmHWM) {label}: {peak / 1024:.1f} MB")
    for label in ("capture", "record", "record@player", "daemon"):
        phases = [phase for phase in ("together", "capture", "record") if (phase, label) in results]
        jumps(label, [run for phase in phases for run in results[phase, label]],
              [run for phase in phases for run in results[phase, "player"]])
    quiet_seconds(results)
    rates = [run["rate"] for phase in ("together", "capture")
             for run in results.get((phase, "capture"), [])]
    print(f"  capture bytes/s read: min {min(rates):.0f}, max {max(rates):.0f} (48000 less the "
          f"start-up)")


if __name__ == "__main__":
    main()
