#!/usr/bin/env python3
"""What two recordings of one steady tone (mono s16 at 24000 Hz) lost, side by side.

    load_loss.py CAPTURE.raw MONITOR.raw [PROFILE.log]

For each recording, past its first second (the start) and before its last fifth of a second:
- silence: every stretch of 1 ms or more in which no sample reaches 64 (a 440 Hz tone at half
  scale passes through that band in under a microsecond), its start and length;
- 100 ms windows whose RMS is below 0.9 of the recording's median window (the tone's own RMS);
- breaks of the tone that are not silence: where a steady sine's recurrence
  x[n] = 2 cos(w) x[n-1] - x[n-2] fails by more than 1 % of full scale away from any silence,
  i.e. sound cut out or repeated (the wave jumps without a pause).
With the pw-profiler log: cycles, late cycles, and the cycles each follower node did not finish.
Standard library only.
"""
import math
import statistics
import struct
import sys

RATE = 24000
TONE_HZ = 440
SKIP_START = RATE
SKIP_END = RATE // 5
SILENT_LEVEL = 64
SHORTEST_SILENCE = RATE // 1000
WINDOW = RATE // 10
LOW_WINDOW = 0.9
BREAK = 0.01 * 32768
# Breaks closer than this belong to one event; a break this close to a silence is its edge.
SAME_EVENT = RATE * 5 // 1000


def samples(path):
    data = open(path, "rb").read()
    data = data[: len(data) // 2 * 2]
    return struct.unpack("<%dh" % (len(data) // 2), data)


def silences(x, lo, hi):
    runs, start = [], None
    for n in range(lo, hi):
        if abs(x[n]) <= SILENT_LEVEL:
            if start is None:
                start = n
        elif start is not None:
            if n - start >= SHORTEST_SILENCE:
                runs.append((start, n - start))
            start = None
    if start is not None and hi - start >= SHORTEST_SILENCE:
        runs.append((start, hi - start))
    return runs


def windows(x, lo, hi):
    rms = []
    for at in range(lo, hi - WINDOW + 1, WINDOW):
        part = x[at : at + WINDOW]
        rms.append((at, math.sqrt(sum(v * v for v in part) / WINDOW)))
    return rms


def breaks(x, lo, hi, quiet):
    c = 2 * math.cos(2 * math.pi * TONE_HZ / RATE)
    events, last = [], None
    for n in range(lo + 2, hi):
        if abs(x[n] - c * x[n - 1] + x[n - 2]) > BREAK:
            if last is None or n - last > SAME_EVENT:
                events.append(n)
            last = n
    near = lambda n: any(s - SAME_EVENT <= n <= s + length + SAME_EVENT for s, length in quiet)
    return [n for n in events if not near(n)]


def report(name, x):
    lo, hi = SKIP_START, len(x) - SKIP_END
    quiet = silences(x, lo, hi)
    rms = windows(x, lo, hi)
    tone = statistics.median(r for _, r in rms) if rms else 0
    low = [(at, r / tone) for at, r in rms if tone and r < LOW_WINDOW * tone]
    cuts = breaks(x, lo, hi, quiet)
    seconds = (hi - lo) / RATE
    lost = sum(length for _, length in quiet) * 1000 / RATE
    print(f"{name}: {seconds:.1f} s judged ({len(x) / RATE:.2f} s recorded), tone RMS {tone:.0f}")
    print(f"  silence: {lost:.1f} ms in {len(quiet)} stretches"
          + (" (longest %.1f ms)" % (max(l for _, l in quiet) * 1000 / RATE) if quiet else ""))
    for at, length in quiet:
        print(f"    at {at / RATE:7.3f} s: {length * 1000 / RATE:6.1f} ms")
    print(f"  100 ms windows below {LOW_WINDOW} of the tone's RMS: {len(low)} of {len(rms)}"
          + (", lowest %.2f" % min(r for _, r in low) if low else ""))
    print(f"  breaks in the sound without silence (cut or repeated sound): {len(cuts)}"
          + ("  at " + " ".join(f"{n / RATE:.3f}" for n in cuts[:20]) + " s" if cuts else ""))
    return lost, len(quiet), len(low), len(cuts)


def profile(path):
    cycles = late = 0
    unfinished = {}
    with open(path) as log:
        next(log, None)  # measured against a start the profiler did not see
        for line in log:
            c = line.rstrip("\n").split("\t")
            if len(c) < 4:
                continue
            cycles += 1
            period = float(c[3])
            if float(c[0]) > 1.3 * period or float(c[1]) > 1.3 * period:
                late += 1
            for i in range(4, len(c) - 7, 8):
                if c[i].strip() and int(c[i + 6]) != 3:
                    unfinished[c[i]] = unfinished.get(c[i], 0) + 1
    print(f"graph (pw-profiler): {cycles} cycles, {late} late; cycles not finished, by node id: "
          + (", ".join(f"{k}: {v}" for k, v in sorted(unfinished.items())) or "none"))


def main():
    results = [report("capture", samples(sys.argv[1])), report("pw-record on the monitor", samples(sys.argv[2]))]
    if len(sys.argv) > 3:
        try:
            profile(sys.argv[3])
        except OSError as error:
            print(f"graph: no profile ({error})")
    print()
    print("                       silence ms  stretches  windows<0.9  cuts/repeats")
    for name, (lost, stretches, low, cuts) in zip(("capture", "pw-record"), results):
        print(f"{name:22} {lost:10.1f} {stretches:10d} {low:12d} {cuts:13d}")


if __name__ == "__main__":
    main()
