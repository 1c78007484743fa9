#!/usr/bin/env python3
"""The workflows' verdict on a run of the product, tried on stand-ins whose behaviour is known:
the good outcomes pass, every other one fails."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "..", "scripts", "check-capture-run.py")
FAKE = os.path.join(HERE, "fake_product.py")

CASES = [
    ("capturing", True),
    ("denied", True),
    ("capturing-stereo", False),
    ("ready-but-silent", False),
    ("denied-with-code-3", False),
    ("failed", False),
]

# The Windows workflow's verdict: a runner without audio may fail to capture, with its words and 3.
CASES_OR_CAPTURE_FAILURE = [
    ("capturing", True),
    ("denied", True),
    ("failed", True),
    ("failed-with-code-2", False),
    ("failed-without-words", False),
    ("denied-with-code-3", False),
    ("ready-but-silent", False),
]


# With a tone played, the capture must hold it at its pitch and level; silence and a wrong tone
# fail. The player is a no-op here: the stand-in writes the tone itself.
CASES_WITH_TONE = [
    ("capturing-tone", True),
    ("denied", True),
    ("capturing", False),
    ("capturing-tone-quiet", False),
    ("capturing-other-pitch", False),
    ("failed", False),
]


def verdict(behaviour, *options):
    with tempfile.TemporaryDirectory() as folder:
        product = os.path.join(folder, "product")
        with open(product, "w") as script:
            script.write(f"#!/bin/sh\nexec '{sys.executable}' '{FAKE}' {behaviour}\n")
        os.chmod(product, 0o755)
        run = subprocess.run([sys.executable, CHECK, product, "1", *options], capture_output=True,
                             text=True)
        return run.returncode == 0, run.stdout


class CheckCaptureRunTest(unittest.TestCase):
    def test_verdicts(self):
        for behaviour, passes in CASES:
            with self.subTest(behaviour=behaviour):
                passed, output = verdict(behaviour)
                self.assertEqual(passed, passes, output)

    def test_verdicts_where_a_capture_failure_passes(self):
        for behaviour, passes in CASES_OR_CAPTURE_FAILURE:
            with self.subTest(behaviour=behaviour):
                passed, output = verdict(behaviour, "--or-capture-failure")
                self.assertEqual(passed, passes, output)


    def test_verdicts_with_a_tone(self):
        for behaviour, passes in CASES_WITH_TONE:
            with self.subTest(behaviour=behaviour):
                passed, output = verdict(behaviour, "--tone", "--player", "true")
                self.assertEqual(passed, passes, output)


if __name__ == "__main__":
    unittest.main()
