#!/usr/bin/env python3
"""The exported C header computes what `run` computes, bit for bit: for each network
of the table, qvr-export writes the header, a small driver is compiled in every
compiler mode of the table below (gcc, g++, clang and clang++ across the C and C++
standards from C89 and C++98 on, at -O0 to -O3, with -march=native and -mfma, which
fuse a multiply and an add wherever contraction is allowed) with no flag that the
header asks for and every warning an error, and on every input each output's bits
must equal both the library's own run and the outputs worked out in Python.

Usage: c_bits.py QVR_EXPORT REFERENCE_RUN QVR EXAMPLES DRIVER
"""
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import networks  # noqa: E402

WARNINGS = {"gcc": ["-pedantic", "-Wall", "-Wextra"], "g++": ["-pedantic", "-Wall", "-Wextra"],
            "clang": ["-Weverything"], "clang++": ["-pedantic", "-Wall", "-Wextra"]}
NATIVE = ["-march=native"]
# (compiler, standard, further flags). gcc's GNU modes and C++ and clang in every
# mode contract a * b + c by default; gnu17 and gnu++17 are the compilers' defaults.
MODES = [
    ("gcc", "c89", ["-O2"] + NATIVE), ("gcc", "gnu89", ["-O3"] + NATIVE), ("gcc", "c99", ["-O0"]),
    ("gcc", "c11", ["-O3"] + NATIVE), ("gcc", "c17", ["-O2", "-mfma"]), ("gcc", "gnu17", ["-O2"] + NATIVE),
    ("gcc", "gnu17", ["-O3", "-mfma", "-fno-math-errno"]), ("gcc", "gnu17", ["-Os"] + NATIVE),
    ("g++", "c++98", ["-O2"] + NATIVE), ("g++", "c++11", ["-O3"] + NATIVE), ("g++", "c++14", ["-O0"]),
    ("g++", "c++17", ["-O2"] + NATIVE), ("g++", "c++17", ["-O3", "-mfma"]), ("g++", "gnu++17", ["-O2", "-mfma"]),
    ("clang", "c89", ["-O3"] + NATIVE), ("clang", "c99", ["-O0"]), ("clang", "c11", ["-O2"] + NATIVE),
    ("clang", "c17", ["-O3", "-mfma"]), ("clang", "gnu17", ["-O2", "-mfma", "-fno-math-errno"]),
    ("clang++", "c++98", ["-O2"] + NATIVE), ("clang++", "c++11", ["-O3", "-mfma"]), ("clang++", "c++14", ["-O0"]),
    ("clang++", "c++17", ["-O3"] + NATIVE),
]
BUILDS = [(cc, ["-x", "c++" if cc.endswith("++") else "c", "-std=" + std] + WARNINGS[cc] + ["-Werror"] + flags)
          for cc, std, flags in MODES]


def parse(text):
    return [[int(w, 16) for w in line.split()] for line in text.splitlines()]


def first_difference(expected, got):
    for s, (e, g) in enumerate(zip(expected, got)):
        for k, (eb, gb) in enumerate(zip(e, g)):
            if not networks.same_bits(eb, gb):
                return "sample %d output %d: expected %08x, got %08x" % (s, k, eb, gb)
    if len(expected) != len(got) or any(len(e) != len(g) for e, g in zip(expected, got)):
        return "expected %d lines of outputs, got %d" % (len(expected), len(got))
    return None


def build_and_run(work, driver, compiler, flags, inputs):
    program = os.path.join(work, "driver-%s%s" % (compiler, "".join(flags).replace("=", "").replace("+", "x")))
    built = subprocess.run([compiler] + flags + ["-I", work, driver, "-o", program, "-lm"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
    if built.returncode != 0:
        return None, "%s %s does not compile it cleanly:\n%s" % (compiler, " ".join(flags), built.stdout)
    ran = subprocess.run([program], input=inputs, stdout=subprocess.PIPE, universal_newlines=True, check=True)
    return parse(ran.stdout), None


def check_network(net, qvr_export, reference_run, driver, pool):
    problems = []
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "net.txt")
        with open(path, "w") as f:
            f.write(net.file_text())
        subprocess.run([qvr_export, path, "--c", os.path.join(work, "exported.h"), "--name", "net",
                        "--allow-non-finite"], check=True)
        inputs = net.input_lines()
        expected = net.expected_lines()
        library = parse(subprocess.run([reference_run, path], input=inputs, stdout=subprocess.PIPE,
                                       universal_newlines=True, check=True).stdout)
        wrong = first_difference(expected, library)
        if wrong:
            problems.append("%s: the library's run and the worked values differ: %s" % (net.name, wrong))
        jobs = {pool.submit(build_and_run, work, driver, cc, flags, inputs): (cc, flags) for cc, flags in BUILDS}
        for job, (cc, flags) in jobs.items():
            got, failed = job.result()
            wrong = failed or first_difference(library, got)
            if wrong:
                problems.append("%s, %s %s: %s" % (net.name, cc, " ".join(flags), wrong))
    return problems


def main():
    qvr_export, reference_run, qvr, examples, driver = sys.argv[1:6]
    missing = [cc for cc, _ in BUILDS if shutil.which(cc) is None]
    if missing:
        print("compilers missing: %s" % " ".join(sorted(set(missing))))
        return 1
    problems = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for net in networks.table(qvr, examples):
            problems += check_network(net, qvr_export, reference_run, driver, pool)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
