#!/usr/bin/env python3
"""The pictures of examples/README.md come out of `make pictures` as they are
committed: drawn again from the examples, each is the same file, byte for byte, and
no picture is missing or left over. A change to qvr-plot's drawing or to an example
then shows here, and `make pictures` brings the pictures up to date.

Usage: plot_examples.py QVR SOURCE
"""
import filecmp
import os
import subprocess
import sys
import tempfile


def main():
    qvr, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    committed = os.path.join(source, "examples", "pictures")
    with tempfile.TemporaryDirectory() as d:
        p = subprocess.run([os.path.join(source, "tools", "qvr-plot-examples"), qvr, d], stderr=subprocess.PIPE,
                           universal_newlines=True, timeout=600)
        if p.returncode != 0:
            print("qvr-plot-examples: status %d: %s" % (p.returncode, p.stderr[-1000:]))
            return 1
        drawn, kept = sorted(os.listdir(d)), sorted(os.listdir(committed))
        problems = []
        if drawn != kept:
            problems.append("drawn %s, committed %s" % (drawn, kept))
        for name in set(drawn) & set(kept):
            if not filecmp.cmp(os.path.join(d, name), os.path.join(committed, name), shallow=False):
                problems.append("%s is not the committed picture (make pictures draws it anew)" % name)
        with open(os.path.join(source, "examples", "README.md")) as f:
            readme = f.read()
        problems += ["examples/README.md does not show %s" % name for name in kept
                     if "(pictures/%s)" % name not in readme]
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
