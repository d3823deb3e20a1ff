#!/usr/bin/env python3
"""The builds of one source write the same bytes, NaN included: a script that
drives the weights to infinities and NaN runs through every build, and standard
output, the training log and both network files must be identical, with every
NaN written as "nan" (padded as printf pads it, " nan" in the log's %4.2f).

Which sign a NaN gets depends on how the compiler ordered the operands, so
before NaN had one text the builds wrote "nan" and "-nan" in different places.

Usage: builds_alike.py QVR [QVR...]
"""
import os
import subprocess
import sys
import tempfile

SCRIPT = (
    "net 4.5 0x1 01\nsample 1\n1011\t0\nlog run.log\nrun 1011 0\nlearn 0.3\nrun 1011 0\n"
    "info neu 1 1e0\ninfo nets\npush\nsave net.txt\nset step 1e38\nset alpha 1e30\nlearn 0.9\n"
    # Exclusive or at that step: the weights overflow and the neurons turn NaN.
    "net 2 2 1\nsample 4\n00 0\n01 1\n10 1\n11 0\nlearn 0.01\nrun 01 1\ninfo neu 2 1\ninfo neu 3 1\n"
    "save nan.txt\n")
FILES = ["run.log", "net.txt", "nan.txt"]


def run(qvr):
    """Standard output and the files that one build writes, by name."""
    with tempfile.TemporaryDirectory(prefix="qvr-builds-") as d:
        r = subprocess.run([qvr], input=SCRIPT.encode(), stdout=subprocess.PIPE, cwd=d, timeout=60)
        if r.returncode != 0:
            raise SystemExit("%s ended with status %d" % (qvr, r.returncode))
        result = {"standard output": r.stdout.decode()}
        for name in FILES:
            with open(os.path.join(d, name)) as f:
                result[name] = f.read()
        return result


def main():
    programs = [os.path.abspath(p) for p in sys.argv[1:]]
    results = {p: run(p) for p in programs}
    first = results[programs[0]]
    failures = []
    for p in programs[1:]:
        for what, text in results[p].items():
            if text != first[what]:
                failures.append("%s of %s differs from %s:\n%r\nagainst\n%r" % (what, p, programs[0], text, first[what]))
    for what, text in first.items():
        if "-nan" in text:
            failures.append("%s writes -nan:\n%s" % (what, text))
    # Places that must show a NaN with this script, each as the text its format gives.
    expected = [("run.log", "Output:  nan \n"), ("standard output", "\n  Error: nan\n\n"),
                ("standard output", "\n  Output value: nan\n"), ("nan.txt", "\nnan\n")]
    for what, text in expected:
        if text not in first[what]:
            failures.append("%s lacks %r:\n%s" % (what, text, first[what]))
    for f in failures:
        print("FAIL: " + f)
    if not failures:
        print("%d builds alike" % len(programs))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
