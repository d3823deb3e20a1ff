#!/usr/bin/env python3
"""Standard output going to a file, and the program ended by SIGTERM during
training: the frames of the progress line are collected and written only now and
then, but none that was reported is lost. The file holds every frame from
iteration 0 on, in order and complete, up to at least the last epoch record
that reached the log (which keeps a few records of its own in its buffer).

Usage: killed_during_training.py QVR
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

# Two samples with the same input and opposite outputs: training never converges.
SCRIPT = "net 1 1 1\nsample 2\n0 1\n0 0\nlog train.log\nlearn 0.01\n"
FRAME = re.compile(rb"\r  Iteration: (\d+) \t Error: \d+\.\d{6}       ")


def main():
    qvr = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="qvr-killed-") as d:
        out_path = os.path.join(d, "out")
        with open(out_path, "wb") as out:
            p = subprocess.Popen([qvr], stdin=subprocess.PIPE, stdout=out, cwd=d)
            p.stdin.write(SCRIPT.encode())
            p.stdin.close()
            deadline = time.monotonic() + 60
            while os.path.getsize(out_path) < 1 << 20 and time.monotonic() < deadline:
                time.sleep(0.01)
            p.send_signal(signal.SIGTERM)
            status = p.wait(60)
        if status != -signal.SIGTERM:
            print("FAIL: status %d instead of the end by SIGTERM" % status)
            return 1
        with open(out_path, "rb") as f:
            text = f.read()
        with open(os.path.join(d, "train.log"), "rb") as f:
            logged = [int(n) for n in re.findall(rb"\nIteration: (\d+) \t", f.read())]
    start = text.index(b"\r  Iteration: 0 ")
    frames = text[start:]
    counts = [int(n) for n in FRAME.findall(frames)]
    failures = []
    if FRAME.sub(b"", frames) != b"":
        failures.append("the file holds more than whole frames after the first: %r" % FRAME.sub(b"", frames)[:200])
    if counts != list(range(len(counts))):
        failures.append("the frames are not iterations 0, 1, 2, ... in order")
    if not logged or not counts or counts[-1] < logged[-1]:
        failures.append("the last frame is iteration %s, the log reached %s" %
                        (counts[-1] if counts else None, logged[-1] if logged else None))
    for f in failures:
        print("FAIL: " + f)
    if not failures:
        print("%d frames, the log reached iteration %d" % (len(counts), logged[-1]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
