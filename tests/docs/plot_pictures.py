#!/usr/bin/env python3
"""The pictures of tools/qvr-plot, read back by their pixels: every synapse drawn in
the colour of its weight's sign; each neuron's surface, at the corners of the input
square, in the colour of the output that qvr's own `run` and `info neu` show there;
the start value of each learn apart from its curve; and --follow drawing what is
appended to a log after it started, and ending on Ctrl-C and on a quiet log.

The positions come from the drawing's own figure (where the tool put each line and
map); the colours from the PNG the tool wrote; the values they must have from the
network file, read here, and from qvr.

Usage: plot_pictures.py QVR QVR_PLOT [CASE...]
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time


def tool_interpreter(tool):
    with open(tool) as f:
        return f.readline()[2:].strip()


# matplotlib and numpy are those of the tool's interpreter (Debian's): run there.
try:
    import numpy as np
    import matplotlib
except ImportError:
    os.execv(tool_interpreter(sys.argv[2]), [tool_interpreter(sys.argv[2]), os.path.abspath(__file__)] + sys.argv[1:])

matplotlib.use("Agg")
import matplotlib.image  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from transcripts import Skipped, run_table  # noqa: E402

# A 2-2-2 network of weights of both signs, by hand, and its four corners as samples.
MIXED = """Input: 2
Hidden: 2
Output: 2
Sample: 4

Bias:
-1.0
0.5
-2.0
1.5

Synapse:
3.0
-2.5
-4.0
1.0
4.0
-3.0
-2.0
3.5

SampleInput:
0 0
0 1
1 0
1 1

SampleOutput:
1 0
0 1
0 1
1 0
"""
CORNERS = ("00", "01", "10", "11")


def read_weights(path):
    """The weights of a network file, in its order: what follows the second title."""
    words = open(path).read().split()
    n_in, n_hid, n_out = int(words[1]), int(words[3]), int(words[5])
    at = 8 + 1 + n_hid + n_out + 1
    return [float(w) for w in words[at:at + n_in * n_hid + n_hid * n_out]], (n_in, n_hid, n_out)


def plot(tool, args, cwd, **kwargs):
    env = dict(os.environ, MPLBACKEND="Agg")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return subprocess.run([tool] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True,
                          cwd=cwd, env=env, timeout=120, **kwargs)


def tool_modules(tool):
    sys.path.insert(0, os.path.dirname(os.path.realpath(tool)))
    import qvr_plot.colours
    import qvr_plot.network_file
    import qvr_plot.network_view
    import qvr_plot.responses
    import qvr_plot.curves
    import qvr_plot.mean_error
    import qvr_plot.training_log
    import qvr_plot.picture
    qvr_plot.picture.stable_figures()
    return qvr_plot


def laid_out(fig):
    """The figure drawn at the resolution of the saved picture, so that its
    positions are the picture's pixels."""
    fig.set_dpi(100)
    fig.canvas.draw()
    return fig


def pixel(picture, fig, x, y):
    """The RGB (0..255) of the picture at display point (x, y) of its figure."""
    row = int(round(fig.bbox.height - y))
    return tuple(int(round(c * 255)) for c in picture[row, int(round(x))][:3])


def colour_sign(rgb):
    r, _, b = rgb
    return 1 if b > r + 40 else (-1 if r > b + 40 else 0)


def synapse_case(name, network_text):
    """Each synapse, at a third of its way from its source, has the colour of its
    weight's sign in the picture."""
    def check(qvr, tool, d):
        path = os.path.join(d, name)
        with open(path, "w") as f:
            f.write(network_text() if callable(network_text) else network_text)
        p = plot(tool, [name, "-o", name + ".png"], d)
        if p.returncode != 0:
            return "  %s -o: status %d: %s\n" % (name, p.returncode, p.stderr[-300:])
        picture = matplotlib.image.imread(os.path.join(d, name + ".png"))
        q = tool_modules(tool)
        fig = laid_out(q.network_view.draw_network(q.network_file.read_network(path), name))
        weights, _ = read_weights(path)
        lines = {l.get_gid(): l for ax in fig.axes for l in ax.lines if (l.get_gid() or "").startswith("synapse")}
        problems = ""
        if len(lines) != len(weights):
            problems += "  %d synapses drawn, %d in the file\n" % (len(lines), len(weights))
        for i, w in enumerate(weights):
            line = lines.get("synapse %d" % i)
            if line is None:
                continue
            (x0, y0), (x1, y1) = line.get_transform().transform(line.get_xydata())
            rgb = pixel(picture, fig, x0 + (x1 - x0) * 0.35, y0 + (y1 - y0) * 0.35)
            if colour_sign(rgb) != (1 if w > 0 else -1):
                problems += "  synapse %d, weight %g: drawn in %s\n" % (i, w, rgb)
        return problems
    return check


def shell_values(qvr, d, path, corners, n_hid, n_out):
    """For each corner, the digits of run's Output: line and the values that info neu
    shows for every hidden and output neuron."""
    script = "load %s\n" % path
    for c in corners:
        script += "run %s\n" % c + "".join("info neu 2 %d\n" % (k + 1) for k in range(n_hid)) \
            + "".join("info neu 3 %d\n" % (k + 1) for k in range(n_out))
    out = subprocess.run([qvr], input=script + "quit\n", stdout=subprocess.PIPE, universal_newlines=True,
                         timeout=60, cwd=d).stdout
    digits = re.findall(r"Output:([01]+)\n", out)
    values = [float(v) for v in re.findall(r"Output value: (\S+)", out)]
    per = n_hid + n_out
    return [(digits[i], values[i * per:(i + 1) * per]) for i in range(len(corners))]


def decoded(rgb, colours):
    """The output that the colour map gives the colour `rgb`: its nearest entry."""
    index = int(np.argmin(((colours - np.array(rgb)) ** 2).sum(axis=1)))
    return index / (len(colours) - 1), index


def surface_case(name, network_text):
    """At each corner of the input square, every neuron's surface has the colour of
    the output that qvr shows there: the output neurons' colour rounded as run's
    Output: digits, each neuron's within two steps of the colour map of info neu's
    value."""
    def check(qvr, tool, d):
        path = os.path.join(d, name)
        with open(path, "w") as f:
            f.write(network_text() if callable(network_text) else network_text)
        p = plot(tool, [name, "--view", "surface", "-o", name + ".png"], d)
        if p.returncode != 0:
            return "  %s --view surface: status %d: %s\n" % (name, p.returncode, p.stderr[-300:])
        picture = matplotlib.image.imread(os.path.join(d, name + ".png"))
        q = tool_modules(tool)
        fig = laid_out(q.responses.draw_surface(q.network_file.read_network(path), name))
        _, (n_in, n_hid, n_out) = read_weights(path)
        maps = {im.get_gid(): im for ax in fig.axes for im in ax.images}
        colours = np.round(q.colours.colour_map()(np.arange(256))[:, :3] * 255)
        problems = ""
        for corner, (digits, values) in zip(CORNERS, shell_values(qvr, d, name, CORNERS, n_hid, n_out)):
            x, y = float(corner[0]), float(corner[1])
            for n in range(n_hid + n_out):
                image = maps["surface %d" % n]
                at = image.axes.transData.transform((x, y))
                value, index = decoded(pixel(picture, fig, *at), colours)
                if abs(index - values[n] * 255) > 2.5:
                    problems += "  %s at %s: the colour says %.3f, info neu %.6f\n" % (
                        image.axes.get_title(), corner, value, values[n])
                if n >= n_hid and (index >= 128) != (digits[n - n_hid] == "1"):
                    problems += "  %s at %s: the colour is entry %d of 256, run's digit %s\n" % (
                        image.axes.get_title(), corner, index, digits[n - n_hid])
        return problems
    return check


# Reads points as pairs of hexadecimal floats, writes the outputs the same way.
EXPORTED_RUN = r"""
#include <stdio.h>
#include "net.h"
int main(void) {
    float in[NET_INPUTS], out[NET_OUTPUTS];
    while (scanf("%a %a", &in[0], &in[1]) == 2) {
        net_run(in, out);
        for (int k = 0; k < NET_OUTPUTS; k++) printf("%a%c", out[k], k + 1 < NET_OUTPUTS ? ' ' : '\n');
    }
    return 0;
}
"""


def surface_bits_case(name, network_text):
    """Every point of the surface has, bit for bit, the outputs of qvr-export's C
    function, which computes what run computes."""
    def check(qvr, tool, d):
        export = os.path.join(os.path.dirname(qvr), "qvr-export")
        if not os.path.exists(export):
            return Skipped("no qvr-export beside qvr")
        work = os.path.join(d, "bits-" + name)
        os.makedirs(work, exist_ok=True)
        with open(os.path.join(work, "net.txt"), "w") as f:
            f.write(network_text() if callable(network_text) else network_text)
        with open(os.path.join(work, "main.c"), "w") as f:
            f.write(EXPORTED_RUN)
        for command in ([export, "net.txt", "--c", "net.h"],
                        ["cc", "-std=c99", "-O2", "-ffp-contract=off", "main.c", "-o", "run", "-lm"]):
            p = subprocess.run(command, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               universal_newlines=True, timeout=120)
            if p.returncode != 0:
                return "  %s: status %d: %s\n" % (command[0], p.returncode, p.stderr[-300:])
        q = tool_modules(tool)
        points, _ = q.responses.grid_points()
        _, outputs = q.forward.run(q.network_file.read_network(os.path.join(work, "net.txt")), points)
        ran = subprocess.run([os.path.join(work, "run")], input="".join(
            "%s %s\n" % (float(x).hex(), float(y).hex()) for x, y in points.tolist()), stdout=subprocess.PIPE,
            universal_newlines=True, timeout=120).stdout.split("\n")
        for i, row in enumerate(outputs.tolist()):
            want = [float.fromhex(v) for v in ran[i].split()]
            if row != want:
                return "  at %s: the surface has %s, the exported run %s (%d points)\n" % (
                    points[i].tolist(), row, want, len(points))
        return ""
    return check


def table_case(qvr, tool, d):
    """--table shows the outputs and errors that run shows, to the printed digit."""
    with open(os.path.join(d, "mixed.net"), "w") as f:
        f.write(MIXED)
    p = plot(tool, ["mixed.net", "--table"], d)
    script = "load mixed.net\n" + "".join("run %s %s\ninfo neu 3 1\ninfo neu 3 2\n" % (c, t)
                                          for c, t in zip(CORNERS, ("10", "01", "01", "10")))
    out = subprocess.run([qvr], input=script + "quit\n", stdout=subprocess.PIPE, universal_newlines=True,
                         timeout=60, cwd=d).stdout
    values = re.findall(r"Output value: (\S+)", out)
    errors = re.findall(r"  Error: (\S+)\n", out)
    want = ["sample\tinput\ttarget\toutput\terror"] + [
        "%d\t%s\t%s\t%s %s\t%s" % (s + 1, " ".join(c), " ".join(t), values[2 * s], values[2 * s + 1], errors[s])
        for s, (c, t) in enumerate(zip(CORNERS, ("10", "01", "01", "10")))]
    if p.returncode != 0 or p.stdout.splitlines() != want:
        return "  --table: status %d\n  got  %r\n  want %r\n" % (p.returncode, p.stdout.splitlines(), want)
    return ""


# Every form of input an encoding gives, with the names a reader expects of them: a
# date's five inputs, a number's missing flag, a quantile's one input and a
# piecewise form's input per bin, and the missing and rare categories.
EVERY_FORM = """qvr-encoding 2
separator ","
missing "" "NA"
date "day" 15343 15937 15623.5 missing
numeric "w" 1 9 5 missing
numeric "q" 0 1 0.5 quantile 0 0.25 0.5 1
numeric "p" 0 1 0.5 missing piecewise 0 0.5 1
categorical "c" "red" missing rare
target "k"
class "no"
class "yes"
"""
EVERY_FORM_NAMES = ["day", "day day of year sin", "day day of year cos", "day weekday sin", "day weekday cos",
                    "day missing", "w", "w missing", "q quantile", "p bin 1", "p bin 2", "p missing",
                    "c = red", "c = (missing)", "c = (rare)"]


def encoding_case(qvr, tool, d):
    """The inputs of every form an encoding gives are named, in the order the network has them."""
    path = os.path.join(d, "every.encoding")
    with open(path, "w") as f:
        f.write(EVERY_FORM)
    inputs, outputs = tool_modules(tool).network_file.read_encoding(path)
    if inputs != EVERY_FORM_NAMES or outputs != ["yes (1) / no (0)"]:
        return "  got %r %r\n  want %r\n" % (inputs, outputs, EVERY_FORM_NAMES)
    return ""


# Two learns with a log; the second goes on from the first's weights, so that its
# first measured error is far below 1.0.
TWO_LEARNS = "log two.log\nnet 2 2 1\nsample 4\n00 0\n01 1\n10 1\n11 0\nlearn 0.15\nlearn 0.05\nlog\nquit\n"


def start_value_case(qvr, tool, d):
    """The first report of each learn, which qvr's progress line shows as the start of
    the learn, is drawn as a start value and is no point of the curves."""
    # As bytes: a text stream would turn the progress line's carriage returns into newlines.
    out = subprocess.run([qvr], input=TWO_LEARNS.encode(), stdout=subprocess.PIPE, cwd=d,
                         timeout=60).stdout.decode("ascii")
    # Each learn's progress frames, between the newline that starts it and its bells.
    learns = [re.findall(r"\r  Iteration: (\d+) \t Error: (\S+)", progress)
              for progress in re.findall(r">\n(\r.*?)\a\n\n\a", out, re.S)]
    starts, first_measured, epoch = [], [], 0
    for frames in learns:
        starts.append((epoch, float(frames[0][1])))
        first_measured.append((epoch + 1, float(frames[1][1])))
        epoch += len(frames)
    q = tool_modules(tool)
    fig = laid_out(q.curves.draw(q.training_log.read_log(os.path.join(d, "two.log")), "two.log"))
    ax = fig.axes[0]
    curve = [(x, y) for l in ax.lines if l.get_gid() != "start values"
             for x, y in zip(l.get_xdata(), l.get_ydata()) if np.isfinite(y)]
    marked = [tuple(p) for l in ax.lines if l.get_gid() == "start values" for p in l.get_xydata()]
    problems = ""
    if len(learns) != 2 or any(s[1] != 1.0 for s in starts):
        problems += "  the session should show two learns starting at 1.0: %s\n" % starts
    for x, y in starts:
        if any(cx == x for cx, _ in curve):
            problems += "  the start value at epoch %d is on a curve\n" % x
        if (x, y) not in marked:
            problems += "  the start value (%d, %g) is not marked; marked: %s\n" % (x, y, marked)
    for x, y in first_measured:
        if (x, y) not in [(cx, round(cy, 6)) for cx, cy in curve]:
            problems += "  the first measured error (%d, %g) is not on a curve\n" % (x, y)
    return problems


# Two samples of one input, targets 0 and 1, and a log of two epochs of them; the
# means worked out by hand: (0.2^2 + 0.4^2) / 2 / 2 = 0.05 after the first epoch,
# drawn at the second report, and (0.1^2 + 0.1^2) / 2 / 2 = 0.005 after the second,
# drawn one past the last report.
TWO_SAMPLES = "Input: 1\nHidden: 1\nOutput: 1\nSample: 2\nBias:\n0\n0\nSynapse:\n1\n1\n" \
              "SampleInput:\n0\n1\nSampleOutput:\n0\n1\n"
TWO_EPOCHS = ("\nIteration: 0 \t Error: 1.000000\n\nInput: 0.00 \nHidden: 0.50 \nOutput: 0.20 \n"
              "\nInput: 1.00 \nHidden: 0.50 \nOutput: 0.60 \n"
              "\nIteration: 1 \t Error: 0.080000\n\nInput: 0.00 \nHidden: 0.50 \nOutput: 0.10 \n"
              "\nInput: 1.00 \nHidden: 0.50 \nOutput: 0.90 \n")


def mean_error_case(qvr, tool, d):
    """With --samples the mean of each epoch is drawn at the report that gives the
    epoch's largest; a log of other samples is refused."""
    for name, text in (("two.net", TWO_SAMPLES), ("means.log", TWO_EPOCHS),
                       ("swapped.log", TWO_EPOCHS.replace("Input: 0.00", "Input: 9.99"))):
        with open(os.path.join(d, name), "w") as f:
            f.write(text)
    problems = ""
    p = plot(tool, ["means.log", "--samples", "two.net", "-o", "means.png"], d)
    if p.returncode != 0:
        problems += "  means.log --samples: status %d: %s\n" % (p.returncode, p.stderr[-300:])
    q = tool_modules(tool)
    reduction = q.training_log.read_log(os.path.join(d, "means.log"),
                                        q.mean_error.MeanCurve(q.network_file.read_network(os.path.join(d, "two.net"))))
    ax = q.curves.draw(reduction, "means").axes[0]
    means = [(x, round(y, 9)) for l in ax.lines if l.get_gid() == "mean errors"
             for x, y in zip(l.get_xdata(), l.get_ydata())]
    if means != [(1, 0.05), (2, 0.005)]:
        problems += "  the means drawn: %s, by hand [(1, 0.05), (2, 0.005)]\n" % means
    p = plot(tool, ["swapped.log", "--samples", "two.net", "-o", "swapped.png"], d)
    if p.returncode != 1 or "not a log of the samples of two.net" not in p.stderr:
        problems += "  swapped.log --samples: status %d, %r\n" % (p.returncode, p.stderr[-300:])
    return problems


# OR on two inputs, trained from these weights to an error it does not reach, the
# held-out samples being the training samples themselves.
OR_NET = "Input: 2\nHidden: 2\nOutput: 1\nSample: 4\nBias:\n0.1\n-0.2\n0.05\nSynapse:\n0.3\n-0.1\n0.2\n0.4\n" \
         "-0.3\n0.25\nSampleInput:\n0 0\n0 1\n1 0\n1 1\nSampleOutput:\n0\n1\n1\n1\n"


def held_out_case(qvr, tool, d):
    """A log of qvr-train with held-out samples is drawn with a held-out point at
    every --report epochs and the saved epoch marked, the one that qvr-train says it
    saved."""
    for name in ("or.net", "or-valid.net"):
        with open(os.path.join(d, name), "w") as f:
            f.write(OR_NET)
    train = os.path.join(os.path.dirname(qvr), "qvr-train")
    t = subprocess.run([train, "or.net", "--error", "0.0001", "--epochs", "95", "--report", "20", "--validation",
                        "or-valid.net", "--patience", "50", "--log", "or.log"], cwd=d, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, universal_newlines=True, timeout=60)
    said = re.search(r"held-out accuracy: (\S+)% \S+ at epoch (\d+), the best, saved", t.stdout)
    if t.returncode != 0 or said is None:
        return "  qvr-train: status %d, %r %r\n" % (t.returncode, t.stdout, t.stderr[-300:])
    q = tool_modules(tool)
    ax = q.curves.draw(q.training_log.read_log(os.path.join(d, "or.log")), "or.log").axes[0]
    lines = {l.get_gid(): l for a in ax.figure.axes for l in a.lines}
    problems = ""
    held_out = list(lines["held-out"].get_xdata()) if "held-out" in lines else []
    # Measured before the first epoch, after every 20, and at the cap.
    if held_out != [0, 20, 40, 60, 80, 95]:
        problems += "  held-out points at the epochs %s, wanted 0, 20, ..., 80 and 95\n" % held_out
    best = [y for x, y in lines["held-out"].get_xydata() if x == int(said.group(2))] if held_out else []
    if best != [float(said.group(1))]:
        problems += "  the held-out accuracy drawn at epoch %s is %s, qvr-train says %s%%\n" % (
            said.group(2), best, said.group(1))
    kept = list(lines["kept"].get_xdata()) if "kept" in lines else []
    if kept[:1] != [int(said.group(2))]:
        problems += "  the saved epoch drawn at %s, qvr-train saved epoch %s\n" % (kept, said.group(2))
    return problems


def stall_case(qvr, tool, d):
    """A log whose error falls for 500 epochs, stays at 0.300000 for 3000 and falls
    again has that stretch shaded and no other."""
    with open(os.path.join(d, "stall.log"), "w") as f:
        f.write("".join("\nIteration: %d \t Error: %s\n" % (
            i, "1.000000" if i == 0 else "%f" % (0.5 - i * 0.0004 if i < 500 else 0.3 if i < 3500 else
                                                 0.3 - (i - 3499) * 0.0001)) for i in range(4000)))
    q = tool_modules(tool)
    ax = q.curves.draw(q.training_log.read_log(os.path.join(d, "stall.log")), "stall.log").axes[0]
    shaded = sorted(p.get_gid() for p in ax.patches if (p.get_gid() or "").startswith("flat"))
    if shaded != ["flat 500 3499"]:
        return "  shaded %s, wanted the epochs 500 to 3499\n" % shaded
    return ""


def read_until(pipe, text, seconds):
    """What the pipe gives until `text` is in it or `seconds` have passed."""
    import fcntl
    fcntl.fcntl(pipe, fcntl.F_SETFL, fcntl.fcntl(pipe, fcntl.F_GETFL) | os.O_NONBLOCK)
    got, end = b"", time.monotonic() + seconds
    while text not in got and time.monotonic() < end:
        try:
            got += os.read(pipe.fileno(), 65536) or b""
        except BlockingIOError:
            time.sleep(0.05)
    return got


def report(iteration, error):
    return "\nIteration: %d \t Error: %s\n\nInput: 0.00 1.00 \nHidden: 0.50 \nOutput: 0.25 \n" % (iteration, error)


def follow_case(qvr, tool, d):
    """--follow draws a report appended after it started, and ends on Ctrl-C with
    status 0 and nothing on standard error; with --quiet 1 it ends by itself once the
    log has stopped growing."""
    path = os.path.join(d, "grow.log")
    with open(path, "w") as f:
        f.write(report(0, "1.000000") + report(1, "0.400000"))
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    problems = ""
    follower = subprocess.Popen([tool, "--follow", "grow.log"], cwd=d, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
    try:
        first = read_until(follower.stdout, b"error 0.400000", 30)
        with open(path, "a") as f:
            f.write(report(2, "0.054321"))
        later = read_until(follower.stdout, b"error 0.054321", 30)
        follower.send_signal(signal.SIGINT)
        status = follower.wait(timeout=30)
    finally:
        follower.kill()
    stderr = follower.stderr.read()
    if b"error 0.400000" not in first:
        problems += "  the report there at the start is not drawn: %r\n" % first[-300:]
    if b"error 0.054321" not in later:
        problems += "  the report appended later is not drawn: %r\n" % later[-300:]
    if status != 0 or stderr:
        problems += "  after Ctrl-C: status %d, stderr %r\n" % (status, stderr[-300:])
    started = time.monotonic()
    p = plot(tool, ["--follow", "grow.log", "--quiet", "1"], d)
    if p.returncode != 0 or "error 0.054321" not in p.stdout or time.monotonic() - started > 30:
        problems += "  --quiet 1: status %d after %.0f s, stderr %r\n" % (
            p.returncode, time.monotonic() - started, p.stderr[-300:])
    return problems


class Case:
    def __init__(self, name, check):
        self.name, self.check = name, check


def xor_network():
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "xor.txt")) as f:
        return f.read()


CASES = [
    Case("synapse_colours_xor", synapse_case("xor.net", xor_network)),
    Case("synapse_colours_mixed", synapse_case("mixed.net", MIXED)),
    Case("surface_is_run_xor", surface_case("xor.net", xor_network)),
    Case("surface_is_run_mixed", surface_case("mixed.net", MIXED)),
    Case("surface_bits_are_run_xor", surface_bits_case("xor.net", xor_network)),
    Case("surface_bits_are_run_mixed", surface_bits_case("mixed.net", MIXED)),
    Case("table_is_run", table_case),
    Case("encoding_names_every_form", encoding_case),
    Case("start_value_apart", start_value_case),
    Case("mean_error_by_hand", mean_error_case),
    Case("held_out_of_qvr_train", held_out_case),
    Case("stall_shaded", stall_case),
    Case("follow_appended_and_ctrl_c", follow_case),
]


def main():
    qvr, tool = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as d:
        return run_table(CASES, lambda c: c.check(qvr, tool, d), set(sys.argv[3:]))


if __name__ == "__main__":
    sys.exit(main())
