// A layer of neurons forward, the one way that the engine's forward stages and the
// evaluation both take: out = logistic(0 + bias + in_0 * w_0 + in_1 * w_1 + ...),
// each neuron's sum in slot order through the tile kernel, then the block exponential
// (the C library's value) and the neuron's own logistic step on each tile's sums, all
// on one vector path. The tiles only run many such sums side by side, so every output
// has the bits of the neuron's calc_output.
#ifndef QVR_FORWARD_LAYER_H
#define QVR_FORWARD_LAYER_H

#include "tile_runs.h"
#include "vector_kernels.h"

// The product of a layer's input sums: sums[k][s] = 0 + bias[k] + sources[0][s] *
// w[k][0] + sources[1][s] * w[k][1] + ..., a neuron's slots in their order, the
// weight into neuron k from source j at weights[k * stride + j], and the sources'
// and the sums' rows of `ld` values, one column a sample.
inline product input_sums(const float* weights, unsigned long stride, const float* bias, unsigned long n_sources,
                          const float* sources, float* sums, unsigned long ld, bool tiny_operands = false) {
    return product{weights, stride, 1, sources, ld, sums, ld, bias, n_sources, FROM_BIAS, tiny_operands};
}

// The sums of a tile's rows [m, m + r), lanes [n, n + lanes) of c, become the
// neurons' outputs: the exponentials of a whole row in one call, those of a short
// panel's rows gathered into whole rows.
inline void logistic_in_place(const vector_kernels& v, float* c, unsigned long ldc, unsigned long m, unsigned r,
                              unsigned long n, unsigned long lanes) {
    alignas(32) float e[TILE_ROWS_MAX * LANES];
    if (lanes == LANES) {
        v.exp->of_negated_rows(c + m * ldc + n, ldc, e, r);
    } else {
        alignas(32) float sums[TILE_ROWS_MAX * LANES] = {};
        for (unsigned k = 0; k < r; k++)
            for (unsigned long l = 0; l < lanes; l++) sums[k * LANES + l] = c[(m + k) * ldc + n + l];
        v.exp->of_negated(sums, e, r * LANES);
    }
    v.steps->outputs(e, c + m * ldc + n, ldc, r, lanes);
}

// A layer's outputs for part `at` of its input_sums() g, whose columns are
// `count` samples: the tiles of their input sums, then the logistic of each tile's
// sums in place, for the samples that are there; `each` then sees the tile's rows
// [m, m + r) for the samples [n, n + lanes).
template <class Each>
void forward_layer(const vector_kernels& v, const product& g, unsigned long rows, unsigned long count,
                   const pass_part& at, Each each) {
    columns_of(*v.tile, g, rows, at, [&](unsigned long m, unsigned r, unsigned long n) {
        unsigned long lanes = lanes_of(n, count);
        logistic_in_place(v, g.c, g.ldc, m, r, n, lanes);
        each(m, r, n, lanes);
    });
}

#endif
