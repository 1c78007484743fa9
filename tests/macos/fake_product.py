#!/usr/bin/env python3
"""Stands in for the capture product in the tests of check-capture-run.py; the way it behaves is
its only argument."""
import array
import math
import os
import sys
import threading
import time

behaviour = sys.argv[1]


def status(line):
    os.write(2, (line + "\n").encode())


def tone_bytes(first, count, hz, amplitude):
    """Samples first ... first + count - 1 of a tone at 24000 Hz, as PCM16."""
    samples = array.array("h", (int(amplitude * 32767 * math.sin(2 * math.pi * hz * i / 24000))
                                for i in range(first, first + count)))
    if sys.byteorder != "little":
        samples.byteswap()
    return samples.tobytes()


def write_pcm_until_stdin_ends(bytes_per_second, hz=None, amplitude=0.0):
    ended = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.buffer.read(), ended.set()), daemon=True).start()
    start = time.monotonic()
    written = 0
    while not ended.wait(0.01):
        due = int((time.monotonic() - start) * bytes_per_second) // 2 * 2
        if hz is None:
            os.write(1, bytes(due - written))
        else:
            os.write(1, tone_bytes(written // 2, (due - written) // 2, hz, amplitude))
        written = due
    sys.exit(0)


if behaviour == "capturing":
    status("ready")
    write_pcm_until_stdin_ends(48000)
elif behaviour == "capturing-tone":
    status("ready")
    write_pcm_until_stdin_ends(48000, 440, 0.25)
elif behaviour == "capturing-tone-quiet":
    status("ready")
    write_pcm_until_stdin_ends(48000, 440, 0.1)
elif behaviour == "capturing-other-pitch":
    status("ready")
    write_pcm_until_stdin_ends(48000, 1000, 0.25)
elif behaviour == "capturing-stereo":
    status("ready")
    write_pcm_until_stdin_ends(96000)
elif behaviour == "ready-but-silent":
    status("ready")
    write_pcm_until_stdin_ends(0)
elif behaviour == "denied":
    status("error:permission")
    sys.exit(2)
elif behaviour == "denied-with-code-3":
    status("error:permission")
    sys.exit(3)
elif behaviour == "failed":
    status("error:The stream could not start.")
    sys.exit(3)
elif behaviour == "failed-with-code-2":
    status("error:The stream could not start.")
    sys.exit(2)
elif behaviour == "failed-without-words":
    status("error:")
    sys.exit(3)
else:
    sys.exit(f"unknown behaviour {behaviour}")
