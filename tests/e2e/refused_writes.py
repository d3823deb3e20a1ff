#!/usr/bin/env python3
"""Every program when the system refuses its writes: standard output a pipe whose
reader has gone, and files beyond the file-size limit of `ulimit -f`. Neither ends a
program by a signal (SIGPIPE, SIGXFSZ): each says what failed as it says a full
disk, keeps the old file, and ends with the status its manual gives.

Usage: refused_writes.py BUILD_DIR SOURCE_DIR [CASE...]
"""
import collections
import os
import resource
import subprocess
import sys
import tempfile

from transcripts import run_table

# stdout_gone: standard output is a pipe whose read end is closed before the start.
# size_limit: the RLIMIT_FSIZE in bytes, or None. stdout: the expected standard
# output (None: not compared). stderr: the expected standard error, or its start
# when it ends in "...". files: the files left beside the fixtures (big.txt, t.log
# and n.net), and a fixture whose text must stay, each with its text (None: only
# that it exists).
Case = collections.namedtuple("Case", "name argv stdin stdout_gone size_limit status stdout stderr files")

LIMIT = 4096  # bytes: more than a prompt's worth, less than the 20-20-2 network's file
OLD = "the old file\n"

# A 20-20-2 network with one sample: its file is about 9.5 kB.
BIG_NET_SESSION = "net 20 20 2\nsample 1\n00000000000000000000 00\n"
SAMPLES_DEFINED = "\n  1 samples have been defined.\n\n"
SAVE_FAILED = "\n  Error while saving the network into file: big.txt\n\n"
LOG_CLOSE_FAILED = "\n  Error while closing the logfile !\n\n"
NET_INFO = ("\n  Number of neurons: 42\n  Number of input neurons: 20\n  Number of hidden neurons: 20\n"
            "  Number of output neurons: 2\n  Number of samples: 1\n\n")
BANNER = "Quorvane - QVR 1.12\nType help for the list of commands.\n\n"
NEVER_CONVERGES = "net 1 1 1\nsample 2\n0 1\n0 0\nlearn 0.01\nquit\n"

QVR_GONE = "qvr: error writing standard output..."  # with the cause, when it is still known
BROKEN_PIPE = "cannot write standard output: Broken pipe\n"

# A two-epoch training log for qvr-plot to print as points.
TWO_EPOCHS_LOG = "\nIteration: 0 \t Error: 1.000000\n\nIteration: 1 \t Error: 0.500000\n"


def tool(name):
    return ["TOOL", name]


CASES = [
    # A pipe whose reader has gone: status 1 and a message, not SIGPIPE's 141.
    Case("qvr_session_into_closed_pipe", ["qvr"], "help\nquit\n", True, None, 1, None, QVR_GONE, {}),
    # Training that could never converge ends with the session: nothing reads its output.
    Case("qvr_training_into_closed_pipe", ["qvr"], NEVER_CONVERGES, True, None, 1, None, QVR_GONE, {}),
    Case("qvr_help_into_closed_pipe", ["qvr", "--help"], "", True, None, 1, None,
         "qvr: error writing standard output: Broken pipe\n", {}),
] + [
    Case(name + "_help_into_closed_pipe", tool(name) + ["--help"], "", True, None, 1, None,
         name + ": " + BROKEN_PIPE, {})
    for name in ["qvr-train", "qvr-eval", "qvr-import", "qvr-export"]
] + [
    Case("qvr-train_outcome_into_closed_pipe", tool("qvr-train") + ["n.net", "-o", "o.net", "--epochs", "3"], "",
         True, None, 1, None, "qvr-train: " + BROKEN_PIPE, {"n.net": None, "o.net": None}),
    Case("qvr-plot_points_into_closed_pipe", ["PLOT", "--points", "t.log"], "", True, None, 1, None,
         "qvr-plot: " + BROKEN_PIPE, {"t.log": TWO_EPOCHS_LOG}),
    # The file-size limit: the command's own error, the old file kept, the session on.
    Case("qvr_save_beyond_size_limit", ["qvr"], BIG_NET_SESSION + "save big.txt\ninfo net\nquit\n", False, LIMIT, 0,
         BANNER + ">>>>" + SAMPLES_DEFINED + ">" + SAVE_FAILED + ">" + NET_INFO + ">", "", {"big.txt": OLD}),
    Case("qvr_log_beyond_size_limit", ["qvr"],
         BIG_NET_SESSION + "log big.log\nlearn 0.001\nlog\ninfo net\nquit\n", False, LIMIT, 0, None, "",
         {"big.txt": OLD, "big.log": None}),
    Case("qvr-train_out_beyond_size_limit", tool("qvr-train") + ["n.net", "-o", "big.txt", "--epochs", "3"], "",
         False, LIMIT, 1, None, "qvr-train: big.txt: File too large\n", {"n.net": None, "big.txt": OLD}),
    # The log stops at the limit and training goes on; the network's save meets the limit too.
    Case("qvr-train_log_beyond_size_limit",
         tool("qvr-train") + ["n.net", "-o", "o.net", "--log", "big.log", "--error", "1e-9", "--epochs", "50"], "", False, LIMIT, 1,
         None, "qvr-train: big.log: cannot write the log: File too large; it ends in epoch ...",
         {"n.net": None, "big.log": None}),
    Case("qvr-export_beyond_size_limit", tool("qvr-export") + ["n.net", "--c", "big.txt"], "", False, LIMIT, 1, "",
         "qvr-export: big.txt: cannot write: File too large\n", {"n.net": None, "big.txt": OLD}),
]


def make_fixtures(build, d):
    with open(os.path.join(d, "big.txt"), "w") as f:
        f.write(OLD)
    with open(os.path.join(d, "t.log"), "w") as f:
        f.write(TWO_EPOCHS_LOG)
    subprocess.run([os.path.join(build, "qvr")], input=(BIG_NET_SESSION + "save n.net\nquit\n").encode(),
                   stdout=subprocess.DEVNULL, cwd=d, check=True)


def command(c, build, source):
    if c.argv[0] == "TOOL":
        return [os.path.join(build, c.argv[1])] + c.argv[2:]
    if c.argv[0] == "PLOT":
        return [sys.executable, os.path.join(source, "tools", "qvr-plot")] + c.argv[1:]
    return [os.path.join(build, c.argv[0])] + c.argv[1:]


def run_program(c, argv, d):
    def limit():
        if c.size_limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (c.size_limit, c.size_limit))
    if c.stdout_gone:
        read_end, write_end = os.pipe()
        os.close(read_end)
        stdout = write_end
    else:
        stdout = subprocess.PIPE
    try:
        p = subprocess.run(argv, input=c.stdin.encode(), stdout=stdout, stderr=subprocess.PIPE, cwd=d,
                           preexec_fn=limit, timeout=60)
    finally:
        if c.stdout_gone:
            os.close(write_end)
    return p.returncode, (p.stdout or b"").decode(), p.stderr.decode()


def files_left(c, d, fixtures):
    """The directory holds the fixtures and the case's files, and nothing else."""
    problems = ""
    present, expected = sorted(os.listdir(d)), sorted(fixtures | set(c.files))
    if present != expected:
        problems += "  files %s, expected %s\n" % (present, expected)
    for name, text in c.files.items():
        path = os.path.join(d, name)
        if text is not None and os.path.exists(path):
            with open(path) as f:
                if f.read() != text:
                    problems += "  %s changed\n" % name
    return problems


def run_case(c, build, source):
    with tempfile.TemporaryDirectory(prefix="qvr-refused-") as d:
        make_fixtures(build, d)
        fixtures = set(os.listdir(d))
        status, out, err = run_program(c, command(c, build, source), d)
        problems = ""
        if status != c.status:
            problems += "  exit status %d, expected %d\n" % (status, c.status)
        if c.stdout is not None and out != c.stdout:
            problems += "  standard output %r, expected %r\n" % (out, c.stdout)
        if not (err.startswith(c.stderr[:-3] if c.stderr.endswith("...") else c.stderr) and
                (c.stderr.endswith("...") or err == c.stderr)):
            problems += "  standard error %r, expected %r\n" % (err, c.stderr)
        return problems + files_left(c, d, fixtures)


def main():
    build, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    return run_table(CASES, lambda c: run_case(c, build, source), set(sys.argv[3:]))


if __name__ == "__main__":
    sys.exit(main())
