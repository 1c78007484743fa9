#!/usr/bin/env python3
"""The release workflow cannot run here; this proves it is YAML that GitHub can read, and that it
packs every platform package that the packed Node client lists as an optional dependency, each on
a runner of its own system and processor, and the client.

    check-release-workflow.py WORKFLOW PACKED_CLIENT_PACKAGE_JSON"""
import json
import sys

import yaml

# The runner image each platform package is built on (GitHub's names).
RUNNERS = {
    "linux-x64": "ubuntu-24.04",
    "linux-arm64": "ubuntu-24.04-arm",
    "darwin-arm64": "macos-15",
    "darwin-x64": "macos-15-intel",
    "win32-x64": "windows-2022",
}

with open(sys.argv[1]) as file:
    workflow = yaml.safe_load(file)
with open(sys.argv[2]) as file:
    client = json.load(file)

packed = {}
for job in workflow["jobs"].values():
    include = job.get("strategy", {}).get("matrix", {}).get("include", [{}])
    for entry in include:
        runner = job["runs-on"].replace("${{ matrix.runner }}", entry.get("runner", ""))
        for step in job["steps"]:
            command = step.get("run", "").replace("${{ matrix.package }}", entry.get("package", ""))
            words = command.split()
            if "scripts/pack.mjs" in " ".join(words):
                at = next(i for i, word in enumerate(words) if word.endswith("scripts/pack.mjs"))
                name = words[at + 2] if words[at + 1] == "platform" else "client"
                packed[name] = runner

wanted = {name.split("/")[1] for name in client["optionalDependencies"]}
assert "client" in packed, packed
for name in wanted:
    assert packed.get(name) == RUNNERS[name], (name, packed.get(name), RUNNERS[name])
assert set(packed) == wanted | {"client"}, packed
print("release workflow ok")
