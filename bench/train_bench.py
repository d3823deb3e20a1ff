#!/usr/bin/env python3
"""Time to accuracy: qvr-train against scikit-learn's MLPClassifier and PyTorch on the
same encoded rows and split.

Each data set goes through qvr-import as a user would take it; the training command
is the qvr-train command that qvr-import printed before it printed a selection
(suggested_command). MLPClassifier and PyTorch read their samples from the
BASE.net and BASE-test.net files that qvr-import wrote, so all three see exactly the
same vectors, and train a network of the same hidden size (logistic hidden neurons,
Adam, the batch size of the qvr-train command, or 200 where it trains on all
samples at once, and MLPClassifier's rate 0.001). They stop by MLPClassifier's own
rule (the training loss has not improved by 1e-4 for more than 10 epochs) and keep
the weights of the epoch that did best on the held-out file that the qvr-train
command stops on (its validation file, or its test file where it stops on that), as
its early stopping keeps its best. Every accuracy in the table is that of BASE-test.net.

For every data set, thread count (one core, or all the process may use) and trainer,
the table gives the held-out accuracy of the network kept, the wall time to the
epoch that reached it and the wall time of the whole run. qvr-train's times are
those of the whole process, reading and writing its files and its held-out reports
included (its time to the best epoch is worked out in run_qvr); the other two are
timed around their training steps only, not their reading or their held-out checks.
Nothing is asserted about time.

The generated sets come from a seeded generator here, written as CSV files to
BUILD/train-bench-data (kept for the next run). Quick mode (--quick, or the
environment variable QVR_BENCH_QUICK=1) trains small versions of the sets for a few
epochs on one core, in seconds: a smoke test of the harness, not a measurement.

Usage: train_bench.py BUILD [--quick] [--sets NAME,...] [--threads one|all|one,all]
                      [--csv FILE]... [--options "QVR-TRAIN OPTIONS"]...
  BUILD      the build directory, with qvr-import, qvr-train and qvr-eval
  --sets     which sets: iris, wine, breast_cancer, digits, classes26, rows1m,
             blobs7, unseen5 (default: all of them)
  --csv      one more CSV file (class in the last column), as qvr-import takes it
  --options  qvr-train options that replace or add to those of the printed command
             (its files, --validation and --patience stay); each --options is one more row
  --only-options  leave out the row of the printed command itself
  --budget   seconds of training after which MLPClassifier and PyTorch stop (default 900)
  --trainers which of qvr, sklearn, torch (default: all that are installed)
"""
import argparse
import json
import os
import platform
import re
import shlex
import subprocess
import sys
import tempfile
import time

import numpy as np

from whole_process import cpu_model

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "examples", "data")
EXAMPLE_SETS = ["iris", "wine", "breast_cancer", "digits"]
GENERATED_SETS = {
    # name: (rows, features, classes, blobs per class, noise, quick rows); the noise
    # leaves the best possible rule (the generator's own densities) at 98.6% and 97.8%
    "classes26": (26 * 400, 10, 26, 1, 0.45, 26 * 40),
    "rows1m": (1000000, 20, 3, 3, 1.0, 20000),
    # a middle size, where the rate of the small sets stopped 3 points short
    "blobs7": (60000, 15, 7, 2, 1.1, 7000),
    # not looked at while the suggested command was chosen: its check on data it never saw
    "unseen5": (25000, 30, 5, 3, 1.4, 2500),
}
SEED = 20270102
SKLEARN_DEFAULT_BATCH = 200  # MLPClassifier's own batch size, min(200, rows)
MAX_EPOCHS = 2000            # for the other two trainers; their own rule stops them sooner
TOL, NO_CHANGE = 1e-4, 10    # MLPClassifier's defaults of tol and n_iter_no_change
BUDGET = 900                 # seconds of training after which the other two stop anyway (--budget)
QUICK_EPOCHS = 15


# ---- data ------------------------------------------------------------------------

def generate_csv(path, rows, features, classes, blobs, noise, seed):
    """Gaussian blobs, `blobs` of them per class, in features of different scales and
    offsets (as raw measurements would be), rows shuffled; the class in the last column."""
    rng = np.random.default_rng(seed)
    centres = rng.normal(size=(classes * blobs, features))
    label = rng.integers(0, classes * blobs, size=rows)
    x = centres[label] + noise * rng.normal(size=(rows, features))
    scale = 10.0 ** rng.uniform(-1, 3, size=features)
    offset = rng.uniform(-50, 50, size=features)
    x = x * scale + offset
    names = np.array(["c%02d" % k for k in range(classes)])
    tmp = path + ".part"
    with open(tmp, "w") as f:
        f.write(",".join("f%d" % k for k in range(features)) + ",class\n")
        chunk = 50000
        for start in range(0, rows, chunk):
            block = x[start:start + chunk]
            text = np.char.mod("%.4f", block)
            lines = [",".join(r) + "," + c for r, c in zip(text.tolist(), names[label[start:start + chunk] % classes])]
            f.write("\n".join(lines) + "\n")
    os.replace(tmp, path)


def data_sets(args, cache):
    """(name, csv path) of every set asked for, generating what is not in the cache."""
    chosen = args.sets.split(",") if args.sets else EXAMPLE_SETS + list(GENERATED_SETS)
    out = []
    for name in chosen:
        if name in EXAMPLE_SETS:
            out.append((name, os.path.join(EXAMPLES, name + ".csv")))
        elif name in GENERATED_SETS:
            rows, features, classes, blobs, noise, quick_rows = GENERATED_SETS[name]
            if args.quick:
                rows = quick_rows
            path = os.path.join(cache, "%s-%d-%g-seed%d.csv" % (name, rows, noise, SEED))
            if not os.path.exists(path):
                generate_csv(path, rows, features, classes, blobs, noise, SEED)
            out.append((name, path))
        else:
            raise SystemExit("train_bench: no set called %s" % name)
    for path in args.csv:
        out.append((os.path.splitext(os.path.basename(path))[0], os.path.abspath(path)))
    return out


def read_net(path):
    """The samples of a network file: inputs (n x I) and targets (n x O) as float32."""
    with open(path) as f:
        text = f.read()
    words = text.split(None, 8)
    n_in, n_hid, n_out, n_sample = (int(words[k]) for k in (1, 3, 5, 7))
    at_in, at_out = text.index("SampleInput:"), text.index("SampleOutput:")
    x = np.fromstring(text[at_in + len("SampleInput:"):at_out], dtype=np.float64, sep=" ")
    t = np.fromstring(text[at_out + len("SampleOutput:"):], dtype=np.float64, sep=" ")
    return (x.astype(np.float32).reshape(n_sample, n_in), t.astype(np.float32).reshape(n_sample, n_out), n_hid)


def classes_of(t):
    """The class of each row of targets or outputs, as qvr-eval takes it."""
    return (t[:, 0] >= 0.5).astype(np.int64) if t.shape[1] == 1 else np.argmax(t, axis=1)


# ---- the qvr-train command ----------------------------------------------------------

FLAGS = {"--balance"}  # options without a value


def split_options(words):
    """qvr-train's words after the network file as an ordered list of (option, value)."""
    out, k = [], 0
    while k < len(words):
        if words[k] in FLAGS:
            out.append((words[k], None))
            k += 1
        else:
            out.append((words[k], words[k + 1]))
            k += 2
    return out


def merge_options(base, extra):
    """The options of `base` with those of `extra` replacing the same names and the rest added."""
    extra = split_options(shlex.split(extra))
    names = {o for o, _ in extra}
    if option(extra, "--optimizer") == "adam":
        names.add("--alpha")  # momentum's alone
    return [(o, v) for o, v in base if o not in names] + extra


def join_options(options):
    return [w for o, v in options for w in ((o,) if v is None else (o, v))]


def option(options, name, default=None):
    for o, v in options:
        if o == name:
            return v
    return default


def suggested_command(import_output):
    """The network file of the command that qvr-import prints (a selection, qvr-select) and
    the qvr-train options that it printed before, which train the import's own network:
    Adam on the cross-entropy in batches of 32, the rate 0.01 and a held-out report every
    10 epochs below 10000 training rows, from there the rate 0.001 and a report every
    480000 rows' worth of epochs; the error limit 0.1, for a regression 0.0001; early
    stopping with a patience of 10 on the validation rows, where there are any."""
    line = next(l for l in import_output.splitlines() if l.startswith("train with: "))
    words = shlex.split(line[len("train with: "):])
    if words[0] != "qvr-select":
        raise SystemExit("train_bench: qvr-import suggests %r" % line)
    rows = int(re.search(r"(\d+) for training in", import_output).group(1))
    small = rows < 10000
    regression = re.search(r"^target: .*, a regression", import_output, re.M) is not None
    options = [("--optimizer", "adam"), ("--loss", "cross-entropy"), ("--batch", "32"),
               ("--step", "0.01" if small else "0.001"), ("--error", "0.0001" if regression else "0.1"),
               ("--epochs", "10000"), ("--report", str(10 if small else -(-480000 // rows)))]
    valid = option(split_options(words[2:]), "--validation")
    if valid:
        options += [("--validation", valid), ("--patience", "10")]
    return words[1], options


def affinity(threads):
    """preexec_fn and environment that hold a child to one core or leave it all of them."""
    cpus = sorted(os.sched_getaffinity(0))
    env = dict(os.environ)
    if threads == "all":
        return None, env, len(cpus)
    for v in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
        env[v] = "1"
    return (lambda: os.sched_setaffinity(0, {cpus[0]})), env, 1


def timed_qvr_train(build, directory, net, options, threads):
    """Seconds and output of one qvr-train run, the network saved to trained.net."""
    pre, env, _ = affinity(threads)
    command = [os.path.join(build, "qvr-train"), net] + join_options(options) + ["-o", "trained.net"]
    start = time.monotonic()
    p = subprocess.run(command, cwd=directory, env=env, preexec_fn=pre, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, universal_newlines=True)
    seconds = time.monotonic() - start
    if p.returncode != 0:
        raise SystemExit("train_bench: %s failed:\n%s" % (" ".join(command), p.stdout))
    return seconds, p.stdout


def run_qvr(build, directory, net, options, test_file, threads):
    """The run of the command, its accuracy on the test file as qvr-eval gives it, and
    its time to the best epoch: the run prints that epoch but not its time, so the
    fixed cost F (reading and writing the files) comes from a second run of one epoch
    without reports, t1 = F + e, and the epochs share the rest, T = F + N e:
    F = (t1 - T / N) / (1 - 1 / N), and the best of N epochs is F + (T - F) best / N."""
    seconds, out = timed_qvr_train(build, directory, net, options, threads)
    epochs = int(re.search(r"(?:after|cap of) (\d+) epochs", out).group(1))
    best = re.search(r"at epoch (\d+), the best, saved", out)
    best_epoch = int(best.group(1)) if best else epochs
    e = subprocess.run([os.path.join(build, "qvr-eval"), "trained.net", test_file], cwd=directory,
                       stdout=subprocess.PIPE, universal_newlines=True, check=True).stdout
    accuracy = float(re.search(r"^accuracy: ([0-9.]+)%", e, re.M).group(1))
    one = [(o, v) for o, v in options if o not in ("--test", "--validation", "--patience", "--report", "--epochs")]
    fixed = 0.0
    if epochs > 1:
        t1, _ = timed_qvr_train(build, directory, net, one + [("--epochs", "1")], threads)
        fixed = min(max((t1 - seconds / epochs) / (1 - 1.0 / epochs), 0.0), seconds)
    to_best = fixed + (seconds - fixed) * best_epoch / epochs if epochs else seconds
    return {"accuracy": accuracy, "to_best": to_best, "total": seconds, "epochs": epochs, "best_epoch": best_epoch}


# ---- the two stochastic trainers, each in a child process of its own ---------------

def until_converged(step, predict, snapshot, restore, stop_x, stop_y, max_epochs, budget):
    """Epochs by MLPClassifier's own rule: until the training loss (what `step` returns)
    has not fallen by TOL below its best for more than NO_CHANGE epochs in a row. The
    held-out accuracy is checked after every epoch, untimed, and the best weights are
    restored at the end, as qvr-train's early stopping keeps its best. A run that would
    outlast the budget (PyTorch's threads on a loaded machine) stops there."""
    best, best_epoch, to_best, trained, epoch = -1.0, 0, 0.0, 0.0, 0
    best_loss, no_change, kept = float("inf"), 0, None
    while epoch < max_epochs and no_change <= NO_CHANGE and trained < budget:
        start = time.monotonic()
        loss = step()
        trained += time.monotonic() - start
        epoch += 1
        no_change = no_change + 1 if loss > best_loss - TOL else 0
        best_loss = min(best_loss, loss)
        accuracy = float(np.mean(predict(stop_x) == stop_y))
        if accuracy > best:
            best, best_epoch, to_best, kept = accuracy, epoch, trained, snapshot()
    restore(kept)
    return {"to_best": to_best, "total": trained, "epochs": epoch, "best_epoch": best_epoch,
            "note": "stopped by the time budget" if trained >= budget else ""}


def fit_sklearn(x, y, hidden, batch, sx, sy, max_epochs, budget, seed):
    import copy
    import warnings
    from sklearn.exceptions import ConvergenceWarning
    from sklearn.neural_network import MLPClassifier
    warnings.simplefilter("ignore", ConvergenceWarning)
    m = MLPClassifier(hidden_layer_sizes=(hidden,), activation="logistic", solver="adam", batch_size=batch,
                      random_state=seed, shuffle=True)
    classes = np.unique(np.concatenate([y, sy]))

    def snapshot():
        return copy.deepcopy((m.coefs_, m.intercepts_))

    def restore(kept):
        m.coefs_, m.intercepts_ = kept

    def step():
        m.partial_fit(x, y, classes=classes)
        return m.loss_

    r = until_converged(step, m.predict, snapshot, restore, sx, sy, max_epochs, budget)
    return m.predict, r


def fit_torch(x, y, hidden, batch, sx, sy, max_epochs, budget, seed, threads):
    import torch
    torch.set_num_threads(threads)
    torch.manual_seed(seed)
    n_classes = int(max(y.max(), sy.max())) + 1
    binary = n_classes <= 2
    model = torch.nn.Sequential(torch.nn.Linear(x.shape[1], hidden), torch.nn.Sigmoid(),
                                torch.nn.Linear(hidden, 1 if binary else n_classes))
    loss = torch.nn.BCEWithLogitsLoss() if binary else torch.nn.CrossEntropyLoss()
    opt = torch.optim.Adam(model.parameters(), lr=0.001)
    tx = torch.from_numpy(x)
    ty = torch.from_numpy(y.astype(np.float32)).unsqueeze(1) if binary else torch.from_numpy(y)

    def step():
        order, total = torch.randperm(len(tx)), 0.0
        for k in range(0, len(tx), batch):
            at = order[k:k + batch]
            opt.zero_grad()
            value = loss(model(tx[at]), ty[at])
            value.backward()
            opt.step()
            total += float(value) * len(at)
        return total / len(tx)

    def predict(v):
        with torch.no_grad():
            out = model(torch.from_numpy(v))
        return (out[:, 0] >= 0).long().numpy() if binary else out.argmax(1).numpy()

    def snapshot():
        return {k: v.clone() for k, v in model.state_dict().items()}

    r = until_converged(step, predict, snapshot, model.load_state_dict, sx, sy, max_epochs, budget)
    return predict, r


def child(job):
    """Trains one of the two in this process and prints its result as JSON."""
    x, t, hidden = read_net(job["net"])
    sx, st, _ = read_net(job["stop"])
    tx, tt, _ = read_net(job["test"])
    y, sy, ty = classes_of(t), classes_of(st), classes_of(tt)
    batch = min(job["batch"], len(x))
    common = (x, y, hidden, batch, sx, sy, job["max_epochs"], job["budget"], 1)
    if job["trainer"] == "sklearn":
        predict, r = fit_sklearn(*common)
    else:
        predict, r = fit_torch(*common, job["threads"])
    r["accuracy"] = 100.0 * float(np.mean(predict(tx) == ty))
    print(json.dumps(r))


def run_child(trainer, job, threads):
    pre, env, count = affinity(threads)
    job = dict(job, trainer=trainer, threads=count)
    p = subprocess.run([sys.executable, os.path.abspath(__file__), "--child", json.dumps(job)], env=env,
                       preexec_fn=pre, stdout=subprocess.PIPE, universal_newlines=True)
    if p.returncode != 0:
        raise SystemExit("train_bench: %s failed on %s" % (trainer, job["net"]))
    return json.loads(p.stdout.strip().splitlines()[-1])


def installed(module):
    return subprocess.run([sys.executable, "-c", "import " + module], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


# ---- the table ----------------------------------------------------------------------

def row(name, shape, threads, load, trainer, options, r):
    print("%-13s %-20s %-4s %5.2f  %-8s %6d %6d  %7.2f  %9.3f %9.3f  %s" %
          (name, shape, threads, load, trainer, r["best_epoch"], r["epochs"], r["accuracy"], r["to_best"],
           r["total"], options + ("; " + r["note"] if r.get("note") else "")))
    sys.stdout.flush()


def bench_set(args, name, csv, work, trainers):
    directory = os.path.join(work, name)
    os.makedirs(directory)
    imp = subprocess.run([os.path.join(args.build, "qvr-import"), csv, "-o", name], cwd=directory,
                         stdout=subprocess.PIPE, universal_newlines=True, check=True).stdout
    net, base_options = suggested_command(imp)
    shape = re.search(r"^network: (\S+)", imp, re.M).group(1)
    rows = re.search(r"(\d+) for training in .*, (\d+) for the test in", imp)
    shape = "%s %s/%s" % (shape, rows.group(1), rows.group(2))
    test_file = os.path.join(directory, name + "-test.net")
    variants = [] if args.options and args.only_options else [base_options]
    variants += [merge_options(base_options, o) for o in args.options]
    if args.quick:
        variants = [merge_options(v, "--epochs 300") for v in variants]
    stop = option(base_options, "--validation", option(base_options, "--test", test_file))
    for threads in args.threads.split(","):
        for options in variants:
            if "qvr" in trainers:
                load = os.getloadavg()[0]
                r = run_qvr(args.build, directory, net, options, test_file, threads)
                row(name, shape, threads, load, "qvr", " ".join(join_options(options)), r)
        batch = next((int(option(o, "--batch")) for o in variants if option(o, "--batch")), SKLEARN_DEFAULT_BATCH)
        job = {"net": os.path.join(directory, net), "stop": os.path.join(directory, stop), "test": test_file,
               "batch": batch, "budget": args.budget, "max_epochs": QUICK_EPOCHS if args.quick else MAX_EPOCHS}
        for trainer in ("sklearn", "torch"):
            if trainer in trainers:
                load = os.getloadavg()[0]
                r = run_child(trainer, job, threads)
                row(name, shape, threads, load, trainer, "Adam rate 0.001, batch %d" % min(batch, int(rows.group(1))),
                    r)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--child":
        child(json.loads(sys.argv[2]))
        return 0
    parser = argparse.ArgumentParser(usage=__doc__.split("Usage: ", 1)[1])
    parser.add_argument("build")
    parser.add_argument("--quick", action="store_true", default=os.environ.get("QVR_BENCH_QUICK") == "1")
    parser.add_argument("--sets")
    parser.add_argument("--threads")
    parser.add_argument("--csv", action="append", default=[])
    parser.add_argument("--options", action="append", default=[])
    parser.add_argument("--trainers", default="qvr,sklearn,torch")
    parser.add_argument("--only-options", action="store_true")
    parser.add_argument("--budget", type=float, default=BUDGET)
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    if args.threads is None:
        args.threads = "one" if args.quick else "one,all"
    trainers = args.trainers.split(",")
    versions = []
    for module in ("sklearn", "torch"):
        if module in trainers and not installed(module):
            print("%s: not installed for %s, its rows are left out" % (module, sys.executable))
            trainers.remove(module)
    for module in ("numpy", "sklearn", "torch"):
        if module == "numpy" or module in trainers:
            versions.append(module + " " + subprocess.run(
                [sys.executable, "-c", "import %s; print(%s.__version__)" % (module, module)],
                stdout=subprocess.PIPE, universal_newlines=True).stdout.strip())
    print("time to accuracy%s: %s, %s, %d CPUs usable; %s" %
          (" (quick mode: small sets, few epochs, not a measurement)" if args.quick else "", platform.node(),
           cpu_model(), len(os.sched_getaffinity(0)), ", ".join(versions)))
    print("threads: one = one core (affinity, BLAS threads 1), all = every usable core; load = 1-minute load "
          "average before the run")
    print("best/epochs: the epoch of the network kept / epochs run; held-out accuracy in %; times in seconds "
          "of wall time (qvr's with reading and writing its files, the others' without)")
    print("%-13s %-20s %-4s %5s  %-8s %6s %6s  %7s  %9s %9s  %s" %
          ("set", "net train/test", "thr", "load", "trainer", "best", "epochs", "acc %", "to best s", "total s",
           "options"))
    cache = os.path.join(args.build, "train-bench-data")
    os.makedirs(cache, exist_ok=True)
    sets = data_sets(args, cache)
    with tempfile.TemporaryDirectory(prefix="qvr-train-bench-") as work:
        for name, csv in sets:
            bench_set(args, name, csv, work, trainers)
    return 0


if __name__ == "__main__":
    sys.exit(main())
