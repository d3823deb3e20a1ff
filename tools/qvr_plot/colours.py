"""The colours of every picture, in one place: what is above 0 (a weight, a bias) or
near 1 (an output) is blue, what is below 0 or near 0 is red, and white lies between
them (a weight of 0, an output of 0.5)."""
POSITIVE = "#2166ac"
NEGATIVE = "#b2182b"
INPUT_FILL = "0.85"  # the inputs have no bias


_map = []


def colour_map():
    """Red through white to blue, made when first asked for: matplotlib loads only
    when a picture is drawn."""
    if not _map:
        from matplotlib.colors import LinearSegmentedColormap
        _map.append(LinearSegmentedColormap.from_list("qvr", [NEGATIVE, "#f7f7f7", POSITIVE], N=256))
    return _map[0]


def symmetric_norm(scale):
    from matplotlib.colors import Normalize
    return Normalize(vmin=-scale, vmax=scale)


def output_norm():
    from matplotlib.colors import Normalize
    return Normalize(vmin=0, vmax=1)
