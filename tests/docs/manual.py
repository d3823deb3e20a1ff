#!/usr/bin/env python3
"""The manual page: groff renders it without a single warning, and it agrees with
the program: every syntax line of `help` is a command entry of the manual, every
setting's start value is the one `set` shows, the synopsis is the usage of --help
and the version is the banner's.

Usage: manual.py QVR MANUAL
"""
import re
import subprocess
import sys

from groff import render


def ask(qvr, script):
    return subprocess.run([qvr], input=script, stdout=subprocess.PIPE, universal_newlines=True,
                          timeout=30).stdout


def plain_syntax(syntax):
    """A syntax line without the brackets that mark its parameters; the manual sets
    parameters in italics and optional ones in [ ]."""
    return " ".join(re.sub(r"[<>\[\]]", "", syntax).split())


def main():
    qvr, manual = sys.argv[1], sys.argv[2]
    text, status, warnings = render(manual)
    problems = []
    if status != 0 or warnings:
        problems.append("groff -man -ww -z: status %d, warnings:\n%s" % (status, warnings))

    overview = ask(qvr, "help\n")
    topics = re.search(r"topics are aviable:\n\n(.*?)\n\n", overview, re.S).group(1).split()
    pages = ask(qvr, "".join("help %s\n" % t for t in topics))
    syntaxes = re.findall(r"Syntax: (.*)\n((?: {10}\S.*\n)*)", overview + pages)
    entries = plain_syntax(text)
    for first, rest in syntaxes:
        for line in [first] + rest.splitlines():
            wanted = plain_syntax(line)
            if wanted not in entries:
                problems.append("help shows the syntax %r; the manual has no entry %r" % (line, wanted))
    if len(syntaxes) != len(topics) + 1:
        problems.append("help: %d topics but %d syntax lines" % (len(topics), len(syntaxes)))

    shown = ask(qvr, "set\n")
    for name, value in re.findall(r"\n  (\w+)=([-0-9.]+)", shown):
        m = re.search(r"\b%s \(start value ([-0-9.]+)\)" % name, text)
        if m is None:
            problems.append("the manual gives no start value for %s (set shows %s)" % (name, value))
        elif float(m.group(1)) != float(value):
            problems.append("start value of %s: manual %s, set shows %s" % (name, m.group(1), value))

    usage = subprocess.run([qvr, "--help"], stdout=subprocess.PIPE, universal_newlines=True).stdout
    synopsis = re.match(r"Usage: (.*)\n", usage)
    if synopsis is None or " ".join(synopsis.group(1).split()) not in text:
        problems.append("the manual's synopsis is not the usage of --help: %r" % usage[:80])

    version = ask(qvr, "").split("\n")[0]
    if version not in text:
        problems.append("the manual does not name the version %r of the banner" % version)

    for p in problems:
        print(p)
    print("%d problems" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
