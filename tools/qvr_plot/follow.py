"""Following a log while it grows: the curve redrawn as new reports come, in a window
where there is a display and as a chart of characters on the terminal where there is
not, until Ctrl-C or until the log has not grown for the quiet time."""
import os
import shutil
import time

from .terminal_chart import chart
from .training_log import BLOCK, LogReader

POLL = 0.2       # seconds between looks at the log
REDRAW = 0.5     # seconds between two drawings at the most
QUIET = 30.0     # seconds without growth after which following ends

# The terminal's control sequences: the cursor home, the rest of the screen cleared,
# the cursor hidden and shown again.
HOME_AND_CLEAR = "\033[H\033[J"
HIDE_CURSOR, SHOW_CURSOR = "\033[?25l", "\033[?25h"


class Growth:
    """The log read as far as it has been written; a log written anew from its start
    (the shell's `log` opens it again) is read again from there."""

    def __init__(self, path):
        self.path = path
        self.file = open(path, "rb", buffering=0)
        self.reader = LogReader(path)

    def read(self):
        """Whether anything new came."""
        if os.fstat(self.file.fileno()).st_size < self.file.tell() or self.replaced():
            self.file.close()
            self.file = open(self.path, "rb", buffering=0)
            self.reader = LogReader(self.path)
        grew = False
        while True:
            data = self.file.read(BLOCK)
            if not data:
                return grew
            self.reader.feed(data)
            grew = True

    def replaced(self):
        try:
            return os.stat(self.path).st_ino != os.fstat(self.file.fileno()).st_ino
        except OSError:
            return False


class TerminalView:
    def __init__(self, out, title):
        self.out, self.title = out, title
        self.terminal = out.isatty()
        if self.terminal:
            out.write(HIDE_CURSOR)

    def draw(self, reduction):
        columns = shutil.get_terminal_size((80, 24)).columns
        frame = "\n".join(chart(reduction, columns, self.title)) + "\n"
        self.out.write(HOME_AND_CLEAR + frame if self.terminal else frame + "\n")
        self.out.flush()

    def close(self):
        if self.terminal:
            self.out.write(SHOW_CURSOR)
        self.out.flush()


class WindowView:
    def __init__(self, title):
        import matplotlib.pyplot as plt
        self.plt = plt
        plt.ion()
        self.fig, self.ax = plt.subplots(figsize=(8, 4.5))
        self.title = title

    def draw(self, reduction):
        from .curves import draw_curves
        self.ax.clear()
        if reduction.epochs:
            draw_curves(self.ax, reduction)
        self.ax.set_title(self.title + " (following)")
        self.fig.tight_layout()
        self.fig.canvas.draw_idle()

    def wait(self, seconds):
        self.plt.pause(seconds)
        if not self.plt.fignum_exists(self.fig.number):
            raise KeyboardInterrupt  # the window closed: as Ctrl-C

    def close(self):
        self.plt.close(self.fig)


def follow(path, quiet, view):
    """Draws the log on `view` as it grows; returns when it has not grown for `quiet`
    seconds. Ctrl-C leaves as KeyboardInterrupt."""
    growth = Growth(path)
    last_growth = drawn_at = time.monotonic()
    pending = True
    while True:
        if growth.read():
            last_growth, pending = time.monotonic(), True
        now = time.monotonic()
        if pending and now - drawn_at >= REDRAW or pending and now - last_growth > quiet:
            view.draw(growth.reader.reduction)
            drawn_at, pending = now, False
        if now - last_growth > quiet:
            return growth.reader.finish()
        (view.wait if hasattr(view, "wait") else time.sleep)(POLL)
