#!/usr/bin/env python3
"""Times commands interleaved, so that a machine that drifts (another process, the host) weighs
on each of them alike: every round runs each command once, in an order that turns round from one
round to the next (A B, then B A), after a round that is not counted.

    interleaved.py RUNS JSON NAME PREPARE COMMAND [NAME PREPARE COMMAND ...]

PREPARE runs (untimed, through the shell) before each run of its COMMAND, which is timed from
its start to its end. JSON gets, for each NAME, the median and standard deviation of its
seconds and the times themselves; a command that fails stops the run."""
import json
import statistics
import subprocess
import sys
import time


def main():
    runs, out = int(sys.argv[1]), sys.argv[2]
    args = sys.argv[3:]
    if runs < 1 or len(args) == 0 or len(args) % 3 != 0:
        sys.exit(__doc__)
    commands = [args[i:i + 3] for i in range(0, len(args), 3)]
    times = {name: [] for name, _, _ in commands}
    for round_number in range(runs + 1):
        order = commands if round_number % 2 == 0 else commands[::-1]
        for name, prepare, command in order:
            subprocess.run(prepare, shell=True, check=True)
            start = time.perf_counter()
            subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            seconds = time.perf_counter() - start
            if round_number > 0:
                times[name].append(seconds)
    result = {
        name: {"median": statistics.median(t), "stddev": statistics.pstdev(t), "times": t}
        for name, t in times.items()
    }
    with open(out, "w") as f:
        json.dump(result, f)


if __name__ == "__main__":
    main()
