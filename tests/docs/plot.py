#!/usr/bin/env python3
"""tools/qvr-plot on a log that qvr writes here: two learns, the first with two
automatic pushes. The points it plots must be the epoch reports that qvr showed on
its progress line, learn by learn, with the pushes where qvr said "Pushing"; the
image files must be made; anything that is not a training log must be refused.
A long generated log must be reduced to what the plot can show, an error of
0.000000 drawn at the bottom of the plot, and a picture never written halfway.

Usage: plot.py QVR QVR_PLOT
"""
import os
import re
import resource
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


def plot(tool, args, cwd, limits=()):
    """The tool run with `limits`, pairs of a resource and its limit."""
    env = dict(os.environ, MPLBACKEND="Agg")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)

    def limit():
        for what, value in limits:
            resource.setrlimit(what, (value, value))
    return subprocess.run([tool] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True, cwd=cwd, env=env, timeout=120, preexec_fn=limit)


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
    return image_case_of("train.log", name, signature)


def image_case_of(source, name, signature):
    def check(tool, d, _):
        p = plot(tool, [source, "-o", name], d)
        path = os.path.join(d, name)
        if p.returncode != 0 or not os.path.exists(path):
            return "  -o %s: status %d, %s\n" % (name, p.returncode, p.stderr)
        with open(path, "rb") as f:
            head = f.read(512)
        return "" if signature in head else "  %s does not start as expected: %r\n" % (name, head[:40])
    return check


def refused_case(args, message, setup=None, status=1, limits=(), untouched=()):
    """The tool fails with `status` and `message`, prints nothing on standard output,
    and leaves the files `untouched` (name and content, None for no file) as they were
    and no file besides them."""
    def check(tool, d, _):
        if setup:
            setup(d)
        before = set(os.listdir(d))
        p = plot(tool, args, d, limits)
        problems = ""
        if p.returncode != status or message not in p.stderr or p.stdout:
            problems += "  %s: expected status %d saying %r; status %d, stderr %r, stdout %r\n" % (
                " ".join(args), status, message, p.returncode, p.stderr[-300:], p.stdout[:80])
        for name, content in untouched:
            if read(d, name) != content:
                problems += "  %s: %s was %r, is now %r\n" % (" ".join(args), name, content, read(d, name)[:40])
        new = set(os.listdir(d)) - before - {name for name, _ in untouched}
        if new:
            problems += "  %s: left the new files %s\n" % (" ".join(args), sorted(new))
        return problems
    return check


def full_output_case(args):
    """Standard output on a full device: status 1 and one line on standard error that
    says so, never a traceback."""
    def check(tool, d, _):
        with open("/dev/full", "w") as full:
            p = subprocess.run([tool] + args, stdout=full, stderr=subprocess.PIPE, universal_newlines=True,
                               cwd=d, timeout=120)
        want = "qvr-plot: cannot write standard output: No space left on device\n"
        if p.returncode != 1 or p.stderr != want:
            return "  %s > /dev/full: status %d (1 wanted), stderr %r\n" % (" ".join(args), p.returncode, p.stderr[-300:])
        return ""
    return check


def write(name, data):
    def setup(d):
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)
    return setup


def read(d, name):
    try:
        with open(os.path.join(d, name), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


# A log of 200000 epochs, far more than a plot is wide: learn 1 falls from 1 to 0
# by 2^-17 an epoch and is pushed every 5000 epochs, learn 2 rises and falls in waves
# of 7 epochs, with a low of 0.01 at epoch 171717. One neuron line of two
# megabytes stands in the middle.
LONG_EPOCHS, FIRST_LEARN = 200000, 131072


def long_log_reports():
    """(learn, iteration, error as logged, pushed after it) of each epoch report."""
    iteration = 0
    for epoch in range(LONG_EPOCHS):
        if epoch < FIRST_LEARN:
            learn, error, pushed = 1, "%f" % (1 - epoch / FIRST_LEARN), epoch % 5000 == 4999
        else:
            n = epoch - FIRST_LEARN
            learn, pushed = 2, False
            error = "0.010000" if epoch == 171717 else "%f" % (0.5 + 0.3 * ((n % 7) - 3) / 3)
            if n == 0:
                iteration = 0
        yield learn, iteration, error, pushed
        iteration = 0 if pushed else iteration + 1


def write_long_log(d):
    with open(os.path.join(d, "long.log"), "w") as f:
        for epoch, (learn, iteration, error, pushed) in enumerate(long_log_reports()):
            f.write("\nIteration: %d \t Error: %s\n\nInput: 0.00 1.00 \nHidden: 0.50 \nOutput: 0.25 \n"
                    % (iteration, error))
            if epoch == 100000:
                f.write("\nInput: " + "1.00 " * 400000 + "\n")
            if pushed:
                f.write("\nPushig ...\n")


def long_log_case(tool, d, _):
    write_long_log(d)
    p = plot(tool, ["long.log", "--points"], d)
    if p.returncode != 0:
        return "  long.log --points: status %d: %s" % (p.returncode, p.stderr[-300:])
    reports = list(long_log_reports())
    problems = ""
    shown = {}
    for line in p.stdout.splitlines():
        fields = line.split("\t")
        if fields[0] == "report":
            learn, epoch, iteration, error = int(fields[1]), int(fields[2]), int(fields[3]), fields[4]
            shown[epoch] = (learn, iteration, error)
            if reports[epoch][:3] != (learn, iteration, error):
                problems += "  epoch %d: logged %s, plotted %s\n" % (epoch, reports[epoch][:3], fields[1:])
        elif not reports[int(fields[2])][3] or fields[1] != "1":
            problems += "  a push plotted where the log has none: %s\n" % line
    for epoch in (0, FIRST_LEARN - 1, FIRST_LEARN, 171717, LONG_EPOCHS - 1):
        if epoch not in shown:
            problems += "  the report of epoch %d (the first, last or least of a learn) is not plotted\n" % epoch
    if "push\t1\t4999" not in p.stdout.splitlines():
        problems += "  the first push (after epoch 4999) is not plotted\n"
    # Four points for each of at most 2048 columns: the plot is never wider.
    if len(shown) > 8192:
        problems += "  %d of %d epochs plotted: not reduced to the plot's width\n" % (len(shown), LONG_EPOCHS)
    return problems


# The tool's own drawing of a log whose third error is 0.000000: the y of that point
# and the bottom of the plot, run in the tool's interpreter (the one with matplotlib).
DRAW_ZERO = """
import importlib.machinery, importlib.util, sys
loader = importlib.machinery.SourceFileLoader("qvr_plot", sys.argv[1])
tool = importlib.util.module_from_spec(importlib.util.spec_from_loader("qvr_plot", loader))
loader.exec_module(tool)
ax = tool.draw(tool.read_log(sys.argv[2]), "zero").axes[0]
print(ax.lines[0].get_ydata()[2], ax.get_ylim()[0])
"""


def zero_at_floor_case(tool, d, _):
    with open(os.path.join(d, "zero.log"), "w") as f:
        for i, error in enumerate(("1.000000", "0.500000", "0.000000", "0.250000")):
            f.write("\nIteration: %d \t Error: %s\n" % (i, error))
    with open(tool) as f:
        interpreter = f.readline()[2:].strip()
    p = subprocess.run([interpreter, "-c", DRAW_ZERO, tool, "zero.log"], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, universal_newlines=True, cwd=d, env=dict(os.environ, MPLBACKEND="Agg"),
                       timeout=120)
    if p.returncode != 0:
        return "  drawing zero.log: status %d: %s" % (p.returncode, p.stderr[-500:])
    y, bottom = map(float, p.stdout.split())
    # 0.000000 is an error below 0.0000005; the plot's floor is under it.
    if not (y == bottom and 0 < bottom < 5e-7):
        return "  an error of 0.000000 drawn at %g, the bottom of the plot at %g\n" % (y, bottom)
    return ""


CASES = [
    Case("points_are_the_epoch_reports", points_case),
    Case("png_file", image_case("train.png", b"\x89PNG\r\n\x1a\n")),
    Case("svg_file", image_case("train.svg", b"<svg")),
    # A network file is drawn as a network (see plot_pictures.py); a text that is
    # neither is taken for a log and refused as one.
    Case("network_file_drawn", image_case_of("net.txt", "n.png", b"\x89PNG\r\n\x1a\n")),
    Case("text_refused", refused_case(["t.txt", "-o", "t.png"], "t.txt:1: not a training log",
                                      write("t.txt", b"Input 2 Hidden\n"))),
    Case("log_option_with_network", refused_case(["net.txt", "--points"], "--points goes with a training log",
                                                 status=2)),
    Case("network_option_with_log", refused_case(["train.log", "--view", "surface"],
                                                 "--view goes with a network file", status=2)),
    Case("surface_needs_two_inputs", refused_case(["big.net", "--view", "surface", "-o", "s.png"],
                                                  "needs a network of two inputs",
                                                  write("big.net", b"I 3 H 1 O 1 S 0 B 0 0 W 1 1 1 1 I O"))),
    Case("network_file_bad_value", refused_case(["bad.net", "-o", "b.png"], "bad.net:3: weight 2 of 2: 'x'",
                                                write("bad.net", b"I 1 H 1 O 1 S 0\nB 0 0\nW 1 x\n"))),
    Case("binary_file_refused", refused_case(["b.log", "-o", "b.png"], "not a training log",
                                             write("b.log", b"\nIteration: 0 \t Error: 1.000000\n\x00\xff\n"))),
    Case("empty_log_refused", refused_case(["e.log", "-o", "e.png"], "no epoch reports", write("e.log", b""))),
    Case("missing_file", refused_case(["nothere.log"], "nothere.log: No such file")),
    Case("no_display_says_how_to_save", refused_case(["train.log"], "-o FILE.png")),
    # Under an address-space limit, so that reading it whole fails fast instead of
    # taking the machine's memory.
    Case("endless_input_refused", refused_case(["/dev/zero", "-o", "z.png"], "/dev/zero:1: not a training log",
                                               limits=[(resource.RLIMIT_AS, 1 << 30)])),
    Case("bad_value_in_long_neuron_line", refused_case(
        ["bad.log", "--points"], "bad.log:4: not a training log",
        write("bad.log", b"\nIteration: 0 \t Error: 1.000000\n\nInput: " + b"0.00 " * 300000 + b"O.00 "
              + b"1.00 " * 300000 + b"\nHidden: 0.50 \n"))),
    Case("long_log_reduced", long_log_case),
    Case("zero_error_at_floor", zero_at_floor_case),
    Case("picture_type_missing", refused_case(["train.log", "-o", "plot"], "-o plot: the name must end in",
                                              status=2, untouched=[("plot", None), ("plot.png", None)])),
    Case("picture_type_unknown", refused_case(["train.log", "-o", "plot.jpg"], "-o plot.jpg: the name must end in",
                                              status=2, untouched=[("plot.jpg", None)])),
    # A disk that fills after 4 KB: the old picture stays, and no part of the new one.
    Case("full_disk_keeps_old_picture", refused_case(
        ["train.log", "-o", "old.svg"], "old.svg: File too large", write("old.svg", b"<svg>old</svg>"),
        limits=[(resource.RLIMIT_FSIZE, 4096)], untouched=[("old.svg", b"<svg>old</svg>")])),
    Case("points_to_full_device", full_output_case(["train.log", "--points"])),
    Case("help_to_full_device", full_output_case(["--help"])),
    Case("version_to_full_device", full_output_case(["--version"])),
]


def main():
    qvr, tool = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as d:
        session = subprocess.run([qvr], input=SESSION.encode(), stdout=subprocess.PIPE, cwd=d, timeout=60)
        stdout = session.stdout.decode("ascii", "replace")
        return run_table(CASES, lambda c: c.check(tool, d, stdout), set(sys.argv[3:]))


if __name__ == "__main__":
    sys.exit(main())
