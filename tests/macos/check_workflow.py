#!/usr/bin/env python3
"""The macOS workflow cannot run here; this at least proves it is YAML that GitHub can read and
that it still runs the product check on a macOS 14 runner."""
import sys

import yaml

with open(sys.argv[1]) as file:
    workflow = yaml.safe_load(file)
jobs = workflow["jobs"]
runners = [job["runs-on"] for job in jobs.values()]
assert runners == ["macos-14"], runners
commands = [step.get("run", "") for job in jobs.values() for step in job["steps"]]
assert any("scripts/check-capture-run.py" in command for command in commands), commands
print("workflow ok")
