#!/usr/bin/env python3
"""Every include line of src/ against the table of src/README.md: a bare name is a
header of the same folder (or the public header of include/), any other names a
folder the table allows. The table itself must have no cycle: folders that reach
each other, directly or through others, are one layer in two places."""
import os
import re
import sys

SRC = os.path.join(sys.argv[1], "src")
PUBLIC = os.path.join(sys.argv[1], "include")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def allowed_table(readme):
    """folder -> the folders it may include, from the table after its heading."""
    text = open(readme, encoding="utf-8").read()
    section = text.split("## Which folder may include which", 1)[1].split("\n## ", 1)[0]
    table = {}
    for line in section.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 2 or not cells[0].startswith("`"):
            continue
        table[cells[0].strip("`")] = {c.strip().strip("`") for c in cells[1].split(",") if c.strip()}
    return table


def sources():
    for root, _, files in os.walk(SRC):
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                yield os.path.relpath(root, SRC), os.path.join(root, name)


def faults(table):
    found = []
    for folder, path in sources():
        if folder not in table:
            found.append(f"{path}: folder {folder} has no row in src/README.md")
            continue
        text = open(path, encoding="utf-8").read()
        for match in INCLUDE.finditer(text):
            target = match.group(1)
            where = os.path.dirname(target)
            line = text.count("\n", 0, match.start()) + 1
            if where == "":
                if not any(os.path.exists(os.path.join(d, target)) for d in (os.path.join(SRC, folder), PUBLIC)):
                    found.append(f"{path}:{line}: \"{target}\" is no header of {folder}; name its folder")
            elif where == folder:
                found.append(f"{path}:{line}: \"{target}\" is of the same folder; include it by its bare name")
            elif where not in table[folder]:
                found.append(f"{path}:{line}: {folder} may not include {where} (\"{target}\")")
            elif not os.path.exists(os.path.join(SRC, target)):
                found.append(f"{path}:{line}: \"{target}\" does not exist")
    return found


def cycle(table):
    """A list of folders that include each other round to the first, or None."""
    done, path = set(), []

    def visit(folder):
        if folder in path:
            return path[path.index(folder):] + [folder]
        if folder in done:
            return None
        path.append(folder)
        for reached in sorted(table.get(folder, ())):
            found = visit(reached)
            if found:
                return found
        path.pop()
        done.add(folder)
        return None

    for folder in sorted(table):
        found = visit(folder)
        if found:
            return found
    return None


def main():
    table = allowed_table(os.path.join(SRC, "README.md"))
    found = faults(table)
    loop = cycle(table)
    if loop:
        found.append("src/README.md: the folders include each other: " + " -> ".join(loop))
    for fault in found:
        print(fault)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
