#!/usr/bin/env python3
"""What every tool beside the program does alike: --help prints a usage whose first
line is "Usage: NAME ..." and exits 0; --version names the tool and the version of
the banner and exits 0; an unknown option and an unexpected argument exit 2 with the
tool's name on standard error; the manual page renders without a warning, and its
synopsis is the usage of --help and it names the version. The version is the one
src/core/version.h defines.

Usage: tool_basics.py TOOL MANUAL
"""
import os
import re
import subprocess
import sys

from groff import render

# The one place the version is written for the whole project; a tool that is not
# compiled from it (the plot script) keeps a copy, which this test holds to it.
VERSION_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "core", "version.h")


def project_version():
    with open(VERSION_HEADER) as f:
        return re.search(r'#define QVR_NAME_AND_VERSION "(.*)"', f.read()).group(1)


def run(args):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          universal_newlines=True, timeout=60)


def main():
    tool, manual = sys.argv[1], sys.argv[2]
    name = os.path.basename(tool)
    version_text = project_version()
    problems = []

    helped = run([tool, "--help"])
    first = helped.stdout.split("\n")[0]
    if helped.returncode != 0 or not first.startswith("Usage: %s " % name):
        problems.append("--help: status %d, first line %r" % (helped.returncode, first))

    version = run([tool, "--version"])
    if version.returncode != 0 or version.stdout != "%s (%s)\n" % (name, version_text):
        problems.append("--version: status %d, %r" % (version.returncode, version.stdout))

    for wrong in (["--no-such-option"], ["--help-me"], ["a", "b", "c", "d", "e", "f"]):
        p = run([tool] + wrong)
        if p.returncode != 2 or not p.stderr.startswith(name + ": "):
            problems.append("%s: status %d (2 wanted), stderr %r" % (" ".join(wrong), p.returncode, p.stderr[:120]))

    text, status, warnings = render(manual)
    if status != 0 or warnings:
        problems.append("groff -man -ww -z: status %d, warnings:\n%s" % (status, warnings))
    synopsis = " ".join(first[len("Usage: "):].split())
    if synopsis not in text:
        problems.append("the manual's synopsis is not the usage of --help: %r" % synopsis)
    if version_text not in text:
        problems.append("the manual does not name the version %r" % version_text)

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
