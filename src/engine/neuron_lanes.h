// The neurons' own steps (logistic, error, delta) on the rows of a tile: each row
// holds up to LANES samples side by side, and every value is the one neuron step of
// neuron_steps.h on its own operands, rounded as written. Vector registers of any width only
// run those steps on many lanes at once (there is nothing to fuse or reorder in them),
// so every path gives the same bits; the wider ones do it in fewer instructions.
#ifndef QVR_NEURON_LANES_H
#define QVR_NEURON_LANES_H

#include "vector_paths.h"

// Rows k < rows of `lanes` values each, row k of an array at k * ld.
struct neuron_lanes {
    // c[k][l] = logistic_of_exp(e[k * LANES + l]): the outputs from the exponentials.
    void (*outputs)(const float* e, float* c, unsigned long ld, unsigned rows, unsigned long lanes);
    // deltas[k][l] = local_gradient(outs[k][l], errors[k][l]); deltas may be errors.
    void (*deltas)(const float* outs, const float* errors, float* deltas, unsigned long ld, unsigned rows,
                   unsigned long lanes);
    // deltas[k][l] = local_gradient(outs[k][l], output_error(targets[k][l], outs[k][l])).
    void (*output_deltas)(const float* outs, const float* targets, float* deltas, unsigned long ld, unsigned rows,
                          unsigned long lanes);
};

// The steps compiled for the path's instructions, which the processor must have.
const neuron_lanes& neuron_lanes_for(vector_path path);

#endif
