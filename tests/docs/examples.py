#!/usr/bin/env python3
"""The example scripts of examples/, each run on the built qvr as a user runs it
(`qvr < examples/NAME.qvr`) in a fresh directory. Each must train to its limit, the
rounded outputs of every `run` must equal the expected output word of that run line,
and the network it saves must give the same outputs when loaded into a fresh program.

With --data, the worked examples of real data instead: the three commands that
examples/README.md gives for a data set, run with the built tools on a copy of its
CSV file, must reach the held-out accuracy that the README's table states, and that
accuracy must meet the data set's target.

Usage: examples.py QVR EXAMPLES_DIR [NAME...]
       examples.py --data TOOLS_DIR EXAMPLES_DIR NAME
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from transcripts import run_table  # noqa: E402

# Every example converges within seconds; this only keeps a broken one from hanging CI.
TIME_LIMIT_S = 60

# The training loop's bell, then the bell that ends `learn`: written only when the
# error limit was reached (a pipe cannot stop training with a key).
CONVERGED = "\a\n\n\a"


class Example:
    def __init__(self, path):
        self.path = path
        self.name = os.path.splitext(os.path.basename(path))[0]
        with open(path) as f:
            self.script = f.read()
        lines = [line.split() for line in self.script.splitlines()]
        self.runs = [(w[1], w[2]) for w in lines if len(w) == 3 and w[0] == "run"]
        self.learns = [w[1] for w in lines if len(w) == 2 and w[0] == "learn"]
        self.saves = [w[1] for w in lines if len(w) == 2 and w[0] == "save"]


def run_qvr(qvr, script, cwd):
    return subprocess.run([qvr], input=script.encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          cwd=cwd, timeout=TIME_LIMIT_S)


def outputs(stdout):
    return re.findall(r"\n  Output:([01]+)\n", stdout)


def compare_outputs(what, runs, got):
    expected = [want for _, want in runs]
    if got == expected:
        return ""
    lines = ["  %s: run %s expected %s, got %s\n" % (what, pattern, want, have)
             for (pattern, want), have in zip(runs, got) if want != have]
    if len(got) != len(expected):
        lines.append("  %s: %d outputs for %d run lines\n" % (what, len(got), len(expected)))
    return "".join(lines)


def check_example(qvr, example, examples_dir):
    if not example.runs or len(example.learns) != 1 or len(example.saves) != 1:
        return "  the script needs one learn, one save and run lines with expected outputs\n"
    with tempfile.TemporaryDirectory() as d:
        try:
            p = run_qvr(qvr, example.script, d)
        except subprocess.TimeoutExpired:
            return "  learn %s had not reached its limit after %d s\n" % (example.learns[0], TIME_LIMIT_S)
        stdout = p.stdout.decode("ascii", "replace")
        problems = ""
        if p.returncode != 0:
            problems += "  exit status %d\n" % p.returncode
        if CONVERGED not in stdout:
            problems += "  learn %s did not reach its limit; output ends %r\n" % (example.learns[0], stdout[-200:])
        problems += compare_outputs("trained", example.runs, outputs(stdout))
        saved = os.path.join(d, example.saves[0])
        if not os.path.exists(saved):
            return problems + "  %s was not saved\n" % example.saves[0]
        # The saved network alone, in a fresh program, must answer the same.
        reload = "load %s\n" % example.saves[0] + "".join("run %s %s\n" % r for r in example.runs)
        p = run_qvr(qvr, reload, d)
        problems += compare_outputs("reloaded", example.runs, outputs(p.stdout.decode("ascii", "replace")))
        # The exclusive-or script is the README's first session: it saves examples/xor.txt.
        shipped = os.path.join(examples_dir, example.saves[0])
        if example.name == "xor":
            with open(saved, "rb") as a, open(shipped, "rb") as b:
                if a.read() != b.read():
                    problems += "  %s differs from examples/%s\n" % (example.saves[0], example.saves[0])
        return problems


# ---------------------------------------------------------------- real data

# The least held-out accuracy, in %, that each data set's example must reach.
TARGETS = {"iris": 93, "wine": 94, "breast cancer": 94, "digits": 95}


def data_example(readme, name):
    """(commands, stated accuracy line) of a data set in the README: the code block
    under its heading and the accuracy of its row of the table."""
    with open(readme) as f:
        text = f.read()
    section = re.search(r"\n### " + re.escape(name) + r"\n.*?```\n(.*?)```", text, re.S | re.I)
    row = re.search(r"\n\| " + re.escape(name) + r" \|(?:[^|\n]*\|){3} ([0-9.]+% \(\d+/\d+\)) \|", text)
    if section is None or row is None:
        return None, None
    return section.group(1).strip().splitlines(), "accuracy: " + row.group(1)


def check_data_example(tools, examples_dir, name):
    commands, stated = data_example(os.path.join(examples_dir, "README.md"), name)
    if commands is None:
        return "  examples/README.md has no commands or no table row for %s\n" % name
    if float(stated.split()[1].rstrip("%")) < TARGETS[name]:
        return "  the README states %r, below the target of %d%%\n" % (stated, TARGETS[name])
    with tempfile.TemporaryDirectory() as d:
        base = commands[0].split()[1]
        with open(os.path.join(examples_dir, "data", base), "rb") as a, open(os.path.join(d, base), "wb") as b:
            b.write(a.read())
        for command in commands:
            words = command.split()
            p = subprocess.run([os.path.join(tools, words[0])] + words[1:], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, universal_newlines=True, cwd=d,
                               timeout=TIME_LIMIT_S)
            if p.returncode != 0:
                return "  %s: exit status %d: %s\n" % (command, p.returncode, p.stderr)
        got = p.stdout.splitlines()[0] if p.stdout else ""
        if got != stated:
            return "  %s: %r, the README states %r\n" % (commands[-1], got, stated)
    return ""


def main():
    if sys.argv[1] == "--data":
        problems = check_data_example(os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]), sys.argv[4])
        print(problems or "ok")
        return 1 if problems else 0
    qvr = os.path.abspath(sys.argv[1])
    examples_dir = os.path.abspath(sys.argv[2])
    table = [Example(p) for p in sorted(glob.glob(os.path.join(examples_dir, "*.qvr")))]
    if not table:
        print("no example scripts in %s" % examples_dir)
        return 1
    return run_table(table, lambda e: check_example(qvr, e, examples_dir), set(sys.argv[3:]))


if __name__ == "__main__":
    sys.exit(main())
