#!/usr/bin/env python3
"""What every tool beside the program does alike: --help prints a usage whose first
line is "Usage: NAME ..." and exits 0; --version names the tool and the version of
the banner and exits 0; an unknown option and an unexpected argument exit 2 with the
tool's name on standard error; the manual page renders without a warning, and its
synopsis is the usage of --help and it names the version.

Usage: tool_basics.py TOOL MANUAL
"""
import os
import subprocess
import sys

VERSION = "Quorvane - QVR 1.12"


def run(args):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          universal_newlines=True, timeout=60)


def manual_text(manual):
    check = subprocess.run(["groff", "-man", "-ww", "-z", manual], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, universal_newlines=True)
    text = subprocess.run(["groff", "-man", "-Tascii", "-P-cbou", manual], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, universal_newlines=True, check=True).stdout
    return " ".join(text.split()), check.returncode, check.stderr


def main():
    tool, manual = sys.argv[1], sys.argv[2]
    name = os.path.basename(tool)
    problems = []

    helped = run([tool, "--help"])
    first = helped.stdout.split("\n")[0]
    if helped.returncode != 0 or not first.startswith("Usage: %s " % name):
        problems.append("--help: status %d, first line %r" % (helped.returncode, first))

    version = run([tool, "--version"])
    if version.returncode != 0 or version.stdout != "%s (%s)\n" % (name, VERSION):
        problems.append("--version: status %d, %r" % (version.returncode, version.stdout))

    for wrong in (["--no-such-option"], ["--help-me"], ["a", "b", "c", "d", "e", "f"]):
        p = run([tool] + wrong)
        if p.returncode != 2 or not p.stderr.startswith(name + ": "):
            problems.append("%s: status %d (2 wanted), stderr %r" % (" ".join(wrong), p.returncode, p.stderr[:120]))

    text, status, warnings = manual_text(manual)
    if status != 0 or warnings:
        problems.append("groff -man -ww -z: status %d, warnings:\n%s" % (status, warnings))
    synopsis = " ".join(first[len("Usage: "):].split())
    if synopsis not in text:
        problems.append("the manual's synopsis is not the usage of --help: %r" % synopsis)
    if VERSION not in text:
        problems.append("the manual does not name the version %r" % VERSION)

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
