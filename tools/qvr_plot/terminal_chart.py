"""The error curve as a chart of Unicode block characters, for a terminal without a
display: one bar a column of epochs, its height the latest measured error of the
column on a log scale, a row of marks under it (| where a learn starts, ^ a push)
and a line with the latest report."""
import math

from .curves import FLAT_EPOCHS

BLOCKS = " ▁▂▃▄▅▆▇█"
HEIGHT = 12
LABEL = 9  # the width of the scale's labels on the left


def column_values(points, width, last_epoch):
    """The latest error in each of `width` columns of epochs 0..last_epoch; None
    where a column holds no measured error."""
    values = [None] * width
    for p in points:
        column = min(width - 1, p.epoch * width // (last_epoch + 1))
        if math.isfinite(p.value):
            values[column] = p.value
    return values


def marks(reduction, width, last_epoch):
    row = [" "] * width
    for p in reduction.start_values():
        row[min(width - 1, p.epoch * width // (last_epoch + 1))] = "|"
    for p in reduction.push_marks():
        row[min(width - 1, p.epoch * width // (last_epoch + 1))] = "^"
    return "".join(row)


def levels(values, low, high):
    """Each value's height in eighths of a row, on a log scale from low to high."""
    span = math.log10(high) - math.log10(low) if high > low else 1.0
    out = []
    for v in values:
        if v is None:
            out.append(0)
        else:
            v = min(max(v, low), high)
            out.append(1 + round((math.log10(v) - math.log10(low)) / span * (HEIGHT * 8 - 1)))
    return out


def chart(reduction, columns, title):
    """The lines of the chart for a terminal `columns` wide."""
    width = max(10, columns - LABEL - 1)
    points = reduction.curve_points()
    measured = [p.value for p in points if math.isfinite(p.value)]
    latest = reduction.points()[-1] if reduction.epochs else None
    head = "%s: %d epoch reports, %d learns, %d pushes" % (title, reduction.epochs, reduction.learns,
                                                            reduction.pushes)
    if not measured:
        return [head, "waiting for the first measured error"]
    high = max(measured)
    positive = [v for v in measured if v > 0]
    low = min(positive) if positive else high / 10
    low = min(low, high / 10) if high > 0 else 1e-7
    last_epoch = latest.epoch
    heights = levels(column_values(points, width, last_epoch), low, high)
    lines = [head]
    for row in range(HEIGHT - 1, -1, -1):
        label = "%.2g" % high if row == HEIGHT - 1 else ("%.2g" % low if row == 0 else "")
        cells = "".join(BLOCKS[min(8, max(0, h - row * 8))] for h in heights)
        lines.append("%*s ┤%s" % (LABEL - 1, label, cells))
    lines.append("%*s └%s" % (LABEL - 1, "", "─" * width))
    lines.append("%*s  %s" % (LABEL - 1, "", marks(reduction, width, last_epoch)))
    lines.append("%*s  epoch 0%*s" % (LABEL - 1, "", width - 7, "%d" % last_epoch))
    lines.append("latest: learn %d, iteration %d, error %s%s   (| a learn starts, ^ a push; largest error, log scale)"
                 % (latest.learn, latest.iteration, latest.error.decode("ascii"), stall(reduction, latest)))
    # A line that reached the last column would wrap, and every drawing would scroll.
    return [line[:columns - 1] for line in lines]


def stall(reduction, latest):
    """", flat for N epochs" when the latest error has not moved for long."""
    stretches = reduction.flat_stretches(FLAT_EPOCHS)
    if stretches and stretches[-1][1] == latest.epoch:
        return ", flat for %d epochs" % (stretches[-1][1] - stretches[-1][0] + 1)
    return ""
