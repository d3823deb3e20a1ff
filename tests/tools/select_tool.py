#!/usr/bin/env python3
"""qvr-select against qvr-train on the iris import and on a small regression: each
candidate's score and epoch are those of a qvr-train run of its settings (the network
of another hidden size imported with --hidden), the chosen one the first of the best
by the accuracy and then the mean error worked out here; the folds are rows r mod K
written out here and trained one by one, the chosen candidate's file is qvr-train's
to the byte (with a cosine schedule, over the epochs of the training on all the
rows); with the validation rows joining the folds (the default) the folds are cut
from both files' rows; an ensemble's members are the files of the best candidates'
qvr-train runs in the order of their rank; the report and the files are the same on
1 thread and on 4; the draw of --candidates is the core's shuffle worked out here;
within a budget, the order, the cap and the longer training of the chosen one worked
out here, the same on 1 thread and on 4; batches above the rows searched once as all
of them; bad options exit 2, bad data 1.

Usage: select_tool.py QVR_IMPORT QVR_TRAIN QVR_SELECT IRIS_CSV
"""
import math
import os
import re
import struct
import subprocess
import sys
import tempfile

IMPORT, TRAIN, SELECT, IRIS = sys.argv[1:5]
EVAL = os.path.join(os.path.dirname(TRAIN), "qvr-eval")  # built beside the other tools

# What every candidate shares in these tests, as qvr-train takes it; few epochs keep it short.
FIXED = ["--optimizer", "adam", "--loss", "cross-entropy", "--epochs", "150", "--report", "10", "--patience", "3",
         "--error", "0.1"]
MASK = (1 << 64) - 1
failures = []


def check(what, got, wanted):
    if got != wanted:
        failures.append("%s:\n  got    %r\n  wanted %r" % (what, got, wanted))


def run(args, cwd, status=0):
    p = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True,
                       timeout=300)
    if p.returncode != status:
        failures.append("%s: status %d (%d wanted)\n%s%s" % (" ".join(args), p.returncode, status, p.stdout,
                                                              p.stderr))
    return p.stdout


def read(path):
    with open(path, "rb") as f:
        return f.read()


def table(report):
    """{candidate number: (settings..., score, epochs)} of the report's table."""
    rows = {}
    for line in report.splitlines():
        m = re.match(r"^(\d+)\s+(\d+)\s+(\S+)\s+(\S+)\s+(\d+)\s+(.+?)\s+(\d+)$", line)
        if m:
            rows[int(m.group(1))] = m.groups()[1:6] + (int(m.group(7)),)
    return rows


def trained_best(text):
    """(score text, epoch) of qvr-train's line on the best held-out report."""
    m = re.search(r"^held-out [a-z ]+: (.+) at epoch (\d+), the best, saved$", text, re.M)
    return m.group(1), int(m.group(2))


# ---- net files, as the network file writes them ---------------------------------------

def sections(path):
    """The header's four counts and the values of each section of a network file."""
    text = open(path).read()
    counts = [int(v) for v in re.findall(r"^(?:Input|Hidden|Output|Sample): (\d+)$", text, re.M)]
    parts = {}
    for name in ("Bias", "Synapse", "SampleInput", "SampleOutput"):
        m = re.search(r"^%s:\n((?:[^\n]+\n)*)" % name, text, re.M)
        parts[name] = m.group(1).split()
    return counts, parts


def write_net(path, counts, parts, rows):
    """The network of `counts` and `parts` with only the samples `rows`."""
    n_in, n_out = counts[0], counts[2]
    ins = [parts["SampleInput"][r * n_in + k] for r in rows for k in range(n_in)]
    outs = [parts["SampleOutput"][r * n_out + k] for r in rows for k in range(n_out)]
    lines = ["Input: %d" % counts[0], "Hidden: %d" % counts[1], "Output: %d" % counts[2], "Sample: %d" % len(rows)]
    for name, values in (("Bias", parts["Bias"]), ("Synapse", parts["Synapse"]), ("SampleInput", ins),
                         ("SampleOutput", outs)):
        lines += ["", name + ":"] + values
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n\n")


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def mean_error(net_path, samples_path):
    """The mean sample error (half the summed squares of the output errors) of the
    network's weights on the samples, each float step rounded as the program rounds it."""
    (n_in, n_hid, n_out, _), parts = sections(net_path)
    bias = [f32(float(v)) for v in parts["Bias"]]
    w = [f32(float(v)) for v in parts["Synapse"]]
    (_, _, _, n), samples = sections(samples_path)
    ins = [float(v) for v in samples["SampleInput"]]
    outs = [float(v) for v in samples["SampleOutput"]]

    def layer(x, biases, weights, size):
        y = []
        for d in range(size):
            a = f32(0.0 + biases[d])
            for j, v in enumerate(x):
                a = f32(a + f32(v * weights[d * len(x) + j]))
            y.append(f32(1.0 / f32(f32(math.exp(-a)) + 1.0)))
        return y

    total = 0.0
    for r in range(n):
        h = layer(ins[r * n_in:(r + 1) * n_in], bias[:n_hid], w[:n_hid * n_in], n_hid)
        y = layer(h, bias[n_hid:], w[n_hid * n_in:], n_out)
        total += sum(f32(t - o) ** 2 for t, o in zip(outs[r * n_out:(r + 1) * n_out], y)) / 2
    return total / n


def imported(cwd, csv, base, *extra):
    run([IMPORT, "--numbers", "min-max", csv, "-o", base] + list(extra), cwd)
    return base + ".net"


# ---- the tests -----------------------------------------------------------------------

def validation_scores(cwd):
    """On the validation rows: every candidate's score and epoch as qvr-train gives them,
    the first of the best by the rows right and then the mean error chosen, and the
    chosen file qvr-train's; the ensemble of the 3 best lists their qvr-train files,
    best first, the earlier of equals first."""
    imported(cwd, IRIS, "d")
    imported(cwd, IRIS, "h2", "--hidden", "2")
    hidden = str(sections(os.path.join(cwd, "d.net"))[0][1])
    grid = ["--folds", "0", "--hidden", "2," + hidden, "--step", "0.01,0.03", "--decay", "0,0.001", "--batch", "16"]
    report = run([SELECT, "d.net", "-o", "chosen.net", "--ensemble", "1"] + grid + FIXED, cwd)
    rows = table(report)
    ranks = []
    check("validation: the candidates", sorted(rows), list(range(1, 9)))
    best = None
    for k, (h, step, decay, batch, score, epoch) in sorted(rows.items()):
        net = "h2.net" if h == "2" else "d.net"
        out = run([TRAIN, net, "--step", step, "--decay", decay, "--batch", batch, "--validation", "d-valid.net",
                   "-o", "t%d.net" % k] + FIXED, cwd)
        check("validation: candidate %d against qvr-train" % k, (score, epoch), trained_best(out))
        right = int(score.split("(")[1].split("/")[0])
        rank = (right, -mean_error(os.path.join(cwd, "t%d.net" % k), os.path.join(cwd, "d-valid.net")))
        ranks.append((rank, -k))
        if best is None or rank > best[0]:
            best = (rank, k)
    check("validation: the chosen", re.search(r"^chosen: candidate (\d+)", report, re.M).group(1), str(best[1]))
    check("validation: the file saved is qvr-train's (t%d.net)" % best[1],
          read(os.path.join(cwd, "chosen.net")) == read(os.path.join(cwd, "t%d.net" % best[1])), True)
    run([SELECT, "d.net", "-o", "three.ens", "--ensemble", "3"] + grid + FIXED, cwd)
    check("validation: the ensemble file", read(os.path.join(cwd, "three.ens")).decode(),
          "qvr-ensemble 1\nthree-1.net\nthree-2.net\nthree-3.net\n")
    for m, (_, k) in enumerate(sorted(ranks, reverse=True)[:3]):
        check("validation: member %d is qvr-train's t%d.net" % (m + 1, -k),
              read(os.path.join(cwd, "three-%d.net" % (m + 1))) == read(os.path.join(cwd, "t%d.net" % -k)), True)


def fold_scores(cwd, csv, base, score_of, extra, training, pooled):
    """By 3 folds: the folds written here (row r in fold r mod 3 of the training rows,
    followed where `pooled` by the validation rows), each trained by qvr-train; the
    candidate's score from theirs, its epochs their mean, and the chosen file
    qvr-train's on all those rows for those epochs. `training`: more options of
    qvr-train, a list of one value for qvr-select."""
    net = imported(cwd, csv, base, *extra)
    counts, parts = sections(os.path.join(cwd, net))
    if pooled:
        valid = sections(os.path.join(cwd, base + "-valid.net"))
        counts[3] += valid[0][3]
        for name in ("SampleInput", "SampleOutput"):
            parts[name] = parts[name] + valid[1][name]
        write_net(os.path.join(cwd, "pool.net"), counts, parts, range(counts[3]))
        training_net = "pool.net"
    else:
        training_net = net
        training = training + ["--keep-validation"]
    n = counts[3]
    step = "0.03"
    fixed = FIXED[:-1] + ["0.0001" if "--regression" in extra else "0.1"]
    report = run([SELECT, net, "-o", "chosen.net", "--folds", "3", "--hidden", str(counts[1]), "--step", step,
                  "--batch", "16", "--ensemble", "1"] + fixed + training, cwd)
    training = [t for t in training if t != "--keep-validation"]
    scores, epochs = [], []
    for f in range(3):
        held = [r for r in range(n) if r % 3 == f]
        write_net(os.path.join(cwd, "train%d.net" % f), counts, parts, [r for r in range(n) if r % 3 != f])
        write_net(os.path.join(cwd, "held%d.net" % f), counts, parts, held)
        # qvr-train tells a regression by the encoding beside the network
        copy_encoding(cwd, base, "train%d" % f)
        out = run([TRAIN, "train%d.net" % f, "--step", step, "--batch", "16", "--validation", "held%d.net" % f,
                   "-o", "f%d.net" % f] + fixed + training, cwd)
        score, epoch = trained_best(out)
        scores.append((score, len(held)))
        epochs.append(epoch)
    check("%s folds: every row held out once" % base, sum(k for _, k in scores), n)
    mean_epochs = (sum(epochs) + 1) // 3
    row = table(report)[1]
    score_of(base, row[4], scores)
    check("%s folds: the epochs, the folds' mean" % base, row[5], mean_epochs)
    copy_encoding(cwd, base, "pool")
    run([TRAIN, training_net, "--step", step, "--batch", "16", "-o", "all.net", "--error", fixed[-1],
         "--epochs", str(mean_epochs), "--optimizer", "adam", "--loss", "cross-entropy"] + training, cwd)
    check("%s folds: the file saved is qvr-train's on all the rows" % base,
          read(os.path.join(cwd, "chosen.net")) == read(os.path.join(cwd, "all.net")), True)


def copy_encoding(cwd, base, to):
    # qvr-train tells a regression by the encoding beside the network
    with open(os.path.join(cwd, base + ".encoding")) as e, open(os.path.join(cwd, to + ".encoding"), "w") as t:
        t.write(e.read())


def accuracy_of_folds(base, got, scores):
    right = sum(int(s.split("(")[1].split("/")[0]) for s, _ in scores)
    n = sum(k for _, k in scores)
    check("%s folds: the accuracy, the folds' rows right" % base, got, "%.2f%% (%d/%d)" % (100.0 * right / n, right, n))


def error_of_folds(base, got, scores):
    # The folds' errors as qvr-train prints them, to six digits: the mean agrees to about that.
    mean = sum(float(s) * k for s, k in scores) / sum(k for _, k in scores)
    if abs(float(got) - mean) > 1e-5 * mean:
        failures.append("%s folds: the mean squared error %s, the folds' weighted mean %g" % (base, got, mean))


def regression_csv(cwd):
    path = os.path.join(cwd, "r.csv")
    with open(path, "w") as f:
        f.write("a,b,y\n")
        for i in range(60):
            a, b = (i * 7) % 13, (i * 5) % 11
            f.write("%d,%d,%d\n" % (a, b, 3 * a - 2 * b + (i % 4)))
    return path


def threads_alike(cwd):
    """The report and the files of an ensemble on 1 thread and on 4, by folds and on the
    validation rows."""
    imported(cwd, IRIS, "d")
    for folds in ("0", "5"):
        outs = []
        for threads in ("1", "4"):
            report = run([SELECT, "d.net", "-o", "same.ensemble", "--folds", folds, "--threads", threads,
                          "--hidden", "2,4", "--step", "0.01,0.03", "--batch", "16,32"] + FIXED, cwd)
            files = [read(os.path.join(cwd, "same-%d.net" % m)) for m in range(1, 6)]
            outs.append((report, files, read(os.path.join(cwd, "same.ensemble"))))
        check("--folds %s: the report on 1 thread and on 4" % folds, outs[1][0], outs[0][0])
        check("--folds %s: the files on 1 thread and on 4" % folds, outs[1][1:] == outs[0][1:], True)


def core_draw(n, most, seed):
    """The grid points --candidates draws: the core's shuffle (splitmix64, a number below
    m as the high half of next * m, Fisher-Yates from the last down), the first `most`,
    in order."""
    return sorted(core_order(n, seed)[:most])


def core_order(n, seed):
    """0 to n - 1 in the order of the core's shuffle."""
    state, order = seed, list(range(n))
    for i in range(n - 1, 0, -1):
        state = (state + 0x9E3779B97F4A7C15) & MASK
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        z ^= z >> 31
        j = (z * (i + 1)) >> 64
        order[i], order[j] = order[j], order[i]
    return order


def seeded_draw(cwd):
    imported(cwd, IRIS, "d")
    hidden, steps, batches = ["1", "2", "3"], ["0.01", "0.02"], ["8", "16"]
    # the decays between the steps and the batches
    grid = [(h, s, d, b) for h in hidden for s in steps for d in ("0", "0.001") for b in batches]
    for seed in (1, 7):
        report = run([SELECT, "d.net", "-o", "drawn.net", "--candidates", "5", "--seed", str(seed), "--ensemble", "1",
                      "--hidden", ",".join(hidden), "--step", ",".join(steps), "--decay", "0,0.001", "--batch", ",".join(batches),
                      "--epochs", "20", "--report", "10"], cwd)
        got = [row[:4] for _, row in sorted(table(report).items())]
        check("--candidates 5 --seed %d: the points drawn" % seed, got, [grid[p] for p in core_draw(24, 5, seed)])


# ---- within a budget -----------------------------------------------------------------

def epoch_cost(rows, n_in, hidden, n_out, batch):
    """Weight updates of an epoch: every row through every weight, and 10000 a batch."""
    return rows * ((n_in + 1) * hidden + (hidden + 1) * n_out) + -(-rows // min(batch, rows)) * 10000


def report_within(cap):
    """The held-out interval of a capped training: 10, or less to hold 20 reports."""
    return max(1, min(10, cap // 20))


def budget_rounds(cwd):
    """By folds within a budget: the candidates in the core's shuffle of the grid, the
    first round of 8 whole, every training capped at the epochs with which that round
    would take half the budget."""
    imported(cwd, IRIS, "d")
    hidden, steps, batches = [2, 4], ["0.01", "0.03"], [16, 32]
    grid = [(h, st, d, b) for h in hidden for st in steps for d in ("0", "0.001") for b in batches]
    order = [grid[p] for p in core_order(len(grid), 1)]
    report = run([SELECT, "d.net", "-o", "b.net", "--budget", "40", "--hidden", "2,4", "--step", "0.01,0.03",
                  "--batch", "16,32"], cwd)
    # 105 + 15 validation rows in 5 folds of 24: every training on 96 rows, 4 inputs and 3 outputs
    first = sum(5 * epoch_cost(96, 4, h, 3, b) for h, _, _, b in order[:8])
    cap = int(40e6 * 0.5 // first)
    check("budget: the cap in the heading", re.search(r"each training at most (\d+) epochs", report).group(1),
          str(cap))
    trained = [row[:4] for _, row in sorted(table(report).items())]
    check("budget: the candidates, in the shuffle's order",
          trained, [(str(h), st, d, str(b)) for h, st, d, b in order[:len(trained)]])
    check("budget: the first round whole", len(trained) >= 8, True)
    m = re.search(r"^budget: (\d+) million of 40 million weight updates spent in \d+ rounds?, (\d+) of 16 ", report,
                  re.M)
    check("budget: the count trained", m and int(m.group(2)), len(trained))
    # a round starts only while the budget is left; it may overrun it by one round at the cap
    rounds = [order[k:k + 8] for k in range(8, len(trained), 8)]
    most = 40 + (max(sum(5 * epoch_cost(96, 4, h, 3, b) for h, _, _, b in r) for r in rounds) * cap / 1e6
                 if rounds else 0)
    check("budget: spent within the budget and a round", m and int(m.group(1)) <= most, True)


def budget_longer(cwd):
    """On the validation rows within a budget: the search's training is qvr-train's with
    the cap of the heading; the chosen one trained again for what is left is qvr-train's
    with the longer cap, and the file the better of the two."""
    imported(cwd, IRIS, "d")
    imported(cwd, IRIS, "h2", "--hidden", "2")
    report = run([SELECT, "d.net", "-o", "chosen.net", "--folds", "0", "--budget", "20", "--hidden", "2",
                  "--step", "0.03", "--decay", "0", "--batch", "16", "--ensemble", "1"], cwd)
    cost = epoch_cost(105, 4, 2, 3, 16)  # 105 * 19 + 7 * 10000 = 71995
    cap = int(20e6 * 0.5 * 0.5 // cost)  # half the budget to the search, its round half of that: 69
    check("budget on the validation rows: the search's cap", re.search(r"at most (\d+) epochs", report).group(1),
          str(cap))
    fixed = ["--step", "0.03", "--decay", "0", "--batch", "16", "--validation", "d-valid.net", "--patience", "10",
             "--error", "0.1", "--optimizer", "adam", "--loss", "cross-entropy"]
    searched = run([TRAIN, "h2.net", "-o", "s.net", "--epochs", str(cap), "--report", str(report_within(cap))] + fixed,
                   cwd)
    check("budget on the validation rows: the search's score", table(report)[1][4:], trained_best(searched))
    m = re.search(r"^trained again alone for at most (\d+) epochs: .*, (kept|not better)", report, re.M)
    longer = int(m.group(1)) if m else 0
    # what the search left: the budget less its training's epochs, at most the cap
    check("budget on the validation rows: the longer cap", int(20e6 // cost) - cap <= longer <= int(20e6 // cost),
          True)
    run([TRAIN, "h2.net", "-o", "l.net", "--epochs", str(longer), "--report", str(report_within(longer))] + fixed, cwd)
    kept = "l.net" if m and m.group(2) == "kept" else "s.net"
    check("budget on the validation rows: the file is qvr-train's (%s)" % kept,
          read(os.path.join(cwd, "chosen.net")) == read(os.path.join(cwd, kept)), True)


def budget_threads_alike(cwd):
    """Within a budget, by folds and on the validation rows, with the default lists: the
    report and the files of the ensemble on 1 thread and on 4."""
    imported(cwd, IRIS, "d")
    for folds in ("0", "5"):
        outs = []
        for threads in ("1", "4"):
            report = run([SELECT, "d.net", "-o", "same.ensemble", "--folds", folds, "--threads", threads, "--budget",
                          "60"], cwd)
            outs.append((report, [read(os.path.join(cwd, f)) for f in sorted(os.listdir(cwd)) if f.startswith("same")]))
        check("--budget 60 --folds %s: the report on 1 thread and on 4" % folds, outs[1][0], outs[0][0])
        check("--budget 60 --folds %s: the ensemble's files on 1 thread and on 4" % folds, outs[1][1] == outs[0][1],
              True)


def budget_ensemble_or_alone(cwd):
    """On the validation rows within a budget, the ensemble is saved only where it scores
    higher on them than the chosen network alone: what qvr-eval measures of the file saved
    is the higher of the two scores the report gives (the network alone on a tie)."""
    imported(cwd, IRIS, "d")
    report = run([SELECT, "d.net", "-o", "out.ensemble", "--folds", "0", "--budget", "60"], cwd)
    m = re.search(r"^held-out accuracy on d-valid.net: the ensemble (\S+) \((\d+)/15\), the chosen alone (\S+) "
                  r"\((\d+)/15\); the (ensemble|chosen alone) saved$", report, re.M)
    if m is None:
        failures.append("ensemble or alone: no line comparing them in\n" + report)
        return
    kept = "ensemble" if int(m.group(2)) > int(m.group(4)) else "chosen alone"
    check("ensemble or alone: the one of more rows right", m.group(5), kept)
    measured = run([EVAL, "out.ensemble", "d-valid.net"], cwd).splitlines()[0]
    score = (m.group(1), m.group(2)) if kept == "ensemble" else (m.group(3), m.group(4))
    check("ensemble or alone: qvr-eval of the file saved", measured, "accuracy: %s (%s/15)" % score)


def batches_of_all_rows(cwd):
    """Batches above the rows are all of them, the one batch of that size: no two
    candidates train alike."""
    net = imported(cwd, regression_csv(cwd), "r", "--regression")
    (_, _, _, train), _ = sections(os.path.join(cwd, net))
    (_, _, _, valid), _ = sections(os.path.join(cwd, "r-valid.net"))
    report = run([SELECT, net, "--folds", "3", "--hidden", "2", "--step", "0.03", "--decay", "0",
                  "--batch", "16,100,200,%d" % (train + valid)] + FIXED[:-2], cwd)
    check("batches of all the rows: the candidates' batches", [row[3] for _, row in sorted(table(report).items())],
          ["16", str(train + valid)])


def empty_validation_beside(cwd):
    """The BASE-valid.net of --validation 0 holds no rows: the candidates are scored by
    folds, as without one; given, or with --folds 0, it is refused."""
    imported(cwd, IRIS, "d", "--validation", "0")
    report = run([SELECT, "d.net", "--budget", "20"], cwd)
    check("an empty BASE-valid.net beside: scored by folds", "by 5-fold cross-validation over the 120 rows" in report,
          True)
    for args in (["--validation", "d-valid.net"], ["--folds", "0"]):
        out = subprocess.run([SELECT, "d.net", "--budget", "20"] + args, cwd=cwd, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, universal_newlines=True)
        check("an empty %s: the status" % " ".join(args), (out.returncode, out.stderr),
              (1, "qvr-select: d-valid.net: no held-out samples to measure\n"))


def refusals(cwd):
    imported(cwd, IRIS, "d")
    os.rename(os.path.join(cwd, "d-valid.net"), os.path.join(cwd, "v.net"))
    usage = [["--folds", "1"], ["--folds", "0"], ["--step", "0,0.1"], ["--hidden", "4,,8"], ["--hidden", ""],
             ["--batch", "16,x"], ["--alpha", "0.9"], ["--threads", "0"], ["--candidates", "0"],
             ["--optimizer", "sgd"], ["--decay", "0,-1"], ["--schedule", "step"], ["--drop", "0.5"],
             ["--schedule", "linear"], ["--validation", "v.net", "-o", "v.net"], ["--ensemble", "0"],
             ["-o", "d.net"], ["--ensemble", "2", "-o", "e.net", "--validation", "e-2.net"]]
    for args in usage:
        out = subprocess.run([SELECT, "d.net"] + args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             universal_newlines=True)
        check("%s: the status" % " ".join(args), out.returncode, 2)
        check("%s: nothing written" % " ".join(args), out.stdout, "")
    for args, message in ((["--folds", "1000"], "d.net: 105 rows for 1000 folds"),
                          (["--validation", "nothing.net"], "nothing.net: ")):
        out = subprocess.run([SELECT, "d.net"] + args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             universal_newlines=True)
        check("%s: the status" % " ".join(args), out.returncode, 1)
        check("%s: the message" % " ".join(args), out.stderr.startswith("qvr-select: " + message), True)


def main():
    for test in (validation_scores, threads_alike, seeded_draw, refusals, budget_rounds, budget_longer,
                 budget_threads_alike, budget_ensemble_or_alone, empty_validation_beside, batches_of_all_rows):
        with tempfile.TemporaryDirectory() as cwd:
            test(cwd)
    with tempfile.TemporaryDirectory() as cwd:
        fold_scores(cwd, IRIS, "d", accuracy_of_folds, [], ["--schedule", "cosine"], False)
    with tempfile.TemporaryDirectory() as cwd:
        fold_scores(cwd, IRIS, "d", accuracy_of_folds, [], [], True)
    with tempfile.TemporaryDirectory() as cwd:
        fold_scores(cwd, regression_csv(cwd), "r", error_of_folds, ["--regression"], ["--decay", "0.001"], False)
    for f in failures:
        print("FAIL " + f)
    if failures:
        sys.exit(1)
    print("qvr-select: all checks passed")


main()
