#!/usr/bin/env python3
"""Training stopped by Ctrl-C at an epoch report that also pushed: the network
keeps the weights of that push. With a border below every error and check 0,
every report pushes, so whenever the signal comes, the saved file must hold only
pushed values, and a pushed value is rand16() / 65536 - 0.5: a whole number of
1/65536 steps in [-0.5, 0.5). A trained weight almost never is.

Usage: stopped_at_a_push.py QVR
"""
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

IN, HID, OUT, SAMPLES = 13, 37, 11, 23
VALUES = HID + OUT + IN * HID + HID * OUT  # biases, then weight synapses


def script():
    bits = random.Random(5)
    lines = ["net %d %d %d" % (IN, HID, OUT), "sample %d" % SAMPLES]
    for _ in range(SAMPLES):
        lines.append("".join(bits.choice("01") for _ in range(IN)) + " " +
                     "".join(bits.choice("01") for _ in range(OUT)))
    lines += ["set check 0", "set border 0.0000001", "learn 0.0001"]
    return "".join(line + "\n" for line in lines)


def saved_values(path):
    words = open(path).read().split()
    start = words.index("Bias:") + 1
    values = [w for w in words[start:words.index("SampleInput:")] if w != "Synapse:"]
    return [float(v) for v in values]


def off_grid(values):
    return [v for v in values if v * 65536 != int(v * 65536) or not -0.5 <= v < 0.5]


def stop_after(qvr, d, seconds):
    out_path = os.path.join(d, "out")
    with open(out_path, "wb") as out:
        p = subprocess.Popen([qvr], stdin=subprocess.PIPE, stdout=out, cwd=d)
        p.stdin.write(script().encode())
        p.stdin.flush()
        deadline = time.monotonic() + 60
        # Training has begun once the first push is shown.
        while b"Pushing" not in open(out_path, "rb").read() and time.monotonic() < deadline:
            time.sleep(0.01)
        time.sleep(seconds)
        p.send_signal(signal.SIGINT)
        p.stdin.write(b"save x.net\nquit\n")
        p.stdin.close()
        status = p.wait(60)
    if status != 0:
        return "status %d" % status
    values = saved_values(os.path.join(d, "x.net"))
    if len(values) != VALUES:
        return "%d values saved instead of %d" % (len(values), VALUES)
    bad = off_grid(values)
    if bad:
        return "%d of %d saved values are not pushed weights, for example %r" % (len(bad), VALUES, bad[:3])
    return None


def main():
    qvr = os.path.abspath(sys.argv[1])
    failures = []
    for seconds in (0.0, 0.3):
        with tempfile.TemporaryDirectory(prefix="qvr-push-stop-") as d:
            failure = stop_after(qvr, d, seconds)
            if failure:
                failures.append("stopped %.1f s after the first push: %s" % (seconds, failure))
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
