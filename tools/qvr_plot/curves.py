"""The error curves of a training log: each learn a line of its own in the next of
COLOURS colours, the start value of each learn a mark apart from its line, every
push a dotted vertical line, a long stall shaded, on a log scale; where the mean error of each epoch is
known, a dashed line of the learn's colour beside its largest; in a log of
qvr-train with held-out samples, their measures on an axis of their own and the
epoch whose weights were saved."""
import math

# The colours the learns take in turn; beyond as many learns the legend names none.
COLOURS = 10
SIZE = (8, 4.5)
START_COLOUR = "0.35"
PUSH_COLOUR = "tab:red"
HELD_OUT_COLOUR = "tab:green"
FLAT_COLOUR = "0.88"
# A run of at least as many epochs, and a twentieth of the log, in which the largest
# error does not move is shaded.
FLAT_EPOCHS = 1000
FLAT_SHARE = 20
LABELLED_STALL = 5  # a stall of a fifth of the log or more is labelled
KEPT_COLOUR = "black"


def floor_of(reduction):
    """Where errors logged as 0 are drawn: the decade below the least positive error
    and below 0.0000005, under which %f writes 0.000000; None when none is 0."""
    if not any(p.value <= 0 for p in reduction.curve_points()):
        return None
    return 10.0 ** math.floor(math.log10(min(reduction.smallest_positive, 5e-7)))


def colour_lines(points, floor):
    """The x and y of the line of each of the COLOURS colours, learn by learn in
    turn, with NaN where the line breaks: between two learns, at a learn's start
    value, which is no measured error, and at a value that cannot be drawn on a
    log scale."""
    lines = {}
    for p in points:
        x, y, learns = lines.setdefault((p.learn - 1) % COLOURS, ([], [], []))
        if learns and learns[-1] != p.learn:
            x.append(p.epoch)
            y.append(math.nan)
        value = (math.nan if floor is None else floor) if p.value <= 0 else p.value
        x.append(p.epoch)
        y.append(value if math.isfinite(value) and not p.start else math.nan)
        learns.append(p.learn)
    return lines


def draw_curves(ax, reduction):
    """The curves, start values and pushes of `reduction` on `ax`."""
    floor = floor_of(reduction)
    # One line for each colour, however many learns share it: a log may hold millions.
    labelled = 1 < reduction.learns <= COLOURS
    for colour, (x, y, _) in sorted(colour_lines(reduction.points(), floor).items()):
        label = "learn %d" % (colour + 1) if labelled else ("largest error" if reduction.means else None)
        ax.plot(x, y, linewidth=1, color="C%d" % colour, label=label)
    for n, (colour, (x, y, _)) in enumerate(sorted(colour_lines(reduction.means, floor).items())):
        ax.plot(x, y, linewidth=1, linestyle="--", color="C%d" % colour, gid="mean errors",
                label="mean error (from the logged outputs, 2 decimals)" if n == 0 else None)
    starts = reduction.start_values()
    if starts:
        ax.plot([p.epoch for p in starts], [p.value for p in starts], linestyle="none", marker="o",
                markerfacecolor="none", markeredgecolor=START_COLOUR, markersize=5,
                label="start value of a learn (1.0, not measured)", gid="start values")
    pushes = reduction.push_marks()
    if pushes:
        # One collection for all pushes: a long log may hold thousands.
        ax.vlines([p.epoch for p in pushes], 0, 1, transform=ax.get_xaxis_transform(),
                  colors=PUSH_COLOUR, linestyles=":", linewidth=0.8, label="push (%d)" % reduction.pushes)
    for n, (first, last, error) in enumerate(reduction.flat_stretches(max(FLAT_EPOCHS,
                                                                           reduction.epochs // FLAT_SHARE))):
        ax.axvspan(first, last, color=FLAT_COLOUR, zorder=0, gid="flat %d %d" % (first, last),
                   label="a stall (the largest error flat)" if n == 0 else None)
        # Only a wide one has room for its words.
        if (last - first + 1) * LABELLED_STALL >= reduction.epochs:
            ax.annotate("flat at %s for %d epochs" % (error.decode("ascii"), last - first + 1),
                        ((first + last) / 2, float(error)), xytext=(0, 6), textcoords="offset points",
                        ha="center", fontsize="x-small", color="0.3")
    if reduction.kept is not None:
        ax.axvline(reduction.kept, color=KEPT_COLOUR, linestyle="--", linewidth=1,
                   label="weights saved (epoch %d)" % reduction.kept, gid="kept")
    ax.set_yscale("log", nonpositive="clip")
    if floor is not None:
        ax.set_ylim(bottom=floor)
    ax.set_xlabel("epoch (counted over the whole log)")
    ax.set_ylabel("training error (largest over the samples)" + (", and the mean" if reduction.means else ""))
    ax.grid(True, which="both", linewidth=0.3)
    handles, labels = ax.get_legend_handles_labels()
    legend_on = ax
    if reduction.held_out:
        held_out = draw_held_out(ax, reduction.held_out)
        handles.append(held_out)
        labels.append(held_out.get_label())
        legend_on = held_out.axes  # drawn over the other axis, which would hide the legend
    legend_on.legend(handles, labels, fontsize="small")


def draw_held_out(ax, measures):
    """qvr-train's held-out measures on an axis of their own, on the right: an
    accuracy in percent, or a mean squared error on a log scale."""
    right = ax.twinx()
    what = measures[0][1]
    line, = right.plot([m[0] for m in measures], [m[2] for m in measures], color=HELD_OUT_COLOUR, linewidth=1,
                       marker="o", markersize=3, label="held-out %s" % what, gid="held-out")
    if what == "mean squared error":
        right.set_yscale("log", nonpositive="clip")
        right.set_ylabel("held-out mean squared error", color=HELD_OUT_COLOUR)
    else:
        right.set_ylabel("held-out %s (%%)" % what, color=HELD_OUT_COLOUR)
    right.tick_params(axis="y", colors=HELD_OUT_COLOUR)
    return line


def draw(reduction, title, size=SIZE):
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=size)
    draw_curves(ax, reduction)
    ax.set_title(title)
    fig.tight_layout()
    return fig
