"""The outputs of a network as qvr's `run` computes them, for many inputs at once.

Every value is a float32 and every step is rounded to float before the next: a
neuron's sum starts at 0, adds its bias, then each input times its weight in input
order; the logistic takes exp of the negated sum in double, rounded to float, and
then 1 / (e + 1) in float. The inputs are taken one at a time in a loop, each step an
element-wise float32 operation over all the points, so that every sum is made in
that order (a matrix product would add in an order of its own).
"""
import math

import numpy as np

ONE = np.float32(1)


def layer(inputs, weights, bias):
    """The outputs of a layer: inputs points x sources, weights neurons x sources,
    bias neurons; points x neurons."""
    sums = np.zeros((inputs.shape[0], weights.shape[0]), dtype=np.float32)
    sums = sums + bias[np.newaxis, :]
    for j in range(weights.shape[1]):
        sums = sums + inputs[:, j:j + 1] * weights[np.newaxis, :, j]
    # The C library's exp, as qvr's: numpy's own may differ in the last bit of a double.
    e = np.array([math.exp(-v) for v in sums.ravel().tolist()], dtype=np.float64).astype(np.float32)
    return ONE / (e.reshape(sums.shape) + ONE)


def run(network, inputs):
    """(hidden outputs, outputs) of the points `inputs` (points x inputs)."""
    hidden = layer(np.asarray(inputs, dtype=np.float32), network.hidden_weights, network.hidden_bias)
    return hidden, layer(hidden, network.output_weights, network.output_bias)


def sample_errors(outputs, targets):
    """Each sample's error as `run` shows it: the squared output errors summed in
    float, output by output, and halved."""
    total = np.zeros(outputs.shape[0], dtype=np.float32)
    for k in range(outputs.shape[1]):
        err = targets[:, k] - outputs[:, k]
        total = total + err * err
    return total / np.float32(2)
