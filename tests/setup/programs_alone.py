#!/usr/bin/env python3
"""A packager's build: configured with the tests and the benchmarks off, and with
GoogleTest, Google Benchmark and ONNX hidden from CMake, the project configures and
builds the programs and the C library, compiles each source of the core once, never
looks for FANN, and leaves the ONNX export out with a message: that qvr-export
writes a C header and refuses --onnx with exit 2, and qvr reaches its prompt.

Usage: programs_alone.py CMAKE SOURCE_DIR WORK_DIR CXX_COMPILER
"""
import glob
import os
import shutil
import subprocess
import sys

HIDDEN = ["GTest", "benchmark", "ONNX", "Protobuf"]


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True, **kw)


def configure(cmake, source, work, cxx):
    options = ["-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_COMPILER=" + cxx, "-DQVR_TESTS=OFF", "-DQVR_BENCH=OFF"]
    options += ["-DCMAKE_DISABLE_FIND_PACKAGE_%s=ON" % p for p in HIDDEN]
    return run([cmake, "-S", source, "-B", work] + options)


def core_compiles(source, work):
    """How often each source of the core was compiled, by its object files."""
    sources = [os.path.basename(p) for d in ("io", "engine", "core") for p in glob.glob(os.path.join(source, "src", d, "*.cpp"))]
    objects = [os.path.basename(p) for p in glob.glob(os.path.join(work, "CMakeFiles", "**", "*.o"), recursive=True)]
    return {s: objects.count(s + ".o") for s in sources}


def export_problems(work, source):
    problems = []
    export = os.path.join(work, "qvr-export")
    net = os.path.join(source, "examples", "xor.txt")
    header, model = os.path.join(work, "xor.h"), os.path.join(work, "xor.onnx")
    if run([export, net, "--c", header]).returncode != 0 or not os.path.exists(header):
        problems.append("qvr-export --c fails without the ONNX library")
    refused = run([export, net, "--onnx", model])
    if refused.returncode != 2 or "built without the ONNX library" not in refused.stdout or os.path.exists(model):
        problems.append("qvr-export --onnx without the ONNX library: exit %d, %r" % (refused.returncode, refused.stdout))
    return problems


def main():
    cmake, source, work, cxx = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    configured = configure(cmake, source, work, cxx)
    if configured.returncode != 0:
        print("configure failed:\n" + configured.stdout[-3000:])
        return 1
    problems = []
    if "built without its ONNX export" not in configured.stdout:
        problems.append("configure says nothing of the ONNX export left out:\n" + configured.stdout[-2000:])
    with open(os.path.join(work, "CMakeCache.txt")) as f:
        if any(line.startswith("FANN_") for line in f):
            problems.append("configure looked for FANN")
    built = run([cmake, "--build", work, "-j", "4"])
    if built.returncode != 0:
        print("build failed:\n" + built.stdout[-3000:])
        return 1
    tools = [os.path.basename(p)[:-len(".cmake")] for p in glob.glob(os.path.join(source, "src", "tools", "*.cmake"))]
    for program in ["qvr", "libqvr.a", "libqvr.so"] + tools:
        if not os.path.exists(os.path.join(work, program)):
            problems.append("%s is not built" % program)
    for name, times in sorted(core_compiles(source, work).items()):
        if times != 1:
            problems.append("%s of the core is compiled %d times" % (name, times))
    problems += export_problems(work, source)
    session = run([os.path.join(work, "qvr")], input="quit\n", timeout=60)
    if session.returncode != 0 or ">" not in session.stdout:
        problems.append("qvr does not reach its prompt: exit %d, %r" % (session.returncode, session.stdout[-300:]))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
