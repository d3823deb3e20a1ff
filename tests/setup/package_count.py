#!/usr/bin/env python3
"""The README's count of what `make run` installs agrees with tools/install-deps:
the packages it names as already on a fresh machine and as installed are together
the run list, every one it names as installed is in its count, and the count is at
most ten. The count itself was measured with apt on a fresh machine; this holds the
README and the run list to each other, so that a package added to one shows.

Usage: package_count.py SOURCE_DIR
"""
import os
import re
import subprocess
import sys

SENTENCE = re.compile(r"On a fresh machine, which has (.+?), `make run` installs (\d+) packages: (.+?) and what "
                      r"they bring \((.+?)\)\.")
MOST = 10


def names(text):
    """The packages of an English list: "a, b and c"."""
    return [n.strip("` ") for n in re.split(r",\s*|\s+and\s+", text) if n.strip()]


def main():
    source = sys.argv[1]
    with open(os.path.join(source, "README.md")) as f:
        found = SENTENCE.search(" ".join(f.read().split()))
    if not found:
        print("README.md: no sentence \"On a fresh machine, which has ..., `make run` installs N packages: ...\"")
        return 1
    present, count, installed, brought = names(found.group(1)), int(found.group(2)), names(found.group(3)), \
        names(found.group(4))
    listed = subprocess.run([os.path.join(source, "tools", "install-deps"), "--list", "run"], check=True,
                            stdout=subprocess.PIPE, universal_newlines=True).stdout.split()
    problems = []
    if sorted(present + installed) != sorted(listed):
        problems.append("README.md names %s as present and %s as installed; tools/install-deps run lists %s"
                        % (present, installed, listed))
    if len(installed) + len(brought) != count:
        problems.append("README.md says %d packages but names %d: %s"
                        % (count, len(installed) + len(brought), installed + brought))
    if count > MOST:
        problems.append("README.md says make run installs %d packages, more than %d" % (count, MOST))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
