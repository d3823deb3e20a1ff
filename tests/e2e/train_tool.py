#!/usr/bin/env python3
"""qvr-train against the shell and against the independent model of reference.py.

- A table of runs: qvr-train leaves the very bytes in its network file and its log
  that load, set, log, learn and save leave in the shell.
- The epoch cap and early stopping: the saved file is the model's network after the
  epoch that the model works out, and the closing lines name that epoch.
- Ctrl-C: training stops at an epoch report and saves the network of that epoch.
- The training options (minibatches, Adam, cross-entropy, balance, weight decay,
  the schedules of the step): the saved file is the model's, worked out with its own
  shuffle, updates and steps; early stopping by
  held-out reports after every few batches stops within an epoch and saves the best.
- Refusals: a network without samples, held-out samples of other sizes, options
  that do not go together.
- --seeds: each network of the ensemble is the model's, from weights pushes on.

Usage: train_tool.py QVR_TRAIN QVR
"""
import math
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

import reference
from reference import f32

# Samples of a 3-4-2 network: inputs on a grid of eighths (exact in float and in
# the file), two one-hot classes that no single input separates.
INPUTS = [[0, 0, 0], [0, 0, 1], [0, 1, 0], [0, 1, 1], [1, 0, 0], [1, 0, 1], [1, 1, 0], [1, 1, 1],
          [0.25, 0.5, 0.75], [0.875, 0.125, 0.5]]
TARGETS = [[0, 1], [1, 0], [1, 0], [0, 1], [1, 0], [0, 1], [0, 1], [1, 0], [1, 0], [0, 1]]
HELD_OUT = [[0.125, 0, 0.875], [0, 0.875, 0.125], [0.875, 0.875, 0], [1, 0.125, 1], [0.5, 0.5, 0.5],
            [0.125, 0.125, 0.125], [0.75, 0.25, 0.875]]
HELD_OUT_TARGETS = [[1, 0], [1, 0], [0, 1], [0, 1], [1, 0], [0, 1], [0, 1]]

XOR = ([[0, 0], [0, 1], [1, 0], [1, 1]], [[0], [1], [1], [0]])


def session(n_in, n_hid, n_out, inputs, targets):
    """A fresh program's session whose network is drawn as `net` draws it."""
    s = reference.Session()
    s.new_net(n_in, n_hid, n_out)
    s.net.samples = [([float(v) for v in i], [float(v) for v in t]) for i, t in zip(inputs, targets)]
    return s


def samples_file(n_in, n_hid, n_out, inputs, targets):
    """A network file that holds only samples worth reading (its weights are drawn)."""
    return session(n_in, n_hid, n_out, inputs, targets).net.file_text()


def run(args, cwd, stdin=None):
    return subprocess.run(args, cwd=cwd, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True, timeout=120)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


# ---------------------------------------------------------------- against the shell

# name, network (sizes and samples), settings as the shell's set takes them, limit, log
SHELL_CASES = [
    ("engine, step and momentum", (3, 4, 2, INPUTS, TARGETS), {"step": "0.7", "alpha": "0.8"}, "0.02", False),
    ("engine, pushes and a log", (3, 4, 2, INPUTS, TARGETS),
     {"step": "0.7", "alpha": "0.8", "border": "0.9", "check": "0"}, "0.02", True),
    ("neuron loop, start values", (2, 2, 1) + XOR, {}, "0.05", False),
    ("neuron loop, many pushes, a log", (2, 2, 1) + XOR, {"step": "2", "border": "0.15", "check": "4"},
     "0.05", True),
]


def against_shell(train, qvr, tmp):
    problems = []
    for name, net, settings, limit, log in SHELL_CASES:
        write(os.path.join(tmp, "start.net"), session(*net).net.file_text())
        script = ["load start.net"] + ["set %s %s" % kv for kv in settings.items()]
        script += ["log shell.log"] if log else []
        script += ["learn " + limit, "save shell.net"] + (["log"] if log else []) + ["quit"]
        shell = run([qvr], tmp, "\n".join(script) + "\n")
        args = [train, "start.net", "-o", "tool.net", "--error", limit]
        for key, value in settings.items():
            args += ["--" + key, value]
        args += ["--log", "tool.log"] if log else []
        tool = run(args, tmp)
        if shell.returncode != 0 or tool.returncode != 0:
            problems.append("%s: shell status %d, tool status %d: %s" % (name, shell.returncode, tool.returncode,
                                                                        tool.stderr))
            continue
        if read(os.path.join(tmp, "tool.net")) != read(os.path.join(tmp, "shell.net")):
            problems.append("%s: the saved networks differ" % name)
        if log:
            shell_log = read(os.path.join(tmp, "shell.log"))
            if read(os.path.join(tmp, "tool.log")) != shell_log:
                problems.append("%s: the logs differ" % name)
            if b"Pushig" not in shell_log:
                problems.append("%s: the case was meant to push, and did not" % name)
        if "\a" in tool.stdout:
            problems.append("%s: the bell reached standard output: %r" % (name, tool.stdout))
    return problems


# ---------------------------------------------------------------- the model's epochs

def held_out_right(net, inputs, targets):
    """Samples whose largest output is the target's largest (one-hot classes)."""
    return held_out_score(net, inputs, targets)[0]


def held_out_score(net, inputs, targets):
    """(samples right, mean sample error): the error of a sample is half the sum of
    its squared float errors, the mean taken in double."""
    right, total = 0, 0.0
    for i, t in zip(inputs, targets):
        net.forward(i)
        out = [n.out for n in net.layer("out")]
        right += out.index(max(out)) == t.index(max(t))
        total += sum(f32(x - o) ** 2 for x, o in zip(t, out)) / 2
    return right, total / len(inputs)


def model_capped(epochs, border, check):
    """(start file, file after `epochs` epochs, pushes made)."""
    s = session(3, 4, 2, INPUTS, TARGETS)
    s.border, s.check = border, check
    start = s.net.file_text()
    done = [0]

    def report(iteration, error):
        if done[0] == epochs:
            return False
        done[0] += 1
        return True

    pushes = []
    s.train(1e-9, report, lambda: pushes.append(done[0]))
    return start, s.net.file_text(), len(pushes)


def model_early_stopped(stp, every, patience):
    """(start file, saved file, epochs trained, best epoch, best right, the training
    samples right at the best, the epoch that first reached the best count) of early stopping: held-out reports before training and
    every `every` epochs; the best is the report of the largest count, of the lowest
    mean error among equal counts, and the latest of equal ones; the start stays the
    best only while no later report is better by either; training stops after
    `patience` reports without a larger count than any before."""
    s = session(3, 4, 2, INPUTS, TARGETS)
    s.stp = f32(stp)
    start = s.net.file_text()
    state = {"epochs": 0, "top": -1, "best": None, "start": None, "best_epoch": 0, "since": 0, "file": None}

    def report(iteration, error):
        if state["epochs"] % every == 0:
            right, mean = held_out_score(s.net, HELD_OUT, HELD_OUT_TARGETS)
            if state["start"] is None:
                state["start"] = (right, mean)
            start_right, start_mean = state["start"]
            start_better = (start_right, -start_mean) > (right, -mean) and start_mean <= mean
            later = state["best_epoch"] > 0
            if state["best"] is None or (not start_better and (not later or (right, -mean) >= state["best"])):
                state.update(best=(right, -mean), best_epoch=state["epochs"], file=s.net.file_text(),
                             train_right=held_out_right(s.net, INPUTS, TARGETS))
            if right > state["top"]:
                state.update(top=right, top_epoch=state["epochs"], since=0)
            else:
                state["since"] += 1
                if state["since"] == patience:
                    return False
        state["epochs"] += 1
        return True

    s.train(1e-9, report)
    return (start, state["file"], state["epochs"], state["best_epoch"], state["best"][0], state["train_right"],
            state["top_epoch"])


def stopping_rules(train, tmp):
    problems = []
    write(os.path.join(tmp, "held-out.net"), samples_file(3, 4, 2, HELD_OUT, HELD_OUT_TARGETS))
    # Held-out reports must not change training, pushes included.
    reported = ["--test", "held-out.net", "--report", "7"]
    for epochs, border, check, more in ((37, 5.0, 0, []), (52, 0.28, 3, []), (52, 0.28, 3, reported)):
        start, expected, pushes = model_capped(epochs, border, check)
        if (pushes > 0) != (border < 1):
            problems.append("cap %d, border %g: the case pushes %d times" % (epochs, border, pushes))
        write(os.path.join(tmp, "start.net"), start)
        p = run([train, "start.net", "-o", "capped.net", "--error", "1e-9", "--epochs", str(epochs),
                 "--border", repr(border), "--check", str(check)] + more, tmp)
        if p.returncode != 0 or read(os.path.join(tmp, "capped.net")) != expected.encode():
            problems.append("cap %d %s: status %d, the file is not the model's after %d epochs: %s"
                            % (epochs, " ".join(more), p.returncode, epochs, p.stderr))
        if "stopped at the cap of %d epochs" % epochs not in p.stdout:
            problems.append("cap %d: %r" % (epochs, p.stdout))

    # An output bias of 100 gives 1/(1 + e^-100), 1 in float: the first epoch's error is
    # exactly 0, which converges at the next report with no bell on standard output.
    write(os.path.join(tmp, "exact.net"), "Input: 1 Hidden: 1 Output: 1 Sample: 1\nBias: 0 100\nSynapse: 0 0\n"
          "SampleInput: 1\nSampleOutput: 1\n")
    p = run([train, "exact.net", "-o", "exact-out.net"], tmp)
    if p.returncode != 0 or p.stdout != "converged after 1 epochs: largest error 0.000000, at most 0.050000\n":
        problems.append("an error of exactly 0: status %d, %r" % (p.returncode, p.stdout))

    stp, every, patience = 2.0, 5, 4
    start, expected, stopped, best_epoch, best, train_right, top_epoch = model_early_stopped(stp, every, patience)
    # The count first reached at top_epoch is met again later with a lower error: the tie's best is later.
    if top_epoch == 0 or top_epoch + every * patience != stopped or best_epoch <= top_epoch:
        problems.append("early stopping: the case does not exercise a best report after the start and a tie after "
                        "it (best count first at %d, best at %d, stopped at %d)" % (top_epoch, best_epoch, stopped))
    write(os.path.join(tmp, "start.net"), start)
    want = ["stopped after %d epochs: the held-out accuracy has not improved for %d reports" % (stopped, patience),
            "held-out accuracy: %.2f%% (%d/%d) at epoch %d, the best, saved"
            % (100.0 * best / len(HELD_OUT), best, len(HELD_OUT), best_epoch)]
    # The held-out file chooses as --test alone or as --validation; a --test beside
    # --validation (here the training samples) is measured once, on the weights saved.
    write(os.path.join(tmp, "train-samples.net"), start)
    tested = ["test accuracy: %.2f%% (%d/%d) of the weights saved" % (100.0 * train_right / len(INPUTS), train_right,
                                                                       len(INPUTS))]
    for chosen_by, more in ((["--test", "held-out.net"], []),
                            (["--validation", "held-out.net"], []),
                            (["--validation", "held-out.net", "--test", "train-samples.net"], tested)):
        p = run([train, "start.net", "-o", "early.net", "--error", "1e-9", "--step", repr(stp), "--report", str(every),
                 "--patience", str(patience), "--epochs", "100000"] + chosen_by, tmp)
        if p.returncode != 0 or p.stdout.splitlines() != want + more:
            problems.append("early stopping %s: status %d\n  expected %r\n  got      %r %s"
                            % (" ".join(chosen_by), p.returncode, want + more, p.stdout.splitlines(), p.stderr))
        if read(os.path.join(tmp, "early.net")) != expected.encode():
            problems.append("early stopping %s: the saved weights are not those of epoch %d"
                            % (" ".join(chosen_by), best_epoch))
    return problems


# ---------------------------------------------------------------- the options

MASK64 = (1 << 64) - 1


class Splitmix64:
    """The shuffle's generator: splitmix64, and Fisher-Yates from the last place down."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK64
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
        return z ^ (z >> 31)

    def shuffle(self, order):
        for i in range(len(order) - 1, 0, -1):
            j = (self.next() * (i + 1)) >> 64
            order[i], order[j] = order[j], order[i]


def class_of(values):
    if len(values) == 1:
        return 1 if values[0] >= 0.5 else 0
    return values.index(max(values))


# Three samples of one class and seven of the other, for the balance.
UNEVEN_TARGETS = [[0, 1]] * 3 + [[1, 0]] * 7


def schedule_factor(schedule, epoch, epochs):
    """The step's factor in an epoch (the first is 0): the cosine over `epochs`, or
    ("step", K, F) for F to the power epoch // K, the power by squaring in double."""
    if schedule == "cosine":
        return 0.0 if epoch >= epochs else f32(0.5 * (1.0 + math.cos(math.pi * epoch / epochs)))
    _, every, drop = schedule
    f, p, n = 1.0, f32(drop), epoch // every
    while n:
        if n & 1:
            f *= p
        p *= p
        n >>= 1
    return f32(f)


def model_with_options(epochs, stp, alp, batch, seed, adam, cross_entropy, balance, after_update=None,
                       targets=UNEVEN_TARGETS, decay=0.0, schedule=None, pushes=0):
    """(start file, file after `epochs` epochs) of training with the options, a
    cosine schedule falling over those epochs; after_update(net, epoch), called after
    every update with the epoch it falls in, ends training with a false result.
    Training starts from the start file's weights `pushes` pushes on."""
    s = session(3, 4, 2, INPUTS, targets)
    net = s.net
    start = net.file_text()
    for _ in range(pushes):
        net.push()
    n = len(net.samples)
    weights = [1.0] * n
    if balance:
        classes = [class_of(t) for _, t in net.samples]
        present = len(set(classes))
        weights = [f32(n / (present * classes.count(c))) for c in classes]
    synapses = net.synapses + [k.bias for k in net.trained()]
    moments = {id(x): [0.0, 0.0] for x in synapses}
    powers = [1.0, 1.0]
    b1, b2, eps = f32(0.9), f32(0.999), f32(1e-8)

    def run_sample(inputs, targets, weight):
        net.forward(inputs)
        for k, t in zip(net.layer("out"), targets):
            k.target = t
        for k in reversed(net.trained()):
            if k.kind != "out":
                k.calc_error()
                continue
            k.err = f32(k.target - k.out)
            k.delta = k.err if cross_entropy else f32(f32(f32(1.0 - k.out) * k.out) * k.err)
            if balance:
                k.delta = f32(k.delta * weight)
            k.bias.grad = f32(k.bias.grad + k.delta)
            for x in k.incoming:
                x.grad = f32(x.grad + f32(x.A.out * k.delta))

    def update(step):
        if decay:  # the weights' gradients, not the biases'
            for x in net.synapses:
                x.grad = f32(x.grad - f32(f32(decay) * x.W))
        if not adam:
            for k in reversed(net.trained()):
                k.update(step, f32(alp))
            return
        powers[0], powers[1] = f32(powers[0] * b1), f32(powers[1] * b2)
        c1, c2 = f32(1.0 - powers[0]), f32(1.0 - powers[1])
        for x in synapses:
            m, v = moments[id(x)]
            m = f32(f32(b1 * m) + f32(f32(0.1) * x.grad))
            v = f32(f32(b2 * v) + f32(f32(0.001) * f32(x.grad * x.grad)))
            moments[id(x)] = [m, v]
            x.dW = f32(f32(step * f32(m / c1)) / f32(f32(math.sqrt(f32(v / c2))) + eps))
            x.W = f32(x.W + x.dW)
            x.grad = 0.0

    size = n if batch == 0 or batch > n else batch
    source, order = Splitmix64(seed), list(range(n))
    for epoch in range(1, epochs + 1):
        if size < n:
            source.shuffle(order)
        step = f32(f32(stp) * schedule_factor(schedule, epoch - 1, epochs)) if schedule else f32(stp)
        for first in range(0, n, size):
            for p in order[first:first + size]:
                inputs, targets = net.samples[p]
                run_sample(inputs, targets, weights[p])
            update(step)
            if after_update is not None and not after_update(net, epoch):
                return start, net.file_text()
    return start, net.file_text()


# batch, seed, adam, cross-entropy, balance, decay, schedule
OPTION_CASES = [(3, 1, False, False, False, 0, None), (1, 99, True, True, False, 0, None),
                (4, 5, False, True, True, 0, None), (0, 1, True, False, True, 0, None),
                (20, 3, True, True, True, 0, None),
                (3, 1, False, False, False, 0.05, None), (1, 99, True, True, False, 0.01, "cosine"),
                (0, 1, False, True, False, 0, "cosine"), (4, 5, True, False, True, 0.5, "cosine"),
                (3, 2, False, True, False, 0.02, ("step", 2, 0.3)), (0, 1, True, False, False, 0, ("step", 4, 0.5))]


def trained_with_options(train, tmp):
    problems = []
    epochs = 9
    for batch, seed, adam, cross_entropy, balance, decay, schedule in OPTION_CASES:
        stp, alp = (0.01, 0.5) if adam else (0.7, 0.8)
        start, expected = model_with_options(epochs, stp, alp, batch, seed, adam, cross_entropy, balance,
                                             decay=decay, schedule=schedule)
        write(os.path.join(tmp, "start.net"), start)
        args = [train, "start.net", "-o", "options.net", "--error", "1e-9", "--epochs", str(epochs),
                "--step", repr(stp), "--seed", str(seed)]
        args += ["--batch", str(batch)] if batch else []
        args += ["--optimizer", "adam"] if adam else ["--alpha", repr(alp)]
        args += ["--loss", "cross-entropy"] if cross_entropy else []
        args += ["--balance"] if balance else []
        args += ["--decay", repr(decay)] if decay else []
        if schedule == "cosine":
            args += ["--schedule", "cosine"]
        elif schedule:
            args += ["--schedule", "step", "--drop-every", str(schedule[1])]
            args += ["--drop", repr(schedule[2])] if schedule[2] != 0.5 else []  # 0.5 by default
        p = run(args, tmp)
        if p.returncode != 0 or read(os.path.join(tmp, "options.net")) != expected.encode():
            problems.append("%s: status %d, the file is not the model's after %d epochs: %s"
                            % (" ".join(args[2:]), p.returncode, epochs, p.stderr))
    problems += stopped_within_an_epoch(train, tmp) + balanced_stopping(train, tmp)
    return problems


def seeded_ensemble(train, tmp):
    """--seeds K: network k is the model's, trained from the start file's weights
    k - 1 pushes on and shuffled with the seed k - 1 on, saved beside the ensemble
    file, which lists the K; one seed gives the network of a run without --seeds."""
    problems = []
    epochs = 6
    # (batch, seed, adam, seeds, -o)
    for batch, seed, adam, seeds, out in ((3, 4, False, 3, "sub/ens.ensemble"), (0, 1, True, 2, None),
                                          (2, 7, True, 1, "one.ensemble")):
        stp, alp = (0.01, 0.5) if adam else (0.7, 0.8)
        expected = [model_with_options(epochs, stp, alp, batch, seed + k, adam, False, False, pushes=k)
                    for k in range(seeds)]
        write(os.path.join(tmp, "start.net"), expected[0][0])
        args = ["--error", "1e-9", "--epochs", str(epochs), "--step", repr(stp), "--seed", str(seed)]
        args += ["--batch", str(batch)] if batch else []
        args += ["--optimizer", "adam"] if adam else ["--alpha", repr(alp)]
        os.makedirs(os.path.join(tmp, "sub"), exist_ok=True)
        p = run([train, "start.net", "--seeds", str(seeds)] + args + (["-o", out] if out else []), tmp)
        ensemble = out or "start.ensemble"
        base = ensemble[:-len(".ensemble")]
        names = ["%s-%d.net" % (os.path.basename(base), k + 1) for k in range(seeds)]
        listed = "qvr-ensemble 1\n" + "".join(n + "\n" for n in names)
        if p.returncode != 0 or not os.path.exists(os.path.join(tmp, ensemble)) or \
                read(os.path.join(tmp, ensemble)) != listed.encode():
            problems.append("--seeds %d: status %d %s, the ensemble file is not %r" % (seeds, p.returncode, p.stderr,
                                                                                     listed))
            continue
        for k, name in enumerate(names):
            if read(os.path.join(tmp, os.path.dirname(ensemble), name)) != expected[k][1].encode():
                problems.append("--seeds %d: %s is not the model's network %d" % (seeds, name, k + 1))
        if seeds == 1:
            p = run([train, "start.net", "-o", "alone.net"] + args, tmp)
            if read(os.path.join(tmp, "alone.net")) != read(os.path.join(tmp, names[0])):
                problems.append("--seeds 1: the network is not that of a run without --seeds")
    return problems


def held_out_balanced(net, inputs, targets):
    """The mean of the classes' recalls (one-hot classes), as a fraction."""
    right, seen = [0, 0], [0, 0]
    for i, t in zip(inputs, targets):
        net.forward(i)
        out = [n.out for n in net.layer("out")]
        want = t.index(max(t))
        seen[want] += 1
        right[want] += out.index(max(out)) == want
    recalls = [r / n for r, n in zip(right, seen) if n > 0]
    return sum(recalls) / len(recalls)


# Step, updates per report, patience.
WITHIN = (0.05, 3, 4)


def model_within(step, every, patience, seed=8, balanced=False):
    """(start file, state) of early stopping by held-out reports after every `every`
    updates: the best (the start's report counts, at epoch 0), its epoch, file and
    samples right, and the epoch of the stop; also the epoch of the best samples right.
    `balanced`: trained with --balance on uneven classes, measured by the balanced
    accuracy."""
    state = {"updates": 0, "best": -1, "best_epoch": 0, "since": 0, "file": None, "epoch": 0, "right": 0,
             "plain_best": -1, "plain_best_epoch": 0}

    def report(net, epoch):
        right = held_out_right(net, HELD_OUT, HELD_OUT_TARGETS)
        score = held_out_balanced(net, HELD_OUT, HELD_OUT_TARGETS) if balanced else right
        if right > state["plain_best"]:
            state.update(plain_best=right, plain_best_epoch=epoch)
        if score > state["best"]:
            state.update(best=score, best_epoch=epoch, since=0, file=net.file_text(), right=right)
            return True
        state["since"] += 1
        state["epoch"] = epoch
        return state["since"] < patience

    def after_update(net, epoch):
        state["updates"] += 1
        return state["updates"] % every != 0 or report(net, epoch)

    targets = UNEVEN_TARGETS if balanced else TARGETS
    report(session(3, 4, 2, INPUTS, targets).net, 0)
    start, _ = model_with_options(1000, step, 0.5, 2, seed, True, True, balanced, after_update, targets)
    return start, state


def stopped_within_an_epoch(train, tmp):
    """Held-out reports after every few batches of 2 (5 an epoch): the best and the
    stop fall within epochs, and the file saved is the network of the best report."""
    step, every, patience = WITHIN
    start, state = model_within(step, every, patience)
    if state["since"] < patience or state["best_epoch"] == 0 or state["best_epoch"] == state["epoch"]:
        return ["--report-batches: the case does not stop in an epoch after a best in an earlier one"]
    write(os.path.join(tmp, "start.net"), start)
    write(os.path.join(tmp, "held-out.net"), samples_file(3, 4, 2, HELD_OUT, HELD_OUT_TARGETS))
    p = run([train, "start.net", "-o", "within.net", "--error", "1e-9", "--epochs", "1000", "--step", repr(step),
             "--batch", "2", "--seed", "8", "--optimizer", "adam", "--loss", "cross-entropy", "--test",
             "held-out.net", "--report-batches", str(every), "--patience", str(patience)], tmp)
    want = ["stopped in epoch %d: the held-out accuracy has not improved for %d reports" % (state["epoch"], patience),
            "held-out accuracy: %.2f%% (%d/%d) at epoch %d, the best, saved"
            % (100.0 * state["best"] / len(HELD_OUT), state["best"], len(HELD_OUT), state["best_epoch"])]
    return stopped_as_modelled("--report-batches", p, want, os.path.join(tmp, "within.net"), state["file"])


def stopped_as_modelled(case, p, want, saved, best_file):
    """The problems of a run stopped early: its report against the model's lines, the
    file saved against the model's best."""
    problems = []
    if p.returncode != 0 or p.stdout.splitlines() != want:
        problems.append("%s: status %d\n  expected %r\n  got      %r %s"
                        % (case, p.returncode, want, p.stdout.splitlines(), p.stderr))
    if read(saved) != best_file.encode():
        problems.append("%s: the saved weights are not those of the best report" % case)
    return problems


# Step, updates per report, patience of the balanced case.
BALANCED = (0.05, 3, 6)


def balanced_stopping(train, tmp):
    """With --balance, early stopping measures the balanced accuracy, as training weighs
    the classes: the best report is the first of the largest mean of the recalls."""
    step, every, patience = BALANCED
    start, state = model_within(step, every, patience, 1, True)
    if state["best_epoch"] == 0 or state["best_epoch"] == state["plain_best_epoch"]:
        return ["--balance: the case does not tell the balanced accuracy's best from the accuracy's (%d, %d)"
                % (state["best_epoch"], state["plain_best_epoch"])]
    write(os.path.join(tmp, "start.net"), start)
    write(os.path.join(tmp, "held-out.net"), samples_file(3, 4, 2, HELD_OUT, HELD_OUT_TARGETS))
    p = run([train, "start.net", "-o", "balanced.net", "--error", "1e-9", "--epochs", "1000", "--step", repr(step),
             "--batch", "2", "--seed", "1", "--optimizer", "adam", "--loss", "cross-entropy", "--balance",
             "--validation", "held-out.net", "--report-batches", str(every), "--patience", str(patience)], tmp)
    n = len(HELD_OUT)
    want = ["stopped in epoch %d: the held-out balanced accuracy has not improved for %d reports"
            % (state["epoch"], patience),
            "held-out balanced accuracy: %.2f%% (accuracy %.2f%%, %d/%d) at epoch %d, the best, saved"
            % (100.0 * state["best"], 100.0 * state["right"] / n, state["right"], n, state["best_epoch"])]
    return stopped_as_modelled("--balance", p, want, os.path.join(tmp, "balanced.net"), state["file"])


# ---------------------------------------------------------------- Ctrl-C

def catches_interrupt(pid):
    """Whether the process has its own handler of SIGINT (bit 2 of SigCgt)."""
    with open("/proc/%d/status" % pid) as f:
        caught = re.search(r"^SigCgt:\s*([0-9a-f]+)$", f.read(), re.M)
    return caught is not None and int(caught.group(1), 16) & (1 << (signal.SIGINT - 1)) != 0


def interrupt_when_ready(p):
    """Ctrl-C to `p` once it catches it, a moment into its training; its output then."""
    deadline = time.time() + 30
    while not catches_interrupt(p.pid) and time.time() < deadline:
        time.sleep(0.01)
    time.sleep(0.2)
    p.send_signal(signal.SIGINT)
    return p.communicate(timeout=60)


def interrupted(train, tmp):
    """Ctrl-C in a training that would run for ever: it stops at an epoch report and
    saves what was learnt, the very file of a run capped at the epochs it names."""
    write(os.path.join(tmp, "start.net"), session(3, 4, 2, INPUTS, TARGETS).net.file_text())
    p = subprocess.Popen([train, "start.net", "-o", "stopped.net", "--error", "1e-9"], cwd=tmp,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
    out, err = interrupt_when_ready(p)
    stopped = re.match(r"interrupted after (\d+) epochs: largest error ", out)
    if p.returncode != 0 or stopped is None:
        return ["Ctrl-C: status %d, %r %r" % (p.returncode, out, err)]
    capped = run([train, "start.net", "-o", "capped.net", "--error", "1e-9", "--epochs", stopped.group(1)], tmp)
    if capped.returncode != 0 or read(os.path.join(tmp, "stopped.net")) != read(os.path.join(tmp, "capped.net")):
        return ["Ctrl-C: the saved file is not that of %s epochs" % stopped.group(1)]
    return interrupted_seeds(train, tmp)


def interrupted_seeds(train, tmp):
    """Ctrl-C in the first training of --seeds 3: that network is saved, no other is
    trained, and the ensemble lists the one."""
    p = subprocess.Popen([train, "start.net", "-o", "stopped.ensemble", "--error", "1e-9", "--seeds", "3"], cwd=tmp,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
    out, err = interrupt_when_ready(p)
    lines = [line for line in out.replace("\r", "\n").splitlines() if line and not line.startswith("epoch ")]
    wanted = ["network 1 of 3, stopped-1.net:", "interrupted after", "the ensemble of 1 networks: stopped.ensemble"]
    if p.returncode != 0 or len(lines) != 3 or any(not g.startswith(w) for g, w in zip(lines, wanted)) or \
            read(os.path.join(tmp, "stopped.ensemble")) != b"qvr-ensemble 1\nstopped-1.net\n" or \
            os.path.exists(os.path.join(tmp, "stopped-2.net")):
        return ["Ctrl-C in --seeds: status %d, %r %r" % (p.returncode, lines, err)]
    return []


# ---------------------------------------------------------------- refusals

def refusals(train, tmp):
    """Files that cannot be trained and options that do not go together: the status
    and the start of the message, and nothing saved."""
    write(os.path.join(tmp, "start.net"), session(3, 4, 2, INPUTS, TARGETS).net.file_text())
    write(os.path.join(tmp, "empty.net"), session(3, 4, 2, [], []).net.file_text())
    write(os.path.join(tmp, "other.net"), samples_file(2, 2, 1, *XOR))
    write(os.path.join(tmp, "two.ensemble"), "qvr-ensemble 1\nstart.net\nstart.net\n")
    cases = [
        (["empty.net"], 1, "empty.net: no samples to train on"),
        (["start.net", "--test", "other.net"], 1, "other.net: 2 inputs and 1 outputs, but start.net has 3 and 2"),
        (["start.net", "--test", "missing.net"], 1, "missing.net: No such file or directory"),
        (["start.net", "--test", "empty.net", "--patience", "2"], 1, "empty.net: no held-out samples to measure"),
        (["start.net", "--validation", "empty.net", "--patience", "2"], 1, "empty.net: no held-out samples to measure"),
        (["start.net", "--patience", "3"], 2, "--patience needs --validation or --test"),
        (["start.net", "--validation", "other.net"], 1,
         "other.net: 2 inputs and 1 outputs, but start.net has 3 and 2"),
        (["start.net", "--epochs", "0"], 2, "option --epochs: '0' is not"),
        (["start.net", "--optimizer", "sgd"], 2, "option --optimizer: 'sgd' is neither momentum nor adam"),
        (["start.net", "--loss", "hinge"], 2, "option --loss: 'hinge' is neither squared nor cross-entropy"),
        (["start.net", "--optimizer", "adam", "--alpha", "0.9"], 2, "--alpha goes with --optimizer momentum"),
        (["start.net", "--batch", "0"], 2, "option --batch: '0' is not"),
        (["start.net", "--report-batches", "5"], 2, "--report-batches needs --validation or --test"),
        (["start.net", "--decay", "-0.1"], 2, "option --decay: '-0.1' is not a number from 0"),
        (["start.net", "--decay", "nan"], 2, "option --decay: 'nan' is not a number from 0"),
        (["start.net", "--schedule", "linear"], 2, "option --schedule: 'linear' is none of constant, cosine and step"),
        (["start.net", "--schedule", "cosine"], 2, "--schedule cosine needs --epochs"),
        (["start.net", "--schedule", "step"], 2, "--schedule step needs --drop-every"),
        (["start.net", "--schedule", "step", "--drop-every", "0"], 2, "option --drop-every: '0' is not"),
        (["start.net", "--schedule", "step", "--drop-every", "5", "--drop", "1.5"], 2,
         "option --drop: '1.5' is not a number from 1e-30 to 1"),
        (["start.net", "--drop", "0.5"], 2, "--drop-every and --drop go with --schedule step"),
        (["start.net", "--seeds", "0"], 2, "option --seeds: '0' is not"),
        (["two.ensemble"], 1, "two.ensemble: an ensemble; qvr-train trains a network file, such as one of its networks"),
        (["two.ensemble", "--seeds", "2"], 1, "two.ensemble: an ensemble; qvr-train trains a network file"),
        (["start.net", "--seeds", "2", "--log", "train.log"], 2,
         "--log writes the log of one network, and --seeds trains several"),
    ]
    problems = []
    for args, status, message in cases:
        p = run([train] + args + ["-o", "refused.net"], tmp)
        if p.returncode != status or not p.stderr.startswith("qvr-train: " + message):
            problems.append("%s: status %d (%d wanted), %r" % (" ".join(args), p.returncode, status, p.stderr))
        if os.path.exists(os.path.join(tmp, "refused.net")):
            problems.append("%s: a network was saved" % " ".join(args))
    return problems


def main():
    train, qvr = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        problems = against_shell(train, qvr, tmp) + stopping_rules(train, tmp) + trained_with_options(train, tmp)
        problems += interrupted(train, tmp) + refusals(train, tmp) + seeded_ensemble(train, tmp)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
