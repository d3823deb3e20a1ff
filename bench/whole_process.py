#!/usr/bin/env python3
"""The whole program training exclusive or (2-2-1, step 0.002, learn 0.1: 325,609
epochs), with the progress line going to a pipe and to a terminal (a tmux pane),
in microseconds per epoch. For so small a network the output costs more than the
training: this shows what the progress line adds.

Each run gives two figures: the whole process (start to exit, pipe only) and
training alone, from the first progress frame to the bell that ends training, as
they arrive at the reader. The median of several runs is printed, with the machine.

Usage: whole_process.py QVR [RUNS]
"""
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SCRIPT = ["net 2 2 1", "sample 4", "00 0", "01 1", "10 1", "11 0", "set step 0.002", "learn 0.1"]
FIRST_FRAME = b"Iteration: 0 "
TRAINING_END = b"\a\n\n\a"  # the training loop's bell, then the command's own end
TRAINING_END_ON_TERMINAL = b"\a\r\n\r\n\a"  # the same after the terminal's newline translation
BANNER = b"Type help for the list of commands."


class Stream:
    """Bytes as they arrive from a file descriptor, with the time each marker was first seen."""

    def __init__(self, fd, end=TRAINING_END):
        self.fd = fd
        self.end = end
        self.seen = {}
        self.tail = b""
        self.last_count = b""
        self.done = threading.Event()

    def read_all(self, markers):
        while True:
            chunk = os.read(self.fd, 1 << 16)
            if not chunk:
                break
            now = time.monotonic()
            window = self.tail + chunk
            for m in markers:
                if m not in self.seen and m in window:
                    self.seen[m] = now
            at = window.rfind(b"Iteration: ")
            if at >= 0:
                self.last_count = window[at:at + 40]
            self.tail = window[-64:]
            if self.end in self.seen:
                self.done.set()
        self.done.set()

    def epochs(self):
        """The count of the last frame, plus the epoch that ended training."""
        digits = self.last_count[len(b"Iteration: "):].split(b" ")[0]
        return int(digits) + 1


def pipe_run(qvr, directory):
    start = time.monotonic()
    p = subprocess.Popen([qvr], stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=directory)
    p.stdin.write(("\n".join(SCRIPT) + "\nquit\n").encode())
    p.stdin.close()
    s = Stream(p.stdout.fileno())
    s.read_all([FIRST_FRAME, TRAINING_END])
    p.wait()
    end = time.monotonic()
    return end - start, s.seen[TRAINING_END] - s.seen[FIRST_FRAME], s.epochs()


def tmux(socket, *args):
    return subprocess.run(["tmux", "-L", socket, "-f", "/dev/null"] + list(args), check=True,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)


def terminal_run(qvr, directory):
    """qvr in a tmux pane, with its keys typed; the pane's output is copied to a fifo."""
    socket = "qvr-bench-%d-%d" % (os.getpid(), int(time.time() * 1000))
    fifo = os.path.join(directory, "pane")
    os.mkfifo(fifo)
    env = dict(os.environ, TERM=os.environ.get("TERM") or "xterm")
    subprocess.run(["tmux", "-L", socket, "-f", "/dev/null", "new-session", "-d", "-s", "t", "-x", "100", "-y",
                    "40", "-c", directory, "sleep 0.5; exec " + qvr], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    fd = reader = None
    try:
        tmux(socket, "pipe-pane", "-O", "-t", "t", "cat > " + fifo)
        fd = os.open(fifo, os.O_RDONLY)
        s = Stream(fd, TRAINING_END_ON_TERMINAL)
        reader = threading.Thread(target=s.read_all, args=([BANNER, FIRST_FRAME, s.end],), daemon=True)
        reader.start()
        deadline = time.monotonic() + 30
        while BANNER not in s.seen and time.monotonic() < deadline:
            time.sleep(0.01)
        for line in SCRIPT:
            tmux(socket, "send-keys", "-t", "t", "-l", line)
            tmux(socket, "send-keys", "-t", "t", "Enter")
        if not s.done.wait(120) or s.end not in s.seen:
            raise RuntimeError("training did not end in the pane")
        tmux(socket, "send-keys", "-t", "t", "-l", "quit")
        tmux(socket, "send-keys", "-t", "t", "Enter")
        return None, s.seen[s.end] - s.seen[FIRST_FRAME], s.epochs()
    finally:
        subprocess.run(["tmux", "-L", socket, "kill-server"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if reader is not None:
            reader.join(10)
        if fd is not None:
            os.close(fd)


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def report(name, runs):
    epochs = {r[2] for r in runs}
    if len(epochs) != 1:
        raise SystemExit("%s: the runs trained different epoch counts: %s" % (name, sorted(epochs)))
    n = epochs.pop()
    train = statistics.median(r[1] for r in runs) / n * 1e6
    whole = [r[0] for r in runs if r[0] is not None]
    line = "%-9s %7d epochs   training %6.3f us/epoch" % (name, n, train)
    if whole:
        line += "   whole process %6.3f us/epoch" % (statistics.median(whole) / n * 1e6)
    print(line + "   (median of %d runs)" % len(runs))
    return train


def main():
    qvr = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    print("whole-process training of exclusive or: %s, %s, %d CPUs, load average %.2f" %
          (platform.node(), cpu_model(), os.cpu_count(), os.getloadavg()[0]))
    with tempfile.TemporaryDirectory(prefix="qvr-bench-") as d:
        pipe = report("pipe", [pipe_run(qvr, d) for _ in range(count)])
        if shutil.which("tmux") is None:
            print("terminal  skipped: no tmux")
            return 0
        runs = []
        for k in range(count):
            run_dir = os.path.join(d, "tty%d" % k)
            os.mkdir(run_dir)
            runs.append(terminal_run(qvr, run_dir))
        terminal = report("terminal", runs)
        print("terminal / pipe: %.2f" % (terminal / pipe))
    return 0


if __name__ == "__main__":
    sys.exit(main())
