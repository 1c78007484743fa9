#!/usr/bin/env python3
"""Runs the capture product as a parent would, with its standard input held open for a few
seconds, and passes if it behaved as it must on a machine that may or may not record the screen:

- "ready", then about 48000 bytes a second of PCM (24000 Hz, mono, 16-bit) until standard input
  closes, then exit code 0; or
- "error:permission" as its only status line, and exit code 2;
- with --or-capture-failure, also one "error:" line with a description as its only status line
  and exit code 3: what a machine without audio to capture (a CI runner with no audio service or
  device) must give.

With --tone, a known tone (440 Hz at -12 dBFS, for the whole run) is played once "ready" has
come, by PLAYER (afplay unless --player says otherwise) started outside this process's tree, and
the capture must hold it: at its pitch and within 3 dB of its level, for at least half the run.
The byte rate is not judged then: a system that delivers nothing while nothing plays is right to.

usage: check-capture-run.py PRODUCT [SECONDS] [--or-capture-failure] [--tone] [--player CMD]
"""
import array
import math
import os
import subprocess
import sys
import tempfile
import threading
import time
import wave

PCM_BYTES_PER_SECOND = 48000
# Buffers arrive every few milliseconds; a fifth either way is far from any real fault (a wrong
# rate or channel count is off by half or more) and still allows a slow first buffer.
TOLERANCE = 0.2
SET_UP_SECONDS = 30
EXIT_SECONDS = 10


TONE_HZ = 440.0
TONE_AMPLITUDE = 0.25  # -12 dBFS
TONE_RMS = TONE_AMPLITUDE / math.sqrt(2)
LEVEL_TOLERANCE_DB = 3.0
# 100 ms windows at 24000 Hz.
WINDOW = 2400


def write_tone(path, seconds):
    """A stereo 16-bit 48000 Hz WAV of the tone, both channels alike."""
    rate = 48000
    frames = array.array("h")
    for i in range(int(rate * seconds)):
        value = int(round(TONE_AMPLITUDE * 32767 * math.sin(2 * math.pi * TONE_HZ * i / rate)))
        frames.extend((value, value))
    with wave.open(path, "wb") as file:
        file.setnchannels(2)
        file.setsampwidth(2)
        file.setframerate(rate)
        file.writeframes(frames.tobytes())


def play_outside_our_tree(player, path):
    """Starts the player through a shell that exits at once, so that the player is no descendant
    of this process: the product leaves out its parent's whole tree."""
    subprocess.run(["/bin/sh", "-c", 'nohup "$0" "$1" >/dev/null 2>&1 &', player, path],
                   check=True)


def tone_windows(pcm):
    """Per 100 ms window: its RMS, and the share of its energy at the tone's pitch."""
    samples = array.array("h")
    samples.frombytes(pcm[: len(pcm) // 2 * 2])
    if sys.byteorder != "little":
        samples.byteswap()
    results = []
    coefficient = 2 * math.cos(2 * math.pi * TONE_HZ / 24000)
    for start in range(0, len(samples) - WINDOW + 1, WINDOW):
        window = [value / 32768 for value in samples[start:start + WINDOW]]
        energy = sum(value * value for value in window)
        # Goertzel at the tone's frequency: the power of that one bin.
        previous = before = 0.0
        for value in window:
            previous, before = value + coefficient * previous - before, previous
        power = previous * previous + before * before - coefficient * previous * before
        share = (2 * power / WINDOW) / energy if energy > 0 else 0.0
        results.append((math.sqrt(energy / WINDOW), share))
    return results


def judge_tone(pcm, seconds):
    windows = tone_windows(pcm)
    toned = [rms for rms, share in windows if share > 0.9 and rms > TONE_RMS / 4]
    print(f"tone: {len(toned)} of {len(windows)} windows of 100 ms hold it")
    if len(toned) < seconds * 10 / 2:
        print("FAIL: the tone played is not in the capture for half the run")
        return 1
    level = math.sqrt(sum(rms * rms for rms in toned) / len(toned))
    difference = 20 * math.log10(level / TONE_RMS)
    print(f"tone level {difference:+.1f} dB against what was played")
    if abs(difference) > LEVEL_TOLERANCE_DB:
        print(f"FAIL: the tone must come through within {LEVEL_TOLERANCE_DB} dB of its level")
        return 1
    return 0


def main():
    options = {"--or-capture-failure", "--tone"}
    arguments = []
    player = "afplay"
    given = sys.argv[1:]
    while given:
        argument = given.pop(0)
        if argument == "--player":
            player = given.pop(0)
        elif argument not in options:
            arguments.append(argument)
    capture_failure_passes = "--or-capture-failure" in sys.argv[1:]
    tone = "--tone" in sys.argv[1:]
    product = arguments[0]
    seconds = float(arguments[1]) if len(arguments) > 1 else 5.0
    child = subprocess.Popen([product], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)

    status_lines = []
    ready = threading.Event()
    counting = threading.Event()
    counted = [0]

    def read_status():
        for line in child.stderr:
            status_lines.append(line.decode("utf-8", "replace").rstrip("\n"))
            if status_lines[-1] == "ready":
                ready.set()

    kept = bytearray()

    def read_pcm():
        while chunk := child.stdout.read1(65536):
            if counting.is_set():
                counted[0] += len(chunk)
                if tone:
                    kept.extend(chunk)

    readers = [threading.Thread(target=read_status), threading.Thread(target=read_pcm)]
    for reader in readers:
        reader.start()

    deadline = time.monotonic() + SET_UP_SECONDS
    while not ready.is_set() and child.poll() is None and time.monotonic() < deadline:
        time.sleep(0.01)

    pcm_bytes = None
    with tempfile.TemporaryDirectory() as folder:
        if ready.is_set():
            counting.set()
            if tone:
                path = os.path.join(folder, "tone.wav")
                # Played a little longer than the run, so that it covers the whole of it.
                write_tone(path, seconds + 2)
                play_outside_our_tree(player, path)
            time.sleep(seconds)
            pcm_bytes = counted[0]
    child.stdin.close()
    try:
        code = child.wait(timeout=EXIT_SECONDS)
    except subprocess.TimeoutExpired:
        child.kill()
        code = child.wait()
        print("the product did not end after its standard input closed")
        code = None
    for reader in readers:
        reader.join()

    print(f"status lines: {status_lines}")
    print(f"exit code: {code}")
    if status_lines == ["error:permission"]:
        if code == 2:
            print("no screen-recording permission here: reported as it must be")
            return 0
        print("FAIL: a missing permission must end with exit code 2")
        return 1
    failed_with_words = (len(status_lines) == 1 and status_lines[0].startswith("error:")
                         and len(status_lines[0]) > len("error:"))
    if capture_failure_passes and failed_with_words:
        if code == 3:
            print("nothing to capture here: reported as it must be")
            return 0
        print("FAIL: a capture failure must end with exit code 3")
        return 1
    if pcm_bytes is None:
        print(f"FAIL: neither \"ready\" nor \"error:permission\" within {SET_UP_SECONDS} s")
        return 1
    rate = pcm_bytes / seconds
    print(f"PCM: {pcm_bytes} bytes in {seconds} s after \"ready\", {rate:.0f} bytes/s")
    if status_lines != ["ready"]:
        print("FAIL: \"ready\" must be the only status line of a capture that runs")
        return 1
    if tone:
        if judge_tone(bytes(kept), seconds) != 0:
            return 1
    elif abs(rate - PCM_BYTES_PER_SECOND) > TOLERANCE * PCM_BYTES_PER_SECOND:
        print(f"FAIL: expected about {PCM_BYTES_PER_SECOND} bytes/s")
        return 1
    if code != 0:
        print("FAIL: the end of standard input must end the process with code 0")
        return 1
    print("capturing: reported and delivered as it must" + (", the tone at its level" if tone else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
