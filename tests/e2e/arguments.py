#!/usr/bin/env python3
"""qvr's command-line arguments: each case's standard output, standard error and exit
status. Standard input holds a command, so a case that wrongly starts the shell
shows its banner in the output.

Usage: arguments.py QVR [CASE...]
"""
import collections
import os
import subprocess
import sys

from transcripts import BANNER, describe, run_table

USAGE = ("Usage: qvr [--help | --version]\n"
         "\n"
         "Builds small feed-forward neural networks and teaches them by back-propagation.\n"
         "Commands are read from standard input at the '>' prompt: type help for the list,\n"
         "or give a script of commands on standard input, as in qvr < script.\n"
         "\n"
         "  --help     print this text and exit\n"
         "  --version  print the program's name and version and exit\n")
VERSION = BANNER.split("\n")[0] + "\n"  # the banner's first line


def bad(arg):
    return "qvr: unexpected argument: %s\n" % arg + USAGE


Case = collections.namedtuple("Case", "name args stdout stderr status")

CASES = [
    Case("help", ["--help"], USAGE, "", 0),
    Case("version", ["--version"], VERSION, "", 0),
    Case("unknown_option", ["--verbose"], "", bad("--verbose"), 2),
    Case("short_option", ["-h"], "", bad("-h"), 2),
    Case("stray_word", ["xor.txt"], "", bad("xor.txt"), 2),
    Case("option_and_more", ["--help", "--version"], "", bad("--version"), 2),
    Case("empty_argument", [""], "", bad(""), 2),
]


def run_case(qvr, c):
    p = subprocess.run([qvr] + c.args, input=b"quit\n", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=60)
    problems = ""
    if p.returncode != c.status:
        problems += "  exit status %d, expected %d\n" % (p.returncode, c.status)
    if p.stdout != c.stdout.encode():
        problems += describe("standard output", c.stdout.encode(), p.stdout)
    if p.stderr != c.stderr.encode():
        problems += describe("standard error", c.stderr.encode(), p.stderr)
    return problems


def main():
    qvr = os.path.abspath(sys.argv[1])
    return run_table(CASES, lambda c: run_case(qvr, c), set(sys.argv[2:]))


if __name__ == "__main__":
    sys.exit(main())
