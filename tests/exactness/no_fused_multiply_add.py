#!/usr/bin/env python3
"""Training is bit for bit the same in every build only while each multiply and
each add is rounded on its own: a fused multiply-add rounds once and moves the last
bit. -ffp-contract=off forbids the compiler to fuse them; this disassembles the
given libraries and fails on any fused multiply-add instruction in them, naming the
object, the function and the instruction.

The control library is built with contraction allowed on purpose: it must show a
fused instruction, or this check would be blind (another objdump, another
instruction set) and pass on anything.

Usage: no_fused_multiply_add.py OBJDUMP CONTROL LIBRARY...
"""
import re
import subprocess
import sys

# x86 (FMA3 and FMA4: vfmadd231ps, vfnmsub213ss, vfmaddsubps...) and AArch64
# (fmadd, fnmsub, and the vector fmla, fmls).
FUSED = re.compile(r"v?fn?m(?:add|sub)|fml[as]\b")
OBJECT = re.compile(r"^(\S+):\s+file format ")
FUNCTION = re.compile(r"^[0-9a-f]+ <(.*)>:$")
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)(.*)$")


def fused_instructions(objdump, library):
    """(object, function, address, instruction) of every fused multiply-add."""
    text = subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", library], stdout=subprocess.PIPE,
                          universal_newlines=True, check=True).stdout
    found, obj, function = [], "?", "?"
    for line in text.splitlines():
        m = OBJECT.match(line)
        if m:
            obj = m.group(1)
            continue
        m = FUNCTION.match(line)
        if m:
            function = m.group(1)
            continue
        m = INSTRUCTION.match(line)
        if m and FUSED.match(m.group(2)):
            found.append((obj, function, m.group(1), (m.group(2) + m.group(3)).strip()))
    return found


def main():
    objdump, control, libraries = sys.argv[1], sys.argv[2], sys.argv[3:]
    failed = 0
    if not fused_instructions(objdump, control):
        print("%s: no fused multiply-add found where the compiler was allowed one: this check cannot see them"
              % control)
        failed += 1
    for library in libraries:
        found = fused_instructions(objdump, library)
        print("%-60s %s" % (library, "FAIL" if found else "ok"))
        for obj, function, address, instruction in found[:20]:
            print("  %s: %s +%s: %s" % (obj, function, address, instruction))
        if len(found) > 20:
            print("  ... %d fused instructions in all" % len(found))
        failed += bool(found)
    print("%d failed" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
