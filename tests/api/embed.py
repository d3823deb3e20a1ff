#!/usr/bin/env python3
"""The C library as a user gets it: installed by cmake --install under DESTDIR into a
scratch directory, then examples/embed.c compiled with the flags of
`pkg-config --cflags --libs qvr` (PKG_CONFIG_PATH into the stage), and of qvr-static
for the static library, as C89 and as C++; beside a file of functions that bear the
names of the library's own (tests/api/own_names.cpp); against the header of the first
libqvr.so.1 (tests/api/first_layout/qvr.h), linked with a library of that interface
and run with today's; and through find_package(qvr) in a CMake project of its own.
Each build must train XOR to the same network file, byte for byte, as the qvr
program's session of the same start weights, samples and settings, and round the
four outputs to XOR's truth table; the static builds must not need libqvr.so, and the
static library must show no global name but the qvr_ ones. The header
alone must compile without a warning as C89 and as C++98, and the manual page must
render without a warning and name every function and error code of the header.
Training options reach the core as qvr-train's: tests/api/train_file.c, built the
same way, trains a network through the engine with each set of options of a table to
the file that qvr-train writes with the same options.

Usage: embed.py CMAKE BUILD_DIR SOURCE_DIR QVR QVR_TRAIN [EXTRA_CFLAG...]
(the extra flags are the build's sanitizers, which the example must share.)
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "e2e"), os.path.join(HERE, "..", "docs")]
from groff import render  # noqa: E402
from install import manifest_kept  # noqa: E402
from transcripts import run_table  # noqa: E402

STRICT = ["-pedantic", "-Wall", "-Wextra", "-Werror"]
SESSION = "net 2 2 1\nsample 4\n00 0\n01 1\n10 1\n11 0\nlearn 0.01\nsave shell.net\nquit\n"
XOR = {("0", "0"): 0, ("0", "1"): 1, ("1", "0"): 1, ("1", "1"): 0}


class Build:
    def __init__(self, name, compiler, libs):
        self.name, self.compiler, self.libs = name, compiler, libs


def staged(cmake, build, scratch):
    stage = os.path.join(scratch, "stage")
    subprocess.run([cmake, "--install", build, "--prefix", "/usr/local"], env=dict(os.environ, DESTDIR=stage),
                   stdout=subprocess.DEVNULL, check=True)
    pc = glob.glob(os.path.join(stage, "usr/local/lib*/**/qvr.pc"), recursive=True)[0]
    env = dict(os.environ, PKG_CONFIG_PATH=os.path.dirname(pc))
    env.pop("PKG_CONFIG_SYSROOT_DIR", None)
    env["LD_LIBRARY_PATH"] = os.path.dirname(os.path.dirname(pc))
    env["QVR_STAGED_PREFIX"] = os.path.join(stage, "usr/local")
    return env


def pkg_config(env, *args, package="qvr"):
    return subprocess.run(["pkg-config"] + list(args) + [package], env=env, stdout=subprocess.PIPE,
                          check=True, universal_newlines=True).stdout.split()


def builds(env, source):
    shared = pkg_config(env, "--cflags", "--libs")
    static = pkg_config(env, "--cflags", "--libs", package="qvr-static")
    own_names = ["-x", "c++", os.path.join(source, "tests", "api", "own_names.cpp")]
    return [Build("shared_c89", ["gcc", "-std=c89"], shared),
            Build("static_c89", ["gcc", "-std=c89"], static),
            Build("shared_cplusplus", ["g++", "-x", "c++", "-std=c++98"], shared),
            Build("static_beside_own_names", ["g++", "-std=c++98"] + own_names, static)]


def needs_shared_library(exe):
    dynamic = subprocess.run(["readelf", "-d", exe], stdout=subprocess.PIPE, universal_newlines=True).stdout
    return "libqvr.so" in dynamic


def check_build(b, source, shell_net, extra, env, scratch):
    d = os.path.join(scratch, b.name)
    os.mkdir(d)
    exe = os.path.join(d, "embed")
    cc = subprocess.run(b.compiler + STRICT + extra + [os.path.join(source, "examples", "embed.c"), "-o", exe] +
                        b.libs, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
    if cc.returncode != 0:
        return "  %s: status %d\n%s" % (" ".join(b.compiler), cc.returncode, cc.stdout)
    problems = ""
    if b.name.startswith("static") and needs_shared_library(exe):
        problems += "  the static build needs libqvr.so\n"
    return problems + trains_as_the_session(exe, d, env, shell_net)


def trains_as_the_session(exe, d, env, shell_net):
    ran = subprocess.run([exe, "api.net"], cwd=d, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         universal_newlines=True, timeout=60)
    problems = ""
    if ran.returncode != 0:
        problems += "  embed: status %d: %s\n" % (ran.returncode, ran.stderr)
    rows = [line.split() for line in ran.stdout.splitlines() if " xor " in line]
    got = {(w[0], w[2]): round(float(w[4])) for w in rows}
    if got != XOR:
        problems += "  embed's outputs %r are not XOR\n" % got
    try:
        with open(os.path.join(d, "api.net"), "rb") as f:
            if f.read() != shell_net:
                problems += "  the network trained by embed differs from the session's\n"
    except OSError as e:
        problems += "  embed saved nothing: %s\n" % e
    return problems


def first_layout(source, extra, env, scratch):
    """embed.c built against the first library's header and linked with a library of
    that interface without symbol versions, as its programs were; then run with today's."""
    d = os.path.join(scratch, "first_layout")
    os.makedirs(os.path.join(d, "lib"))
    header = os.path.join(source, "tests", "api", "first_layout", "qvr.h")
    with open(header) as f:
        names = sorted(set(re.findall(r"\b(qvr_\w+)\(", f.read())))
    stub = os.path.join(d, "first.c")
    with open(stub, "w") as f:
        f.write("".join("void %s(void) {}\n" % n for n in names))
    exe = os.path.join(d, "embed")
    for args in (["gcc", "-shared", "-fPIC", "-Wl,-soname,libqvr.so.1", stub, "-o", os.path.join(d, "lib", "libqvr.so")],
                 ["gcc", "-std=c89"] + STRICT + extra + ["-I", os.path.dirname(header),
                  os.path.join(source, "examples", "embed.c"), "-o", exe, "-L", os.path.join(d, "lib"), "-lqvr"]):
        cc = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
        if cc.returncode != 0:
            return "  %s: status %d\n%s" % (" ".join(args), cc.returncode, cc.stdout)
    return trains_as_the_session(exe, d, env, shell_net_of(scratch))


def with_cmake_package(cmake, source, extra, env, scratch):
    """find_package(qvr) from a project of its own, with the shared and the static target."""
    d = os.path.join(scratch, "cmake_package")
    os.mkdir(d)
    with open(os.path.join(d, "CMakeLists.txt"), "w") as f:
        f.write("cmake_minimum_required(VERSION 3.16)\nproject(embed_with_cmake C)\nfind_package(qvr 1 REQUIRED)\n"
                "foreach(kind qvr qvr_static)\n  add_executable(embed_${kind} %s)\n"
                "  target_link_libraries(embed_${kind} PRIVATE qvr::${kind})\nendforeach()\n"
                % os.path.join(source, "examples", "embed.c"))
    flags = " ".join(extra)
    for args in ([cmake, "-S", d, "-B", os.path.join(d, "build"), "-DCMAKE_PREFIX_PATH=" + env["QVR_STAGED_PREFIX"],
                  "-DCMAKE_C_FLAGS=" + flags, "-DCMAKE_EXE_LINKER_FLAGS=" + flags],
                 [cmake, "--build", os.path.join(d, "build")]):
        p = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
        if p.returncode != 0:
            return "  %s: status %d\n%s" % (" ".join(args), p.returncode, p.stdout)
    problems = ""
    for kind in ("qvr", "qvr_static"):
        exe = os.path.join(d, "build", "embed_" + kind)
        if kind == "qvr_static" and needs_shared_library(exe):
            problems += "  qvr::qvr_static needs libqvr.so\n"
        run_dir = os.path.join(d, kind)
        os.mkdir(run_dir)
        problems += trains_as_the_session(exe, run_dir, env, shell_net_of(scratch))
    return problems


def archive_names(env):
    """The static library's global names: the qvr_ ones alone."""
    lib = env["LD_LIBRARY_PATH"]
    nm = subprocess.run(["nm", "-g", "--defined-only", os.path.join(lib, "libqvr.a")], stdout=subprocess.PIPE,
                        check=True, universal_newlines=True).stdout
    names = [line.split()[-1] for line in nm.splitlines() if len(line.split()) == 3]
    others = [n for n in names if not n.startswith("qvr_")]
    if not names:
        return "  libqvr.a shows no names\n"
    return "".join("  libqvr.a shows %s\n" % n for n in others[:20])


def shell_net_of(scratch):
    with open(os.path.join(scratch, "shell.net"), "rb") as f:
        return f.read()


def header_alone(source, scratch, env):
    """The header on its own, in both languages, with every warning an error."""
    problems = ""
    cflags = pkg_config(env, "--cflags")
    for compiler in (["gcc", "-x", "c", "-std=c89"], ["g++", "-x", "c++", "-std=c++98"]):
        cc = subprocess.run(compiler + STRICT + cflags + ["-fsyntax-only", "-"], input="#include <qvr.h>\n",
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
        if cc.returncode != 0:
            problems += "  %s: status %d\n%s" % (" ".join(compiler), cc.returncode, cc.stdout)
    return problems


def manual_page(source):
    text, status, warnings = render(os.path.join(source, "doc", "qvr.3"))
    problems = ""
    if status != 0 or warnings:
        problems += "  groff -man -ww -z: status %d, warnings:\n%s" % (status, warnings)
    with open(os.path.join(source, "include", "qvr.h")) as f:
        header = f.read()
    for name in re.findall(r"^\S.*?\b(qvr_\w+)\(", header, re.M) + re.findall(r"#define (QVR_ERR_\w+)", header):
        if name not in text:
            problems += "  the manual does not name %s\n" % name
    return problems


class Options:
    """A set of training options, as train_file's arguments and as qvr-train's."""

    def __init__(self, name, step, alpha, batch, optimizer, loss, balance, seed, error, epochs):
        self.name = "options_" + name
        self.train_file = [step, alpha, batch, {"momentum": "0", "adam": "1"}[optimizer],
                           {"squared": "0", "cross-entropy": "1"}[loss], "1" if balance else "0", seed, error, epochs]
        self.qvr_train = (["--step", step, "--seed", seed, "--optimizer", optimizer, "--loss", loss,
                           "--error", error, "--epochs", epochs] + (["--alpha", alpha] if optimizer == "momentum" else [])
                          + (["--batch", batch] if batch != "0" else []) + (["--balance"] if balance else []))


# Steps and limits that are binary fractions, read alike by every parser.
OPTIONS = [
    Options("momentum_one_batch", "0.5", "0.5", "0", "momentum", "squared", False, "1", "0.0078125", "300"),
    Options("momentum_batches_balanced", "0.25", "0.75", "7", "momentum", "cross-entropy", True, "9", "0.0625",
            "120"),
    Options("adam_batches", "0.03125", "0.5", "4", "adam", "squared", False, "3", "0.0078125", "150"),
]


def options_alike(o, source, qvr_train, extra, env, scratch):
    d = os.path.join(scratch, o.name)
    os.mkdir(d)
    exe = os.path.join(d, "train_file")
    cc = subprocess.run(["gcc", "-std=c89"] + STRICT + extra + [os.path.join(source, "tests", "api", "train_file.c"),
                        "-o", exe] + pkg_config(env, "--cflags", "--libs"), stdout=subprocess.PIPE,
                        stderr=subprocess.STDOUT, universal_newlines=True)
    if cc.returncode != 0:
        return "  gcc train_file.c: status %d\n%s" % (cc.returncode, cc.stdout)
    net = os.path.join(d, "start.net")
    runs = [[exe, "make", net], [exe, "train", net, os.path.join(d, "api.net")] + o.train_file,
            [qvr_train, net, "-o", os.path.join(d, "tool.net")] + o.qvr_train]
    for args in runs:
        ran = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             universal_newlines=True, timeout=120)
        if ran.returncode != 0:
            return "  %s: status %d\n%s" % (" ".join(args), ran.returncode, ran.stdout)
    with open(os.path.join(d, "api.net"), "rb") as a, open(os.path.join(d, "tool.net"), "rb") as t:
        if a.read() != t.read():
            return "  the library's network differs from qvr-train's\n"
    return ""


class Case:
    def __init__(self, name, run):
        self.name, self.run = name, run


def main():
    cmake = sys.argv[1]
    build, source, qvr, qvr_train = (os.path.abspath(a) for a in sys.argv[2:6])
    extra = sys.argv[6:]
    with tempfile.TemporaryDirectory() as scratch, manifest_kept(build):
        subprocess.run([qvr], input=SESSION, cwd=scratch, stdout=subprocess.DEVNULL, universal_newlines=True,
                       check=True, timeout=60)
        with open(os.path.join(scratch, "shell.net"), "rb") as f:
            shell_net = f.read()
        env = staged(cmake, build, scratch)
        table = [Case(b.name, lambda b=b: check_build(b, source, shell_net, extra, env, scratch))
                 for b in builds(env, source)]
        table.append(Case("first_layout", lambda: first_layout(source, extra, env, scratch)))
        table.append(Case("cmake_package", lambda: with_cmake_package(cmake, source, extra, env, scratch)))
        table.append(Case("static_library_names", lambda: archive_names(env)))
        table.append(Case("header_alone", lambda: header_alone(source, scratch, env)))
        table.append(Case("manual_page", lambda: manual_page(source)))
        table += [Case(o.name, lambda o=o: options_alike(o, source, qvr_train, extra, env, scratch)) for o in OPTIONS]
        return run_table(table, lambda c: c.run(), set())


if __name__ == "__main__":
    sys.exit(main())
