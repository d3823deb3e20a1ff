#!/usr/bin/env python3
"""qvr with standard output closed, and with standard output on a full device: a closed descriptor is never taken by a file the program opens, and
output that could not be written is never reported as success.

Usage: standard_streams.py QVR [CASE...]
"""
import collections
import os
import subprocess
import sys
import tempfile

from transcripts import run_table

Case = collections.namedtuple("Case", "name shell stdin stdout stderr status log")

LOG_AND_HELP = "log l.txt\nhelp\nquit\n"
NO_SPACE = "qvr: error writing standard output: No space left on device\n"
FAILED_EARLIER = "qvr: error writing standard output\n"

CASES = [
    # The log opens as descriptor 3 or above: it gets no prompt and no help text.
    Case("stdout_closed", '"$QVR" >&-', LOG_AND_HELP, "", "", 0, ""),
    # The text fits the stdio buffer, so the failure shows at the close.
    Case("version_to_full_device", '"$QVR" --version > /dev/full', "", "", NO_SPACE, 1, None),
    # Written earlier, when the buffer filled or at a prompt's flush.
    Case("session_to_full_device", '"$QVR" > /dev/full', LOG_AND_HELP, "", FAILED_EARLIER, 1, ""),
]


def run_case(qvr, c):
    with tempfile.TemporaryDirectory(prefix="qvr-streams-") as d:
        p = subprocess.run(["sh", "-c", c.shell], input=c.stdin.encode(), stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, cwd=d, env=dict(os.environ, QVR=qvr), timeout=60)
        problems = ""
        if p.returncode != c.status:
            problems += "  exit status %d, expected %d\n" % (p.returncode, c.status)
        if p.stdout.decode() != c.stdout:
            problems += "  standard output %r, expected %r\n" % (p.stdout.decode(), c.stdout)
        if p.stderr.decode() != c.stderr:
            problems += "  standard error %r, expected %r\n" % (p.stderr.decode(), c.stderr)
        if c.log is not None:
            with open(os.path.join(d, "l.txt")) as f:
                log = f.read()
            if log != c.log:
                problems += "  l.txt holds %r, expected %r\n" % (log[:200], c.log)
        return problems


def main():
    qvr = os.path.abspath(sys.argv[1])
    return run_table(CASES, lambda c: run_case(qvr, c), set(sys.argv[2:]))


if __name__ == "__main__":
    sys.exit(main())
