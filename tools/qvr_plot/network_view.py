"""The network drawn: the three layers as columns of circles, every synapse a line
whose colour is the sign of its weight (blue above 0, red below) and whose width
grows with its size, every hidden and output neuron filled with the colour of its
bias on the same scale. Past GRAPH_LAYER neurons in a layer the lines would be a
blur: the two weight matrices are drawn as heat maps instead; past STRONGEST
synapses, only the strongest of them are drawn."""
import numpy as np

from .colours import INPUT_FILL, NEGATIVE, POSITIVE, colour_map, symmetric_norm

GRAPH_LAYER = 24
STRONGEST = 200
THINNEST, THICKEST = 1.2, 7.0  # points
RADIUS = 0.16  # of a neuron, in the units of one step between neurons
GAP = 1.8  # between two layers, in the same units
LABELLED_TICKS = 40  # a heat map's rows and columns are named up to as many


def positions(n):
    """The y of n neurons of a layer, from the top, centred on 0."""
    return [(n - 1) / 2 - i for i in range(n)]


def synapses(network):
    """(index in the file's order, source layer, source, destination, weight) of
    every weight synapse."""
    out = []
    for k in range(network.n_hid):
        for j in range(network.n_in):
            out.append((len(out), 0, j, k, float(network.hidden_weights[k, j])))
    for k in range(network.n_out):
        for j in range(network.n_hid):
            out.append((len(out), 1, j, k, float(network.output_weights[k, j])))
    return out


def scale_of(network):
    """The largest size among the weights and biases: the full colour and width."""
    values = [np.abs(a).max() for a in (network.hidden_weights, network.output_weights,
                                        network.hidden_bias, network.output_bias) if a.size]
    largest = float(max(values)) if values else 0.0
    return largest if largest > 0 else 1.0


def draw_graph(fig, network, title):
    import matplotlib.pyplot as plt
    from matplotlib.patches import Circle

    ax = fig.add_subplot(1, 1, 1)
    scale = scale_of(network)
    norm = symmetric_norm(scale)
    sizes = (network.n_in, network.n_hid, network.n_out)
    ys = [positions(n) for n in sizes]
    drawn = synapses(network)
    if len(drawn) > STRONGEST:
        drawn = sorted(drawn, key=lambda s: -abs(s[4]))[:STRONGEST]
        title += "  (the %d strongest of %d synapses)" % (STRONGEST, len(synapses(network)))
    # The weakest first, so that the strong lines lie on top.
    for index, layer, a, d, w in sorted(drawn, key=lambda s: abs(s[4])):
        ax.plot([layer * GAP, (layer + 1) * GAP], [ys[layer][a], ys[layer + 1][d]], color=POSITIVE if w > 0 else NEGATIVE,
                linewidth=THINNEST + (THICKEST - THINNEST) * abs(w) / scale, solid_capstyle="butt",
                zorder=1 + abs(w) / scale, gid="synapse %d" % index)
    biases = (None, network.hidden_bias, network.output_bias)
    for layer, n in enumerate(sizes):
        for i in range(n):
            fill = INPUT_FILL if biases[layer] is None else colour_map()(norm(float(biases[layer][i])))
            ax.add_patch(Circle((layer * GAP, ys[layer][i]), RADIUS, facecolor=fill, edgecolor="black", linewidth=1,
                                zorder=3, gid="neuron %d %d" % (layer, i)))
    for i, name in enumerate(network.input_names):
        ax.text(-RADIUS * 1.4, ys[0][i], name, ha="right", va="center", fontsize="small")
    for i, name in enumerate(network.output_names):
        ax.text(2 * GAP + RADIUS * 1.4, ys[2][i], name, ha="left", va="center", fontsize="small")
    for layer, name in enumerate(("input", "hidden", "output")):
        ax.text(layer * GAP, (max(sizes) - 1) / 2 + 0.6, "%s (%d)" % (name, sizes[layer]), ha="center",
                va="bottom")
    tallest = max(max(sizes), 1)
    ax.set_xlim(-1.2, 2 * GAP + 1.2)
    ax.set_ylim(-(tallest - 1) / 2 - 0.5, (tallest - 1) / 2 + 1.0)
    ax.set_aspect("equal")
    ax.axis("off")
    ax.set_title(title, fontsize="medium")
    bar = fig.colorbar(plt.cm.ScalarMappable(norm=norm, cmap=colour_map()), ax=ax, shrink=0.5, pad=0.02,
                       orientation="horizontal", aspect=40)
    bar.set_label("weight (a line, the wider the larger) and bias (a fill): blue above 0, red below",
                  fontsize="small")


def heat_map(ax, matrix, rows, columns, title, norm):
    image = ax.imshow(matrix, cmap=colour_map(), norm=norm, aspect="auto", interpolation="nearest")
    ax.set_title(title, fontsize="small")
    for names, set_ticks, set_labels in ((rows, ax.set_yticks, ax.set_yticklabels),
                                         (columns, ax.set_xticks, ax.set_xticklabels)):
        if len(names) <= LABELLED_TICKS:
            set_ticks(range(len(names)))
            set_labels(names, fontsize="x-small")
    ax.tick_params(axis="x", labelrotation=90)
    return image


def draw_matrices(fig, network, title):
    """The weights as two heat maps, the bias in column 0 of each."""
    norm = symmetric_norm(scale_of(network))
    hidden_names = ["hidden %d" % (k + 1) for k in range(network.n_hid)]
    left, right = fig.subplots(1, 2, gridspec_kw={"width_ratios": [network.n_in + 1, network.n_hid + 1]})
    heat_map(left, np.column_stack([network.hidden_bias, network.hidden_weights]), hidden_names,
             ["bias"] + network.input_names, "hidden neurons: bias, then a weight from each input", norm)
    image = heat_map(right, np.column_stack([network.output_bias, network.output_weights]), network.output_names,
                     ["bias"] + hidden_names, "outputs: bias, then a weight from each hidden neuron", norm)
    fig.suptitle(title, fontsize="medium")
    fig.colorbar(image, ax=[left, right], shrink=0.8).set_label("weight: blue above 0, red below")


def draw_network(network, title):
    import matplotlib.pyplot as plt

    title = "%s: %d-%d-%d" % (title, network.n_in, network.n_hid, network.n_out)
    if max(network.n_in, network.n_hid, network.n_out) > GRAPH_LAYER:
        fig = plt.figure(figsize=(10, 5), layout="constrained")
        draw_matrices(fig, network, title)
    else:
        tallest = max(network.n_in, network.n_hid, network.n_out, 1)
        fig = plt.figure(figsize=(6.4, min(2.0 + 0.5 * tallest, 11)), layout="constrained")
        draw_graph(fig, network, title)
    return fig
