#!/usr/bin/env python3
"""A numeric target through qvr-import, qvr-train and qvr-eval, against values worked
out by hand: the scaled targets and the encoding of a small file, when a target is a
regression's, the split by quantiles of the target, and the errors in the target's
units of a network whose every weight is 0 (its output is 0.5 for any input).

Usage: regression_road.py QVR_IMPORT QVR_TRAIN QVR_EVAL
"""
import os
import re
import subprocess
import sys
import tempfile

from split_model import expected_split, scaled

IMPORT, TRAIN, EVAL = sys.argv[1:4]

# y in [2, 10] goes to 0.125 + 0.75 (y - 2) / 8, exact in float; the mean is 5.5.
SMALL = "x,y\n1,2\n2,4\n3,10\n4,6\n"
SMALL_OUTPUTS = ["0.1250000000000000", "0.3125000000000000", "0.8750000000000000", "0.5000000000000000"]
SMALL_ENCODING = ('qvr-encoding 2\nseparator ","\nmissing "" "?" "NA" "N/A" "NaN" "nan" "null" "NULL" "None" "-"\n'
                  'numeric "x" 1 4 2.5\ntarget "y" 2 10 5.5\n')  # the median of x: (2 + 3) / 2
SMALL_SUMMARY = [
    "d.csv: 4 rows: 4 for training in d.net, 0 for validation in d-valid.net, 0 for the test in d-test.net",
    "fields separated by ',' (detected); decimal points",
    "columns: 1 numeric, 0 categorical, 0 ignored; encoding in d.encoding",
    '  1 "x": numeric, 4 distinct, 0 missing, 1 to 4',
    '  2 "y": target, a regression, 4 distinct values',
    "network: 1-1-1 (inputs, hidden, outputs)",
    'target: "y", a regression: 2 to 10 in the training rows, mean 5.5',
    "train with: qvr-select d.net --budget 680",  # 600 + 40 * sqrt(4) million weight updates
]
# The zero network answers 0.5, that is 2 + 0.375 / 0.75 * 8 = 6, for every row:
# errors 4, 2, 4, 0: MAE 10 / 4, RMSE sqrt(36 / 4) = 3; the mean 5.5 is off by 3.5,
# 1.5, 4.5, 0.5: MAE 2.5, RMSE sqrt(35 / 4); the targets' squared deviations from their
# own mean 5.5 add up to 35, so R^2 is 1 - 36 / 35 and 1 - 35 / 35.
ZERO_REPORT = [
    'regression of "y" on 4 samples, in its units; always the training mean 5.5 beside:',
    "mean absolute error: 2.5 (2.5)",
    "root mean squared error: 3 (2.95804)",  # sqrt(8.75) = 2.958039...
    "R^2: -0.0285714 (0)",
]


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          universal_newlines=True, timeout=60)


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def sections(path):
    """The value texts of each section of a network file."""
    words = open(path).read().split()
    i, h, o, n = (int(words[k]) for k in (1, 3, 5, 7))
    out, at = [], 8
    for size in (h + o, i * h + h * o, n * i, n * o):
        out.append(words[at + 1:at + 1 + size])
        at += 1 + size
    return out


def zero_weights(path):
    """The network file with every bias and weight 0, its samples kept."""
    text = open(path).read()
    head, rest = text.split("SampleInput:", 1)
    head = re.sub(r"-?\d+\.\d{16}", "0.0000000000000000", head)
    write(path, head + "SampleInput:" + rest)


def small_file(problems, d):
    write(os.path.join(d, "d.csv"), SMALL)
    p = run([IMPORT, "--numbers", "min-max", "d.csv", "--regression", "--test", "0", "--validation", "0"], d)
    if p.returncode != 0 or p.stdout.splitlines() != SMALL_SUMMARY:
        problems.append("small file: status %d %s\n  got    %s\n  wanted %s" %
                        (p.returncode, p.stderr, p.stdout.splitlines(), SMALL_SUMMARY))
        return
    if sections(os.path.join(d, "d.net"))[3] != SMALL_OUTPUTS:
        problems.append("small file: outputs %s, wanted %s" % (sections(os.path.join(d, "d.net"))[3], SMALL_OUTPUTS))
    if open(os.path.join(d, "d.encoding")).read() != SMALL_ENCODING:
        problems.append("small file: encoding %r" % open(os.path.join(d, "d.encoding")).read())
    zero_weights(os.path.join(d, "d.net"))
    for args in (["d.net"], ["d.net", "d.net"], ["d.net", "--csv", "d.csv"]):
        p = run([EVAL] + args, d)
        if p.returncode != 0 or p.stdout.splitlines() != ZERO_REPORT:
            problems.append("qvr-eval %s: status %d %s\n  got    %s\n  wanted %s" %
                            (" ".join(args), p.returncode, p.stderr, p.stdout.splitlines(), ZERO_REPORT))
    write(os.path.join(d, "new.csv"), "x\n0\n7\n")
    p = run([EVAL, "d.net", "--predict", "new.csv"], d)
    if p.returncode != 0 or p.stdout != "predicted\n6\n6\n":
        problems.append("--predict: status %d, %r %s" % (p.returncode, p.stdout, p.stderr))
    # A step too small to change an output: the mean squared error stays 36 / 4 = 9, so
    # every report ties the first, the latest of equal reports is the best, and two
    # reports that do not lower the error end training.
    p = run([TRAIN, "d.net", "-o", "t.net", "--step", "1e-30", "--validation", "d.net", "--test", "d.net",
             "--report", "1", "--patience", "2"], d)
    want = ["stopped after 2 epochs: the held-out mean squared error has not improved for 2 reports",
            "held-out mean squared error: 9 at epoch 2, the best, saved",
            "test mean squared error: 9 of the weights saved"]
    if p.returncode != 0 or p.stdout.splitlines() != want:
        problems.append("qvr-train on a regression: status %d %s\n  got    %s\n  wanted %s" %
                        (p.returncode, p.stderr, p.stdout.splitlines(), want))
    p = run([TRAIN, "d.net", "-o", "t.net", "--balance"], d)
    if p.returncode != 1 or not p.stderr.startswith("qvr-train: d.net: --balance weighs classes"):
        problems.append("qvr-train --balance on a regression: status %d, %r" % (p.returncode, p.stderr))


def target_kinds(problems, d):
    """More than 20 distinct numbers make a regression unless --classes; 20 do not;
    --regression needs numbers."""
    def rows(values):
        return "x,y\n" + "".join("%d,%s\n" % (k, v) for k, v in enumerate(values))
    cases = [
        ("21 numbers", rows(range(21)), [], 0, "regression"),
        ("21 numbers, --classes", rows(range(21)), ["--classes"], 0, "classes"),
        ("20 numbers", rows(list(range(20)) * 2), [], 0, "classes"),
        ("2 numbers, --regression", rows([1.5, 3] * 3), ["--regression"], 0, "regression"),
        ("a word among 21 numbers", rows((list(range(21)) + ["n/a"]) * 2), [], 0, "classes"),
        ("a word, --regression", rows([1, 2, "abc", 4]), ["--regression"], 1,
         'qvr-import: d.csv:4: column 2 (y): "abc" is not a number, and a regression needs numbers'),
        ("both", rows([1, 2]), ["--regression", "--classes"], 2,
         "qvr-import: --regression and --classes exclude each other"),
    ]
    for name, csv, args, status, want in cases:
        for f in os.listdir(d):
            os.remove(os.path.join(d, f))
        write(os.path.join(d, "d.csv"), csv)
        p = run([IMPORT, "--numbers", "min-max", "d.csv", "--test", "0", "--validation", "0", "--numeric", "x"] + args, d)
        if status == 0 and p.returncode == 0:
            # A regression's target line carries the range and the mean; classes follow it.
            encoding = open(os.path.join(d, "d.encoding")).read()
            got = "regression" if re.search(r'^target "y" \S', encoding, re.M) else "classes"
        else:
            got = p.stderr.split("\n")[0]
        if p.returncode != status or got != want:
            problems.append("%s: status %d (%d wanted), %r (%r wanted)" % (name, p.returncode, status, got, want))


def quantile_split(problems, d):
    """45 rows, y a shuffle of 45 distinct values: two quantiles of the target (22 and
    23 rows by value), each split as a class is."""
    n = 45
    y = [(r * 7) % n + 0.5 for r in range(n)]
    write(os.path.join(d, "q.csv"), "x,y\n" + "".join("%d,%s\n" % (r, y[r]) for r in range(n)))
    by_value = sorted(range(n), key=lambda r: y[r])
    groups = [sorted(by_value[:22]), sorted(by_value[22:])]
    train, valid, test = expected_split(groups, 3, 0.2, 0.1)
    p = run([IMPORT, "--numbers", "min-max", "q.csv", "--seed", "3", "--numeric", "x"], d)
    if p.returncode != 0:
        problems.append("quantiles: status %d %s" % (p.returncode, p.stderr))
        return
    low, high = min(train), max(train)
    for file, rows in (("q.net", train), ("q-valid.net", valid), ("q-test.net", test)):
        want = ["%.16f" % scaled(r, low, high) for r in rows]
        got = sections(os.path.join(d, file))[2]
        if got != want:
            problems.append("quantiles: %s inputs\n  got    %s\n  wanted %s" % (file, got, want))


def main():
    problems = []
    with tempfile.TemporaryDirectory() as d:
        small_file(problems, d)
    with tempfile.TemporaryDirectory() as d:
        target_kinds(problems, d)
    with tempfile.TemporaryDirectory() as d:
        quantile_split(problems, d)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
