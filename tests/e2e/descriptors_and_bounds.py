#!/usr/bin/env python3
"""Saves whose target is a descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N) go
through it: a file after >> keeps what it held and gets the text after it, a file
after > keeps the output written before, a pipe and a FIFO take the text, and a
descriptor open for reading only is refused with the shell's one error text, the file
behind it untouched. And inputs that would cost without end are refused at once: an
encoding file without line breaks, and a network file whose counts ask for more
values than its bytes can hold (a stream is read as before). Each of those runs under
a limit of time, address space and resident memory that tells "at once" from
"blows up".

Usage: descriptors_and_bounds.py [--no-address-limit] BUILD_DIR [CASE...]
(--no-address-limit for a sanitizer build, which needs far more address space.)
"""
import collections
import os
import resource
import subprocess
import sys
import tempfile
import threading

from transcripts import run_table

# argv: a program of the build and its arguments, or a shell command in which
# "{build}" stands for the build directory. stdin: the script's text (in the file
# script.txt), Streamed(text) through a pipe, or ENDLESS: a valid first line of an
# encoding file and then zero bytes without end. stdout: FILE (a new file), APPEND
# (a file holding EARLIER, opened for appending), PIPE or FIFO. expect_out, and each
# value of files: the text, or a function of read(name) (a file of the case's
# directory after the run) giving it; None: not compared. bounded: under the limits
# of a bounded run.
Case = collections.namedtuple("Case", "name argv stdin stdout status expect_out stderr files bounded")

FILE, APPEND, PIPE, FIFO = "file", "append", "pipe", "fifo"
ENDLESS = object()
Streamed = collections.namedtuple("Streamed", "text")
EARLIER = "an earlier line of the journal\n"

BANNER = "Quorvane - QVR 1.12\nType help for the list of commands.\n\n"
SAVE_FAILED = "\n  Error while saving the network into file: %s\n\n"
LOAD_FAILED = "\n  Error while loading network from the file: %s\n\n"
INFO = ("\n  Number of neurons: %d\n  Number of input neurons: %d\n  Number of hidden neurons: %d\n"
        "  Number of output neurons: %d\n  Number of samples: 0\n\n")

# A bounded run: seconds, address space, and the resident memory it may reach. The
# refusals take a few MB; what they replace took GB.
SECONDS, ADDRESS_SPACE, RESIDENT = 30, 2 << 30, 200 << 20
ADDRESS_LIMITED = True

# 4000 + 1 biases and 4000 * 4000 + 4000 * 1 synapses: 16008001 values, in 56 bytes.
BIG = "Input: 4000\nHidden: 4000\nOutput: 1\nSample: 0\n\nBias:\n0.5\n"
BIG_VALUES = 4001 + 4000 * 4000 + 4000
# 21 biases and 420 synapses: a pipe is read until it ends, after the first bias.
WIDE = "Input: 20\nHidden: 20\nOutput: 1\nSample: 0\n\nBias:\n0.5\n"
# 101 biases and 200 synapses, each value two bytes ("-1") but the first of a section:
# as dense as a network file can be, and loaded.
DENSE = "Input: 1\nHidden: 100\nOutput: 1\nSample: 0\nBias: 1" + "-1" * 100 + " Synapse: 1" + "-1" * 199 + "\n"

SAVE_BOTH = "net 1 1 1\nsave a.txt\nsave %s\nquit\n"


def session_with_save(read):
    """A session of SAVE_BOTH: the banner, three prompts, the text saved in a.txt, the last prompt."""
    return BANNER + ">>>" + read("a.txt") + ">"


CASES = [
    # The shell's save through its standard output, which a run of the program
    # redirected with >> holds: the journal keeps its line, the session follows it.
    Case("save_stdout_appended", ["qvr"], SAVE_BOTH % "/dev/stdout", APPEND, 0, None, "",
         {"out": lambda read: EARLIER + session_with_save(read)}, False),
    # After >: what the session wrote before the save stays.
    Case("save_fd_after_truncating_redirect", ["qvr"], SAVE_BOTH % "/dev/fd/1", FILE, 0, None, "",
         {"out": session_with_save}, False),
    Case("save_into_pipe", ["qvr"], SAVE_BOTH % "/proc/self/fd/1", PIPE, 0, session_with_save, "", {}, False),
    Case("save_into_fifo", ["qvr"], SAVE_BOTH % "/dev/stdout", FIFO, 0, session_with_save, "", {}, False),
    # Standard input, the script file, is open for reading only: the save fails with
    # the shell's text, and the script is not replaced.
    Case("save_into_read_only_descriptor", ["qvr"], "net 1 1 1\nsave /dev/stdin\nquit\n", FILE, 0, None, "",
         {"out": BANNER + ">>" + SAVE_FAILED % "/dev/stdin" + ">",
          "script.txt": "net 1 1 1\nsave /dev/stdin\nquit\n"}, False),
    # A script's output around an export into its standard output.
    Case("export_into_script_output",
         ["sh", "-c", "{ echo start; {build}/qvr-export n.net --c /dev/stdout; echo end; } > all.h"], "", FILE, 0,
         None, "", {"all.h": lambda read: "start\n" + read("n.h") + "end\n"}, False),
    # qvr-train's -o into a descriptor of the calling shell, open for appending.
    Case("train_out_into_appended_descriptor",
         ["sh", "-c", "{build}/qvr-train n.net -o /dev/fd/3 --epochs 3 >/dev/null 3>>trained"], "", FILE, 0, None,
         "", {"trained": lambda read: EARLIER + read("trained.net")}, False),
    # An encoding file without line breaks, as a device and as a stream after a valid first line.
    Case("encoding_from_dev_zero", ["qvr-eval", "n.net", "--encoding", "/dev/zero"], "", FILE, 1, None,
         "qvr-eval: /dev/zero:1: not an encoding file (no 'qvr-encoding 2' or 'qvr-encoding 1')\n", {}, True),
    Case("encoding_stream_without_end", ["qvr-eval", "n.net", "--encoding", "/dev/stdin"], ENDLESS, FILE, 1,
         None, "qvr-eval: /dev/stdin:2: a word longer than 1 MiB\n", {}, True),
    # A network file declaring more than its bytes can hold: refused before building.
    Case("declared_beyond_file", ["qvr-eval", "big.net"], "", FILE, 1, None,
         "qvr-eval: big.net: line 4: the counts ask for %d values, more than a file of %d bytes holds\n"
         % (BIG_VALUES, len(BIG)), {}, True),
    Case("shell_load_declared_beyond_file", ["qvr"], "load big.net\ninfo net\nquit\n", FILE, 0, None, "",
         {"out": BANNER + ">" + LOAD_FAILED % "big.net" + ">" + INFO % (0, 0, 0, 0) + ">"}, True),
    # A stream has no size to check against: it is read until it ends.
    Case("declared_beyond_stream", ["qvr-eval", "/dev/stdin"], Streamed(WIDE), PIPE, 1, "",
         "qvr-eval: /dev/stdin: line 8: value 2 of Bias: the file ends here\n", {}, True),
    Case("dense_file_loads", ["qvr"], "load dense.net\ninfo net\nquit\n", FILE, 0, None, "",
         {"out": BANNER + ">>" + INFO % (102, 1, 100, 1) + ">"}, True),
]


def make_fixtures(build, d):
    for name, text in (("big.net", BIG), ("dense.net", DENSE), ("trained", EARLIER)):
        with open(os.path.join(d, name), "w") as f:
            f.write(text)
    qvr = os.path.join(build, "qvr")
    subprocess.run([qvr], input=b"net 2 2 1\nsample 1\n01 1\nsave n.net\nquit\n", stdout=subprocess.DEVNULL,
                   cwd=d, check=True)
    subprocess.run([os.path.join(build, "qvr-export"), "n.net", "--c", "n.h"], cwd=d, check=True)
    subprocess.run([os.path.join(build, "qvr-train"), "n.net", "-o", "trained.net", "--epochs", "3"],
                   stdout=subprocess.DEVNULL, cwd=d, check=True)


def command(c, build):
    if c.argv[0] == "sh":
        return c.argv[:2] + [arg.replace("{build}", build) for arg in c.argv[2:]]
    return [os.path.join(build, c.argv[0])] + c.argv[1:]


def limits(bounded):
    def apply():
        if bounded and ADDRESS_LIMITED:
            resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))
    return apply


class Output:
    """The case's standard output: where the program writes, and how its text comes back."""

    def __init__(self, kind, d):
        self.kind, self.path, self.reader, self.text = kind, os.path.join(d, "out"), None, b""
        if kind == PIPE:
            self.reader, self.fd = os.pipe()
        elif kind == FIFO:
            os.mkfifo(self.path)
            self.reader = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)
            self.fd = os.open(self.path, os.O_WRONLY)
            os.set_blocking(self.reader, True)
        else:
            if kind == APPEND:
                with open(self.path, "w") as f:
                    f.write(EARLIER)
            self.fd = os.open(self.path, os.O_WRONLY | os.O_CREAT | (os.O_APPEND if kind == APPEND else os.O_TRUNC))
        if self.reader is not None:
            self.drain = threading.Thread(target=self.read_all)
            self.drain.start()

    def read_all(self):
        while True:
            chunk = os.read(self.reader, 65536)
            if not chunk:
                return
            self.text += chunk

    def finish(self):
        """The text that came through a pipe or a FIFO; None for a file (read it as a file)."""
        if self.reader is None:
            return None
        self.drain.join()
        os.close(self.reader)
        if self.kind == FIFO:
            os.unlink(self.path)
        return self.text.decode()


def run_program(c, argv, d):
    """Exit status, standard output (None for a file), standard error, and the problems of a bounded run."""
    feeder = None
    if c.stdin is ENDLESS:
        feeder = subprocess.Popen(["sh", "-c", "echo qvr-encoding 2; exec cat /dev/zero"], stdout=subprocess.PIPE)
        stdin = feeder.stdout
    elif isinstance(c.stdin, Streamed):
        feeder = subprocess.Popen(["printf", "%s", c.stdin.text], stdout=subprocess.PIPE)
        stdin = feeder.stdout
    else:
        with open(os.path.join(d, "script.txt"), "w") as f:
            f.write(c.stdin)
        stdin = open(os.path.join(d, "script.txt"), "rb")
    out = Output(c.stdout, d)
    with tempfile.TemporaryFile() as err:
        p = subprocess.Popen(argv, stdin=stdin, stdout=out.fd, stderr=err, cwd=d, preexec_fn=limits(c.bounded))
        os.close(out.fd)
        stdin.close()
        timer = threading.Timer(SECONDS, p.kill)
        timer.start()
        _, status, usage = os.wait4(p.pid, 0)
        timer.cancel()
        if feeder is not None:
            feeder.kill()
            feeder.wait()
        err.seek(0)
        stderr = err.read().decode(errors="replace")
    problems = ""
    if c.bounded and usage.ru_maxrss * 1024 > RESIDENT:
        problems += "  reached %d MB, more than the %d MB of a bounded run\n" % (usage.ru_maxrss >> 10, RESIDENT >> 20)
    return os.waitstatus_to_exitcode(status), out.finish(), stderr, problems


def expected(value, read):
    return value(read) if callable(value) else value


def run_case(c, build):
    with tempfile.TemporaryDirectory(prefix="qvr-descriptors-") as d:
        make_fixtures(build, d)

        def read(name):
            with open(os.path.join(d, name)) as f:
                return f.read()
        status, out, err, problems = run_program(c, command(c, build), d)
        if status != c.status:
            problems += "  exit status %d, expected %d\n" % (status, c.status)
        if c.expect_out is not None and out != expected(c.expect_out, read):
            problems += "  standard output %r,\n  expected %r\n" % (out, expected(c.expect_out, read))
        if err != c.stderr:
            problems += "  standard error %r, expected %r\n" % (err[:300], c.stderr)
        for name, text in c.files.items():
            got = read(name) if os.path.exists(os.path.join(d, name)) else None
            if got != expected(text, read):
                problems += "  %s holds %r,\n  expected %r\n" % (name, got and got[:400], expected(text, read)[:400])
        return problems


def main():
    global ADDRESS_LIMITED
    args = sys.argv[1:]
    if args and args[0] == "--no-address-limit":
        ADDRESS_LIMITED = False
        args = args[1:]
    build = os.path.abspath(args[0])
    return run_table(CASES, lambda c: run_case(c, build), set(args[1:]))


if __name__ == "__main__":
    sys.exit(main())
