#!/usr/bin/env python3
"""The Windows workflow cannot run here; this at least proves it is YAML that GitHub can read and
that it still builds with MSVC on a Windows runner, runs the tests and checks a run of the
product, where a runner without audio may fail to capture."""
import sys

import yaml

with open(sys.argv[1]) as file:
    workflow = yaml.safe_load(file)
jobs = workflow["jobs"]
runners = [job["runs-on"] for job in jobs.values()]
assert runners == ["windows-2022"], runners
commands = [step.get("run", "") for job in jobs.values() for step in job["steps"]]
assert any('-G "Visual Studio' in command for command in commands), commands
assert any(command.startswith("ctest ") for command in commands), commands
assert any("scripts/check-capture-run.py" in command and "--or-capture-failure" in command
           for command in commands), commands
print("workflow ok")
