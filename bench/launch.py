#!/usr/bin/env python3
"""Exec to a moment a program reports on standard error, for two programs run in turn.

    launch.py RUNS NAME=COMMAND...

Each COMMAND (run through the shell, with a fresh copy of $LAUNCH_CONFIG_TEMPLATE as XDG_CONFIG_HOME when
that is set) must print a line ending in "at <ns> ns", the time on the monotonic clock, and is ended once
it has. The programs take turns, after one unmeasured run each; prints "NAME median_ms min_ms max_ms".
"""
import os
import re
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MOMENT = re.compile(rb" at (\d+) ns$")


def once(command, timeout=30):
    with tempfile.TemporaryDirectory(prefix="launch-") as home:
        env = dict(os.environ)
        template = env.get("LAUNCH_CONFIG_TEMPLATE")
        if template:
            shutil.copytree(template, os.path.join(home, "config"))
            env["XDG_CONFIG_HOME"] = os.path.join(home, "config")
            env["XDG_DATA_HOME"] = os.path.join(home, "data")
            env["XDG_CACHE_HOME"] = os.path.join(home, "cache")
        started = time.monotonic_ns()
        process = subprocess.Popen(["sh", "-c", "exec " + command], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + timeout
        moment = None
        pending = b""
        try:
            # Read as output arrives, so that a program that prints nothing still ends at the deadline.
            while moment is None:
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([process.stderr], [], [], left)[0]:
                    break
                chunk = os.read(process.stderr.fileno(), 4096)
                if not chunk:
                    break
                pending += chunk
                *lines, pending = pending.split(b"\n")
                for line in lines:
                    match = MOMENT.search(line.rstrip())
                    if match:
                        moment = int(match.group(1))
                        break
        finally:
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if moment is None:
            sys.exit(f"launch.py: no moment reported within {timeout} s by: {command}")
        return (moment - started) / 1e6


def main():
    runs = int(sys.argv[1])
    programs = [argument.split("=", 1) for argument in sys.argv[2:]]
    for _, command in programs:
        once(command)
    times = {name: [] for name, _ in programs}
    for _ in range(runs):
        for name, command in programs:
            times[name].append(once(command))
    for name, values in times.items():
        print(f"{name} {statistics.median(values):.1f} {min(values):.1f} {max(values):.1f}")


if __name__ == "__main__":
    main()
