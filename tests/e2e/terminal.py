#!/usr/bin/env python3
"""qvr in a real terminal (a tmux pane): the progress line, Escape, Ctrl-C, an
arrow key and typed-ahead lines during training, editing and recalling lines at
the prompt, a narrow window, slow commands and Ctrl-C during them, and the
terminal as it was after every way out.

Training runs on two samples with the same input and opposite outputs, so it can
never converge: only a key or a signal ends it. Every wait polls the screen with a
deadline, so a loaded machine only makes the test slower.

Usage: terminal.py QVR [SCENARIO...]. Exits with 77 (skipped) when tmux cannot start.
"""
import os
import re
import shlex
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
DEADLINE = 60.0  # seconds for any one thing to show up on the screen

NEVER_CONVERGES = ["net 1 1 1", "sample 2", "0 1", "0 0"]


class Failure(Exception):
    pass


last_screen = ""  # the screen as last seen, shown when a scenario fails


class Pane:
    """One tmux server of our own, with one pane running `command` in `directory`."""

    def __init__(self, directory, command, columns=100, rows=40):
        self.socket = "qvr-test-%d-%d" % (os.getpid(), int(time.time() * 1000))
        self.dir = directory
        env = dict(os.environ, TERM=os.environ.get("TERM") or "xterm")
        started = subprocess.run(
            self.tmux_args("new-session", "-d", "-s", "t", "-x", str(columns), "-y", str(rows), "-c", directory,
                           command),
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if started.returncode != 0:
            raise OSError("tmux did not start: " + started.stderr.decode(errors="replace"))

    def tmux_args(self, *args):
        return ["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args)

    def tmux(self, *args):
        return subprocess.run(self.tmux_args(*args), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              check=True).stdout.decode(errors="replace")

    def screen(self):
        global last_screen
        last_screen = self.tmux("capture-pane", "-p", "-t", "t")
        return last_screen

    def cursor_visible(self):
        return self.tmux("display-message", "-p", "-t", "t", "#{cursor_flag}").strip() == "1"

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "t", *keys)

    def line(self, text):
        self.keys("-l", text)
        self.keys("Enter")

    def close(self):
        subprocess.run(self.tmux_args("kill-server"), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wait_for(what, probe, timeout=DEADLINE):
    """Polls probe() until it gives a true value, which is returned."""
    end = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.05)


# A tab moves over, and does not erase, what a longer earlier line left there.
PROGRESS = re.compile(r"Iteration: (\d+) ")


def progress_lines(pane):
    """The epoch counts of the progress lines on the screen, oldest first."""
    return [int(n) for n in PROGRESS.findall(pane.screen())]


def wait_for_progress(pane, beyond):
    """Waits until the last progress line shows an epoch count above `beyond`; returns it."""
    def probe():
        counts = progress_lines(pane)
        return counts and counts[-1] > beyond and (counts[-1],)
    return wait_for("the progress line to pass %d" % beyond, probe)[0]


IGNORED_KEYS = re.compile(r"qvr: \d+ characters? typed during training (were|was) ignored; "
                          r"lines typed while learn runs do not run$")


def training_ended(pane, prompt_alone=True):
    """The last lines are the progress line, then the prompt: alone, or with anything
    typed after it. The line that tells of keys ignored during training may stand
    between them."""
    lines = [l.rstrip() for l in pane.screen().splitlines() if l.strip() and not IGNORED_KEYS.match(l.rstrip())]
    if len(lines) < 2 or not PROGRESS.search(lines[-2]):
        return False
    return lines[-1] == ">" if prompt_alone else lines[-1].startswith(">")


def wrapper(qvr, directory):
    """A shell that records the terminal mode before and after qvr and qvr's status,
    then stays, so that the pane can still be looked at. Its Ctrl-C trap is a
    command, so qvr starts with the default action, not with the signal ignored."""
    d = shlex.quote(directory)
    return ("trap : INT; stty -g > %s/before; sh -c 'echo $$ > %s/pid; exec \"$0\"' %s; "
            "echo $? > %s/status; stty -g > %s/after.part; mv %s/after.part %s/after; exec sleep 600"
            % (d, d, shlex.quote(qvr), d, d, d, d))


def read(directory, name):
    with open(os.path.join(directory, name)) as f:
        return f.read().strip()


def give_unlearnable_samples(pane):
    """Waits for the banner, then defines the samples that training can never learn."""
    wait_for_banner(pane)
    for line in NEVER_CONVERGES:
        pane.line(line)
    wait_for("the samples", lambda: "2 samples have been defined." in pane.screen())


def start_training(pane):
    """Starts training and waits until the progress line moves; returns its epoch count."""
    runs = len(progress_lines(pane))
    pane.line("learn 0.01")
    wait_for("a new progress line", lambda: len(progress_lines(pane)) > runs)
    moved = wait_for_progress(pane, progress_lines(pane)[-1])
    if pane.cursor_visible():
        raise Failure("the cursor is visible during training")
    return moved


def expect_prompt_back(pane):
    wait_for("the prompt after training", lambda: training_ended(pane))
    if not pane.cursor_visible():
        raise Failure("the cursor is hidden after training")


def expect_terminal_restored(directory, pane):
    wait_for("qvr to end", lambda: os.path.exists(os.path.join(directory, "after")))
    if read(directory, "after") != read(directory, "before"):
        raise Failure("terminal mode changed: %s -> %s" % (read(directory, "before"), read(directory, "after")))
    if not pane.cursor_visible():
        raise Failure("the cursor is hidden after qvr ended")
    return read(directory, "status")


def expect_clean_quit(directory, pane):
    """quit ends the program with status 0 and the terminal as found."""
    pane.line("quit")
    status = expect_terminal_restored(directory, pane)
    if status != "0":
        raise Failure("exit status %s after quit" % status)


def wait_for_banner(pane):
    wait_for("the banner", lambda: "Quorvane - QVR 1.12" in pane.screen())


def keys_and_quit(qvr, directory):
    """Escape and Ctrl-C stop training, an arrow key does not; quit leaves the terminal as found."""
    pane = Pane(directory, wrapper(qvr, directory))
    try:
        give_unlearnable_samples(pane)

        start_training(pane)
        pane.keys("Up")
        pane.keys("Left")
        pane.keys("a")
        # Time for the keys to arrive and be read; on a slow machine this can only
        # miss a fault, never report one that is not there.
        time.sleep(1.0)
        if training_ended(pane, prompt_alone=False):
            raise Failure("a key other than Escape stopped training")
        wait_for_progress(pane, progress_lines(pane)[-1])
        pane.keys("Escape")
        expect_prompt_back(pane)
        pane.line("info net")
        wait_for("info net after Escape", lambda: pane.screen().count("Number of samples: 2") == 1)

        start_training(pane)
        pane.keys("C-c")
        expect_prompt_back(pane)
        pane.line("info net")
        wait_for("info net after Ctrl-C", lambda: pane.screen().count("Number of samples: 2") == 2)

        expect_clean_quit(directory, pane)
    finally:
        pane.close()


def signal_during_training(qvr, directory, sig):
    """A termination signal during training still leaves the terminal as found."""
    pane = Pane(directory, wrapper(qvr, directory))
    try:
        give_unlearnable_samples(pane)
        start_training(pane)
        os.kill(int(read(directory, "pid")), sig)
        status = expect_terminal_restored(directory, pane)
        if status != str(128 + sig):
            raise Failure("exit status %s after signal %d" % (status, sig))
    finally:
        pane.close()


def job_control_wrapper(qvr, directory):
    """A stop signal only stops a process whose shell does job control, so this wrapper
    is a bash with job control: it records the mode while qvr is stopped, then
    continues it in the foreground, and records its status and the mode at the end."""
    d = shlex.quote(directory)
    return ("exec bash -c 'set -m; stty -g > %s/before; sh -c \"echo \\$\\$ > %s/pid; exec %s\"; "
            "stty -g > %s/stopped.part; mv %s/stopped.part %s/stopped; fg; "
            "echo $? > %s/status; stty -g > %s/after.part; mv %s/after.part %s/after; exec sleep 600'"
            % (d, d, shlex.quote(qvr), d, d, d, d, d, d, d))


def expect_mode_while_stopped(directory):
    wait_for("qvr to stop", lambda: os.path.exists(os.path.join(directory, "stopped")))
    if read(directory, "stopped") != read(directory, "before"):
        raise Failure("terminal mode while stopped: %s" % read(directory, "stopped"))


def suspend_during_training(qvr, directory):
    """While stopped (Ctrl-Z) the terminal is as found; training resumes in its own mode.

    The wrapper continues qvr in the foreground once it has stopped."""
    pane = Pane(directory, job_control_wrapper(qvr, directory))
    try:
        give_unlearnable_samples(pane)
        start_training(pane)
        os.kill(int(read(directory, "pid")), signal.SIGTSTP)
        expect_mode_while_stopped(directory)
        wait_for("training to go on", lambda: not pane.cursor_visible())
        wait_for_progress(pane, progress_lines(pane)[-1])
        pane.keys("Escape")
        expect_prompt_back(pane)
        expect_clean_quit(directory, pane)
    finally:
        pane.close()


def hangup_at_the_prompt(qvr, directory):
    """A hangup while a line is half typed ends the program with the terminal as
    found, not as the line editor holds it; the log of the training before is
    complete on disk."""
    pane = Pane(directory, wrapper(qvr, directory))
    try:
        wait_for_banner(pane)
        for line in ["net 1 1 1", "log train.log", "learn 0.5"]:  # no samples: one epoch
            pane.line(line)
        wait_for("the end of training", lambda: training_ended(pane))
        pane.keys("-l", "info ne")
        wait_for("the half-typed line", lambda: last_line(pane) == ">info ne")
        os.kill(int(read(directory, "pid")), signal.SIGHUP)
        status = expect_terminal_restored(directory, pane)
        if status != str(128 + signal.SIGHUP):
            raise Failure("exit status %s after a hangup at the prompt" % status)
        with open(os.path.join(directory, "train.log")) as f:
            log = f.read()
        if log != "\nIteration: 0 \t Error: 1.000000\n":
            raise Failure("the log holds %r" % log)
    finally:
        pane.close()


# ---------------------------------------------------------------- the prompt

# A 2-2-1 network with the four patterns of exclusive or, in the network file format.
XOR_NET = ("Input: 2\nHidden: 2\nOutput: 1\nSample: 4\n\nBias:\n0.18\n0.23\n0.33\n\n"
           "Synapse:\n-0.30\n0.45\n-0.36\n0.44\n-0.23\n0.41\n\n"
           "SampleInput:\n0\n0\n0\n1\n1\n0\n1\n1\n\nSampleOutput:\n0\n1\n1\n0\n\n")
XOR_INFO = ["Number of neurons: 5", "Number of input neurons: 2", "Number of hidden neurons: 2",
            "Number of output neurons: 1", "Number of samples: 4"]


def last_line(pane):
    lines = [l.rstrip() for l in pane.screen().splitlines() if l.strip()]
    return lines[-1] if lines else ""


def wait_for_count(pane, text, n):
    """Waits until `text` is on the screen n times."""
    wait_for("%r %d times" % (text, n), lambda: pane.screen().count(text) == n)


def expect_xor_info(pane, times):
    for text in XOR_INFO:
        wait_for_count(pane, text, times)


# What is typed before Tab, and the line once a # is typed after it: what each
# command takes first, completed with a blank after it.
TAB_CASES = [
    ("help qu", ">help quit #"),
    ("set ch", ">set check #"),
    ("info neu 1", ">info neu 1#"),  # nothing is offered after info's first word
    ("save x", ">save xor.net #"),
    ("log x", ">log xor.net #"),
    ("load ne", ">load nets/#"),  # a directory, to go on into
]


def expect_completions(pane, cases):
    """Each (typed, completed) of `cases`: Tab after `typed` leaves the line `completed`."""
    for typed, completed in cases:
        pane.keys("-l", typed)
        pane.keys("Tab")
        pane.keys("-l", "#")  # shows where Tab left the cursor
        wait_for("%r completed to %r" % (typed, completed), lambda: last_line(pane) == completed)
        pane.keys("C-u")
        wait_for("the line killed", lambda: last_line(pane) == ">")


def editing_at_the_prompt(qvr, directory):
    """Tab completes a file name and a command word, Left and a typed character edit
    a line, Up recalls the line before, Ctrl-C discards a line at the prompt and at
    a sample line, a line beyond 77 characters runs as two; Ctrl-D ends with status 0."""
    with open(os.path.join(directory, "xor.net"), "w") as f:
        f.write(XOR_NET)
    os.mkdir(os.path.join(directory, "nets"))
    pane = Pane(directory, wrapper(qvr, directory))
    try:
        wait_for_banner(pane)
        # The only file that starts with x; loading works only on the empty network.
        pane.keys("-l", "load x")
        pane.keys("Tab")
        wait_for("the file name completed", lambda: last_line(pane) == ">load xor.net")
        pane.keys("Enter")
        pane.line("info nt")  # corrected below
        wait_for("info's complaint", lambda: "Bad paramater !" in pane.screen())
        pane.keys("Up")
        wait_for("the line recalled", lambda: last_line(pane) == ">info nt")
        pane.keys("Left", "e", "Enter")
        expect_xor_info(pane, 1)

        # Up then Enter runs the line before once more.
        pane.keys("Up")
        wait_for("the line recalled", lambda: last_line(pane) == ">info net")
        pane.keys("Enter")
        expect_xor_info(pane, 2)

        # A discarded line runs nothing: the network stays.
        pane.keys("-l", "net 3 3 3")
        wait_for("the typed line", lambda: last_line(pane) == ">net 3 3 3")
        pane.keys("C-c")
        wait_for("a fresh prompt", lambda: last_line(pane) == ">")
        pane.line("info net")
        expect_xor_info(pane, 3)

        # Tab after a command word's start; the blank it adds separates the number.
        pane.keys("-l", "lea")
        pane.keys("Tab")
        pane.keys("-l", "2")
        wait_for("the command word completed", lambda: last_line(pane) == ">learn 2")
        pane.keys("C-u")
        wait_for("the line killed", lambda: last_line(pane) == ">")
        expect_completions(pane, TAB_CASES)

        # Ctrl-C at a sample line asks for that sample again.
        pane.line("sample 1")
        pane.keys("-l", "10 1")
        wait_for("the typed sample", lambda: last_line(pane) == ">>10 1")
        pane.keys("C-c")
        wait_for("a fresh sample prompt", lambda: last_line(pane) == ">>")
        pane.line("01 1")
        wait_for("the sample", lambda: "1 samples have been defined." in pane.screen())
        pane.line("info net")
        wait_for("one sample", lambda: "Number of samples: 1" in pane.screen())

        # 77 characters, then the rest as a command of its own after another prompt.
        pane.line("set step 0.25".ljust(77) + "set")
        wait_for("the settings", lambda: "step=0.250000" in pane.screen())

        # A new window size while a line is typed keeps the program and the line.
        pane.keys("-l", "set al")
        wait_for("the half-typed line", lambda: last_line(pane) == ">set al")
        pane.tmux("resize-window", "-t", "t", "-x", "60")
        pane.keys("-l", "pha")
        pane.keys("Enter")
        wait_for("the alpha setting", lambda: "alpha=0.500000" in pane.screen().split("check=0")[-1])

        pane.keys("C-d")
        status = expect_terminal_restored(directory, pane)
        if status != "0":
            raise Failure("exit status %s after Ctrl-D" % status)
    finally:
        pane.close()


def tab_offers_usable_names(qvr, directory):
    """Tab offers only file names that a command can take as one word in one line,
    and nothing for a name that starts with ~, which the commands would not look for
    in the home directory."""
    # "load " and this name are 78 characters: the line would be cut after 77.
    for name in ["my file.net", "my\nline.net", "my\tnet.net", "mynet.net", "my" + "x" * 71]:
        open(os.path.join(directory, name), "w").close()
    home = os.path.join(directory, "home")
    os.mkdir(home)
    open(os.path.join(home, "only.net"), "w").close()
    saved_home = os.environ.get("HOME")
    os.environ["HOME"] = home
    try:
        pane = Pane(directory, wrapper(qvr, directory))
    finally:
        if saved_home is None:
            del os.environ["HOME"]
        else:
            os.environ["HOME"] = saved_home
    try:
        wait_for_banner(pane)
        expect_completions(pane, [("load my", ">load mynet.net #"), ("save ~/", ">save ~/#"), ("log ~", ">log ~#")])
        expect_clean_quit(directory, pane)
    finally:
        pane.close()


def characters_beyond_ascii(qvr, directory):
    """In a UTF-8 terminal a file name beyond ASCII is typed, completed and kept byte
    for byte."""
    name = "caf\u00e9.net"
    pane = Pane(directory, "export LC_ALL=C.UTF-8; " + wrapper(qvr, directory))
    try:
        wait_for_banner(pane)
        pane.line("net 1 1 1")
        pane.line("save " + name)
        wait_for("the saved file", lambda: os.path.exists(os.path.join(directory, name)))
        pane.keys("-l", "load caf")
        pane.keys("Tab")
        wait_for("the file name completed", lambda: last_line(pane) == ">load " + name)
        pane.keys("C-u")
        expect_clean_quit(directory, pane)
    finally:
        pane.close()


def suspend_at_the_prompt(qvr, directory):
    """Ctrl-Z while a line is typed: the shell gets the terminal as found, and on
    continuing the half-typed line is there to finish."""
    pane = Pane(directory, job_control_wrapper(qvr, directory))
    try:
        wait_for_banner(pane)
        pane.keys("-l", "info ne")
        wait_for("the half-typed line", lambda: last_line(pane) == ">info ne")
        pane.keys("C-z")
        expect_mode_while_stopped(directory)
        wait_for("the line drawn again", lambda: last_line(pane) == ">info ne")
        pane.keys("t", "Enter")
        wait_for("info net", lambda: "Number of neurons: 0" in pane.screen())
        expect_clean_quit(directory, pane)
    finally:
        pane.close()


# ---------------------------------------------------------------- the progress line

LOG_ITERATION = re.compile(r"\nIteration: (\d+) \t Error: (\S+)\n")


def frame_on_screen(iteration, error, after=""):
    """A progress frame as a terminal shows it: its tab expanded to the next stop of
    eight columns, over blanks only, and the blanks at the end gone."""
    return ("  Iteration: %s \t Error: %s       %s" % (iteration, error, after)).expandtabs(8).rstrip()


def last_progress_line(pane):
    lines = [l.rstrip() for l in pane.screen().splitlines() if PROGRESS.search(l)]
    return lines[-1] if lines else ""


WHOLE_FRAME = re.compile(r"Iteration: (\d+) .*Error: (\d+\.\d{6})$")


def whole_frame(line):
    """The line with the iteration and error of the frame it shows, if it ends with a
    whole error value; None otherwise."""
    m = WHOLE_FRAME.search(line)
    return m and (line, m.group(1), m.group(2))


def last_log_frame(directory):
    """The iteration and error of the last epoch record of train.log."""
    with open(os.path.join(directory, "train.log")) as f:
        records = LOG_ITERATION.findall(f.read())
    if not records:
        raise Failure("train.log holds no epoch record")
    return records[-1]


def expect_latest_frame(directory, pane, how):
    """Once training has ended, the screen shows the last frame that was reported,
    which is the log's last epoch record, with nothing of an earlier frame."""
    expected = frame_on_screen(*last_log_frame(directory))
    shown = last_progress_line(pane)
    if shown != expected:
        raise Failure("after %s the progress line reads\n%r\ninstead of the latest frame\n%r" % (how, shown, expected))


def clean_latest_frame(qvr, directory):
    """Frames are drawn over the whole line: the first frame's text, which reaches
    past the tab of every later one, leaves nothing behind. When Escape or Ctrl-C
    stops training, the frame on the screen is the last one reported."""
    pane = Pane(directory, wrapper(qvr, directory))
    try:
        give_unlearnable_samples(pane)
        pane.line("log train.log")
        for key in ["Escape", "C-c"]:
            start_training(pane)
            wait_for_progress(pane, 10)
            # A frame whose drawing the screen caught half-way is waited out.
            shown, iteration, error = wait_for("a whole frame", lambda: whole_frame(last_progress_line(pane)))
            if shown != frame_on_screen(iteration, error):
                raise Failure("the progress line shows leftovers: %r" % shown)
            pane.keys(key)
            expect_prompt_back(pane)
            expect_latest_frame(directory, pane, key)
        expect_clean_quit(directory, pane)
    finally:
        pane.close()


def latest_frame_before_pushing(qvr, directory):
    """The frame before "Pushing ..." is the report that pushed: the count reached
    `check`, however many frames the screen skipped."""
    pane = Pane(directory, wrapper(qvr, directory))
    try:
        give_unlearnable_samples(pane)
        for line in ["set border 0.001", "set check 20000", "log train.log", "learn 0.01"]:
            pane.line(line)
        wait_for("a push", lambda: "Pushing ..." in pane.screen())
        pane.keys("Escape")
        expect_prompt_back(pane)
        shown = [l.rstrip() for l in pane.screen().splitlines() if "Pushing ..." in l]
        with open(os.path.join(directory, "train.log")) as f:
            log = f.read()
        # The records that pushes follow in the log, each with the samples of its epoch before.
        pushes = re.findall(r"\nIteration: (\d+) \t Error: (\S+)\n\nPushig \.\.\.\n", log)
        if not pushes or any(iteration != "20000" for iteration, _ in pushes):
            raise Failure("the log pushes at iterations %s, not at 20000 each time" % [i for i, _ in pushes])
        # The screen shows the last pushes; older ones may have scrolled away.
        expected = [frame_on_screen(i, e, "\t Pushing ...") for i, e in pushes][-len(shown):]
        if shown != expected:
            raise Failure("the pushes read\n%s\ninstead of\n%s" % ("\n".join(shown), "\n".join(expected)))
        expect_clean_quit(directory, pane)
    finally:
        pane.close()


def narrow_terminal(qvr, directory):
    """In a terminal narrower than the progress line, the line is cut to the width
    and redrawn in place: the screen does not scroll, so the banner stays at the top."""
    columns = 40
    pane = Pane(directory, wrapper(qvr, directory), columns=columns, rows=24)
    try:
        give_unlearnable_samples(pane)
        pane.line("learn 0.01")
        # Each redraw that wrapped would scroll one line; 100 frames are a few seconds.
        wait_for_progress(pane, 0)
        time.sleep(3.0)
        pane.keys("Escape")
        wait_for("the prompt after training", lambda: last_line(pane) == ">")
        screen = pane.screen().splitlines()
        if not screen or screen[0] != "Quorvane - QVR 1.12":
            raise Failure("the screen scrolled: its first line is %r" % (screen[0] if screen else ""))
        shown = last_progress_line(pane)
        m = re.search(r"Iteration: (\d+) ", shown)
        full = frame_on_screen(m.group(1), "0.000000") if m else ""
        if len(shown) > columns - 1 or not m or not full.startswith(shown[:len("  Iteration: ") + len(m.group(1))]):
            raise Failure("the progress line %r does not fit in %d columns" % (shown, columns - 1))
        expect_clean_quit(directory, pane)
    finally:
        pane.close()


# One sample that a 1-1-1 network learns ever better: its error falls below any
# figure of six decimals within a few seconds.
ONE_SAMPLE_NET = ("Input: 1\nHidden: 1\nOutput: 1\nSample: 1\n\nBias:\n0\n0\n\nSynapse:\n0\n0\n\n"
                  "SampleInput:\n0\n\nSampleOutput:\n1\n\n")
TRAIN_PROGRESS = re.compile(r"^epoch \d+  error ([0-9.e+-]+)")


def significant_digits(figure):
    mantissa = figure.split("e")[0].replace(".", "").lstrip("0")
    return len(mantissa)


def train_tool_in_a_narrow_terminal(qvr, directory):
    """qvr-train's progress line in a terminal narrower than it is cut to the width,
    so the screen does not scroll, and its error keeps six significant digits when it
    is far below 0.000001."""
    columns = 40
    with open(os.path.join(directory, "one.net"), "w") as f:
        f.write(ONE_SAMPLE_NET)
    train = os.path.join(os.path.dirname(qvr), "qvr-train")
    command = "echo top; %s one.net -o out.net --error 1e-30; exec sleep 600" % shlex.quote(train)
    pane = Pane(directory, command, columns=columns, rows=24)
    try:
        def small_error_line():
            for line in pane.screen().splitlines():
                m = TRAIN_PROGRESS.match(line)
                if m and 0 < float(m.group(1)) < 1e-7:
                    return line
            return None
        line = wait_for("an error below 1e-7 on the progress line", small_error_line)
        screen = pane.screen().splitlines()
        if screen[0] != "top":
            raise Failure("the screen scrolled: its first line is %r" % screen[0])
        if len(line) > columns - 1:
            raise Failure("the progress line %r does not fit in %d columns" % (line, columns - 1))
        figure = TRAIN_PROGRESS.match(line).group(1)
        if significant_digits(figure) != 6:
            raise Failure("the error %r does not show six significant digits" % figure)
        pane.keys("C-c")
        wait_for("the end of training", lambda: "interrupted after" in pane.screen())
    finally:
        pane.close()


def type_ahead_during_training(qvr, directory):
    """Lines pasted after learn arrive while training runs: they are dropped whole
    when it ends, and no part of one runs as a command."""
    pane = Pane(directory, wrapper(qvr, directory))
    try:
        wait_for_banner(pane)
        pasted = ["net 2 2 1", "sample 4", "00 0", "01 1", "10 1", "11 0", "learn 0.01", "run 00 0", "info neu 3 1"]
        pane.keys("-l", "\r".join(pasted) + "\r")
        wait_for("the end of training", lambda: training_ended(pane))
        # Every character after learn's line, the two carriage returns included.
        dropped = len("run 00 0\rinfo neu 3 1\r")
        said = "qvr: %d characters typed during training were ignored; lines typed while learn runs do not run" % dropped
        if said not in pane.screen().splitlines():
            raise Failure("no line that says %r" % said)
        pane.line("info net")
        wait_for("info net", lambda: "Number of samples: 4" in pane.screen())
        screen = pane.screen()
        for text in ["Unknown command", "Bad", "Output:", "Output value:"]:
            if text in screen:
                raise Failure("%r on the screen: typed-ahead text ran after training" % text)
        expect_clean_quit(directory, pane)
    finally:
        pane.close()


# A network whose building or saving takes a good part of a second; Ctrl-C is sent
# once the process has grown or written a little.
BIG = 2500
BIG_NET = "net %d %d 1" % (BIG, BIG)
WORK_LABELS = ["Building the network", "Loading the network", "Saving the network"]

# A 1-1-1 network file with more samples than the writer below sends: its load
# goes on as long as the writer does, whatever the speed of the machine.
SLOW_HEADER = ("Input: 1\nHidden: 1\nOutput: 1\nSample: 10000000\n\nBias:\n0\n0\n\nSynapse:\n0\n0\n\n"
               "SampleInput:\n")


def feed_slowly(path, seconds):
    """Opens the pipe at `path` for writing and writes the slow file's header, then
    sample values, a few thousand every 50 ms, until the reader closes it or
    `seconds` have passed."""
    end = time.monotonic() + seconds
    try:
        with open(path, "w") as f:
            f.write(SLOW_HEADER)
            while time.monotonic() < end:
                f.write("0\n" * 5000)
                f.flush()
                time.sleep(0.05)
    except BrokenPipeError:
        pass


def drain_slowly(path, seconds):
    """Opens the pipe at `path` for reading and reads what is written into it, 64 KiB
    every 50 ms, until the writer closes it or `seconds` have passed: a save into it
    lasts for as long as the test needs, however fast the program writes."""
    end = time.monotonic() + seconds
    with open(path, "rb") as f:
        while time.monotonic() < end and f.read(64 << 10):
            time.sleep(0.05)


def proc_field(pid, name, key):
    with open("/proc/%s/%s" % (pid, name)) as f:
        return int(re.search(key + r":\s*(\d+)", f.read()).group(1))


def memory_kb(pid):
    return proc_field(pid, "status", "VmRSS")


def written_bytes(pid):
    return proc_field(pid, "io", "wchar")


def ctrl_c_once_grown(pane, pid, command, measure, by):
    """Types `command` and presses Ctrl-C once measure(pid) has grown by `by`."""
    before = measure(pid)
    pane.line(command)
    wait_for("%r under way" % command, lambda: measure(pid) > before + by)
    pane.keys("C-c")


def expect_no_work_line(pane):
    screen = pane.screen()
    for label in WORK_LABELS:
        if label in screen:
            raise Failure("the progress line of %r was not erased" % label)


def ctrl_c_during_slow_work(qvr, directory):
    """Ctrl-C during a net, a load or a save ends the command, not the program: the
    network stays empty, the load fails, the save fails. A load that takes more than
    a second shows its progress, erased when it ends. The save goes into a pipe read
    slowly, as a regular file of this size is written faster than a key can stop it
    (that a stopped save keeps the old file, the file tests show)."""
    fifo = os.path.join(directory, "slow.net")
    os.mkfifo(fifo)
    out_fifo = os.path.join(directory, "slow-out.net")
    os.mkfifo(out_fifo)
    with open(os.path.join(directory, "old.net"), "w") as f:
        f.write(XOR_NET)
    pane = Pane(directory, wrapper(qvr, directory))
    feeder = threading.Thread(target=feed_slowly, args=(fifo, DEADLINE), daemon=True)
    drain = threading.Thread(target=drain_slowly, args=(out_fifo, DEADLINE), daemon=True)
    try:
        wait_for_banner(pane)
        pid = read(directory, "pid")
        ctrl_c_once_grown(pane, pid, BIG_NET, memory_kb, 16 << 10)
        wait_for("the prompt after %r" % BIG_NET, lambda: last_line(pane) == ">")
        pane.line("info net")
        wait_for("the empty network", lambda: pane.screen().count("Number of neurons: 0") == 1)

        pane.line("load slow.net")
        feeder.start()
        wait_for("the progress of the load", lambda: "Loading the network ... " in pane.screen())
        pane.keys("C-c")
        wait_for("the loading error", lambda: "Error while loading network from the file: slow.net" in pane.screen())
        pane.line("info net")
        wait_for("the empty network", lambda: pane.screen().count("Number of neurons: 0") == 2)
        expect_no_work_line(pane)

        pane.line(BIG_NET)
        wait_for("the prompt after %r" % BIG_NET, lambda: last_line(pane) == ">")  # what is typed during it is dropped
        pane.line("info net")
        wait_for("the network", lambda: "Number of neurons: %d" % (2 * BIG + 1) in pane.screen())
        drain.start()
        ctrl_c_once_grown(pane, pid, "save slow-out.net", written_bytes, 1 << 20)
        wait_for("the saving error", lambda: "Error while saving the network into file: slow-out.net" in pane.screen())
        with open(os.path.join(directory, "old.net")) as f:
            if f.read() != XOR_NET:
                raise Failure("the stopped save changed old.net")
        if sorted(os.listdir(directory)) != ["before", "old.net", "pid", "slow-out.net", "slow.net"]:
            raise Failure("files beside old.net: %s" % sorted(os.listdir(directory)))
        expect_no_work_line(pane)
        expect_clean_quit(directory, pane)
    finally:
        pane.close()
        if feeder.is_alive():
            os.close(os.open(fifo, os.O_RDONLY | os.O_NONBLOCK))  # a writer still waiting to open goes on
            feeder.join(DEADLINE)
        if drain.is_alive():
            try:  # a reader still waiting to open goes on
                os.close(os.open(out_fifo, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                pass
            drain.join(DEADLINE)


def ctrl_c_ends_wait(pane, line, waiting, error):
    """Types `line`, waits for the text `waiting` on the screen, presses Ctrl-C and
    waits for the text `error`."""
    pane.line(line)
    wait_for("%r to wait" % line, lambda: waiting in pane.screen())
    pane.keys("C-c")
    wait_for("the error of %r" % line, lambda: error in pane.screen())


def pipe_without_other_end(qvr, directory):
    """A load or a save of a named pipe that nobody opens waits until Ctrl-C, which
    ends the command as it ends a slow load or save: the load fails and leaves the
    network empty, the save fails, and the program goes on at the prompt."""
    os.mkfifo(os.path.join(directory, "nobody.net"))
    pane = Pane(directory, wrapper(qvr, directory))
    try:
        wait_for_banner(pane)
        ctrl_c_ends_wait(pane, "load nobody.net", "Loading the network ... 0%",
                         "Error while loading network from the file: nobody.net")
        pane.line("info net")
        wait_for("the empty network", lambda: "Number of neurons: 0" in pane.screen())

        pane.line("net 2 2 1")
        ctrl_c_ends_wait(pane, "save nobody.net", "Saving the network ... 0%",
                         "Error while saving the network into file: nobody.net")
        pane.line("info net")
        wait_for("the network kept", lambda: "Number of neurons: 5" in pane.screen())
        expect_no_work_line(pane)
        expect_clean_quit(directory, pane)
    finally:
        pane.close()


def write_pipe(path, text):
    with open(path, "w") as f:
        f.write(text)


def read_pipe(path, into):
    with open(path) as f:
        into.append(f.read())


def as_saved(net_text):
    """The network file as a save writes it: each value the nearest float, with 16 decimals."""
    def value(line):
        try:
            return "%.16f" % struct.unpack("f", struct.pack("f", float(line)))[0]
        except ValueError:
            return line
    return "\n".join(value(line) if not line.endswith(":") and ": " not in line else line
                     for line in net_text.split("\n"))


def pipe_with_a_late_other_end(qvr, directory):
    """A named pipe whose writer, or reader, comes while the load, or the save, waits
    for it is read, or written, whole."""
    fifo = os.path.join(directory, "later.net")
    os.mkfifo(fifo)
    pane = Pane(directory, wrapper(qvr, directory))
    read_back = []
    threads = [threading.Thread(target=write_pipe, args=(fifo, XOR_NET), daemon=True),
               threading.Thread(target=read_pipe, args=(fifo, read_back), daemon=True)]
    try:
        wait_for_banner(pane)
        pane.line("load later.net")
        wait_for("the load to wait", lambda: "Loading the network ... 0%" in pane.screen())
        threads[0].start()
        # A line typed while the load still runs is dropped: wait for the prompt.
        threads[0].join(DEADLINE)
        wait_for("the prompt after the load", lambda: last_line(pane) == ">")
        pane.line("info net")
        wait_for("the loaded network", lambda: all(line in pane.screen() for line in XOR_INFO))

        pane.line("save later.net")
        wait_for("the save to wait", lambda: "Saving the network ... 0%" in pane.screen())
        threads[1].start()
        threads[1].join(DEADLINE)
        if read_back != [as_saved(XOR_NET)]:
            raise Failure("the pipe got %r, not the loaded network" % read_back)
        wait_for("the prompt after the save", lambda: last_line(pane) == ">")
        expect_clean_quit(directory, pane)
    finally:
        pane.close()
        for t in threads:
            if t.is_alive():
                os.close(os.open(fifo, os.O_RDWR))  # an open still waiting for qvr goes on
                t.join(DEADLINE)


def keys_during_slow_work(qvr, directory):
    """Keys typed while a net, or a load's wait for a pipe, runs do not reach the next
    line: neither Escape, which would eat the first character typed after it, nor
    text, which would run ahead of what is typed at the prompt."""
    os.mkfifo(os.path.join(directory, "nobody.net"))
    pane = Pane(directory, wrapper(qvr, directory))
    try:
        wait_for_banner(pane)
        pid = read(directory, "pid")
        pane.line("load nobody.net")
        wait_for("the load to wait", lambda: "Loading the network ... 0%" in pane.screen())
        pane.keys("Escape")
        pane.keys("-l", "xyz")
        time.sleep(0.5)  # the keys arrive while it waits
        pane.keys("C-c")
        wait_for("the loading error",
                 lambda: "Error while loading network from the file: nobody.net" in pane.screen())
        pane.line("info net")
        wait_for("the empty network", lambda: "Number of neurons: 0" in pane.screen())

        before = memory_kb(pid)
        pane.line(BIG_NET)
        wait_for("%r under way" % BIG_NET, lambda: memory_kb(pid) > before + (16 << 10))
        pane.keys("Escape")
        pane.keys("-l", "xyz")
        wait_for("the prompt after %r" % BIG_NET, lambda: last_line(pane) == ">")
        pane.line("info net")
        wait_for("the network", lambda: "Number of neurons: %d" % (2 * BIG + 1) in pane.screen())
        if "Unknown command" in pane.screen():
            raise Failure("a key typed during the work reached the next line")
        expect_clean_quit(directory, pane)
    finally:
        pane.close()


def why_file_commands_failed(qvr, directory):
    """At a terminal a failed load, save or log adds the reason on standard error
    after its message."""
    pane = Pane(directory, wrapper(qvr, directory))
    try:
        wait_for_banner(pane)
        cases = [("load missing.net", "Error while loading network from the file: missing.net",
                  "qvr: missing.net: No such file or directory"),
                 ("net 1 1 1", None, None),
                 ("save .", "Error while saving the network into file: .", "qvr: .: Is a directory"),
                 ("log no/such.log", "Error while creating logfile: no/such.log",
                  "qvr: no/such.log: No such file or directory")]
        for line, message, reason in cases:
            pane.line(line)
            if message:
                wait_for(repr(reason), lambda: pane.screen().split(message, 1)[-1].lstrip("\n").startswith(reason))
        expect_clean_quit(directory, pane)
    finally:
        pane.close()


def hold_pipe(path, mode, text, release):
    """Opens the pipe at `path` (mode "r" or "w"), writes `text` when writing, and holds
    the pipe open without reading or writing more until `release` is set."""
    with open(path, mode) as f:
        if text:
            f.write(text)
            f.flush()
        release.wait(DEADLINE)


def release_pipe(path, release, thread):
    release.set()
    if thread.is_alive():
        os.close(os.open(path, os.O_RDWR))  # an open still waiting for qvr goes on
        thread.join(DEADLINE)


def stalled_pipes(qvr, directory):
    """Ctrl-C ends every wait on a named pipe: a log that nobody reads, a load whose
    writer sent part of a file and holds the pipe open, and training whose log's
    reader holds the pipe and takes nothing. Each command fails as it says, and the
    program goes on at the prompt."""
    for name in ["nobody.log", "partial.net", "stuck.log"]:
        os.mkfifo(os.path.join(directory, name))
    release = threading.Event()
    writer = threading.Thread(target=hold_pipe, args=(os.path.join(directory, "partial.net"), "w",
                                                      XOR_NET[:60], release), daemon=True)
    reader = threading.Thread(target=hold_pipe, args=(os.path.join(directory, "stuck.log"), "r", "", release),
                              daemon=True)
    pane = Pane(directory, wrapper(qvr, directory))
    try:
        wait_for_banner(pane)
        ctrl_c_ends_wait(pane, "log nobody.log", "Opening the logfile ... 0%",
                         "Error while creating logfile: nobody.log")
        wait_for("why the log failed", lambda: "qvr: nobody.log: stopped" in pane.screen().splitlines())

        writer.start()
        ctrl_c_ends_wait(pane, "load partial.net", "Loading the network ... ",
                         "Error while loading network from the file: partial.net")
        wait_for("why the load failed", lambda: "qvr: partial.net: stopped" in pane.screen().splitlines())
        pane.line("info net")
        wait_for("the empty network", lambda: "Number of neurons: 0" in pane.screen())

        reader.start()
        give_unlearnable_samples(pane)
        pane.line("log stuck.log")
        wait_for("the prompt after the log", lambda: last_line(pane) == ">")  # a line typed during it is dropped
        pane.line("learn 0.01")
        wait_for("the progress line", lambda: progress_lines(pane))
        # An epoch's records are some 80 bytes: the pipe is full within a thousand
        # epochs, and training waits for the reader from then on.
        time.sleep(1.0)
        pane.keys("C-c")
        expect_prompt_back(pane)
        pane.line("log")
        wait_for("the log's closing error", lambda: "Error while closing the logfile !" in pane.screen())
        wait_for("why the close failed", lambda: "qvr: stuck.log: a record could not be written" in pane.screen())
        expect_clean_quit(directory, pane)
    finally:
        pane.close()
        release_pipe(os.path.join(directory, "partial.net"), release, writer)
        release_pipe(os.path.join(directory, "stuck.log"), release, reader)


def main():
    qvr = os.path.abspath(sys.argv[1])
    scenarios = [
        ("escape_ctrl_c_arrow_and_quit", keys_and_quit),
        ("sigterm_during_training", lambda q, d: signal_during_training(q, d, signal.SIGTERM)),
        ("suspend_during_training", suspend_during_training),
        ("hangup_at_the_prompt", hangup_at_the_prompt),
        ("editing_at_the_prompt", editing_at_the_prompt),
        ("suspend_at_the_prompt", suspend_at_the_prompt),
        ("characters_beyond_ascii", characters_beyond_ascii),
        ("clean_latest_frame", clean_latest_frame),
        ("latest_frame_before_pushing", latest_frame_before_pushing),
        ("narrow_terminal", narrow_terminal),
        ("type_ahead_during_training", type_ahead_during_training),
        ("ctrl_c_during_slow_work", ctrl_c_during_slow_work),
        ("pipe_without_other_end", pipe_without_other_end),
        ("pipe_with_a_late_other_end", pipe_with_a_late_other_end),
        ("stalled_pipes", stalled_pipes),
        ("keys_during_slow_work", keys_during_slow_work),
        ("why_file_commands_failed", why_file_commands_failed),
        ("tab_offers_usable_names", tab_offers_usable_names),
        ("train_tool_in_a_narrow_terminal", train_tool_in_a_narrow_terminal),
    ]
    chosen = sys.argv[2:]
    failed = 0
    for name, scenario in [s for s in scenarios if not chosen or s[0] in chosen]:
        with tempfile.TemporaryDirectory(prefix="qvr-tty-") as d:
            try:
                scenario(qvr, d)
                print("%-40s ok" % name)
            except OSError as e:
                print("skipped: %s" % e)
                return SKIP
            except Failure as e:
                failed += 1
                print("%-40s FAIL: %s\n  the screen:\n%s" % (name, e, last_screen))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
