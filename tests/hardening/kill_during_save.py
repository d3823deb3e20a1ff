#!/usr/bin/env python3
"""A save ended at random moments: qvr loads a network of several megabytes and saves
it over an older file, and is killed while it saves. Afterwards the target must be
the old file or the new one, byte for byte, and the directory must hold nothing else.

Usage: kill_during_save.py [--kills N] [--terms N] [--fallback-terms N] [--locked-terms N]
                           [--seed S] [--no-unnamed-files LIB] QVR

--kills: trials ended by SIGKILL (a quarter of them onto a target that does not exist
yet, so that "old" means absent); --terms: trials ended by SIGTERM. With
--no-unnamed-files, a library preloaded so that the file system seems to refuse
unnamed files; --fallback-terms trials then end the save on that path by SIGTERM,
SIGINT and SIGHUP in turn. --locked-terms: trials ended by SIGTERM with a writable target
in a directory where the program may make no file (as nobody, when this runs as root):
the save must fail and leave the old file whole, never write it in place.

A SIGKILL between giving the new file its staged name and renaming it over the target
leaves the staged file (".<target>.saving.<pid>.<n>") behind; that is reported apart,
must hold the new text, and must be gone after the next save, while a user's own
".<target>.saving" stays.
"""
import argparse
import os
import random
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

NOBODY = 65534

TARGET = "target.net"
STAGED = re.compile(re.escape("." + TARGET + ".saving.") + r"[0-9]+\.[0-9]+$")
USERS_FILE = "." + TARGET + ".saving"
PROMPT = b">"


def value_text(k, scale):
    """k / scale with 16 decimals: exact as a float, so the program writes the same digits."""
    return "%.16f" % (k / scale)


def network_text(i, h, o, samples, seed):
    """A network file as the program writes it, values from a fixed pseudo-random draw."""
    rng = random.Random(seed)
    lines = ["Input: %d" % i, "Hidden: %d" % h, "Output: %d" % o, "Sample: %d" % samples, "", "Bias:"]
    lines += [value_text(rng.randrange(-4096, 4096), 1024.0) for _ in range(h + o)]
    lines += ["", "Synapse:"]
    lines += [value_text(rng.randrange(-4096, 4096), 1024.0) for _ in range(i * h + h * o)]
    lines += ["", "SampleInput:"] + [value_text(rng.randrange(2), 1.0) for _ in range(samples * i)]
    lines += ["", "SampleOutput:"] + [value_text(rng.randrange(2), 1.0) for _ in range(samples * o)]
    return "\n".join(lines) + "\n\n"


class Program:
    """qvr started in `work` with the network loaded, waiting at its prompt."""

    def __init__(self, qvr, work, source, env, as_user=None):
        self.proc = subprocess.Popen([qvr], cwd=work, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env, preexec_fn=as_user)
        self.prompts = 0
        self.send("load %s\n" % source)
        self.wait_prompts(2)  # the first prompt and the one after load

    def send(self, line):
        self.proc.stdin.write(line.encode())
        self.proc.stdin.flush()

    def wait_prompts(self, count, timeout=120):
        end = time.monotonic() + timeout
        while self.prompts < count:
            if not select.select([self.proc.stdout], [], [], max(0, end - time.monotonic()))[0]:
                raise RuntimeError("no prompt from the program within %d s" % timeout)
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                raise RuntimeError("the program ended before its prompt")
            self.prompts += chunk.count(PROMPT)

    def close(self):
        self.proc.stdin.close()
        self.proc.stdout.close()
        self.proc.wait()


def save_seconds(qvr, work, source, env):
    """How long a whole save takes, the median of three."""
    times = []
    for _ in range(3):
        p = Program(qvr, work, source, env)
        start = time.monotonic()
        p.send("save %s\n" % TARGET)
        p.wait_prompts(3)
        times.append(time.monotonic() - start)
        p.send("quit\n")
        p.close()
    os.remove(os.path.join(work, TARGET))
    return sorted(times)[1]


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Tally:
    def __init__(self, name):
        self.name = name
        self.trials = self.old = self.new = self.other = self.strays = self.staged = 0
        self.faults = []

    def row(self):
        return "%-22s %7d %5d %5d %6d %7d %7d" % (self.name, self.trials, self.old, self.new, self.other,
                                                   self.strays, self.staged)


def as_nobody():
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def runnable_as_nobody(qvr, top):
    """A copy of qvr that nobody can run, beside the test's files: the build tree may
    lie in a directory closed to others (a clone in a directory that mktemp -d made).
    None, with the reason printed, when nobody cannot run even the copy."""
    copy = os.path.join(top, "qvr")
    shutil.copy2(qvr, copy)
    os.chmod(copy, 0o755)
    try:
        ran = subprocess.run([copy, "--version"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             preexec_fn=as_nobody).returncode == 0
    except OSError:
        ran = False
    if not ran:
        print("skipped the locked series: nobody cannot run %s, as a directory above it is closed to"
              " others; set TMPDIR to a directory that everyone can reach to run it" % copy)
    return copy if ran else None


def trial(qvr, work, source, env, sig, delay, old, new, tally, locked=False):
    """One save ended by `sig` after `delay` seconds; `old` is None for an absent target.
    When `locked`, the program may write the target but make no file beside it."""
    target = os.path.join(work, TARGET)
    if old is None:
        if os.path.exists(target):
            os.remove(target)
    else:
        with open(target, "wb") as f:
            f.write(old)
    if locked:
        os.chmod(target, 0o666)
        os.chmod(work, 0o555)
    try:
        p = Program(qvr, work, source, env, as_nobody if locked and os.geteuid() == 0 else None)
        p.send("save %s\n" % TARGET)
        time.sleep(delay)
        p.proc.send_signal(sig)
        p.close()
    finally:
        os.chmod(work, 0o755)

    tally.trials += 1
    # A signal this script was started with ignored stays ignored in the program.
    if p.proc.returncode != -sig and signal.getsignal(sig) != signal.SIG_IGN:
        tally.faults.append("after %.4f s the program was not ended by %s but with status %d"
                            % (delay, signal.Signals(sig).name, p.proc.returncode))
    now = read(target) if os.path.exists(target) else None
    if now == old:
        tally.old += 1
    elif now == new:
        tally.new += 1
    else:
        tally.other += 1
        tally.faults.append("after %.4f s the target is neither old nor new (%s bytes)"
                            % (delay, "no" if now is None else len(now)))
    for name in sorted(os.listdir(work)):
        if name == TARGET:
            continue
        path = os.path.join(work, name)
        if STAGED.match(name) and read(path) == new:
            tally.staged += 1
        else:
            tally.strays += 1
            tally.faults.append("after %.4f s a stray file %s is left" % (delay, name))
        os.remove(path)


def ended_pid():
    """The pid of a process that has ended."""
    p = subprocess.Popen(["true"])
    p.wait()
    return p.pid


def staged_file_is_removed(qvr, work, source, env, old, new):
    """A staged file left by an ended save goes with the next save of the same target;
    a user's file of a similar name stays."""
    files = {TARGET: old, ".%s.saving.%d.0" % (TARGET, ended_pid()): new, USERS_FILE: b"the user's own\n"}
    for name, text in files.items():
        with open(os.path.join(work, name), "wb") as f:
            f.write(text)
    p = Program(qvr, work, source, env)
    p.send("save %s\nquit\n" % TARGET)
    p.close()
    left = sorted(os.listdir(work))
    ok = left == sorted([TARGET, USERS_FILE]) and read(os.path.join(work, TARGET)) == new and \
        read(os.path.join(work, USERS_FILE)) == files[USERS_FILE]
    for name in left:
        os.remove(os.path.join(work, name))
    if not ok:
        print("FAIL: with a staged file and a user's file beside it, the save left %s" % left)
    return ok


def run_series(qvr, work, source, env, tally, count, signals, span, old, new, absent_every, locked, rng):
    for k in range(count):
        delay = rng.uniform(0, span)
        trial(qvr, work, source, env, signals[k % len(signals)], delay,
              None if absent_every and k % absent_every == 0 else old, new, tally, locked)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--kills", type=int, default=200)
    ap.add_argument("--terms", type=int, default=50)
    ap.add_argument("--fallback-terms", type=int, default=50)
    ap.add_argument("--locked-terms", type=int, default=20)
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--no-unnamed-files", metavar="LIB")
    ap.add_argument("qvr")
    args = ap.parse_args()
    args.qvr = os.path.abspath(args.qvr)
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)

    top = tempfile.mkdtemp(prefix="qvr-kill-")
    os.chmod(top, 0o755)  # for the program run as nobody
    try:
        source = os.path.join(top, "big.net")
        new_text = network_text(32, 256, 32, 3000, 1).encode()
        with open(source, "wb") as f:
            f.write(new_text)
        old_text = network_text(2, 3, 1, 4, 2).encode()
        work = os.path.join(top, "work")
        os.mkdir(work)

        env = dict(os.environ)
        span = 1.2 * save_seconds(args.qvr, work, source, env)
        print("seed %d; network file of %d bytes; a save takes %.3f s; kills within %.3f s of the save command"
              % (seed, len(new_text), span / 1.2, span))

        series = [("SIGKILL", [signal.SIGKILL], args.kills, 4, env, False, args.qvr),
                  ("SIGTERM", [signal.SIGTERM], args.terms, 0, env, False, args.qvr)]
        # Only nobody is kept out of the locked directory when this runs as root.
        locked_qvr = runnable_as_nobody(args.qvr, top) if os.geteuid() == 0 else args.qvr
        if locked_qvr is not None:
            series.append(("SIGTERM, locked dir", [signal.SIGTERM], args.locked_terms, 0, env, True, locked_qvr))
        if args.no_unnamed_files:
            fallback = dict(env, LD_PRELOAD=os.path.abspath(args.no_unnamed_files),
                            ASAN_OPTIONS=env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
            series.append(("TERM/INT/HUP, named", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP],
                           args.fallback_terms, 0, fallback, False, args.qvr))
        tallies = []
        for name, signals, count, absent_every, series_env, locked, qvr in series:
            tally = Tally(name)
            run_series(qvr, work, source, series_env, tally, count, signals, span, old_text, new_text,
                       absent_every, locked, rng)
            tallies.append(tally)

        print("%-22s %7s %5s %5s %6s %7s %7s" % ("signal", "trials", "old", "new", "other", "strays", "staged"))
        ok = True
        for t in tallies:
            print(t.row())
            for fault in t.faults[:10]:
                print("FAIL (%s): %s" % (t.name, fault))
            if len(t.faults) > 10:
                print("FAIL (%s): %d more" % (t.name, len(t.faults) - 10))
            ok = ok and not t.faults
        ok = staged_file_is_removed(args.qvr, work, source, env, old_text, new_text) and ok
        return 0 if ok else 1
    finally:
        shutil.rmtree(top)


if __name__ == "__main__":
    sys.exit(main())
