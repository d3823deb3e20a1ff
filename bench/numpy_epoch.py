#!/usr/bin/env python3
"""Times epochs of the same batch training in numpy (float32, its BLAS), for the
benchmark's numpy rows.

usage: numpy_epoch.py NETWORK EPOCHS THREADS

NETWORK is the file that qvr_bench writes: the sizes ni nh no ns as four 64-bit
integers, then float32 arrays: hidden weights (nh x ni), hidden biases, output
weights (no x nh), output biases, sample inputs (ns x ni), sample targets (ns x no),
the step and the momentum. THREADS is the BLAS's thread count, 0 for all it has.
Prints the seconds of the EPOCHS epochs after one untimed epoch, then the BLAS
kernel that threadpoolctl names.
"""
import sys
import time

import numpy as np
from threadpoolctl import threadpool_info, threadpool_limits


def read_network(path):
    with open(path, "rb") as f:
        ni, nh, no, ns = (int(v) for v in np.fromfile(f, dtype=np.int64, count=4))
        shapes = [(nh, ni), (nh,), (no, nh), (no,), (ns, ni), (ns, no), (2,)]
        arrays = [np.fromfile(f, dtype=np.float32, count=int(np.prod(s))).reshape(s) for s in shapes]
    return arrays


def epoch(w1, b1, w2, b2, x, t, step, momentum, d):
    """One epoch of what net_c::learn does: every sample forward and backward, the
    gradients summed over the samples, then the update with momentum."""
    h = 1 / (1 + np.exp(-(x @ w1.T + b1)))
    y = 1 / (1 + np.exp(-(h @ w2.T + b2)))
    d2 = (1 - y) * y * (t - y)
    d1 = (1 - h) * h * (d2 @ w2)
    grads = (d1.T @ x, d1.sum(axis=0), d2.T @ h, d2.sum(axis=0))
    for w, g, dw in zip((w1, b1, w2, b2), grads, d):
        dw *= momentum
        dw += step * g
        w += dw


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    w1, b1, w2, b2, x, t, settings = read_network(sys.argv[1])
    epochs, threads = int(sys.argv[2]), int(sys.argv[3])
    step, momentum = np.float32(settings[0]), np.float32(settings[1])
    d = [np.zeros_like(w) for w in (w1, b1, w2, b2)]
    with np.errstate(over="ignore"), threadpool_limits(limits=threads if threads > 0 else None, user_api="blas"):
        epoch(w1, b1, w2, b2, x, t, step, momentum, d)
        start = time.perf_counter()
        for _ in range(epochs):
            epoch(w1, b1, w2, b2, x, t, step, momentum, d)
        seconds = time.perf_counter() - start
    blas = [i for i in threadpool_info() if i.get("user_api") == "blas"]
    kernel = blas[0].get("architecture") or blas[0].get("internal_api") if blas else "none"
    print(seconds)
    print(kernel)
    return 0


if __name__ == "__main__":
    sys.exit(main())
