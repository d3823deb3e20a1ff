#!/usr/bin/env python3
"""qvr-eval against the forward pass of reference.py: the accuracy, the confusion
matrix and the largest and mean sample error that it prints are worked out here from
the model's outputs, for one output (two classes) and for one output per class, on
more samples than run side by side. Also the refusals: samples of other sizes, a file
that is no network.

Usage: eval_tool.py QVR_EVAL
"""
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


def expected_report(net, samples):
    """The lines of qvr-eval, from the model's outputs."""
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
        if e > largest:
            largest = f32(e)
        total += e
    n = len(samples)
    names = [str(c) for c in range(classes)]
    first = max(len(x) for x in names)
    widths = [max(len(names[c]), max(len(str(confusion[r][c])) for r in range(classes))) for c in range(classes)]
    lines = ["accuracy: %.2f%% (%d/%d)" % (100.0 * right / n, right, n),
             "confusion (rows: the samples' classes, columns: the network's):",
             " " * first + "".join("  %*s" % (w, x) for w, x in zip(widths, names))]
    for r in range(classes):
        lines.append(names[r].ljust(first) + "".join("  %*d" % (w, confusion[r][c]) for c, w in enumerate(widths)))
    lines += ["largest error: %.9g" % largest, "mean error: %.9g" % (total / n)]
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
                want = expected_report(s.net, evaluated)
                p = run([tool] + args, tmp)
                if p.returncode != 0 or p.stdout.splitlines() != want:
                    problems.append("%d-%d-%d %s: status %d %s\n  expected %s\n  got      %s" % (
                        n_in, n_hid, n_out, " ".join(args), p.returncode, p.stderr, want, p.stdout.splitlines()))

        other = reference.Session()
        other.new_net(5, 2, 3)
        write(os.path.join(tmp, "other.net"), other.net.file_text())
        write(os.path.join(tmp, "text.net"), "Input: 2\nHidden: 2\nOutput: 1\nSample: 0\n\nBias:\nnothing\n")
        for args, message in ((["trained.net", "other.net"], "other.net: 5 inputs and 3 outputs, but trained.net has 3 and 1"),
                              (["text.net"], "text.net: line 7: ")):
            p = run([tool] + args, tmp)
            if p.returncode != 1 or not p.stderr.startswith("qvr-eval: " + message):
                problems.append("%s: status %d (1 wanted), %r" % (" ".join(args), p.returncode, p.stderr))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
