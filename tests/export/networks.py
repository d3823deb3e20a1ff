"""The networks that the tests of qvr-export export, each with the inputs to run it
on, and the outputs of `run` worked out here, in Python, one rounded float step at a
time, independently of the program.

A float step is done in double and rounded to float: for +, - and * of two floats
that gives the float result exactly (double has more than twice float's digits), and
exp is the C library's, as the program's.
"""
import math
import os
import random
import struct
import subprocess
import tempfile


def f32(x):
    """x rounded to the nearest float (infinity past the largest)."""
    try:
        return struct.unpack("f", struct.pack("f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def bits(x):
    return struct.unpack("I", struct.pack("f", x))[0]


def is_nan_bits(b):
    return (b & 0x7F800000) == 0x7F800000 and (b & 0x7FFFFF) != 0


def same_bits(a, b):
    """Equal bits; any NaN equals any NaN, since arithmetic fixes no NaN's sign or payload."""
    return a == b or (is_nan_bits(a) and is_nan_bits(b))


def logistic(s):
    try:
        e = f32(math.exp(-s))
    except OverflowError:
        e = math.inf
    return f32(1.0 / f32(e + 1.0))


class Network:
    """Sizes, and per hidden and output neuron its bias and its row of weights."""

    def __init__(self, name, hidden_bias, hidden_weight, output_bias, output_weight, inputs):
        self.name = name
        self.hidden_bias = [f32(v) for v in hidden_bias]
        self.hidden_weight = [[f32(v) for v in row] for row in hidden_weight]
        self.output_bias = [f32(v) for v in output_bias]
        self.output_weight = [[f32(v) for v in row] for row in output_weight]
        self.n_in = len(self.hidden_weight[0])
        self.n_hid = len(self.hidden_bias)
        self.n_out = len(self.output_bias)
        self.inputs = [[f32(v) for v in row] for row in inputs]

    def file_text(self):
        """The network file, every value written so that it reads back as the same float."""
        def values(vs):
            return "".join("%r\n" % v for v in vs)
        return ("Input: %d\nHidden: %d\nOutput: %d\nSample: 0\n\nBias:\n" % (self.n_in, self.n_hid, self.n_out)
                + values(self.hidden_bias + self.output_bias) + "\nSynapse:\n"
                + values([w for row in self.hidden_weight + self.output_weight for w in row])
                + "\nSampleInput:\n\nSampleOutput:\n\n")

    def run(self, x):
        hidden = [layer_sum(b, row, x) for b, row in zip(self.hidden_bias, self.hidden_weight)]
        return [layer_sum(b, row, hidden) for b, row in zip(self.output_bias, self.output_weight)]

    def input_lines(self):
        return "".join(" ".join(v.hex() if math.isfinite(v) else repr(v) for v in row) + "\n"
                       for row in self.inputs)

    def expected_lines(self):
        return [[bits(v) for v in self.run(row)] for row in self.inputs]


def layer_sum(bias, row, x):
    s = bias
    for xi, w in zip(x, row):
        s = f32(s + f32(xi * w))
    return logistic(s)


def read_file(path, name, inputs):
    """A network from a file that qvr saved: its four counts, then the values in order."""
    words = open(path).read().split()
    n_in, n_hid, n_out = int(words[1]), int(words[3]), int(words[5])
    values = [float(w) for w in words[8:] if not w.endswith(":")]
    biases, values = values[:n_hid + n_out], values[n_hid + n_out:]
    w1 = [values[k * n_in:(k + 1) * n_in] for k in range(n_hid)]
    values = values[n_hid * n_in:]
    w2 = [values[k * n_hid:(k + 1) * n_hid] for k in range(n_out)]
    return Network(name, biases[:n_hid], w1, biases[n_hid:], w2, inputs)


def patterns(n):
    return [[float(b) for b in format(p, "0%db" % n)] for p in range(2 ** n)]


def trained(qvr, examples, script, saved, name, inputs):
    """A network trained by qvr running one of the example scripts."""
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(examples, script)) as commands:
            subprocess.run([qvr], stdin=commands, stdout=subprocess.DEVNULL, cwd=work, check=True, timeout=300)
        return read_file(os.path.join(work, saved), name, inputs)


def random_network(rng, n_in, n_hid, n_out, spread, samples):
    def values(n):
        return [rng.uniform(-spread, spread) for _ in range(n)]
    return Network("%d-%d-%d random" % (n_in, n_hid, n_out), values(n_hid),
                   [values(n_in) for _ in range(n_hid)], values(n_out), [values(n_hid) for _ in range(n_out)],
                   [[rng.uniform(-1.5, 1.5) for _ in range(n_in)] for _ in range(samples)])


def extreme_network():
    """Sums far past both ends of the logistic, where exp(-sum) overflows float or is
    subnormal, around 88.7 and -103.9, an infinite weight, a subnormal weight, -0."""
    big = 3.0e38
    return Network(
        "extreme", [0.0, -0.0, 88.0, -87.0, 1e-45],
        [[1e4, -1e4, 1.0], [100.0, 3.9, -0.0], [0.7, -1.0, 0.003], [-17.0, 2.0, math.inf], [big, big, -big]],
        [-0.0, 50.0], [[1e30, -1e30, 1.0, 2.0, 3.0], [-60.0, 60.0, -1e-40, 0.5, -0.5]],
        [[0, 0, 0], [1, 1, 1], [1, 0, 0], [0, 1, 0], [-1, -1, -1], [1e-3, 0.5, 2], [-0.0, 10, -10], [0.9, 0.1, 0.2],
         [88.72283, -103.97208, 1e-38], [1e-20, 1e20, 0.5], [math.inf, 0.0, 1.0]])


def table(qvr, examples):
    rng = random.Random(15)
    one = Network("1-1-1", [0.5], [[2.0]], [-0.25], [[-1.5]], [[0.0], [1.0], [0.5], [-3.0], [1e10], [-0.0]])
    xor_inputs = patterns(2) + [[rng.random(), rng.random()] for _ in range(8)]
    digit_inputs = patterns(7)
    return [
        one,
        trained(qvr, examples, "xor.qvr", "xor.txt", "trained XOR", xor_inputs),
        random_network(rng, 13, 37, 11, 4.0, 40),
        extreme_network(),
        trained(qvr, examples, "digits.qvr", "digits.txt", "trained digits", digit_inputs),
    ]
