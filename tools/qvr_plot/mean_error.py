"""The mean error of every epoch, beside the largest that the log reports, worked out
from the log's neuron lines and the samples of the network file trained.

The log gives each sample's outputs to two decimals, not its targets; with the
network file's samples, each record's error is half the sum of the squared
differences, and an epoch's mean is their mean. The records that follow a report
were made in the epoch whose largest error the next report gives, so their mean is
drawn at that next report. This holds only where the records are the network
file's samples in its order (the shell's learn, qvr-train without --batch): each
record's inputs must be the sample's, as the log writes them.
"""
import re

from .training_log import Columns, Point

# One line at a time: a record's lines may lie in two blocks.
LINE = re.compile(rb"(Iteration): [^\n]*\n|Input: ([^\n]*)\n|Output: ([^\n]*)\n")


class NotTheSamples(Exception):
    pass


class MeanCurve:
    """The mean of each epoch, in columns as the reduction keeps the reports."""

    def __init__(self, network):
        self.inputs = [b"".join(b"%4.2f " % v for v in row) for row in network.sample_in.tolist()]
        self.targets = network.sample_out.tolist()
        self.columns = Columns()
        self.reports = 0        # seen so far; the mean of the records after report k is drawn at k + 1
        self.records = 0        # in the epoch being read
        self.total = 0.0
        self.learn = 0
        self.record_inputs = None  # of the record whose outputs are to come

    def feed(self, block, reduction_learns_at):
        """The records and reports of a block of whole lines; `reduction_learns_at`
        gives the learn of a report by its place in the log."""
        for m in LINE.finditer(block):
            if m.group(1):
                self.close_epoch()
                self.learn = reduction_learns_at(self.reports)
                self.reports += 1
            elif m.group(2) is not None:
                self.record_inputs = m.group(2)
            else:
                self.add_record(self.record_inputs, m.group(3))

    def add_record(self, inputs, outputs):
        s = self.records
        if s >= len(self.inputs) or inputs != self.inputs[s]:
            inputs = inputs or b""
            raise NotTheSamples("record %d of epoch report %d has the inputs %r, sample %d of the network file %r"
                                % (s + 1, self.reports, inputs.decode("ascii", "replace").strip(), s + 1,
                                   self.inputs[s].decode().strip() if s < len(self.inputs) else "(none)"))
        values = [float(v) for v in outputs.split()]
        self.total += sum((t - o) ** 2 for t, o in zip(self.targets[s], values)) / 2
        self.records += 1

    def close_epoch(self):
        if self.records == 0:
            return
        if self.records != len(self.inputs):
            raise NotTheSamples("epoch report %d is followed by %d records, and the network file has %d samples"
                                % (self.reports, self.records, len(self.inputs)))
        mean = self.total / self.records
        self.columns.add(Point(self.learn, self.reports, 0, b"%f" % mean, mean))
        self.records, self.total = 0, 0.0

    def finish(self):
        self.close_epoch()
        return self.columns.points()
