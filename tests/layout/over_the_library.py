#!/usr/bin/env python3
"""The programs built over the C library alone: neither their source nor a header of
their own folder that it includes (and so on) includes a header of the core or of the
data road, but for those a program is allowed; the library's own header, include/qvr.h,
is what they reach the networks through."""
import os
import re
import sys

ROOT = sys.argv[1]
SRC = os.path.join(ROOT, "src")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

# program source -> the headers of the core and the data road it may include
PROGRAMS = {
    "tools/qvr-train.cpp": set(),
    # its CSV files read by the data library's reader, whose parser the library leaves
    # out; the number texts of io/format.h, which know nothing of networks
    "tools/qvr-eval.cpp": {"data/csv_reader.h", "io/format.h"},
}
FORBIDDEN = ("core/", "data/", "engine/", "io/", "api/")


def faults(program, allowed):
    found, seen, todo = [], set(), [program]
    folder = os.path.dirname(program)
    while todo:
        path = todo.pop()
        if path in seen:
            continue
        seen.add(path)
        text = open(os.path.join(SRC, path), encoding="utf-8").read()
        for target in INCLUDE.findall(text):
            if target.startswith(FORBIDDEN):
                if target not in allowed:
                    found.append(f"src/{program}: src/{path} includes \"{target}\", where the program sits on qvr.h")
            elif "/" not in target and os.path.exists(os.path.join(SRC, folder, target)):
                todo.append(os.path.join(folder, target))
    return found


def main():
    problems = [f for program, allowed in PROGRAMS.items() for f in faults(program, allowed)]
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
