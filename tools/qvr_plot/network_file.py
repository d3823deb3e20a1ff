"""Reading a network file (what qvr's `save` and the tools write) and the names that
an encoding beside it gives the inputs and outputs.

The file is read as qvr reads it: four header numbers, each after one word; then
four sections, each a title word and its values: the biases of the hidden and
output neurons, the weights (input to hidden grouped by hidden neuron, then hidden
to output grouped by output neuron), the sample inputs and the sample outputs.
Line breaks and spacing do not matter, and nothing after the last value is read.
Every value is read as "%f" reads it, to the float nearest to its text.
"""
import ctypes
import os
import re

import numpy as np

TOKEN = re.compile(rb"\S+")
COUNT = re.compile(rb"\d{1,19}")
# The C library's strtof, which rounds a decimal to the nearest float in one step,
# where float() and then a float32 round it twice.
_libc = ctypes.CDLL(None)
_libc.strtof.restype = ctypes.c_float
_libc.strtof.argtypes = (ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p))
# The most neurons in a layer this reads: far beyond what can be drawn.
LARGEST_LAYER = 1 << 20


class BadNetwork(Exception):
    pass


class Network:
    """The sizes, the biases of the hidden and output neurons, the two weight
    matrices (hidden x inputs and outputs x hidden, rows in the file's order) and the
    samples (samples x inputs, samples x outputs), all float32."""

    def __init__(self, n_in, n_hid, n_out, hidden_bias, output_bias, hidden_weights, output_weights,
                 sample_in, sample_out):
        self.n_in, self.n_hid, self.n_out = n_in, n_hid, n_out
        self.hidden_bias, self.output_bias = hidden_bias, output_bias
        self.hidden_weights, self.output_weights = hidden_weights, output_weights
        self.sample_in, self.sample_out = sample_in, sample_out
        self.input_names = ["input %d" % (j + 1) for j in range(n_in)]
        self.output_names = ["output %d" % (k + 1) for k in range(n_out)]

    @property
    def n_sample(self):
        return len(self.sample_in)


def parse_float(token):
    end = ctypes.c_char_p()
    buffer = ctypes.create_string_buffer(token)
    value = _libc.strtof(buffer, ctypes.byref(end))
    if ctypes.cast(end, ctypes.c_void_p).value != ctypes.addressof(buffer) + len(token):
        return None
    return value


class Tokens:
    """The words of a file with the line each stands on."""

    def __init__(self, path, data):
        self.path, self.data = path, data
        self.words = TOKEN.finditer(data)
        self.left = len(data.split())  # words not yet read

    def next(self, what):
        self.left -= 1
        m = next(self.words, None)
        if m is None:
            raise BadNetwork("%s: the file ends where %s is expected" % (self.path, what))
        return m

    def line_of(self, m):
        return self.data.count(b"\n", 0, m.start()) + 1

    def count(self, what):
        self.next("the title of " + what)
        m = self.next(what)
        if not COUNT.fullmatch(m.group()) or int(m.group()) > LARGEST_LAYER:
            raise BadNetwork("%s:%d: %s: %r is not a count of at most %d"
                             % (self.path, self.line_of(m), what, m.group().decode("ascii", "replace"), LARGEST_LAYER))
        return int(m.group())

    def values(self, n, what):
        self.next("the title of the %s" % what)
        # Sizes that the file cannot hold are refused before anything is made of them.
        if n > self.left:
            raise BadNetwork("%s: the file ends where %s %d of %d is expected" % (self.path, what, self.left + 1, n))
        out = np.empty(n, dtype=np.float32)
        for i in range(n):
            m = self.next("%s %d of %d" % (what, i + 1, n))
            value = parse_float(m.group())
            if value is None:
                raise BadNetwork("%s:%d: %s %d of %d: %r is not a number"
                                 % (self.path, self.line_of(m), what, i + 1, n,
                                    m.group()[:40].decode("ascii", "replace")))
            out[i] = value
        return out


def read_network(path):
    with open(path, "rb") as f:
        data = f.read()
    t = Tokens(path, data)
    n_in, n_hid, n_out = t.count("inputs"), t.count("hidden neurons"), t.count("outputs")
    n_sample = t.count("samples")
    bias = t.values(n_hid + n_out, "bias")
    weights = t.values(n_in * n_hid + n_hid * n_out, "weight")
    sample_in = t.values(n_sample * n_in, "sample input").reshape(n_sample, n_in)
    sample_out = t.values(n_sample * n_out, "sample output").reshape(n_sample, n_out)
    return Network(n_in, n_hid, n_out, bias[:n_hid], bias[n_hid:],
                   weights[:n_in * n_hid].reshape(n_hid, n_in), weights[n_in * n_hid:].reshape(n_out, n_hid),
                   sample_in, sample_out)


# ---------------------------------------------------------------- the encoding

ENCODING_WORD = re.compile(r'"((?:[^"\\]|\\.)*)"|(\S+)')
ESCAPES = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\"}


def unquote(text):
    return re.sub(r"\\x([0-9a-fA-F]{2})|\\(.)",
                  lambda m: chr(int(m.group(1), 16)) if m.group(1) else ESCAPES.get(m.group(2), m.group(2)), text)


def encoding_beside(net_path):
    """BASE.encoding for BASE.net, as the tools look for it."""
    head, tail = os.path.split(net_path)
    dot = tail.rfind(".")
    return os.path.join(head, tail[:dot] if dot > 0 else tail) + ".encoding"


def column_names(kind, name, rest, line):
    """The input names of one column of the encoding."""
    bare_words = [bare for _, bare in rest]
    missing = ["%s missing" % name] if (None, "missing") in rest[3:4] else []
    if kind == "numeric":
        if "piecewise" in bare_words:
            bins = len(rest) - bare_words.index("piecewise") - 2
            return ["%s bin %d" % (name, b + 1) for b in range(bins)] + missing
        return [name + (" quantile" if "quantile" in bare_words else "")] + missing
    if kind == "date":
        return [name] + ["%s %s" % (name, part) for part in
                         ("day of year sin", "day of year cos", "weekday sin", "weekday cos")] + missing
    if kind == "categorical":
        return ["%s = %s" % (name, "(missing)" if bare == "missing" else "(rare)" if bare == "rare" else quoted)
                for quoted, bare in rest]
    if kind in ("ignored", "target"):
        return []
    raise ValueError("line %d: a column of the kind %r, which this plot cannot name" % (line, kind))


def read_encoding(path):
    """(input names, output names) of an encoding file."""
    inputs, classes, target = [], [], None
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    if not lines[0].startswith("qvr-encoding "):
        raise ValueError("line 1: not an encoding (it does not start with 'qvr-encoding')")
    for number, line in enumerate(lines[1:], 2):
        # (the text, None) for a quoted word, (None, the word) for a bare one
        words = [(unquote(m.group(1)), None) if m.group(1) is not None else (None, m.group(2))
                 for m in ENCODING_WORD.finditer(line)]
        if not words or words[0][1] in ("separator", "decimal-comma", "missing"):
            continue
        kind = words[0][1]
        name = words[1][0] if len(words) > 1 else ""
        if kind == "class":
            classes.append(name)
        else:
            if kind == "target":
                target = name
            inputs += column_names(kind, name, words[2:], number)
    if len(classes) == 2:
        outputs = ["%s (1) / %s (0)" % (classes[1], classes[0])]
    else:
        outputs = classes or [target or "output"]
    return inputs, outputs


def name_layers(network, path):
    """Gives the network the names of the encoding at `path`; ValueError naming the
    file when it cannot be read or does not fit."""
    try:
        inputs, outputs = read_encoding(path)
    except OSError as e:
        raise ValueError("%s: %s" % (path, e.strerror))
    except ValueError as e:
        raise ValueError("%s:%s" % (path, e))
    if len(inputs) != network.n_in or len(outputs) != network.n_out:
        raise ValueError("%s: %d inputs and %d outputs, but the network has %d and %d"
                         % (path, len(inputs), len(outputs), network.n_in, network.n_out))
    network.input_names, network.output_names = inputs, outputs
