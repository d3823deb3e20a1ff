#!/usr/bin/env python3
"""qvr-train keeps what it trains, and neither tool saves or measures a useless
network in silence: a table of cases on small hand-written files.

- Outputs checked before training: the network that never converges (two samples of
  one input with targets 0 and 1) would train for ever, so a refusal that ends the run
  at once came before the first epoch; the input files keep their bytes.
- A log that fails in training (a full file system, /dev/full) ends there, training
  goes on, and the network saved is the one of the same run without a log.
- Weights that overflow are a divergence: status 1, the input file untouched.
- --encoding names the encoding of a network saved under another name.
- Early stopping: a later report of equal accuracy and lower error is the best; the
  start is kept, with a line, only when every later report is worse; on a full tie
  the later report is the best.
- The line on a network no better than the majority class or the training mean, with
  the baseline's figure worked out by hand.

Usage: kept_results.py QVR_TRAIN QVR_EVAL [CASE...]
"""
import collections
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from transcripts import Skipped, run_table  # noqa: E402

TIMEOUT = 30  # seconds: every case ends at once, or after a few hundred epochs of a 1-1-1 network

# Two samples of the input 0 with the targets 1 and 0: the error never goes below 0.125.
NEVER = "Input: 1 Hidden: 1 Output: 1 Sample: 2\nBias: 0.1 -0.2\nSynapse: 0.3 0.4\nSampleInput: 0 0\nSampleOutput: 1 0\n"
VALID = "Input: 1 Hidden: 1 Output: 1 Sample: 2\nBias: 0 0\nSynapse: 0 0\nSampleInput: 0 1\nSampleOutput: 0 1\n"


def net(bias, synapse, inputs, outputs):
    """A 1-1-1 network file: its hidden and output biases and weights, and samples."""
    return "Input: 1 Hidden: 1 Output: 1 Sample: %d\nBias: %s\nSynapse: %s\nSampleInput: %s\nSampleOutput: %s\n" % (
        len(inputs), bias, synapse, " ".join(inputs), " ".join(outputs))


# A regression's network with every weight 0: its output is 0.5, that is 6 in the
# target's units (2 + 0.375 / 0.75 * 8) for the targets 2, 4, 10 and 6 (scaled to
# 0.125 + 0.75 (y - 2) / 8). Its mean squared error is (16 + 4 + 16 + 0) / 4 = 9; the
# training mean 5.5 is off by 3.5, 1.5, 4.5 and 0.5: (12.25 + 2.25 + 20.25 + 0.25) / 4
# = 8.75, a root mean squared error of 2.95804.
REGRESSION = net("0 0", "0 0", ["0", "0.25", "0.5", "1"], ["0.125", "0.3125", "0.875", "0.5"])
REGRESSION_ENCODING = ('qvr-encoding 2\nseparator ","\nmissing ""\nnumeric "x" 1 4 2.5\ntarget "y" 2 10 5.5\n')
WIDER_ENCODING = ('qvr-encoding 2\nseparator ","\nmissing ""\nnumeric "x" 1 4 2.5\nnumeric "z" 1 4 2.5\n'
                  'target "y" 2 10 5.5\n')

FILES = {
    "never.net": NEVER,
    "valid.net": VALID,
    # Inputs 0 and 1 give hidden 0.018 and 0.982 and outputs 0.021 and 0.979: right on
    # the held-out rows of VALID, which training on the opposite targets makes worse.
    "kept.net": net("-4 -4", "8 8", ["0", "1"], ["1", "0"]),
    # Right on VALID's rows with outputs 0.386 and 0.614; training on the same targets
    # lowers the error and keeps the accuracy.
    "agree.net": net("-1 -1", "2 2", ["0", "1"], ["0", "1"]),
    # Every weight 0: the output is 0.5, class 1, for any input; a step of 1e-30 does
    # not change it. Training's most frequent class is 0 (3 of 4).
    "zero.net": net("0 0", "0 0", ["0", "0.25", "0.5", "1"], ["0", "0", "0", "1"]),
    "zero-valid.net": net("0 0", "0 0", ["0", "0.5", "1"], ["0", "0", "1"]),
    "inf.net": net("0.1 -0.2", "0.3 0.4", ["0", "1"], ["inf", "0"]),
    "big.net": net("0.1 -0.2", "0.3 0.4", ["0", "1"], ["1e39", "0"]),
    "d.net": REGRESSION,
    "d.encoding": REGRESSION_ENCODING,
    "saved-as.net": REGRESSION,  # the same network under a name with no encoding beside it
    "wider.encoding": WIDER_ENCODING,
}

# tool: "train" or "eval". mount: None, or what the case needs mounted in its own
# namespace ("full": an 8 kB file system at full/, "ro": a read-only one at ro/).
# stdout: its lines, or None. stderr: exact, or its start when it ends in "...".
# kept: files that keep their bytes. saved: {file: None (absent), ("weights", F)
# (the biases and weights of F), or ("run", ARGS) (the bytes that qvr-train ARGS
# saves in run.net)}.
Case = collections.namedtuple("Case", "name tool argv mount status stdout stderr kept saved")

NEVER_ENDS = ["never.net", "--error", "1e-9"]
NO_BETTER_HINTS = "try more epochs, --balance, another --step or fewer inputs\n"
START_KEPT = ("qvr-train: no held-out report after epoch 0 did better by the accuracy or by the mean error; the "
              "network saved is the one training started from\n")

CASES = [
    # Outputs checked before training.
    Case("out_in_a_missing_directory", "train", NEVER_ENDS + ["-o", "missing/out.net"], None, 1, [],
         "qvr-train: option -o: missing/out.net: no such directory: missing\n", ["never.net"], {}),
    Case("out_is_a_directory", "train", NEVER_ENDS + ["-o", "."], None, 1, [],
         "qvr-train: option -o: .: is a directory\n", ["never.net"], {}),
    Case("out_in_a_read_only_directory", "train", NEVER_ENDS + ["-o", "ro/out.net"], "ro", 1, [],
         "qvr-train: option -o: ro/out.net: the directory ro cannot be written: ...", ["never.net"], {}),
    Case("out_is_the_validation_file", "train", NEVER_ENDS + ["--validation", "valid.net", "-o", "valid.net"], None, 2,
         [], "qvr-train: option -o: valid.net is the --validation file\n...", ["never.net", "valid.net"], {}),
    Case("out_empty", "train", NEVER_ENDS + ["-o", ""], None, 2, [], "qvr-train: option -o: the file name is empty\n...",
         ["never.net"], {}),
    Case("log_is_the_validation_file", "train", NEVER_ENDS + ["--validation", "valid.net", "--log", "valid.net"], None,
         2, [], "qvr-train: option --log: valid.net is the --validation file\n...", ["never.net", "valid.net"], {}),
    Case("log_is_the_network", "train", NEVER_ENDS + ["--log", "./never.net"], None, 2, [],
         "qvr-train: option --log: ./never.net is the network file\n...", ["never.net"], {}),
    Case("log_is_the_output", "train", NEVER_ENDS + ["-o", "out.net", "--log", "out.net"], None, 2, [],
         "qvr-train: option --log: out.net is the -o file\n...", ["never.net"], {"out.net": None}),
    Case("log_empty", "train", NEVER_ENDS + ["--log", ""], None, 2, [],
         "qvr-train: option --log: the file name is empty\n...", ["never.net"], {}),
    # A log that fails in training: the network is saved, as trained without a log.
    Case("log_on_a_full_file_system", "train", ["never.net", "-o", "out.net", "--epochs", "300", "--log", "full/t.log"],
         "full", 1, None, "qvr-train: full/t.log: cannot write the log: No space left on device; it ends in epoch ...",
         ["never.net"], {"out.net": ("run", ["never.net", "--epochs", "300"])}),
    Case("log_to_dev_full", "train", ["never.net", "-o", "out.net", "--epochs", "300", "--log", "/dev/full"], None, 1,
         None, "qvr-train: /dev/full: cannot write the log: No space left on device; it ends in epoch ...",
         ["never.net"], {"out.net": ("run", ["never.net", "--epochs", "300"])}),
    # Weights that overflow: nothing saved, in place or elsewhere.
    Case("target_inf_diverges", "train", ["inf.net", "--epochs", "3"], None, 1, [],
         "qvr-train: inf.net: diverged after 3 epochs: a bias or weight is not a finite number; nothing saved\n",
         ["inf.net"], {}),
    Case("target_beyond_float_diverges", "train", ["big.net", "--epochs", "3", "-o", "out.net"], None, 1, [],
         "qvr-train: big.net: diverged after 3 epochs: a bias or weight is not a finite number; nothing saved\n",
         ["big.net"], {"out.net": None}),
    # --encoding makes the network saved under another name a regression's again; the
    # mean squared error ties at every report, so the latest report is the best; it
    # is no better than the training mean.
    Case("encoding_given_full_tie_regression_baseline", "train",
         ["saved-as.net", "-o", "out.net", "--step", "1e-30", "--validation", "saved-as.net", "--report", "1",
          "--patience", "2", "--encoding", "d.encoding"], None, 0,
         ["stopped after 2 epochs: the held-out mean squared error has not improved for 2 reports",
          "held-out mean squared error: 9 at epoch 2, the best, saved"],
         "qvr-train: the network saved does no better on the held-out samples than always answering the training "
         "mean 5.5: mean squared error 8.75; try more epochs, another --step or fewer inputs\n", ["saved-as.net"], {}),
    Case("encoding_of_other_sizes", "train", ["d.net", "--encoding", "wider.encoding", "-o", "out.net"], None, 1, [],
         "qvr-train: wider.encoding: 2 inputs and 1 outputs, but d.net has 1 and 1\n", ["d.net"], {"out.net": None}),
    # Early stopping's best.
    Case("equal_accuracy_lower_error_is_best", "train",
         ["agree.net", "-o", "out.net", "--validation", "valid.net", "--report", "1", "--patience", "3", "--error",
          "1e-9"], None, 0,
         ["stopped after 3 epochs: the held-out accuracy has not improved for 3 reports",
          "held-out accuracy: 100.00% (2/2) at epoch 3, the best, saved"], "", ["agree.net"],
         {"out.net": ("run", ["agree.net", "--epochs", "3", "--error", "1e-9"])}),
    Case("start_kept_with_a_line", "train",
         ["kept.net", "-o", "out.net", "--validation", "valid.net", "--report", "1", "--patience", "3", "--error",
          "1e-9"], None, 0,
         ["stopped after 3 epochs: the held-out accuracy has not improved for 3 reports",
          "held-out accuracy: 100.00% (2/2) at epoch 0, the best, saved"], START_KEPT, ["kept.net"],
         {"out.net": ("weights", "kept.net")}),
    # Always class 1 gets 1 of the 3 held-out rows; always class 0, training's most
    # frequent, gets 2. Every report ties: the later is the best.
    Case("no_better_than_the_majority_train", "train",
         ["zero.net", "-o", "out.net", "--validation", "zero-valid.net", "--step", "1e-30", "--report", "1",
          "--patience", "1", "--error", "1e-9"], None, 0,
         ["stopped after 1 epochs: the held-out accuracy has not improved for 1 reports",
          "held-out accuracy: 33.33% (1/3) at epoch 1, the best, saved"],
         'qvr-train: the network saved does no better on the held-out samples than always answering "0", the most '
         "frequent class in training: accuracy 66.67% (2/3); " + NO_BETTER_HINTS, ["zero.net"], {}),
    Case("no_better_than_the_majority_eval", "eval", ["zero.net", "zero-valid.net"], None, 0, None,
         'qvr-eval: the network does no better on these samples than always answering "0", the most frequent class '
         "in training: accuracy 66.67% (2/3); " + NO_BETTER_HINTS, ["zero.net"], {}),
    Case("no_better_than_the_mean_eval", "eval", ["d.net"], None, 0, None,
         "qvr-eval: the network does no better on these samples than always answering the training mean 5.5: root "
         "mean squared error 2.95804; try more epochs, another --step or fewer inputs\n", ["d.net"], {}),
]

MOUNTS = {"full": "size=8k", "ro": "ro"}


def can_mount():
    """Whether this user may mount a file system in a namespace of its own."""
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        return False
    with tempfile.TemporaryDirectory() as d:
        probe = ["unshare", "-m", "sh", "-c", "mount -t tmpfs tmpfs \"$0\"", d]
        return subprocess.run(probe, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


MOUNTABLE = can_mount()


def command(c, tools, d):
    """The case's command; with a mount, run in a namespace that holds it. Without
    root, a directory of mode 555 is the read-only one."""
    argv = [tools[c.tool]] + c.argv
    if c.mount is None:
        return argv
    os.mkdir(os.path.join(d, c.mount))
    if MOUNTABLE:
        mount = 'mount -t tmpfs -o %s tmpfs %s && exec "$@"' % (MOUNTS[c.mount], c.mount)
        return ["unshare", "-m", "sh", "-c", mount, "sh"] + argv
    if c.mount == "ro" and os.geteuid() != 0:
        os.chmod(os.path.join(d, c.mount), 0o555)
        return argv
    return None


def run(argv, d):
    try:
        return subprocess.run(argv, cwd=d, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                              universal_newlines=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None


def read(path):
    with open(path, "rb") as f:
        return f.read()


def weights(path):
    """The biases and weights of a network file, as numbers."""
    words = read(path).decode().split()
    bias, synapse, samples = words.index("Bias:"), words.index("Synapse:"), words.index("SampleInput:")
    return [float(w) for w in words[bias + 1:synapse] + words[synapse + 1:samples]]


def saved_problems(c, train, d):
    problems = ""
    for name, want in c.saved.items():
        path = os.path.join(d, name)
        if want is None:
            if os.path.exists(path):
                problems += "  %s was saved\n" % name
        elif not os.path.exists(path):
            problems += "  %s was not saved\n" % name
        elif want[0] == "weights" and weights(path) != weights(os.path.join(d, want[1])):
            problems += "  %s: weights %s, those of %s wanted\n" % (name, weights(path), want[1])
        elif want[0] == "run":
            p = run([train] + want[1] + ["-o", "run.net"], d)
            if p is None or p.returncode != 0 or read(path) != read(os.path.join(d, "run.net")):
                problems += "  %s is not the file of qvr-train %s\n" % (name, " ".join(want[1]))
    return problems


def output_problems(c, p):
    problems = ""
    if p.returncode != c.status:
        problems += "  exit status %d, expected %d\n" % (p.returncode, c.status)
    if c.stdout is not None and p.stdout.splitlines() != c.stdout:
        problems += "  standard output %r, expected %r\n" % (p.stdout.splitlines(), c.stdout)
    matches = p.stderr.startswith(c.stderr[:-3]) if c.stderr.endswith("...") else p.stderr == c.stderr
    if not matches:
        problems += "  standard error %r, expected %r\n" % (p.stderr, c.stderr)
    return problems


def run_case(c, tools):
    with tempfile.TemporaryDirectory(prefix="qvr-kept-") as d:
        for name, text in FILES.items():
            with open(os.path.join(d, name), "w") as f:
                f.write(text)
        argv = command(c, tools, d)
        if argv is None:
            return Skipped("no file system can be mounted here")
        p = run(argv, d)
        if p is None:
            return "  still running after %d s: the refusal did not come before training\n" % TIMEOUT
        problems = output_problems(c, p)
        for name in c.kept:
            if read(os.path.join(d, name)) != FILES[name].encode():
                problems += "  %s changed\n" % name
        return problems + saved_problems(c, tools["train"], d)


def main():
    tools = {"train": os.path.abspath(sys.argv[1]), "eval": os.path.abspath(sys.argv[2])}
    return run_table(CASES, lambda c: run_case(c, tools), set(sys.argv[3:]))


if __name__ == "__main__":
    sys.exit(main())
