#!/usr/bin/env python3
"""The macOS workflow cannot run here; this at least proves it is YAML that GitHub can read and
that it still runs the product check with a tone on a macOS 14 runner, accepting a capture
failure only where the runner has no output device."""
import sys

import yaml

with open(sys.argv[1]) as file:
    workflow = yaml.safe_load(file)
jobs = workflow["jobs"]
runners = [job["runs-on"] for job in jobs.values()]
assert runners == ["macos-14"], runners
commands = [step.get("run", "") for job in jobs.values() for step in job["steps"]]
checks = [line for command in commands for line in command.splitlines()
          if "scripts/check-capture-run.py" in line]
assert checks and all("--tone" in line for line in checks), checks
product_step = next(command for command in commands if "scripts/check-capture-run.py" in command)
assert "Default Output Device" in product_step, product_step
lenient = [line for line in checks if "--or-capture-failure" in line]
assert len(lenient) == 1 and len(checks) == 2, checks
assert product_step.index("else") < product_step.index("--or-capture-failure"), product_step
print("workflow ok")
