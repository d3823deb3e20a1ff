"""What each neuron responds to: for a network of two inputs, the output of every
hidden and output neuron over the input square (the decision surface), with the
samples on it; for any network with samples, the output of every neuron for every
sample, as a picture and as a table. The outputs are those of `run`, bit for bit."""
import math

import numpy as np

from . import forward
from .colours import NEGATIVE, POSITIVE, colour_map, output_norm

# The surface is computed at GRID x GRID points, a step of 1 / STEPS apart, from
# MARGIN steps below 0 to as many above 1, so that the samples at the corners stand
# inside it; each point is drawn as a square of its own centred on it.
STEPS = 80
MARGIN = 8
GRID = STEPS + 1 + 2 * MARGIN
PANELS_ACROSS = 4
# The most maps drawn: all the outputs, and as many hidden neurons as leave room.
PANELS = 24


def grid_points():
    """The points of the surface, row by row from x2 = 0 up, x1 across; and the
    coordinates along one side."""
    # Exact in double and so in float: 0, 0.5 and 1 are among the points.
    side = ((np.arange(GRID) - MARGIN) / STEPS).astype(np.float32)
    x1, x2 = np.meshgrid(side, side)
    return np.column_stack([x1.ravel(), x2.ravel()]), side


def neuron_names(network):
    return ["hidden %d" % (k + 1) for k in range(network.n_hid)] + list(network.output_names)


def draw_samples(ax, network, targets):
    """The samples as rings edged in black, so that they show on any colour, open so
    that the surface shows through at their point; on an output's map the ring is
    blue where the target is 0.5 or more, red below, so that a ring unlike the
    colour around it is a sample the network gets wrong; on a hidden neuron's, white."""
    x, y = network.sample_in[:, 0], network.sample_in[:, 1]
    ax.scatter(x, y, s=90, facecolors="none", edgecolors="black", linewidths=3.5, clip_on=False, zorder=3)
    colours = "white" if targets is None else [POSITIVE if t >= 0.5 else NEGATIVE for t in targets]
    ax.scatter(x, y, s=90, facecolors="none", edgecolors=colours, linewidths=1.8, clip_on=False, zorder=4)


def draw_surface(network, title):
    """One small heat map a neuron; ValueError when the network has not two inputs."""
    import matplotlib.pyplot as plt

    if network.n_in != 2:
        raise ValueError("the surface needs a network of two inputs; this one has %d" % network.n_in)
    points, side = grid_points()
    hidden, outputs = forward.run(network, points)
    shown_hidden = max(0, min(network.n_hid, PANELS - network.n_out))
    values = np.column_stack([hidden[:, :shown_hidden], outputs[:, :PANELS - shown_hidden]])
    names = neuron_names(network)
    names = names[:shown_hidden] + names[network.n_hid:network.n_hid + values.shape[1] - shown_hidden]
    if len(names) < network.n_hid + network.n_out:
        title += " (%d of its %d neurons)" % (len(names), network.n_hid + network.n_out)
    across = min(PANELS_ACROSS, len(names))
    down = math.ceil(len(names) / across)
    fig, axes = plt.subplots(down, across, figsize=(2.6 * across + 1.0, 2.6 * down + 0.6), squeeze=False,
                             layout="constrained")
    low, high = float(side[0]) - 0.5 / STEPS, float(side[-1]) + 0.5 / STEPS
    for n, ax in enumerate(axes.ravel()):
        if n >= len(names):
            ax.axis("off")
            continue
        image = ax.imshow(values[:, n].reshape(GRID, GRID), origin="lower", extent=(low, high, low, high),
                          cmap=colour_map(), norm=output_norm(), interpolation="nearest", gid="surface %d" % n)
        targets = network.sample_out[:, n - shown_hidden] if n >= shown_hidden else None
        if network.n_sample:
            draw_samples(ax, network, targets)
        ax.set_title(names[n], fontsize="small")
        ax.set_xticks([0, 0.5, 1])
        ax.set_yticks([0, 0.5, 1])
        ax.tick_params(labelsize="x-small")
        ax.set_xlabel(network.input_names[0], fontsize="x-small")
        ax.set_ylabel(network.input_names[1], fontsize="x-small")
    fig.suptitle(title + ": each neuron's output over the inputs", fontsize="medium")
    fig.colorbar(image, ax=axes, shrink=0.8).set_label("output: blue near 1, red near 0, white 0.5")
    return fig


def sample_names(network):
    """A sample by its pattern where its inputs are all 0 or 1 and few, else by its
    number."""
    names = []
    for s, row in enumerate(network.sample_in):
        if network.n_in <= 16 and all(v in (0, 1) for v in row):
            names.append("".join("%d" % v for v in row))
        else:
            names.append("sample %d" % (s + 1))
    return names


def draw_activations(network, title):
    """Samples down, every hidden and output neuron across, coloured by its output."""
    import matplotlib.pyplot as plt

    if not network.n_sample:
        raise ValueError("the network has no samples")
    hidden, outputs = forward.run(network, network.sample_in)
    values = np.column_stack([hidden, outputs])
    names = neuron_names(network)
    fig, ax = plt.subplots(figsize=(min(max(5.5, 2 + 0.35 * len(names)), 14),
                                    min(max(3, 1.6 + 0.22 * network.n_sample), 12)), layout="constrained")
    image = ax.imshow(values, cmap=colour_map(), norm=output_norm(), aspect="auto", interpolation="nearest")
    if len(names) <= 60:
        ax.set_xticks(range(len(names)))
        ax.set_xticklabels(names, fontsize="x-small", rotation=90)
    if network.n_sample <= 60:
        ax.set_yticks(range(network.n_sample))
        ax.set_yticklabels(sample_names(network), fontsize="x-small", family="monospace")
    ax.axvline(network.n_hid - 0.5, color="black", linewidth=1)
    ax.set_ylabel("sample")
    ax.set_title(title + "\nthe output of every neuron for every sample", fontsize="medium")
    fig.colorbar(image, ax=ax, shrink=0.8).set_label("output: blue near 1, red near 0", fontsize="small")
    return fig


def print_table(network, out):
    """Every sample's inputs, targets, outputs and error as `run` shows it, one a
    line, the fields separated by tabs."""
    hidden, outputs = forward.run(network, network.sample_in)
    errors = forward.sample_errors(outputs, network.sample_out)
    out.write("sample\tinput\ttarget\toutput\terror\n")
    for s in range(network.n_sample):
        out.write("%d\t%s\t%s\t%s\t%f\n" % (
            s + 1, " ".join("%g" % v for v in network.sample_in[s]), " ".join("%g" % v for v in network.sample_out[s]),
            " ".join("%f" % v for v in outputs[s]), errors[s]))
