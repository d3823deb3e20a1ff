#!/usr/bin/env python3
"""tools/qvr-plot on a log that qvr writes here: two learns, the first with two
automatic pushes. The points it plots must be the epoch reports that qvr showed on
its progress line, learn by learn, with the pushes where qvr said "Pushing"; the
image files must be made; anything that is not a training log must be refused.

Usage: plot.py QVR QVR_PLOT
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from transcripts import run_table  # noqa: E402

# A 2-1-1 network learning OR: with check 100 and border 0.1 the first learn is
# pushed twice before it reaches 0.1; the second learn goes on to 0.01 unpushed.
SESSION = ("log train.log\nnet 2 1 1\nset check 100\nset border 0.1\nsample 4\n00 0\n01 1\n10 1\n11 1\n"
           "learn 0.1\nset border 5\nlearn 0.01\nlog\nsave net.txt\nquit\n")

FRAME = re.compile(r"\r  Iteration: (\d+) \t Error: (\S+)       (\t Pushing \.\.\.\n)?")


def shown_points(stdout):
    """The points as qvr's standard output shows them: each learn's progress frames,
    between the newline that starts it and the bells that end it."""
    points, pushes = [], []
    for learn, progress in enumerate(re.findall(r">\n(\r.*?)\a\n\n\a", stdout, re.S), 1):
        for m in FRAME.finditer(progress):
            if m.group(3):
                pushes.append("push\t%d\t%d" % (learn, len(points)))
            points.append("report\t%d\t%d\t%s\t%s" % (learn, len(points), m.group(1), m.group(2)))
    return points, pushes


def plotted(lines):
    return [l for l in lines if l.startswith("report")], [l for l in lines if l.startswith("push")]


def plot(tool, args, cwd):
    env = dict(os.environ, MPLBACKEND="Agg")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return subprocess.run([tool] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True, cwd=cwd, env=env, timeout=120)


class Case:
    def __init__(self, name, check):
        self.name, self.check = name, check


def points_case(tool, d, stdout):
    p = plot(tool, ["train.log", "--points"], d)
    if p.returncode != 0:
        return "  --points: status %d: %s" % (p.returncode, p.stderr)
    want_points, want_pushes = shown_points(stdout)
    got_points, got_pushes = plotted(p.stdout.splitlines())
    problems = ""
    if len(want_pushes) != 2 or len({l.split("\t")[1] for l in want_points}) != 2:
        problems += "  the session should show two learns and two pushes: %s\n" % want_pushes
    for what, want, got in (("reports", want_points, got_points), ("pushes", want_pushes, got_pushes)):
        if want != got:
            wrong = [(w, g) for w, g in zip(want, got) if w != g][:3]
            problems += "  %s: %d shown, %d plotted; first differences (shown, plotted): %s\n" % (
                what, len(want), len(got), wrong)
    return problems


def image_case(name, signature):
    def check(tool, d, _):
        p = plot(tool, ["train.log", "-o", name], d)
        path = os.path.join(d, name)
        if p.returncode != 0 or not os.path.exists(path):
            return "  -o %s: status %d, %s\n" % (name, p.returncode, p.stderr)
        with open(path, "rb") as f:
            head = f.read(512)
        return "" if signature in head else "  %s does not start as expected: %r\n" % (name, head[:40])
    return check


def refused_case(args, message, setup=None):
    def check(tool, d, _):
        if setup:
            setup(d)
        p = plot(tool, args, d)
        if p.returncode == 0 or message not in p.stderr or p.stdout:
            return "  %s: expected a failure saying %r; status %d, stderr %r, stdout %r\n" % (
                " ".join(args), message, p.returncode, p.stderr, p.stdout[:80])
        return ""
    return check


def write(name, data):
    def setup(d):
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)
    return setup


CASES = [
    Case("points_are_the_epoch_reports", points_case),
    Case("png_file", image_case("train.png", b"\x89PNG\r\n\x1a\n")),
    Case("svg_file", image_case("train.svg", b"<svg")),
    Case("network_file_refused", refused_case(["net.txt", "-o", "n.png"], "net.txt:1: not a training log")),
    Case("binary_file_refused", refused_case(["b.log", "-o", "b.png"], "not a training log",
                                             write("b.log", b"\nIteration: 0 \t Error: 1.000000\n\x00\xff\n"))),
    Case("empty_log_refused", refused_case(["e.log", "-o", "e.png"], "no epoch reports", write("e.log", b""))),
    Case("missing_file", refused_case(["nothere.log"], "nothere.log: No such file")),
    Case("no_display_says_how_to_save", refused_case(["train.log"], "-o FILE.png")),
]


def main():
    qvr, tool = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as d:
        session = subprocess.run([qvr], input=SESSION.encode(), stdout=subprocess.PIPE, cwd=d, timeout=60)
        stdout = session.stdout.decode("ascii", "replace")
        return run_table(CASES, lambda c: c.check(tool, d, stdout), set(sys.argv[3:]))


if __name__ == "__main__":
    sys.exit(main())
