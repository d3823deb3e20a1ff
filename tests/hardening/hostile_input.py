#!/usr/bin/env python3
"""Hostile input end to end: qvr run on scripts that name bad files, broken disks and
numbers no count can hold. Every case must end normally with the program's own
messages, and the files that were there must be as they were.

Usage: hostile_input.py [--no-address-limit] QVR [CASE...]

--no-address-limit skips the cases that limit the address space, which a program
under valgrind or built with AddressSanitizer cannot run with.
"""
import os
import resource
import signal
import stat
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from transcripts import (BAD_PARAMETER, BAD_PARAMATER, BANNER, EOF, LEARN_BAD, NO_LOGFILE, NO_MEMORY,  # noqa: E402
                         NO_NETWORK, P, Skipped, describe, load_failed, log_failed, net_info, run_table,
                         save_failed)

LOG_CLOSE_FAILED = "\n  Error while closing the logfile !\n\n"
ROOT = os.geteuid() == 0
NOBODY = 65534


def check_line(n):
    return "\n  check=%d\n\n" % n


def f32_text(x):
    """A value as the network file writes it: the float widened to double, 16 decimals."""
    return "%.16f" % struct.unpack("f", struct.pack("f", x))[0]


def net_file(i, h, o, biases, weights, ins=(), outs=()):
    text = "Input: %d\nHidden: %d\nOutput: %d\nSample: %d\n" % (i, h, o, len(ins) // max(i, 1) if i else 0)
    for title, values in (("Bias", biases), ("Synapse", weights), ("SampleInput", ins), ("SampleOutput", outs)):
        text += "\n%s:\n" % title + "".join(f32_text(v) + "\n" for v in values)
    return text + "\n"


GOOD = net_file(2, 1, 1, [0.25, -0.5], [0.75, -0.375, 1.5], [0, 1, 1, 0], [1, 0])
ZERO_NET = net_info(0, 0, 0, 0, 0)
GOOD_NET = net_info(4, 2, 1, 1, 2)


class Case:
    def __init__(self, name, script, output, given=None, files=None, dirs=(), modes=None, fsize=None,
                 address_space=None, unprivileged=False, tail=False, skip=False, dir_modes=None, tmpfs=None):
        self.name = name
        self.script = script
        self.output = output      # expected standard output after the banner (its end only, if tail)
        self.given = given or {}  # files present before the run
        self.files = files or {}  # files afterwards: name -> text, or None for absent
        self.dirs = dirs          # directories present before the run
        self.modes = modes or {}  # permission bits of given files
        self.dir_modes = dir_modes or {}  # permission bits of given directories, set after their files
        self.tmpfs = tmpfs        # (directory, mount options): a small file system mounted there
        self.fsize = fsize        # a file size limit in bytes, as from `ulimit -f`
        self.address_space = address_space  # an address space limit in bytes, as from `ulimit -v`
        self.unprivileged = unprivileged    # run as nobody when the tests run as root
        self.tail = tail
        self.skip = skip


# ---------------------------------------------------------------- loads that must fail

HEADER = "Input: 2\nHidden: 1\nOutput: 1\nSample: 2\n"
BAD_FILES = [
    ("empty", ""),
    ("header_cut", "Input: 2\nHidden: 1\nOutput:"),
    ("header_only", HEADER),
    ("values_cut", GOOD[:GOOD.index("SampleOutput")]),
    ("last_value_missing", GOOD.rstrip("\n").rsplit("\n", 1)[0] + "\n"),
    ("negative_inputs", GOOD.replace("Input: 2", "Input: -1")),
    ("negative_samples", GOOD.replace("Sample: 2", "Sample: -5")),
    ("enormous_samples", GOOD.replace("Sample: 2", "Sample: 18446744073709551615")),
    ("count_past_64_bits", GOOD.replace("Hidden: 1", "Hidden: 99999999999999999999999")),
    ("layers_past_memory", "Input: 100000\nHidden: 100000\nOutput: 1\nSample: 0\n"),
    ("product_past_64_bits", "Input: 4294967296\nHidden: 4294967296\nOutput: 4294967296\nSample: 0\n"),
    ("samples_past_memory", "Input: 1\nHidden: 1\nOutput: 1\nSample: 4000000000000\n"),
    # Samples without inputs and outputs hold no values, yet every epoch would run them all.
    ("hollow_samples_past_memory", "Input: 0\nHidden: 1\nOutput: 0\nSample: 1000000000000\n\nBias:\n0.5\n"
     "\nSynapse:\n\nSampleInput:\n\nSampleOutput:\n\n"),
    ("word_count", GOOD.replace("Input: 2", "Input: two")),
    ("nan_count", GOOD.replace("Output: 1", "Output: nan")),
    ("inf_count", GOOD.replace("Sample: 2", "Sample: inf")),
    ("word_weight", GOOD.replace("0.7500000000000000", "x0.75")),
    ("word_sample", GOOD.replace("SampleOutput:\n1.0", "SampleOutput:\none")),
    ("binary", "\x00\x01\x7f\xff\xfe garbage \x1b[2J"),
]


def failed_loads():
    cases = []
    for name, text in BAD_FILES:
        cases.append(Case("load_" + name, "load bad.net\ninfo net\nload good.net\ninfo net\nquit\n",
                          P + load_failed("bad.net") + P + ZERO_NET + P + P + GOOD_NET + P,
                          given={"bad.net": text, "good.net": GOOD}, files={"bad.net": text}))
    cases.append(Case("load_directory", "load d\nload .\ninfo net\nquit\n",
                      P + load_failed("d") + P + load_failed(".") + P + ZERO_NET + P, dirs=["d"]))
    # Endless input: each word and each run of blanks is read to a bounded length.
    cases.append(Case("load_endless_input", "load /dev/zero\ninfo net\nquit\n",
                      P + load_failed("/dev/zero") + P + ZERO_NET + P))
    cases.append(Case("load_missing_file", "load none.net\nquit\n", P + load_failed("none.net") + P,
                      files={"none.net": None}))
    return cases


# ---------------------------------------------------------------- values the reader takes

def special_values():
    text = GOOD.replace("0.2500000000000000", "nan").replace("-0.5000000000000000", "-inf") \
               .replace("0.7500000000000000", "inf").replace("-0.3750000000000000", "1e39")
    # %f reads nan and inf, and 1e39 (past the float range) as inf; they load and save back.
    saved = text.replace("1e39", "inf")
    return Case("load_nan_and_inf_values", "load odd.net\ninfo net\nsave copy.net\nquit\n",
                P + P + GOOD_NET + P + P, given={"odd.net": text}, files={"copy.net": saved})


# ---------------------------------------------------------------- saves and logs that must fail

OLD = "the old network file\n"


def failed_saves():
    return [
        Case("save_into_missing_directory", "net 1 1 1\nsave nodir/x.net\nquit\n",
             P + P + save_failed("nodir/x.net") + P, files={"nodir": None}),
        Case("save_onto_directory", "net 1 1 1\nsave d\nsave .\nquit\n",
             P + P + save_failed("d") + P + save_failed(".") + P, dirs=["d"]),
        # Root writes any file whatever its mode: it runs this case as nobody. Nor can
        # root write a file of the kernel's.
        Case("save_onto_read_only_file", "net 1 1 1\nsave old.net\nquit\n", P + P + save_failed("old.net") + P,
             given={"old.net": OLD}, modes={"old.net": 0o444}, files={"old.net": OLD}, unprivileged=True),
        Case("save_onto_kernel_file", "net 1 1 1\nsave /proc/version\nquit\n",
             P + P + save_failed("/proc/version") + P),
        Case("save_onto_full_disk", "net 10 10 10\nsave old.net\nsave new.net\nquit\n",
             P + P + save_failed("old.net") + P + save_failed("new.net") + P,
             given={"old.net": OLD}, files={"old.net": OLD, "new.net": None}, fsize=2048),
        # A file in a directory where no new file can be made is not written in place:
        # the old file stays whole, and no file is begun beside it.
        Case("save_in_read_only_directory", "net 10 10 10\nsave ro/keep.net\nsave ro/new.net\nquit\n",
             P + P + save_failed("ro/keep.net") + P + save_failed("ro/new.net") + P,
             dirs=["ro"], given={"ro/keep.net": OLD}, modes={"ro/keep.net": 0o666}, dir_modes={"ro": 0o555},
             files={"ro/keep.net": OLD, "ro/new.net": None}, unprivileged=True),
        # A file system with no inode and no block left (the old file holds the only ones).
        Case("save_on_full_file_system", "net 20 20 20\nsave full/keep.net\nquit\n",
             P + P + save_failed("full/keep.net") + P,
             dirs=["full"], given={"full/keep.net": OLD}, files={"full/keep.net": OLD},
             tmpfs=("full", "size=4k,nr_inodes=2")),
        Case("log_into_missing_directory", "log nodir/x.log\nlog\nquit\n",
             P + log_failed("nodir/x.log") + P + NO_LOGFILE + P),
        Case("log_onto_directory", "log .\nlog\nquit\n", P + log_failed(".") + P + NO_LOGFILE + P),
        Case("log_onto_full_disk",
             "net 2 2 1\nsample 1\n01 1\nlog big.log\nlearn 0.0001\nlog\nlog\nquit\n",
             LOG_CLOSE_FAILED + P + NO_LOGFILE + P, fsize=1024, tail=True),
    ]


# ---------------------------------------------------------------- numbers no count can hold

NUMBERS = [
    ("net 1e30 1 1", NO_MEMORY), ("net 1 1e30 1", NO_MEMORY), ("net 1 1 1e30", NO_MEMORY),
    ("net inf 1 1", NO_MEMORY), ("net 1e19 1 1", NO_MEMORY), ("net 18446744073709551616 1 1", NO_MEMORY),
    ("net 4294967296 4294967296 1", NO_MEMORY), ("net 100000 100000 1", NO_MEMORY),
    ("net nan 1 1", BAD_PARAMETER), ("net 1 nan 1", BAD_PARAMETER), ("net -inf 1 1", BAD_PARAMETER),
    ("net -1e30 1 1", BAD_PARAMETER), ("net 1e30 nan 1", BAD_PARAMETER),
    ("info neu 2 1e20", BAD_PARAMETER), ("info neu 1e20 1", BAD_PARAMETER), ("info neu 3 inf", BAD_PARAMETER),
    ("info neu 3 nan", BAD_PARAMETER), ("info neu nan 1", BAD_PARAMETER), ("info neu -inf 1", BAD_PARAMETER),
    ("info neu 1 16777217", BAD_PARAMETER), ("info neu 3 -1e30", BAD_PARAMETER), ("info nan", BAD_PARAMATER),
    ("set check 1e12", check_line(0)), ("set check inf", check_line(0)), ("set check nan", check_line(0)),
    ("set check 2147483648", check_line(0)), ("set check -1e30", check_line(0)),
    ("set check 2147483520", ""), ("set check", check_line(2147483520)),
    ("sample 1e19", NO_MEMORY), ("sample inf", NO_MEMORY), ("sample 1e12", NO_MEMORY),
    ("sample 18446744073709551616", NO_MEMORY), ("sample nan", BAD_PARAMETER), ("sample -1e30", BAD_PARAMETER),
    ("learn nan", LEARN_BAD), ("learn -inf", LEARN_BAD),
    ("learn inf", "\n\a\n\n\a"),  # nothing to train: the error 1.0 of the first epoch is below the limit
]


def numbers():
    script = "net 3 2 5\n" + "".join(c + "\n" for c, _ in NUMBERS) + "info net\nquit\n"
    output = P + "".join(P + out for _, out in NUMBERS) + P + net_info(10, 3, 2, 5, 0) + P
    empty = Case("numbers_on_an_empty_network",
                 "sample 1e19\nsample nan\ninfo neu 1 1e20\ninfo net\n",
                 P + NO_NETWORK + P + NO_NETWORK + P + BAD_PARAMETER + P + ZERO_NET + EOF)
    return [Case("numbers_no_count_can_hold", script, output), empty]


def out_of_memory():
    """Sizes past the address space that ulimit -v leaves: the command says that memory
    is short, and the program goes on."""
    limit = 512 << 20
    samples = "net 1 1 1\nsample 1\n1 0\nsample 100000000\ninfo net\nquit\n"
    big = "Input: 1\nHidden: 1\nOutput: 1\nSample: 100000000\n"
    return [
        Case("sample_buffers_out_of_memory", samples,
             P + P + ">>" + "\n  1 samples have been defined.\n\n" + P + NO_MEMORY + P + net_info(3, 1, 1, 1, 1) + P,
             address_space=limit),
        Case("load_buffers_out_of_memory", "load big.net\ninfo net\nquit\n",
             P + load_failed("big.net") + P + ZERO_NET + P, given={"big.net": big}, address_space=limit),
        Case("net_past_address_space", "net 3000 3000 3000\ninfo net\nquit\n",
             P + NO_MEMORY + P + ZERO_NET + P, address_space=600000 << 10),
        Case("load_past_address_space", "load wide.net\ninfo net\nquit\n",
             P + load_failed("wide.net") + P + ZERO_NET + P,
             given={"wide.net": "Input: 4000\nHidden: 4000\nOutput: 1\nSample: 0\n"}, address_space=400000 << 10),
    ]


def garbage():
    script = "\x00\x01 net 1 1 1\n\x1b[A\xff\xfe\nnet\x001 1 1\n\x7f\ninfo net\n"
    # A line that starts with a null character is blank; a word ends at a null character.
    return Case("control_and_binary_bytes", script,
                P + P + "\n  Unknown command !\n\n" + P + BAD_PARAMETER + P + "\n  Unknown command !\n\n" +
                P + ZERO_NET + EOF)


def cases():
    return failed_loads() + [special_values()] + failed_saves() + numbers() + out_of_memory() + [garbage()]


# ---------------------------------------------------------------- the runner

def limits(fsize, address_space, as_nobody):
    def apply():
        if as_nobody:
            os.setgid(NOBODY)
            os.setuid(NOBODY)
        if address_space is not None:
            resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
        if fsize is not None:
            # A write past the limit then fails with EFBIG instead of killing the program.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))
    return apply


def snapshot(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def mount_tmpfs(path, options):
    """True when a tmpfs could be mounted at `path` (root with the right to mount)."""
    return ROOT and subprocess.run(["mount", "-t", "tmpfs", "-o", options, "qvr-test", path],
                                   stderr=subprocess.DEVNULL).returncode == 0


def run_case(qvr, c):
    with tempfile.TemporaryDirectory(prefix="qvr-hostile-") as d:
        for name in c.dirs:
            os.mkdir(os.path.join(d, name))
        if c.tmpfs and not mount_tmpfs(os.path.join(d, c.tmpfs[0]), c.tmpfs[1]):
            return Skipped("a small file system cannot be mounted here")
        try:
            return run_in(qvr, c, d)
        finally:
            for name in c.dir_modes:
                os.chmod(os.path.join(d, name), 0o755)
            if c.tmpfs:
                subprocess.run(["umount", os.path.join(d, c.tmpfs[0])])


def run_in(qvr, c, d):
    """Runs the case in `d`, where its directories are made: its problems, or None."""
    for name, text in c.given.items():
        with open(os.path.join(d, name), "wb") as f:
            f.write(text.encode("latin-1"))
        if name in c.modes:
            os.chmod(os.path.join(d, name), c.modes[name])
    for name, mode in c.dir_modes.items():
        os.chmod(os.path.join(d, name), mode)
    as_nobody = c.unprivileged and ROOT
    if as_nobody:
        os.chmod(d, 0o777)
    kernel_file = snapshot("/proc/version")
    try:
        p = subprocess.run([qvr], input=c.script.encode("latin-1"), stdout=subprocess.PIPE, cwd=d,
                           timeout=120, preexec_fn=limits(c.fsize, c.address_space, as_nobody))
    except subprocess.TimeoutExpired:
        return "  timed out\n"
    except PermissionError:
        return None  # nobody cannot reach the program where it was built
    problems = ""
    if p.returncode != 0:
        problems += "  exit status %d\n" % p.returncode
    expected = (c.output if c.tail else BANNER + c.output).encode("latin-1")
    actual = p.stdout[-len(expected):] if c.tail else p.stdout
    if actual != expected:
        problems += describe("standard output", expected, actual)
    for name, text in c.files.items():
        got = snapshot(os.path.join(d, name))
        if text is None and os.path.exists(os.path.join(d, name)):
            problems += "  %s should not exist\n" % name
        elif text is not None and got != text.encode("latin-1"):
            problems += describe(name, text.encode("latin-1"), got or b"")
    for name, mode in c.modes.items():
        if stat.S_IMODE(os.stat(os.path.join(d, name)).st_mode) != mode:
            problems += "  %s lost its permission bits\n" % name
    expected_names = set(c.dirs) | set(c.given) | {n for n, t in c.files.items() if t is not None}
    present = set(os.listdir(d)) | {os.path.join(sub, n) for sub in c.dirs for n in os.listdir(os.path.join(d, sub))}
    left = present - expected_names - {"big.log"}
    if left:
        problems += "  files left behind: %s\n" % sorted(left)
    if snapshot("/proc/version") != kernel_file:
        problems += "  /proc/version changed\n"
    return problems


def main():
    args = sys.argv[1:]
    address_limits = "--no-address-limit" not in args
    args = [a for a in args if a != "--no-address-limit"]
    qvr = os.path.abspath(args[0])

    def run(c):
        if c.skip or (c.address_space and not address_limits):
            return Skipped()
        problems = run_case(qvr, c)
        return Skipped("the program cannot be run as nobody") if problems is None else problems

    return run_table(cases(), run, set(args[1:]))


if __name__ == "__main__":
    sys.exit(main())
