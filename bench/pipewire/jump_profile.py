#!/usr/bin/env python3
"""Where the capture's time goes in the seconds in which the machine slows down, against the
quiet seconds around them.

Run by jump_profile.sh inside a private session with one player and the capture running. It
samples the capture's threads with `perf record` (1000 Hz, call graphs) and, every second, the run
time of the capture and of the player from /proc/PID/task/*/schedstat. A second is a "jump" when
the player's own cost is over JUMP times its usual second (the lowest quarter's top, since on a bad
day the machine is slow for most of the run): the player's work is fixed and never touches
the capture, so such a second is the machine's. Then it prints, for quiet and for jump seconds:
the capture's median run time per second, the perf samples per second (1 sample is 1 ms on a
core), the samples per second in the capture's own code, and the call paths that take the most.
"""

import collections
import os
import statistics
import subprocess
import sys
import time

CAPTURE_PID = int(os.environ["CAPTURE_PID"])
PLAYER_PID = int(os.environ["PLAYER_PID"])
SECONDS = int(os.environ.get("PROFILE_SECONDS", "120"))
WORK = os.environ["WORK"]
JUMP = 3.0
FREQUENCY = 1000
OWN_CODE = "system-audio-capture"
# Frames that only say "interrupts enabled again here": the path is the frame below them.
NOISE = ("pvm_", "__raw_callee", "_raw_spin", "native_irq", "_raw_write", "_raw_read")


def run_time_ns(pid):
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


def sample_seconds():
    """(start, end, capture ms, player ms) for each second, on the monotonic clock."""
    seconds = []
    start = time.monotonic()
    capture, player = run_time_ns(CAPTURE_PID), run_time_ns(PLAYER_PID)
    for n in range(1, SECONDS + 1):
        time.sleep(max(0.0, start + n - time.monotonic()))
        now = time.monotonic()
        c, p = run_time_ns(CAPTURE_PID), run_time_ns(PLAYER_PID)
        begin = seconds[-1][1] if seconds else start
        seconds.append((begin, now, (c - capture) / 1e6, (p - player) / 1e6))
        capture, player = c, p
    return seconds


def read_samples(data):
    """(time, frames) per perf sample, frames leaf first."""
    text = subprocess.run(["perf", "script", "-i", data, "-F", "time,ip,sym,dso"],
                          capture_output=True, text=True, check=True).stdout
    samples = []
    for block in text.split("\n\n"):
        lines = [line.strip() for line in block.strip().splitlines() if line.strip()]
        if not lines:
            continue
        stamp = float(lines[0].rstrip(":"))
        frames = []
        for line in lines[1:]:
            parts = line.split(None, 1)
            if len(parts) == 2:
                frames.append(parts[1])
        samples.append((stamp, frames))
    return samples


def summarise(kind, seconds, samples):
    if not seconds:
        print(f"{kind}: no such second")
        return
    paths = collections.Counter()
    own = 0
    for _, frames in samples:
        if frames and f"({os.path.realpath(os.environ['CAPTURE'])})" in frames[0]:
            own += 1
        names = [f.split(" (")[0] for f in frames]
        names = [n for n in names if not n.startswith(NOISE)]
        paths[" < ".join(names[:4])] += 1
    n = len(seconds)
    print(f"{kind}: {n} seconds; capture run time median {statistics.median(s[2] for s in seconds):.1f}"
          f" ms/s (schedstat); perf {len(samples) / n:.1f} samples/s, of them in the capture's own"
          f" code {own / n:.1f}/s")
    for path, count in paths.most_common(6):
        print(f"  {100 * count / len(samples):5.1f}%  {path[:140]}")


def main():
    data = os.path.join(WORK, "perf.data")
    perf = subprocess.Popen(["perf", "record", "-g", "-F", str(FREQUENCY), "-e", "cpu-clock",
                             "-k", "CLOCK_MONOTONIC", "-o", data, "-p", str(CAPTURE_PID)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    seconds = sample_seconds()
    perf.send_signal(2)
    perf.wait()
    samples = read_samples(data)
    limit = JUMP * statistics.quantiles([s[3] for s in seconds], n=4)[0]
    kinds = {"quiet": [s for s in seconds if s[3] <= limit],
             "jump": [s for s in seconds if s[3] > limit]}
    print(f"{len(seconds)} seconds; a jump second is one in which the player cost over "
          f"{limit:.1f} ms ({JUMP:g}x its usual second)")
    for kind, chosen in kinds.items():
        inside = [(t, f) for t, f in samples if any(b <= t < e for b, e, _, _ in chosen)]
        summarise(kind, chosen, inside)


if __name__ == "__main__":
    sys.exit(main())
