#!/usr/bin/env python3
"""qvr-export on what it must refuse: wrong arguments (status 2), network files that
do not load, encodings beside them that are broken or do not fit them, and output
files that cannot be written (status 1, a message naming the file, no output left
behind and an existing output file as it was), the default and the given prefix of
the header's names, and every hostile network file of the reader's fuzz corpus
(status 0 or 1, never a crash; what it accepts it writes as a header that compiles).

Usage: bad_input.py QVR_EXPORT CORPUS_DIR...
"""
import concurrent.futures
import os
import subprocess
import sys
import tempfile

TOOL = "qvr-export"
GOOD = "Input: 2\nHidden: 1\nOutput: 1\nSample: 0\n\nBias:\n0.5\n-0.5\n\nSynapse:\n1\n2\n3\n"
OLD = "an older file\n"


def run(args, cwd):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          universal_newlines=True, cwd=cwd, timeout=120)


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def refusals(tool, work):
    """(arguments, status, message on stderr, output that must not appear or must stay OLD)."""
    write(os.path.join(work, "good.txt"), GOOD)
    write(os.path.join(work, "short.txt"), GOOD[:GOOD.index("\n3\n")])
    write(os.path.join(work, "word.txt"), GOOD.replace("\n2\n", "\ntwo\n"))
    write(os.path.join(work, "hollow.txt"), "Input: 2\nHidden: 0\nOutput: 1\nSample: 0\n\nBias:\n0.5\n\nSynapse:\n")
    write(os.path.join(work, "fit.txt"), GOOD)
    write(os.path.join(work, "fit.encoding"), 'qvr-encoding 1\nnumeric "a" 0 1\nnumeric "b" 0 1\nnumeric "c" 0 1\n'
          'target "t"\nclass "x"\nclass "y"\n')
    write(os.path.join(work, "broken.txt"), GOOD)
    write(os.path.join(work, "broken.encoding"), 'qvr-encoding 1\nnumeric "a" 0\n')
    write(os.path.join(work, "nan.txt"), GOOD.replace("\n2\n", "\nnan\n"))
    write(os.path.join(work, "inf.txt"), GOOD.replace("\n-0.5\n", "\n-inf\n"))
    write(os.path.join(work, "spaced.txt"), "Input: 2 Hidden: 1\nOutput: 1 Sample: 0\nBias: 0.5\n-0.5 Synapse:\n\n1 2 inf\n")
    write(os.path.join(work, "a_file"), "")
    write(os.path.join(work, "kept.h"), OLD)
    return [
        (["good.txt"], 2, "qvr-export: give one of --c FILE.h and --onnx FILE.onnx\n", None),
        (["good.txt", "--c", "a.h", "--onnx", "a.onnx"], 2, "qvr-export: give one of", "a.h"),
        (["--c", "a.h"], 2, "qvr-export: no network file given\n", "a.h"),
        (["good.txt", "--c", "a.h", "--name", "7up"], 2, "qvr-export: --name: '7up' is not a C identifier\n", "a.h"),
        (["good.txt", "--c", "a.h", "--name", "a-b"], 2, "qvr-export: --name: 'a-b' is not a C identifier\n", "a.h"),
        (["missing.txt", "--c", "a.h"], 1, "qvr-export: missing.txt: No such file or directory\n", "a.h"),
        (["short.txt", "--c", "a.h"], 1, "qvr-export: short.txt: line 12: value 3 of Synapse: the file ends here\n",
         "a.h"),
        (["word.txt", "--onnx", "a.onnx"], 1, "qvr-export: word.txt: line 12: value 2 of Synapse: not a number\n",
         "a.onnx"),
        (["hollow.txt", "--c", "a.h"], 1,
         "qvr-export: hollow.txt: a network with an empty layer (2-0-1) cannot be exported\n", "a.h"),
        (["nan.txt", "--c", "a.h"], 1, "qvr-export: nan.txt: line 12: value 2 of Synapse: not finite (nan); give "
         "--allow-non-finite to export it all the same\n", "a.h"),
        (["inf.txt", "--onnx", "a.onnx"], 1, "qvr-export: inf.txt: line 8: value 2 of Bias: not finite (-inf)",
         "a.onnx"),
        (["spaced.txt", "--c", "a.h"], 1, "qvr-export: spaced.txt: line 6: value 3 of Synapse: not finite (inf)", "a.h"),
        (["good.txt", "--c", "a.h", "--encoding", "none.encoding"], 1, "qvr-export: none.encoding", "a.h"),
        (["fit.txt", "--c", "a.h"], 1,
         "qvr-export: fit.encoding: 3 inputs, 1 outputs and 2 classes do not fit the 2-1-1 network fit.txt\n", "a.h"),
        (["broken.txt", "--onnx", "a.onnx"], 1, "qvr-export: broken.encoding:2: ", "a.onnx"),
        (["word.txt", "--c", "kept.h"], 1, "qvr-export: word.txt: line 12: value 2", "kept.h"),
        (["good.txt", "--c", "no/such/dir/a.h"], 1, "qvr-export: no/such/dir/a.h: cannot write: No such file or directory\n",
         None),
        (["good.txt", "--onnx", "a_file/a.onnx"], 1, "qvr-export: a_file/a.onnx: cannot write: Not a directory\n", None),
        (["good.txt", "--c", "/dev/full"], 1, "qvr-export: /dev/full: cannot write: No space left on device\n", None),
    ]


def refusal_problems(tool):
    problems = []
    with tempfile.TemporaryDirectory() as work:
        for args, status, message, output in refusals(tool, work):
            before = set(os.listdir(work))
            p = run([tool] + args, work)
            what = " ".join(args)
            if p.returncode != status or not p.stderr.startswith(message) or p.stdout:
                problems.append("%s: status %d (%d wanted), stderr %r (wanted %r)"
                                % (what, p.returncode, status, p.stderr, message))
            if set(os.listdir(work)) != before:
                problems.append("%s: left %s behind" % (what, sorted(set(os.listdir(work)) - before)))
            if output == "kept.h" and open(os.path.join(work, output)).read() != OLD:
                problems.append("%s: changed the existing %s" % (what, output))
    return problems


def prefix_problems(tool):
    """The default prefix from the file's name, and --name, in the header's names."""
    problems = []
    cases = [("my-net.v2.txt", [], "my_net_v2_run(", "MY_NET_V2_INPUTS = 2"),
             ("7seg.txt", [], "net_7seg_run(", "NET_7SEG_OUTPUTS = 1"),
             ("plain", [], "plain_run(", "#define PLAIN_EXPORTED_NETWORK\n"),
             ("good.txt", ["--name", "Tiny_1"], "Tiny_1_run(", "TINY_1_HIDDEN = 1")]
    with tempfile.TemporaryDirectory() as work:
        for name, options, function, constant in cases:
            write(os.path.join(work, name), GOOD)
            p = run([tool, name, "--c", "out.h"] + options, work)
            text = open(os.path.join(work, "out.h")).read() if p.returncode == 0 else ""
            if "_API_ void " + function not in text or constant not in text:
                problems.append("%s %s: status %d, no %r or %r in the header" % (name, options, p.returncode,
                                                                                 function, constant))
    return problems


def hostile_case(tool, path):
    """Problems of one hostile file, exported both ways in a scratch folder of its own."""
    problems = []
    with tempfile.TemporaryDirectory() as work:
        for option, out in (("--c", "net.h"), ("--onnx", "net.onnx")):
            p = run([tool, path, option, out], work)
            made = os.path.exists(os.path.join(work, out))
            if p.returncode not in (0, 1) or (p.returncode == 1) == made or \
                    (p.returncode == 1 and not p.stderr.startswith(TOOL + ": ")):
                problems.append("%s %s: status %d, output %s, stderr %r"
                                % (path, option, p.returncode, "made" if made else "absent", p.stderr[-300:]))
            elif option == "--c" and made:
                cc = run(["gcc", "-std=c99", "-pedantic", "-Wall", "-Wextra", "-Werror", "-fsyntax-only", "-x", "c",
                          out], work)
                if cc.returncode != 0:
                    problems.append("%s: the header does not compile: %s" % (path, cc.stderr[:300]))
    return problems


def hostile_problems(tool, corpora):
    files = [os.path.join(d, f) for d in corpora if os.path.isdir(d) for f in sorted(os.listdir(d))]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        return [p for found in pool.map(lambda f: hostile_case(tool, f), files) for p in found]


def main():
    tool = os.path.abspath(sys.argv[1])
    problems = refusal_problems(tool) + prefix_problems(tool) + hostile_problems(tool, sys.argv[2:])
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
