#!/usr/bin/env python3
"""make install's rules: cmake --install of this build under DESTDIR into a scratch
directory, for two prefixes. The files installed must be exactly the program, the
plot tool, the manual page, each tool with its manual page (doc/qvr-NAME.1), the C
library with its header, pkg-config file and manual page, the README, the licence and
every file of examples/;
the two programs must run from there; the uninstall script must remove them all
and qvr's own directories with them.

Usage: install.py CMAKE BUILD_DIR SOURCE_DIR
"""
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from transcripts import run_table  # noqa: E402

BANNER = "Quorvane - QVR 1.12\n"
C_LIBRARY_VERSION = "1.12"


def c_library_files(root, build):
    """The C library: its header, both libraries (the shared one under its version's
    names), the pkg-config files, the CMake package (its targets' file of the build's
    type among them) and the manual page."""
    lib = os.path.join(root, "lib")
    package = os.path.join(lib, "cmake/qvr")
    return {os.path.join(root, "include/qvr.h"), os.path.join(lib, "libqvr.a"), os.path.join(lib, "libqvr.so"),
            os.path.join(lib, "libqvr.so." + C_LIBRARY_VERSION.split(".")[0]),
            os.path.join(lib, "libqvr.so." + C_LIBRARY_VERSION), os.path.join(lib, "pkgconfig/qvr.pc"),
            os.path.join(lib, "pkgconfig/qvr-static.pc"), os.path.join(package, "qvr-config.cmake"),
            os.path.join(package, "qvr-config-version.cmake"), os.path.join(package, "qvr-targets.cmake"),
            os.path.join(package, "qvr-targets-%s.cmake" % build_type(build).lower()),
            os.path.join(root, "share/man/man3/qvr.3")}


def build_type(build):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("CMAKE_BUILD_TYPE:"):
                return line.split("=", 1)[1].strip()
    return ""


def expected_files(prefix, source, build):
    root = prefix.lstrip("/")
    doc = os.path.join(root, "share/doc/qvr")
    files = {os.path.join(root, "bin/qvr"), os.path.join(root, "bin/qvr-plot"),
             os.path.join(root, "share/man/man1/qvr.1"),
             os.path.join(doc, "README.md"), os.path.join(doc, "LICENSE")}
    files |= c_library_files(root, build)
    # The plot tool's modules.
    for name in os.listdir(os.path.join(source, "tools", "qvr_plot")):
        if name.endswith(".py"):
            files.add(os.path.join(root, "share/qvr/qvr_plot", name))
    for page in os.listdir(os.path.join(source, "doc")):
        if page.startswith("qvr-") and page.endswith(".1"):
            files |= {os.path.join(root, "bin", page[:-2]), os.path.join(root, "share/man/man1", page)}
    for d, _, names in os.walk(os.path.join(source, "examples")):
        rel = os.path.relpath(d, os.path.join(source, "examples"))
        files |= {os.path.normpath(os.path.join(doc, "examples", rel, f)) for f in names}
    return files


def tree(top):
    files, dirs = set(), set()
    for d, subdirs, names in os.walk(top):
        dirs |= {os.path.relpath(os.path.join(d, s), top) for s in subdirs}
        files |= {os.path.relpath(os.path.join(d, n), top) for n in names}
    return files, dirs


class Case:
    def __init__(self, prefix):
        self.name = "prefix_" + prefix.strip("/").replace("/", "_")
        self.prefix = prefix


def install_and_remove(cmake, build, source, case):
    with tempfile.TemporaryDirectory() as scratch:
        env = dict(os.environ, DESTDIR=scratch)
        p = subprocess.run([cmake, "--install", build, "--prefix", case.prefix], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
        if p.returncode != 0:
            return "  cmake --install: status %d\n%s" % (p.returncode, p.stdout)
        problems = ""
        files, _ = tree(scratch)
        want = expected_files(case.prefix, source, build)
        for path in sorted(want - files):
            problems += "  not installed: %s\n" % path
        for path in sorted(files - want):
            problems += "  installed but not expected: %s\n" % path
        bindir = os.path.join(scratch, case.prefix.lstrip("/"), "bin")
        ran = subprocess.run([os.path.join(bindir, "qvr")], input="quit\n", stdout=subprocess.PIPE,
                             universal_newlines=True, timeout=30)
        if not ran.stdout.startswith(BANNER):
            problems += "  the installed qvr printed %r\n" % ran.stdout[:60]
        ran = subprocess.run([os.path.join(bindir, "qvr-plot"), "--help"], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, universal_newlines=True, timeout=60)
        if ran.returncode != 0 or not ran.stdout.startswith("Usage: qvr-plot "):
            problems += "  the installed qvr-plot --help: status %d, %r\n" % (ran.returncode, ran.stdout[:200])

        p = subprocess.run([cmake, "-DMANIFEST=" + os.path.join(build, "install_manifest.txt"), "-P",
                            os.path.join(source, "cmake", "uninstall.cmake")], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
        left, dirs = tree(scratch)
        if p.returncode != 0:
            problems += "  uninstall: status %d\n%s" % (p.returncode, p.stdout)
        for path in sorted(left):
            problems += "  left after uninstall: %s\n" % path
        doc = os.path.join(case.prefix.lstrip("/"), "share/doc/qvr")
        if doc in dirs:
            problems += "  left after uninstall: the directory %s\n" % doc
        if os.path.join(case.prefix.lstrip("/"), "bin") not in dirs:
            problems += "  uninstall removed bin/, which other programs share\n"
        return problems


@contextlib.contextmanager
def manifest_kept(build):
    """A user's own `make install` of this build keeps its manifest for `make uninstall`
    across the installs of a test."""
    manifest = os.path.join(build, "install_manifest.txt")
    saved = manifest + ".before-test"
    had_manifest = os.path.exists(manifest)
    if had_manifest:
        shutil.copyfile(manifest, saved)
    try:
        yield
    finally:
        if had_manifest:
            os.replace(saved, manifest)
        elif os.path.exists(manifest):
            os.remove(manifest)


def main():
    cmake, build, source = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    with manifest_kept(build):
        table = [Case("/usr/local"), Case("/opt/qvr")]
        return run_table(table, lambda c: install_and_remove(cmake, build, source, c), set(sys.argv[4:]))


if __name__ == "__main__":
    sys.exit(main())
