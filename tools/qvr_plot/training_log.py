"""Reading a training log (the file of qvr's `log` command, or of qvr-train --log).

For every epoch report the log holds a record "Iteration: N <tab> Error: E", a line
"Pushig ..." after each automatic push, and the neuron values of every sample. The
first report of each `learn` is iteration 0 with the error 1.0 that the training loop
starts from, not a measured one: it is kept apart as the learn's start value.

A log can run to gigabytes, so it is read as a stream in blocks of a megabyte and
only what is drawn is kept: the epochs are gathered into 1024 to 2048 columns, more
than a saved PNG has pixels across, and each column keeps its first, least, greatest
and last error, which draws the same line as every epoch would.
"""
import bisect
import math
import re
import sys

# Every field is bounded, so that a block of a megabyte holds many lines and no
# number is too long to convert; a neuron line can be of any length, and one longer
# than LONG_LINE is checked piece by piece instead of as a whole. Possessive
# repetitions (*+, from Python 3.11) never look back, which makes checking a block
# six times faster; without them the same patterns check the same lines.
P = b"+" if sys.version_info >= (3, 11) else b""
VALUE = rb"-?%s(?:\d{1,40}%s\.\d\d|nan|inf)" % (P, P)
ERROR = rb"-?(?:\d{1,40}\.\d{6}|nan|inf)"
PUSH = b"Pushig ..."
NEURONS_START = re.compile(rb"(?:Input|Hidden|Output): ")
VALUES = re.compile(rb"(?: *%s%s )*%s" % (P, VALUE, P))
# qvr-train's log, with held-out samples, also holds each measure of them and the
# epoch whose weights it kept.
HELD_OUT = re.compile(rb"Held-out: epoch (\d{1,20}) (accuracy|balanced accuracy|mean squared error) "
                      rb"(-?\d{1,40}(?:\.\d{1,40})?(?:e[-+]\d{1,4})?|nan|-?inf)%?(?: \([ -~]{1,80}\))?\n")
KEPT = re.compile(rb"Kept: epoch (\d{1,20})\n")
LOG_LINES = re.compile(rb"(?:(?:(?:Input|Hidden|Output): %s|Iteration: \d{1,20} \t Error: %s|%s|%s|%s|)\n)*%s"
                       % (VALUES.pattern, ERROR, re.escape(PUSH), HELD_OUT.pattern[:-2], KEPT.pattern[:-2], P))
# In a block of log lines "Iteration: " starts a line and nothing else: found by its
# letters, it is found fast.
REPORT = re.compile(rb"Iteration: (\d{1,20}) \t Error: (%s)\n" % ERROR)
RECORD_STARTS = (b"Iteration: ", PUSH, b"Input: ", b"Hidden: ", b"Output: ", b"Held-out: ", b"Kept: ")
PLAIN_TEXT = bytes(range(32, 127)) + b"\t"
BLOCK = 1 << 20
LONG_LINE = 1 << 16
LONGEST_VALUE = 48

# The epochs are gathered into RESOLUTION to twice as many columns.
RESOLUTION = 1024
# How far, relative to it, a stalled error may move.
STALL = 1e-5


class NotALog(Exception):
    pass


class Point:
    """One epoch report: the learn it belongs to (from 1), its place among all the
    reports of the log (the x of the plot), the iteration and the error as logged
    (bytes), the error as a number, and whether it is the learn's start value."""
    __slots__ = ("learn", "epoch", "iteration", "error", "value", "start")

    def __init__(self, learn, epoch, iteration, error, value, start=False):
        self.learn, self.epoch, self.iteration, self.error, self.value = learn, epoch, iteration, error, value
        self.start = start


class Column:
    """The reports of `width` consecutive epochs, reduced to the four that draw
    their line: the first, the least, the greatest and the last (NaN is neither
    least nor greatest); apart from them the first start value and the first push
    in them."""
    __slots__ = ("first", "low", "high", "last", "start", "push")

    def __init__(self):
        self.first = self.low = self.high = self.last = self.start = self.push = None

    def add(self, point):
        if point.start:
            self.start = self.start or point
            return
        self.first = self.first or point
        self.last = point
        if not math.isnan(point.value):
            if self.low is None or point.value < self.low.value:
                self.low = point
            if self.high is None or point.value > self.high.value:
                self.high = point

    def absorb(self, later):
        """This column and the next one as one."""
        for point in (later.first, later.low, later.high, later.last):
            if point is not None:
                self.add(point)
        self.start = self.start or later.start
        self.push = self.push or later.push

    def points(self):
        kept = {p.epoch: p for p in (self.start, self.first, self.low, self.high, self.last) if p is not None}
        return [kept[e] for e in sorted(kept)]


class Columns:
    """Points in columns of `width` consecutive epochs; when there are more than
    twice RESOLUTION columns, pairs of them become one."""

    def __init__(self):
        self.list, self.width = [], 1

    def add(self, point):
        if point.epoch // self.width >= len(self.list):
            self.list.append(Column())
            if len(self.list) > 2 * RESOLUTION:
                self.halve()
        self.list[-1].add(point)

    def halve(self):
        merged = []
        for i in range(0, len(self.list), 2):
            column = self.list[i]
            if i + 1 < len(self.list):
                column.absorb(self.list[i + 1])
            merged.append(column)
        self.list = merged
        self.width *= 2

    def points(self):
        return [p for c in self.list for p in c.points()]


class Push:
    """An automatic push, made right after the report at `epoch`."""
    __slots__ = ("learn", "epoch")

    def __init__(self, learn, epoch):
        self.learn, self.epoch = learn, epoch


class Reduction:
    """The reports and pushes of a log as they come, in columns."""

    def __init__(self):
        self.columns = Columns()
        self.epochs = self.learns = self.pushes = 0
        self.learn_starts = []  # the epoch at which each learn starts
        self.smallest_positive = math.inf
        self.after_push = False  # a push sets the count back to 0 within the same learn
        self.means = []  # the mean error of each epoch, where the samples are known
        self.held_out = []  # (epoch, what, value) of each held-out measure of qvr-train
        self.kept = None  # the epoch whose weights qvr-train kept

    def report(self, iteration, error):
        value = float(error)
        # Each learn starts its count at 0, with its start value; so does the report
        # after a push, with a measured error.
        start = self.learns == 0 or (iteration == 0 and not self.after_push)
        if start:
            self.learns += 1
            self.learn_starts.append(self.epochs)
        self.after_push = False
        point = Point(self.learns, self.epochs, iteration, error, value, start and iteration == 0)
        if 0 < value < self.smallest_positive and not point.start:
            self.smallest_positive = value
        self.columns.add(point)
        self.epochs += 1

    def learn_at(self, epoch):
        """The learn (from 1) of the report at `epoch`."""
        return bisect.bisect_right(self.learn_starts, epoch)

    def push(self):
        """False when there is no report yet to push after."""
        if not self.epochs:
            return False
        self.pushes += 1
        self.after_push = True
        last = self.columns.list[-1]
        if last.push is None:
            last.push = Push(self.learns, self.epochs - 1)
        return True

    def points(self):
        """Every kept report, start values included, in the order of the log."""
        return self.columns.points()

    def curve_points(self):
        """The kept reports that the curves join: the measured errors."""
        return [p for p in self.points() if not p.start]

    def start_values(self):
        return [c.start for c in self.columns.list if c.start is not None]

    def flat_stretches(self, shortest):
        """(first epoch, last epoch, error as logged at its start) of every run of
        at least `shortest` epochs of one learn whose largest error stayed within a
        hundred-thousandth of where it was (what the sixth decimal of a flickering
        stall moves by): a network stalled where it stands."""
        stretches, run = [], None

        def close(run):
            if run is not None and run[1] - run[0] + 1 >= shortest:
                stretches.append((run[0], run[1], run[2].error))

        for c in self.columns.list:
            inside = run is not None and c.low is not None and c.first.learn == c.last.learn == run[2].learn \
                and abs(c.low.value - run[2].value) <= STALL * run[2].value \
                and abs(c.high.value - run[2].value) <= STALL * run[2].value
            if inside:
                run[1] = c.last.epoch
                continue
            close(run)
            flat = c.low is not None and c.first.learn == c.last.learn and c.high.value - c.low.value <= STALL * c.low.value
            run = [c.first.epoch, c.last.epoch, c.low] if flat else None
        close(run)
        return stretches

    def push_marks(self):
        return [c.push for c in self.columns.list if c.push is not None]


def where(path, number):
    return "%s:%d" % (path, number)


def not_a_log(path, number, line):
    if line.translate(None, PLAIN_TEXT):
        return NotALog("%s: not a training log (it is not plain text)" % where(path, number))
    return NotALog("%s: not a training log: %r" % (where(path, number), line[:60].decode("ascii")))


class LongNeuronLine:
    """A neuron line too long to hold, checked piece by piece: each piece up to its
    last blank must be whole values, the rest waits for the next piece."""

    def __init__(self, path, number, start):
        self.path, self.number, self.pending = path, number, b""
        m = NEURONS_START.match(start)
        if m is None:
            raise not_a_log(path, number, start)
        self.feed(start[m.end():])

    def feed(self, piece):
        data = self.pending + piece
        blank = data.rfind(b" ")
        if not VALUES.fullmatch(data, 0, blank + 1):
            raise NotALog("%s: not a training log: a neuron line with a value that is not a number"
                          % where(self.path, self.number))
        self.pending = data[blank + 1:]
        if len(self.pending) > LONGEST_VALUE:
            raise NotALog("%s: not a training log: a neuron line with a value of more than %d characters"
                          % (where(self.path, self.number), LONGEST_VALUE))

    def end(self):
        if self.pending:
            raise NotALog("%s: not a training log: a neuron line that does not end in a blank"
                          % where(self.path, self.number))


def read_lines(path, reduction, number, block):
    """The records of `block`, whole lines that start at line `number`, into the
    reduction; the number of lines in it."""
    if not LOG_LINES.fullmatch(block):
        bad = LOG_LINES.match(block).end()
        line = block[bad:block.index(b"\n", bad)]
        raise not_a_log(path, number + block.count(b"\n", 0, bad), line)
    # Pushes are rare: the reports between two of them are found in one go.
    start = 0
    while True:
        push = block.find(PUSH, start)
        for iteration, error in REPORT.findall(block, start, len(block) if push < 0 else push):
            reduction.report(int(iteration), error)
        if push < 0:
            break
        if not reduction.push():
            raise NotALog("%s: a push before any epoch report" % where(path, number + block.count(b"\n", 0, push)))
        start = push + len(PUSH)
    if b"Held-out: " in block or b"Kept: " in block:
        reduction.held_out += [(int(e), what.decode(), float(v)) for e, what, v in HELD_OUT.findall(block)]
        for kept in KEPT.findall(block):
            reduction.kept = int(kept)
    return block.count(b"\n")


class LogReader:
    """A log taken in as it comes, in pieces of any size, into a reduction; the
    whole lines are read at once, the start of an unfinished one waits."""

    def __init__(self, path, means=None):
        self.path = path
        self.reduction = Reduction()
        self.means = means  # a MeanCurve fed the same lines, or None
        self.number = 1          # of the line that `rest` starts
        self.rest = b""          # the start of a line whose end is still to come
        self.long_line = None    # a neuron line longer than LONG_LINE, being checked

    def feed(self, data):
        if self.long_line is not None:
            end = data.find(b"\n")
            self.long_line.feed(data if end < 0 else data[:end])
            if end < 0:
                return
            self.long_line.end()
            self.long_line, self.number, data = None, self.number + 1, data[end + 1:]
        data = self.rest + data
        last = data.rfind(b"\n") + 1
        self.number += read_lines(self.path, self.reduction, self.number, data[:last])
        if self.means is not None:
            self.means.feed(data[:last], self.reduction.learn_at)
        self.rest = data[last:]
        if len(self.rest) > LONG_LINE:
            self.long_line, self.rest = LongNeuronLine(self.path, self.number, self.rest), b""

    def finish(self):
        """The reduction, once the log has ended. An unfinished last line (the
        program stopped mid-record) is left out."""
        rest = self.rest
        if rest and not any(start.startswith(rest[:len(start)]) for start in RECORD_STARTS):
            raise not_a_log(self.path, self.number, rest)
        if not self.reduction.epochs:
            raise NotALog("%s: no epoch reports: not a training log, or no learn ran while it was open" % self.path)
        if self.means is not None:
            self.reduction.means = self.means.finish()
        return self.reduction


def read_log(path, means=None):
    """The reduction of a training log; NotALog for anything else."""
    reader = LogReader(path, means)
    with open(path, "rb", buffering=0) as f:
        while True:
            data = f.read(BLOCK)
            if not data:
                break
            reader.feed(data)
    return reader.finish()


def print_points(reduction, out):
    """The plotted points as text: "report LEARN EPOCH ITERATION ERROR" and
    "push LEARN EPOCH", in the order of the log."""
    events = [(p.epoch, 0, "report\t%d\t%d\t%d\t%s" % (p.learn, p.epoch, p.iteration, p.error.decode("ascii")))
              for p in reduction.points()]
    events += [(p.epoch, 1, "push\t%d\t%d" % (p.learn, p.epoch)) for p in reduction.push_marks()]
    for _, _, line in sorted(events):
        out.write(line + "\n")
