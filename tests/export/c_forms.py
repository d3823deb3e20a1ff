#!/usr/bin/env python3
"""The exported header's forms and its guards: with NET_IMPLEMENTATION in one file
and NET_EXTERN in another (one of them C++) the program links and holds one copy of
each table (nm); clang and clang++ -Weverything find nothing to warn of in any
form; two different networks under one prefix in one file stop the
build with the header's #error, the same header twice does not; -ffast-math and
x87 arithmetic stop the build unless NET_ALLOW_INEXACT; net_selftest() is 0 in a
correct build and not 0 where a table was corrupted; and, given --cross, the
Cortex-M4 cross compiler ARM_GCC compiles the header warning-free in C89 and GNU C99
with no fused multiply-add in the code.

Usage: c_forms.py QVR_EXPORT [--cross ARM_GCC]
"""
import os
import re
import subprocess
import sys
import tempfile

WARNINGS = ["-pedantic", "-Wall", "-Wextra", "-Werror"]
NET = "Input: 3\nHidden: 9\nOutput: 2\nSample: 0\n\nBias:\n%s\n\nSynapse:\n%s\n\nSampleInput:\n\nSampleOutput:\n\n"
IMPLEMENTATION = '#define NET_IMPLEMENTATION\n#include "net.h"\n'
USER = """#define NET_EXTERN
#include "net.h"
#include <stdio.h>
int main(void) {
    float in[NET_INPUTS] = {0.25f, 0.5f, 0.75f}, out[NET_OUTPUTS];
    net_run(in, out);
    printf("%d %.9g\\n", net_selftest(), (double)out[0]);
    return 0;
}
"""
SELFTEST = '#include "net.h"\n#include <stdio.h>\nint main(void) { printf("%d\\n", net_selftest()); return 0; }\n'


def network_text(seed):
    values = [((k * 7919 + seed * 104729) % 2001 - 1000) / 250.0 for k in range(11 + 27 + 18)]
    return NET % ("\n".join(map(repr, values[:11])), "\n".join(map(repr, values[11:])))


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)


def export(tool, work, name, seed):
    with open(os.path.join(work, "net%d.txt" % seed), "w") as f:
        f.write(network_text(seed))
    subprocess.run([tool, "net%d.txt" % seed, "--c", name, "--name", "net"], cwd=work, check=True)


def write(work, name, text):
    with open(os.path.join(work, name), "w") as f:
        f.write(text)


def two_files_problems(work):
    problems = []
    write(work, "impl.c", IMPLEMENTATION)
    write(work, "user.cpp", USER)
    steps = [["gcc", "-std=c89"] + WARNINGS + ["-O2", "-c", "impl.c"],
             ["g++", "-std=c++17"] + WARNINGS + ["-O2", "-c", "user.cpp"],
             ["g++", "impl.o", "user.o", "-o", "two", "-lm"]]
    for step in steps:
        done = run(step, work)
        if done.returncode != 0:
            return ["%s: %s" % (" ".join(step), done.stdout)]
    symbols = run(["nm", "two"], work).stdout.split("\n")
    for table in ("net_hidden_weight", "net_output_bias"):
        copies = [s for s in symbols if re.search(r" [rRdD] %s$" % table, s)]
        if len(copies) != 1:
            problems.append("the program of two files holds %d copies of %s" % (len(copies), table))
    if [s for s in symbols if re.search(r" [rRdD] net_hidden_weight$", s)] and \
            re.search(r" [rR] net_hidden_weight$", run(["nm", "user.o"], work).stdout, re.M):
        problems.append("the file with NET_EXTERN defines the tables")
    ran = run(["./two"], work).stdout.split()
    if not ran or ran[0] != "0":
        problems.append("net_selftest() in the program of two files: %s" % ran)
    return problems


def refusals(work):
    """(what, compiler command, the #error's words or None where it must compile)."""
    write(work, "twice.c", '#include "net.h"\n#include "net.h"\nint main(void) { return net_selftest(); }\n')
    write(work, "both.c", '#include "net.h"\n#include "other.h"\nint main(void) { return 0; }\n')
    write(work, "plain.c", SELFTEST)
    write(work, "own.c", "#define NET_H /* the guard of a header of the program's own */\n" + SELFTEST)
    flags = ["-std=c99"] + WARNINGS + ["-c", "-o", "/dev/null"]
    return [
        ("the same header twice", ["gcc"] + flags + ["twice.c"], None),
        ("a guard NET_H of the program's own", ["gcc"] + flags + ["own.c"], None),
        ("two networks, one prefix", ["gcc"] + flags + ["both.c"], "another network with the prefix net"),
        ("two networks, one prefix, C++", ["clang++", "-x", "c++"] + flags[1:] + ["both.c"],
         "another network with the prefix net"),
        ("gcc -ffast-math", ["gcc", "-ffast-math"] + flags + ["plain.c"], "-ffast-math lets the compiler"),
        ("clang++ -ffast-math", ["clang++", "-x", "c++", "-ffast-math"] + flags[1:] + ["plain.c"],
         "-ffast-math lets the compiler"),
        ("gcc -ffinite-math-only", ["gcc", "-ffinite-math-only"] + flags + ["plain.c"], "-ffinite-math-only lets"),
        ("gcc on the x87 unit", ["gcc", "-mfpmath=387"] + flags + ["plain.c"], "FLT_EVAL_METHOD is not 0"),
        ("gcc -ffast-math with NET_ALLOW_INEXACT", ["gcc", "-ffast-math", "-DNET_ALLOW_INEXACT"] + flags +
         ["plain.c"], None),
        ("clang++ -std=c++98 -Weverything", ["clang++", "-x", "c++", "-std=c++98", "-Weverything"] + flags[1:] +
         ["plain.c"], None),
        ("clang++ -std=c++17 -Weverything, NET_IMPLEMENTATION", ["clang++", "-x", "c++", "-std=c++17", "-Weverything",
                                                                 "-DNET_IMPLEMENTATION"] + flags[1:] + ["plain.c"], None),
        ("clang -std=c89 -Weverything, NET_EXTERN", ["clang", "-std=c89", "-Weverything", "-DNET_EXTERN"] + flags[1:] +
         ["plain.c"], None),
        ("NET_IMPLEMENTATION and NET_EXTERN", ["gcc", "-DNET_IMPLEMENTATION", "-DNET_EXTERN"] + flags + ["plain.c"],
         "define NET_IMPLEMENTATION in one file"),
    ]


def refusal_problems(work):
    problems = []
    for what, command, words in refusals(work):
        done = run(command, work)
        if words is None and done.returncode != 0:
            problems.append("%s does not compile: %s" % (what, done.stdout[:400]))
        elif words is not None and (done.returncode == 0 or "#error" not in done.stdout or words not in done.stdout):
            problems.append("%s: status %d, wanted the #error %r: %s" % (what, done.returncode, words,
                                                                        done.stdout[:400]))
    return problems


def selftest_problems(work):
    """0 from a correct build; not 0 once the first hidden bias is another float."""
    problems = []
    text = open(os.path.join(work, "net.h")).read()
    table = text.index("net_hidden_bias[8 * NET_HIDDEN_BLOCKS] = {")
    first = re.compile(r"-?[0-9.]+(e[-+][0-9]+)?f").search(text, table + 40)
    corrupted = text[:first.start()] + "1.5f" + text[first.end():]
    for label, header, wanted in (("correct", text, "0"), ("corrupted", corrupted, None)):
        case = os.path.join(work, label)
        os.mkdir(case)
        write(case, "net.h", header)
        write(case, "main.c", SELFTEST)
        if run(["clang", "-std=c11", "-O2", "-march=native", "main.c", "-o", "selftest", "-lm"], case).returncode:
            problems.append("the %s header does not compile" % label)
            continue
        got = run(["./selftest"], case).stdout.strip()
        if (wanted is not None and got != wanted) or (wanted is None and got in ("", "0")):
            problems.append("net_selftest() of the %s header gives %r" % (label, got))
    return problems


def cross_problems(work, cc):
    if cc is None:
        print("SKIPPED part: the Cortex-M4 build is not checked (configured with -DQVR_CROSS_TEST=OFF)")
        return []
    objdump = re.sub(r"gcc$", "objdump", cc)
    problems = []
    write(work, "device.c", '#include "net.h"\nint check(void) { return net_selftest(); }\n')
    # gnu99 contracts by default, as the ISO modes do not.
    for std in ("c89", "gnu99"):
        command = [cc, "-mcpu=cortex-m4", "-mthumb", "-mfloat-abi=hard", "-ffreestanding", "-std=" + std] + \
            WARNINGS + ["-O2", "-c", "device.c", "-o", "device.o"]
        done = run(command, work)
        if done.returncode != 0:
            problems.append("%s: %s" % (" ".join(command), done.stdout[:400]))
            continue
        code = run([objdump, "-d", "device.o"], work).stdout
        if not re.search(r"\bvmul\.f32", code) or re.search(r"\bvf[mn]", code):
            problems.append("%s: the code has %s" % (" ".join(command), "a fused multiply-add" if re.search(
                r"\bvf[mn]", code) else "no float multiply"))
    return problems


def main():
    tool = os.path.abspath(sys.argv[1])
    cross = sys.argv[3] if sys.argv[2:3] == ["--cross"] else None
    with tempfile.TemporaryDirectory() as work:
        export(tool, work, "net.h", 1)
        export(tool, work, "other.h", 2)
        problems = two_files_problems(work) + refusal_problems(work) + selftest_problems(work) + cross_problems(work, cross)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
