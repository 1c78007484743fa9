#!/usr/bin/env python3
"""Runs the capture product as a parent would, with its standard input held open for a few
seconds, and passes if it behaved as it must on a machine that may or may not record the screen:

- "ready", then about 48000 bytes a second of PCM (24000 Hz, mono, 16-bit) until standard input
  closes, then exit code 0; or
- "error:permission" as its only status line, and exit code 2;
- with --or-capture-failure, also one "error:" line with a description as its only status line
  and exit code 3: what a machine without audio to capture (a CI runner with no audio service or
  device) must give.

usage: check-capture-run.py PRODUCT [SECONDS] [--or-capture-failure]
"""
import subprocess
import sys
import threading
import time

PCM_BYTES_PER_SECOND = 48000
# Buffers arrive every few milliseconds; a fifth either way is far from any real fault (a wrong
# rate or channel count is off by half or more) and still allows a slow first buffer.
TOLERANCE = 0.2
SET_UP_SECONDS = 30
EXIT_SECONDS = 10


def main():
    arguments = [argument for argument in sys.argv[1:] if argument != "--or-capture-failure"]
    capture_failure_passes = len(arguments) < len(sys.argv) - 1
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

    def read_pcm():
        while chunk := child.stdout.read1(65536):
            if counting.is_set():
                counted[0] += len(chunk)

    readers = [threading.Thread(target=read_status), threading.Thread(target=read_pcm)]
    for reader in readers:
        reader.start()

    deadline = time.monotonic() + SET_UP_SECONDS
    while not ready.is_set() and child.poll() is None and time.monotonic() < deadline:
        time.sleep(0.01)

    pcm_bytes = None
    if ready.is_set():
        counting.set()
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
    if abs(rate - PCM_BYTES_PER_SECOND) > TOLERANCE * PCM_BYTES_PER_SECOND:
        print(f"FAIL: expected about {PCM_BYTES_PER_SECOND} bytes/s")
        return 1
    if code != 0:
        print("FAIL: the end of standard input must end the process with code 0")
        return 1
    print("capturing: reported and delivered as it must")
    return 0


if __name__ == "__main__":
    sys.exit(main())
