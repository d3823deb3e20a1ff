#!/usr/bin/env python3
"""The tools built over the C library alone include qvr.h and none of the library's
insides: no header of core, engine or api, and of data only the ones named below (the
CSV reader, whose parser the library leaves out)."""
import os
import re
import sys

# tool source -> the data headers it may include
OVER_THE_LIBRARY = {
    "src/tools/qvr-eval.cpp": {"data/csv_reader.h"},
}
INSIDES = ("core/", "engine/", "api/", "shell/")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def faults(root):
    found = []
    for source, data_allowed in sorted(OVER_THE_LIBRARY.items()):
        text = open(os.path.join(root, source), encoding="utf-8").read()
        included = INCLUDE.findall(text)
        if "qvr.h" not in included:
            found.append(f"{source}: does not include qvr.h")
        for target in included:
            if target.startswith(INSIDES) or (target.startswith("data/") and target not in data_allowed):
                found.append(f"{source}: includes \"{target}\", inside the library")
    return found


if __name__ == "__main__":
    problems = faults(sys.argv[1])
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)
