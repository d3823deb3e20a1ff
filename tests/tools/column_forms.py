#!/usr/bin/env python3
"""The forms of numeric columns and rare categories through qvr-import.

--numbers quantile and piecewise (the default, with fewer bins on a wide file): the points that the encoding keeps are
the training values at places floor(k * (n - 1) / K) in ascending order (for the
piecewise form each value once, so that no bin is of two equal points), and every
sample's inputs in the three network files are those worked out here from the points
(classify.number_inputs, the model of the exported forms) for the rows that the split
(split_model) gives each file, a missing value taking the median; --bins sets K, and
the options that do not fit are refused as bad usage.

--rare N: the categories of fewer than N training rows give way to one place after
the others (the category of missing values keeps its own), which a category that
only held-out rows have takes too.

Usage: column_forms.py QVR_IMPORT
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "export"))
from classify import number_inputs  # noqa: E402
from date_columns import median, net_inputs  # noqa: E402
from split_model import expected_split, f32  # noqa: E402

IMPORT = sys.argv[1]


def table():
    """300 rows: a skewed column (many equal values, a long tail, a few missing), a
    column of few values, and a class."""
    rows = []
    for k in range(300):
        skewed = "NA" if k % 41 == 7 else "%g" % (0 if k % 3 == 0 else 1.5 ** (k % 23) - 1)
        rows.append((skewed, "%d" % (k % 5), "ab"[(k * 7) % 11 < 4]))
    return rows


def expected(rows, intervals, form):
    """The encoding's two numeric lines and each file's inputs."""
    classes = []
    for r in rows:
        if r[2] not in classes:
            classes.append(r[2])
    files = expected_split([[k for k, r in enumerate(rows) if r[2] == c] for c in classes], 1, 0.2, 0.1)
    lines, columns = [], []
    for c, name in ((0, "s"), (1, "f")):
        values = sorted(f32(float(rows[r][c])) for r in files[0] if rows[r][c] != "NA")
        points = [values[k * (len(values) - 1) // intervals] for k in range(intervals + 1)]
        if form == "piecewise":  # each point once, so that every bin has width
            points = [p for k, p in enumerate(points) if k == 0 or p != points[k - 1]]
        missing = any(r[c] == "NA" for r in rows)
        columns.append((min(values), max(values), median(values), missing, points))
        lines.append((name, columns[-1]))
    return lines, columns, files


def check(form, intervals, args, problems):
    rows = table()
    with tempfile.TemporaryDirectory() as d:
        open(os.path.join(d, "d.csv"), "w").write("s,f,y\n" + "".join("%s,%s,%s\n" % r for r in rows))
        p = subprocess.run([IMPORT, "d.csv", "--numbers", form] + args, cwd=d, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, universal_newlines=True, timeout=60)
        if p.returncode != 0:
            problems.append("%s: status %d, %s" % (form, p.returncode, p.stderr.strip()))
            return
        lines, columns, files = expected(rows, intervals, form)
        want = ['numeric "%s" %.9g %.9g %.9g%s %s %s' % (name, low, high, middle, " missing" if missing else "", form,
                                                           " ".join("%.9g" % v for v in points))
                for name, (low, high, middle, missing, points) in lines]
        got = open(os.path.join(d, "d.encoding")).read().splitlines()[3:5]
        if got != want:
            problems.append("%s: the encoding says\n  %s\nworked out\n  %s" % (form, "\n  ".join(got), "\n  ".join(want)))
        for name, held in zip(("d.net", "d-valid.net", "d-test.net"), files):
            wanted = []
            for r in held:
                inputs = []
                for c, (low, high, middle, missing, points) in enumerate(columns):
                    x = middle if rows[r][c] == "NA" else f32(float(rows[r][c]))
                    inputs += number_inputs((low, high, middle, missing, form, points), x)
                    inputs += [1.0 if rows[r][c] == "NA" else 0.0] if missing else []
                wanted.append(["%.16f" % v for v in inputs])
            samples = net_inputs(os.path.join(d, name))
            wrong = [s for s, (g, w) in enumerate(zip(samples, wanted)) if g != w]
            if wrong or len(samples) != len(wanted):
                s = wrong[0] if wrong else 0
                problems.append("%s: %s sample %d: %s, worked out %s" % (form, name, s, samples[s:s + 1],
                                                                         wanted[s:s + 1]))


BAD_USAGE = [
    (["--numbers", "min-max", "--bins", "4"], "qvr-import: --bins is for --numbers quantile or piecewise"),
    (["--numbers", "log"], "qvr-import: --numbers: 'log' is none of min-max, quantile, piecewise"),
    (["--numbers", "piecewise", "--bins", "0"], None),
    (["--numbers", "quantile", "--bins", "1001"], None),
    (["--rare", "0"], None),
]


# The default form, worked out by hand: ten training rows, so with 8 bins point k is
# the value at place floor(k * 9 / 8): places 0 to 7 and 9 of 0 1 4 9 16 20 25 36 49 64.
DEFAULT_ROWS = [
    ("0", [0, 0, 0, 0, 0, 0, 0, 0]),
    ("1", [1, 0, 0, 0, 0, 0, 0, 0]),
    ("4", [1, 1, 0, 0, 0, 0, 0, 0]),
    ("9", [1, 1, 1, 0, 0, 0, 0, 0]),
    ("16", [1, 1, 1, 1, 0, 0, 0, 0]),
    ("20", [1, 1, 1, 1, 1, 0, 0, 0]),
    ("25", [1, 1, 1, 1, 1, 1, 0, 0]),
    ("36", [1, 1, 1, 1, 1, 1, 1, 0]),
    ("49", [1, 1, 1, 1, 1, 1, 1, f32(f32(13.0) / f32(28.0))]),  # (49 - 36) / (64 - 36)
    ("64", [1, 1, 1, 1, 1, 1, 1, 1]),
]
# Numeric columns of a wide file and the inputs they give by default: 8 bins each up to
# 256 inputs, then as many as fit (256 // 33 = 7), and one bin each at the least.
WIDE_INPUTS = [(32, 256), (33, 231), (300, 300)]


def import_all_training(d, columns, rows):
    open(os.path.join(d, "d.csv"), "w").write(",".join(columns) + ",y\n" +
                                             "".join(",".join(r) + ",%s\n" % "ab"[k % 2] for k, r in enumerate(rows)))
    return subprocess.run([IMPORT, "d.csv", "--test", "0", "--validation", "0"], cwd=d, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, universal_newlines=True, timeout=60)


def check_default(problems):
    with tempfile.TemporaryDirectory() as d:
        p = import_all_training(d, ["x"], [[x] for x, _ in DEFAULT_ROWS])
        if p.returncode != 0:
            problems.append("default: status %d, %s" % (p.returncode, p.stderr.strip()))
            return
        want = 'numeric "x" 0 64 18 piecewise 0 1 4 9 16 20 25 36 64'
        got = open(os.path.join(d, "d.encoding")).read().splitlines()[3]
        if got != want:
            problems.append("default: the encoding says %s, worked out %s" % (got, want))
        samples = [[float(v) for v in s] for s in net_inputs(os.path.join(d, "d.net"))]
        if samples != [inputs for _, inputs in DEFAULT_ROWS]:
            problems.append("default: the inputs are %s" % samples)
        for columns, inputs in WIDE_INPUTS:
            rows = [["%d.5" % ((k * 7 + j) % 10) for j in range(columns)] for k in range(10)]
            p = import_all_training(d, ["c%d" % j for j in range(columns)], rows)
            if not p.stdout.count("\nnetwork: %d-" % inputs):
                problems.append("%d columns: status %d, not %d inputs: %s" % (columns, p.returncode, inputs,
                                                                         p.stdout + p.stderr))


# Columns of few values, worked out by hand over ten training rows: the 8 bins' points
# are the values at places 0 to 7 and 9 in ascending order, each written once.
# flag (six 0, four 1): 0 0 0 0 0 0 1 1 1, so 0 1, one bin, the value itself;
# count (three 0, four 1, three 2): 0 0 0 1 1 1 1 2 2, so 0 1 2, two bins;
# same (7 throughout): two equal points, one input, always 0 (as min-max gives it).
FEW_VALUES = [  # flag, count, same; their inputs
    ("0", "0", "7", [0, 0, 0, 0]),
    ("1", "1", "7", [1, 1, 0, 0]),
    ("0", "2", "7", [0, 1, 1, 0]),
    ("0", "1", "7", [0, 1, 0, 0]),
    ("1", "0", "7", [1, 0, 0, 0]),
    ("0", "2", "7", [0, 1, 1, 0]),
    ("1", "1", "7", [1, 1, 0, 0]),
    ("0", "2", "7", [0, 1, 1, 0]),
    ("0", "0", "7", [0, 0, 0, 0]),
    ("1", "1", "7", [1, 1, 0, 0]),
]
FEW_VALUES_LINES = ['numeric "flag" 0 1 0 piecewise 0 1', 'numeric "count" 0 2 1 piecewise 0 1 2',
                    'numeric "same" 7 7 7 piecewise 7 7']


def check_few_values(problems):
    with tempfile.TemporaryDirectory() as d:
        p = import_all_training(d, ["flag", "count", "same"], [r[:3] for r in FEW_VALUES])
        if p.returncode != 0 or "\nnetwork: 4-" not in p.stdout:
            problems.append("few values: status %d, not 4 inputs: %s" % (p.returncode, p.stdout + p.stderr))
            return
        got = open(os.path.join(d, "d.encoding")).read().splitlines()[3:6]
        if got != FEW_VALUES_LINES:
            problems.append("few values: the encoding says\n  %s" % "\n  ".join(got))
        samples = [[float(v) for v in s] for s in net_inputs(os.path.join(d, "d.net"))]
        if samples != [r[3] for r in FEW_VALUES]:
            problems.append("few values: the inputs are %s" % samples)


def check_usage(problems):
    with tempfile.TemporaryDirectory() as d:
        open(os.path.join(d, "d.csv"), "w").write("x,y\n1,a\n2,b\n")
        for args, message in BAD_USAGE:
            p = subprocess.run([IMPORT, "d.csv"] + args, cwd=d, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               universal_newlines=True, timeout=60)
            first = p.stderr.split("\n")[0]
            if p.returncode != 2 or (message is not None and first != message) or os.listdir(d) != ["d.csv"]:
                problems.append("%s: status %d, %r" % (" ".join(args), p.returncode, p.stderr))


def check_rare(problems):
    """Categories c0 to c11 of 1 to 12 rows, three common ones, one-off ones (some held
    out only, so never seen in training), a few missing; --rare as many as c6's
    training rows, which keeps c6."""
    names = [n for j in range(12) for n in ["c%d" % j] * (j + 1)]
    rows = []
    for k in range(400):
        name = "NA" if k % 37 == 3 else "odd%d" % k if k % 29 == 1 else names[k] if k < len(names) else "big%d" % (k % 3)
        rows.append((name, "%d" % (k % 3), "ab"[(k * 5) % 9 < 4]))
    classes = []
    for r in rows:
        if r[2] not in classes:
            classes.append(r[2])
    files = expected_split([[k for k, r in enumerate(rows) if r[2] == c] for c in classes], 1, 0.2, 0.1)
    counts, order = {}, []
    for r in files[0]:
        counts[rows[r][0]] = counts.get(rows[r][0], 0) + 1
        if rows[r][0] not in order:
            order.append(rows[r][0])
    least = counts["c6"]
    kept = [c for c in order if c == "NA" or counts[c] >= least]
    places = kept + ["(rare)"]
    want_line = 'categorical "c" ' + " ".join("missing" if c == "NA" else '"%s"' % c for c in kept) + " rare"
    with tempfile.TemporaryDirectory() as d:
        open(os.path.join(d, "d.csv"), "w").write("c,x,y\n" + "".join("%s,%s,%s\n" % r for r in rows))
        p = subprocess.run([IMPORT, "d.csv", "--rare", str(least)], cwd=d, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           universal_newlines=True, timeout=60)
        if p.returncode != 0:
            problems.append("--rare: status %d, %s" % (p.returncode, p.stderr.strip()))
            return
        got = open(os.path.join(d, "d.encoding")).read().splitlines()[3]
        if got != want_line:
            problems.append("--rare: the encoding says\n  %s\nworked out\n  %s" % (got, want_line))
        for name, held in zip(("d.net", "d-valid.net", "d-test.net"), files):
            place = [places.index(rows[r][0]) if rows[r][0] in kept else len(kept) for r in held]
            wanted = [["%.16f" % (1.0 if j == at else 0.0) for j in range(len(places))] for at in place]
            samples = [s[:len(places)] for s in net_inputs(os.path.join(d, name))]
            if samples != wanted:
                problems.append("--rare: %s: the categories' inputs are not those worked out" % name)


def main():
    problems = []
    check("quantile", 100, [], problems)
    check("quantile", 7, ["--bins", "7"], problems)
    check("piecewise", 8, [], problems)
    check("piecewise", 3, ["--bins", "3"], problems)
    check_default(problems)
    check_few_values(problems)
    check_rare(problems)
    check_usage(problems)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
