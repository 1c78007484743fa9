#!/usr/bin/env python3
"""What two recordings of one steady tone (mono s16 at 24000 Hz) lost, side by side.

    load_loss.py [--ramp] CAPTURE.raw MONITOR.raw [PROFILE.log]

For each recording, past its first second (the start) and before its last fifth of a second:
- silence: every stretch of 1 ms or more in which no sample reaches 64 (a 440 Hz tone at half
  scale passes through that band in under a microsecond), its start and length;
- 100 ms windows whose RMS is below 0.9 of the recording's median window (the tone's own RMS);
- breaks of the tone that are not silence: where a steady sine's recurrence
  x[n] = 2 cos(w) x[n-1] - x[n-2] fails by more than 1 % of full scale away from any silence,
  i.e. sound cut out or repeated (the wave jumps without a pause).
With --ramp the sound is a 1 Hz ramp (sox's sawtooth) instead of the tone: each sample's value
says which sample of the source it is, so the silence can be told apart from sound lost. Between
samples 0.4 s apart, and across each silence, the source's advance is set against what played:
more is sound skipped, less is sound repeated (a step of 1.5 samples or less is noise; across a
silence, whose edges the resamplers blur, 48). Silence that delays the sound takes none of it.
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


def silences(x, lo, hi, level=SILENT_LEVEL, shortest=SHORTEST_SILENCE):
    runs, start = [], None
    for n in range(lo, hi):
        if abs(x[n]) <= level:
            if start is None:
                start = n
        elif start is not None:
            if n - start >= shortest:
                runs.append((start, n - start))
            start = None
    if start is not None and hi - start >= shortest:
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


def ramp_report(name, x):
    lo, hi = SKIP_START, len(x) - SKIP_END
    period = RATE  # 1 Hz
    span = period // 8
    inside = 0.6 * max(abs(v) for v in x[lo:hi])
    slopes = sorted((x[n] - x[n - span]) / span for n in range(lo + span, hi)
                    if x[n] > x[n - span] and abs(x[n]) < inside and abs(x[n - span]) < inside)
    slope = slopes[len(slopes) // 2]
    height = slope * period / 2
    # The ramp passes zero at 1.4 steps of 16 bits per sample: silence is stiller and longer.
    quiet = silences(x, lo, hi, level=16, shortest=RATE // 500)
    blended = bytearray(len(x))
    for n in range(lo + 1, hi):
        if abs(x[n] - x[n - 1]) > 0.1 * height:
            blended[max(lo, n - 24):n + 25] = b"\1" * len(blended[max(lo, n - 24):n + 25])
    silent = bytearray(len(x))
    for start, length in quiet:
        silent[start:start + length] = b"\1" * length
        blended[max(lo, start - 24):start + length + 24] = b"\1" * len(blended[max(lo, start - 24):start + length + 24])
    skipped = repeated = net = 0.0
    skips = repeats = 0
    before = None
    silent_since = 0
    for n in range(lo, hi):
        if silent[n]:
            silent_since += 1
            continue
        if blended[n] or abs(x[n]) > 0.8 * height:
            continue
        source = (x[n] / height + 1) / 2 * period
        if before is None:
            before, silent_since = (n, source), 0
            continue
        played = n - before[0] - silent_since
        if silent_since == 0 and played < 0.4 * period:
            continue
        step = source - before[1] - played
        step -= period * round(step / period)
        net += step
        noise = 48 if silent_since else 1.5
        if step > noise:
            skipped, skips = skipped + step, skips + 1
        elif step < -noise:
            repeated, repeats = repeated - step, repeats + 1
        before, silent_since = (n, source), 0
    ms = lambda samples: samples * 1000 / RATE
    lost = sum(length for _, length in quiet)
    print(f"{name}: {(hi - lo) / RATE:.1f} s judged, level {height / 32768:.3f}")
    print(f"  silence: {ms(lost):.1f} ms in {len(quiet)} stretches; sound skipped {ms(skipped):.1f} ms in {skips}, "
          f"repeated {ms(repeated):.1f} ms in {repeats}; net skipped {ms(net):.1f} ms")
    for at, length in quiet:
        print(f"    silence at {at / RATE:7.3f} s: {ms(length):6.1f} ms")
    return ms(lost), len(quiet), ms(skipped), ms(repeated)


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
    args = sys.argv[1:]
    ramp = args[:1] == ["--ramp"]
    if ramp:
        args = args[1:]
    judge = ramp_report if ramp else report
    results = [judge("capture", samples(args[0])), judge("pw-record on the monitor", samples(args[1]))]
    if len(args) > 2:
        try:
            profile(args[2])
        except OSError as error:
            print(f"graph: no profile ({error})")
    print()
    if ramp:
        print("                       silence ms  stretches  skipped ms  repeated ms")
        for name, (lost, stretches, skipped, repeated) in zip(("capture", "pw-record"), results):
            print(f"{name:22} {lost:10.1f} {stretches:10d} {skipped:11.1f} {repeated:12.1f}")
        return
    print("                       silence ms  stretches  windows<0.9  cuts/repeats")
    for name, (lost, stretches, low, cuts) in zip(("capture", "pw-record"), results):
        print(f"{name:22} {lost:10.1f} {stretches:10d} {low:12d} {cuts:13d}")


if __name__ == "__main__":
    main()
