#!/usr/bin/env python3
"""qvr-import of a generated numeric CSV file (by default 1,000,000 rows of 20 columns:
19 features with four decimals and a class label of two classes), in values per
second read and written, and its peak memory against the data's size as floats
(rows x columns x 4 bytes). The figures are medians of several runs, with the
machine.

Usage: import_bench.py QVR_IMPORT [RUNS] [ROWS]
"""
import os
import platform
import random
import statistics
import subprocess
import sys
import tempfile

from whole_process import cpu_model

COLUMNS = 20


def write_data(path, rows):
    rng = random.Random(12345)
    with open(path, "w") as f:
        f.write(",".join("f%d" % k for k in range(COLUMNS - 1)) + ",class\n")
        block = []
        for r in range(rows):
            values = ["%.4f" % (rng.random() * 100.0) for _ in range(COLUMNS - 1)]
            values.append("1" if rng.random() < 0.5 else "0")
            block.append(",".join(values))
            if len(block) == 10000:
                f.write("\n".join(block) + "\n")
                block = []
        if block:
            f.write("\n".join(block) + "\n")


def one_run(tool, data, directory):
    """Seconds and peak resident kilobytes of one import, measured in a child of its own."""
    probe = ("import resource, subprocess, sys, time\n"
             "t = time.monotonic()\n"
             "subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)\n"
             "print(time.monotonic() - t, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")
    out = subprocess.run([sys.executable, "-c", probe, tool, data, "-o", os.path.join(directory, "bench")],
                         stdout=subprocess.PIPE, check=True, universal_newlines=True).stdout.split()
    return float(out[0]), int(out[1])


def count_written(path):
    """Sample values in a network file: its header's sizes."""
    with open(path) as f:
        words = [f.readline().split()[1] for _ in range(4)]
    i, h, o, n = (int(w) for w in words)
    return n * (i + o)


def main():
    tool = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    rows = int(sys.argv[3]) if len(sys.argv) > 3 else 1000000
    print("qvr-import of %d rows x %d columns: %s, %s, %d CPUs, load average %.2f" %
          (rows, COLUMNS, platform.node(), cpu_model(), os.cpu_count(), os.getloadavg()[0]))
    with tempfile.TemporaryDirectory(prefix="qvr-import-bench-") as d:
        data = os.path.join(d, "data.csv")
        write_data(data, rows)
        results = [one_run(tool, data, d) for _ in range(runs)]
        seconds = statistics.median(r[0] for r in results)
        peak = statistics.median(r[1] for r in results) * 1024
        values_in = rows * COLUMNS
        values_out = count_written(os.path.join(d, "bench.net")) + count_written(os.path.join(d, "bench-test.net"))
        floats = values_in * 4
        print("file %.1f MB; %.2f s; in %.2f million values/s, out %.2f million values/s; "
              "peak memory %.1f MB = %.2f x the data as floats (%.1f MB)   (median of %d runs)" %
              (os.path.getsize(data) / 1e6, seconds, values_in / seconds / 1e6, values_out / seconds / 1e6,
               peak / 1e6, peak / floats, floats / 1e6, runs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
