#!/usr/bin/env python3
"""qvr-eval against the forward pass of reference.py: the accuracy, the confusion
matrix and the largest and mean sample error that it prints are worked out here from
the model's outputs, for one output (two classes) and for one output per class, on
more samples than run side by side, from network files and from CSV rows that the
model encodes itself. Also the refusals: samples of other sizes, a file that is no
network, a class that the encoding does not know, a header that is not the import's.

Usage: eval_tool.py QVR_EVAL
"""
import math
import os
import subprocess
import sys
import tempfile

import reference
from reference import f32


def grid_samples(count, n_in, n_out):
    """Inputs on a grid of sixteenths (exact in float and in the file) from a fixed
    sequence, and targets: one-hot, or 0/1 for a single output."""
    state = 7
    samples = []
    for _ in range(count):
        inputs = []
        for _ in range(n_in):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            inputs.append((state >> 16) % 17 / 16.0)
        cls = (state >> 8) % max(2, n_out)
        targets = [float(cls)] if n_out == 1 else [1.0 if j == cls else 0.0 for j in range(n_out)]
        samples.append((inputs, targets))
    return samples


def class_of(values):
    if len(values) == 1:
        return 1 if values[0] >= 0.5 else 0
    return values.index(max(values))


def quoted(text):
    """A name as the tools quote it: in double quotes, with \\ and \" escaped."""
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def percent(share):
    return "-" if share is None else "%.2f%%" % (100.0 * share)


def class_lines(confusion, names):
    """Precision, recall, F1 and samples of each class, worked out from the matrix."""
    first = max([5] + [len(x) for x in names])
    lines = ["%-*s  %9s  %9s  %9s  %7s" % (first, "class", "precision", "recall", "F1", "samples")]
    recalls = []
    for c in range(len(names)):
        right = confusion[c][c]
        samples, chosen = sum(confusion[c]), sum(row[c] for row in confusion)
        precision = right / chosen if chosen else None
        recall = right / samples if samples else None
        f1 = 2 * precision * recall / (precision + recall) if precision and recall else (
            0.0 if samples + chosen else None)
        if recall is not None:
            recalls.append(recall)
        lines.append("%-*s  %9s  %9s  %9s  %7d" % (first, names[c], percent(precision), percent(recall), percent(f1),
                                                   samples))
    return lines, sum(recalls) / len(recalls) if recalls else None


def expected_report(net, samples, training, names=None):
    """The lines of qvr-eval, from the model's outputs; `training`, the samples of
    the network file, give the most frequent class."""
    classes = 2 if net.n_out == 1 else net.n_out
    confusion = [[0] * classes for _ in range(classes)]
    right, largest, total = 0, 0.0, 0.0
    for inputs, targets in samples:
        net.forward(inputs)
        out = [n.out for n in net.layer("out")]
        want, got = class_of(targets), class_of(out)
        confusion[want][got] += 1
        right += want == got
        e = sum(f32(t - o) ** 2 for t, o in zip(targets, out)) / 2
        if e > largest or math.isnan(e):
            largest = f32(e)
        total += e
    n = len(samples)
    names = names or [str(c) for c in range(classes)]
    first = max(len(x) for x in names)
    widths = [max(len(names[c]), max(len(str(confusion[r][c])) for r in range(classes))) for c in range(classes)]
    counts = [sum(class_of(t) == c for _, t in training) for c in range(classes)]
    majority = counts.index(max(counts))
    base = sum(class_of(t) == majority for _, t in samples)
    per_class, balanced = class_lines(confusion, names)
    lines = ["accuracy: %.2f%% (%d/%d)" % (100.0 * right / n, right, n),
             "majority-class baseline (always %s, the most frequent class in training): %.2f%% (%d/%d)"
             % (quoted(names[majority]), 100.0 * base / n, base, n),
             "balanced accuracy (the mean of the classes' recalls): %s" % percent(balanced),
             "confusion (rows: the samples' classes, columns: the network's):",
             " " * first + "".join("  %*s" % (w, x) for w, x in zip(widths, names))]
    for r in range(classes):
        lines.append(names[r].ljust(first) + "".join("  %*d" % (w, confusion[r][c]) for c, w in enumerate(widths)))
    lines += per_class + ["largest error: %.9g" % largest, "mean error: %.9g" % (total / n)]
    return lines


def trained_session(n_in, n_hid, n_out, samples, epochs):
    """A network that the model has trained a little, so that its outputs spread."""
    s = reference.Session()
    s.new_net(n_in, n_hid, n_out)
    s.net.samples = samples
    left = [epochs]

    def report(iteration, error):
        left[0] -= 1
        return left[0] >= 0

    s.train(1e-9, report)
    return s


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True,
                          timeout=60)


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


# ---------------------------------------------------------------- CSV rows

# Columns of the CSV case: two numeric ones with their training range, a categorical
# one, the target, an ignored one.
ENCODING = """qvr-encoding 1
numeric "width" 1.5 7.25
categorical "colour" "red" "green, or so"
target "kind"
numeric "height" -2 2
ignored "id"
class "yes, really"
class "large \\"L\\""
class "odd"
"""
CLASSES = ['yes, really', 'large "L"', 'odd']
CSV_ROWS = [  # width, colour, kind, height, id
    ("1.5", "red", "yes, really", "0", "a1"), ("7.25", "green, or so", 'large "L"', "2", "a2"),
    ("3.1", "blue", "odd", "-1.3", "a3"), ("9", "red", "odd", "-3", "a4"), ("0.2", "green, or so", "yes, really", "1.1", "a5"),
    ("4.75", "red", 'large "L"', "0.6", "a6"), ("2.2", "red", "yes, really", "-0.1", "a7"),
]


def scaled(text, low, high):
    """The import's scaling in float: (x - min) / (max - min), clamped to [0, 1]."""
    x, low, high = f32(float(text)), f32(low), f32(high)
    return min(1.0, max(0.0, f32(f32(x - low) / f32(high - low))))


def csv_samples():
    samples = []
    for width, colour, kind, height, _ in CSV_ROWS:
        inputs = [scaled(width, 1.5, 7.25), float(colour == "red"), float(colour == "green, or so"),
                  scaled(height, -2, 2)]
        samples.append((inputs, [1.0 if c == kind else 0.0 for c in CLASSES]))
    return samples


def csv_text(rows):
    def field(x):
        return '"%s"' % x.replace('"', '""') if any(c in x for c in ',"') else x
    return "".join(",".join(field(x) for x in row) + "\r\n" for row in rows)


def csv_case(tool, tmp):
    """qvr-eval --csv and --predict on rows that the model encodes by itself; the
    encoding beside the network names the classes."""
    s = trained_session(4, 3, 3, csv_samples(), 40)
    write(os.path.join(tmp, "rows.net"), s.net.file_text())
    write(os.path.join(tmp, "rows.encoding"), ENCODING)
    write(os.path.join(tmp, "rows.csv"), csv_text([("width", "colour", "kind", "height", "id")] + CSV_ROWS))
    write(os.path.join(tmp, "new.csv"), csv_text([("width", "colour", "height", "id")] +
                                                  [(r[0], r[1], r[3], r[4]) for r in CSV_ROWS]))
    # The same rows without a header, and the encoding as an import --no-header names
    # the columns: 1 to 5.
    write(os.path.join(tmp, "bare.csv"), csv_text(CSV_ROWS))
    write(os.path.join(tmp, "new-bare.csv"), csv_text([(r[0], r[1], r[3], r[4]) for r in CSV_ROWS]))
    numbered = ENCODING
    for k, name in enumerate(("width", "colour", "kind", "height", "id")):
        numbered = numbered.replace('"%s"' % name, '"%d"' % (k + 1), 1)
    write(os.path.join(tmp, "numbered.encoding"), numbered)
    problems = []
    want = expected_report(s.net, csv_samples(), csv_samples(), CLASSES)
    for args in (["rows.net", "--csv", "rows.csv"], ["rows.net", "--csv", "rows.csv", "--encoding", "rows.encoding"],
                 ["rows.net", "--csv", "bare.csv", "--no-header"],
                 ["rows.net", "--csv", "bare.csv", "--no-header", "--encoding", "numbered.encoding"]):
        p = run([tool] + args, tmp)
        if p.returncode != 0 or p.stdout.splitlines() != want:
            problems.append("%s: status %d %s\n  expected %s\n  got      %s"
                            % (" ".join(args), p.returncode, p.stderr, want, p.stdout.splitlines()))
    predicted = []
    for inputs, _ in csv_samples():
        s.net.forward(inputs)
        out = [n.out for n in s.net.layer("out")]
        predicted.append(CLASSES[out.index(max(out))])
    for data in (["rows.csv"], ["new.csv"], ["bare.csv", "--no-header"], ["new-bare.csv", "--no-header"]):
        p = run([tool, "rows.net", "--predict"] + data, tmp)
        want = ["predicted"] + ['"%s"' % c.replace('"', '""') if any(x in c for x in ',"') else c for c in predicted]
        if p.returncode != 0 or p.stdout.splitlines() != want:
            problems.append("--predict %s: status %d %s\n  expected %s\n  got      %s"
                            % (" ".join(data), p.returncode, p.stderr, want, p.stdout.splitlines()))
    write(os.path.join(tmp, "unknown.csv"), csv_text([("width", "colour", "kind", "height", "id"),
                                                      ("2", "red", "huge", "0", "b1")]))
    write(os.path.join(tmp, "no-target.csv"), csv_text([("width", "colour", "kind", "height", "id"),
                                                        ("2", "red", "", "0", "b1")]))
    write(os.path.join(tmp, "renamed.csv"), csv_text([("width", "color", "kind", "height", "id")]))
    write(os.path.join(tmp, "header-only.csv"), csv_text([("width", "colour", "kind", "height", "id")]))
    # Rows for --predict without the target: one with the target's field too, and a
    # bad value after good rows; neither may leave a partial result.
    new_rows = [("width", "colour", "height", "id")] + [(r[0], r[1], r[3], r[4]) for r in CSV_ROWS[:3]]
    write(os.path.join(tmp, "longer.csv"), csv_text(new_rows + [("2", "red", "yes, really", "0", "b1")]))
    write(os.path.join(tmp, "late.csv"), csv_text(new_rows + [("wide", "red", "0", "b1")]))
    for args, message in (
            (["--csv", "unknown.csv"], 'unknown.csv:2: column 3 (kind): "huge" is not one of the classes'),
            (["--csv", "no-target.csv"], 'no-target.csv:2: column 3 (kind): the target is missing ("")'),
            (["--csv", "renamed.csv"], 'renamed.csv:1: column 2 (color): the encoding has "colour" here'),
            (["--csv", "rows.csv", "--encoding", "numbered.encoding"],
             'rows.csv:1: column 1 (width): the encoding has "1" here; for a file without a header, as at the '
             'import, give --no-header'),
            (["--csv", "bare.csv"], 'bare.csv:1: column 1 (1.5): the encoding has "width" here'),
            (["--csv", "header-only.csv"], "header-only.csv: no rows to evaluate"),
            (["--predict", "longer.csv"], "longer.csv:5: 5 fields where the header has 4 (separated by ',')"),
            (["--predict", "late.csv"], "late.csv:5: column 1 (width): 'wide' is not a number")):
        p = run([tool, "rows.net"] + args, tmp)
        if p.returncode != 1 or p.stderr != "qvr-eval: %s\n" % message or p.stdout != "":
            problems.append("%s: status %d (1 wanted), %r, output %r" % (" ".join(args), p.returncode, p.stderr,
                                                                         p.stdout))
    return problems


# sizes, training samples, evaluated samples, epochs of the model
CASES = [
    ((4, 5, 3), 24, 37, 30),
    ((3, 4, 1), 20, 33, 25),
]


def main():
    tool = sys.argv[1]
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        for (n_in, n_hid, n_out), n_train, n_eval, epochs in CASES:
            samples = grid_samples(n_train + n_eval, n_in, n_out)
            s = trained_session(n_in, n_hid, n_out, samples[:n_train], epochs)
            write(os.path.join(tmp, "trained.net"), s.net.file_text())
            held_out = reference.Session()
            held_out.new_net(n_in, 1, n_out)
            held_out.net.samples = samples[n_train:]
            write(os.path.join(tmp, "held-out.net"), held_out.net.file_text())
            for args, evaluated in ((["trained.net"], samples[:n_train]),
                                    (["trained.net", "held-out.net"], samples[n_train:])):
                want = expected_report(s.net, evaluated, samples[:n_train])
                p = run([tool] + args, tmp)
                if p.returncode != 0 or p.stdout.splitlines() != want or "no such encoding" in p.stderr:
                    problems.append("%d-%d-%d %s: status %d %s\n  expected %s\n  got      %s" % (
                        n_in, n_hid, n_out, " ".join(args), p.returncode, p.stderr, want, p.stdout.splitlines()))

        other = reference.Session()
        other.new_net(5, 2, 3)
        write(os.path.join(tmp, "other.net"), other.net.file_text())
        write(os.path.join(tmp, "text.net"), "Input: 2\nHidden: 2\nOutput: 1\nSample: 0\n\nBias:\nnothing\n")
        empty = reference.Session()
        empty.new_net(3, 1, 1)
        write(os.path.join(tmp, "empty.net"), empty.net.file_text())
        for args, message in ((["trained.net", "other.net"], "other.net: 5 inputs and 3 outputs, but trained.net has 3 and 1"),
                              (["text.net"], "text.net: line 7: "),
                              (["trained.net", "empty.net"], "empty.net: no samples to evaluate"),
                              (["empty.net"], "empty.net: no samples to evaluate")):
            p = run([tool] + args, tmp)
            if p.returncode != 1 or not p.stderr.startswith("qvr-eval: " + message):
                problems.append("%s: status %d (1 wanted), %r" % (" ".join(args), p.returncode, p.stderr))
        # Targets that are not all 0 or 1, and no encoding beside the network: the
        # outputs are still taken as classes, and a line says the encoding is missing.
        fractions = reference.Session()
        fractions.new_net(2, 1, 1)
        fractions.net.samples = [([0.0, 0.0], [0.25]), ([1.0, 1.0], [0.75])]
        write(os.path.join(tmp, "fractions.net"), fractions.net.file_text())
        p = run([tool, "fractions.net"], tmp)
        wanted = ("qvr-eval: fractions.encoding: no such encoding, so the outputs are taken as classes, though the "
                  "targets are not all 0 or 1; --encoding FILE names the encoding that qvr-import wrote\n")
        if p.returncode != 0 or not p.stderr.startswith(wanted):
            problems.append("fractions.net without its encoding: status %d, %r" % (p.returncode, p.stderr))
        problems += csv_case(tool, tmp)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
