#!/usr/bin/env python3
"""Stands in for the capture product in the tests of check-capture-run.py; the way it behaves is
its only argument."""
import os
import sys
import threading
import time

behaviour = sys.argv[1]


def status(line):
    os.write(2, (line + "\n").encode())


def write_pcm_until_stdin_ends(bytes_per_second):
    ended = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.buffer.read(), ended.set()), daemon=True).start()
    start = time.monotonic()
    written = 0
    while not ended.wait(0.01):
        due = int((time.monotonic() - start) * bytes_per_second) // 2 * 2
        os.write(1, bytes(due - written))
        written = due
    sys.exit(0)


if behaviour == "capturing":
    status("ready")
    write_pcm_until_stdin_ends(48000)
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
