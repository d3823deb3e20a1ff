#include "neuron_lanes.h"

#include "lanes.h"
#include "neuron_steps.h"

namespace {

#define LANES_INLINE inline __attribute__((always_inline))

// f(l) for the lanes of a row. A whole row takes the fixed-length loop, which the
// compiler turns into vectors of the function's target.
template <class F>
LANES_INLINE void for_lanes(unsigned long lanes, F f) {
    if (lanes == LANES)
        for (unsigned long l = 0; l < LANES; l++) f(l);
    else
        for (unsigned long l = 0; l < lanes; l++) f(l);
}

// Every row's values go through a buffer, so that the compiler sees that they
// overwrite none of their operands (deltas may take the place of their errors).
template <class Value>
LANES_INLINE void rows_of(float* out, unsigned long ld, unsigned rows, unsigned long lanes, Value value) {
    for (unsigned k = 0; k < rows; k++) {
        float v[LANES];
        for_lanes(lanes, [&](unsigned long l) { v[l] = value(k, l); });
        for_lanes(lanes, [&](unsigned long l) { out[k * ld + l] = v[l]; });
    }
}

LANES_INLINE void outputs_of(const float* e, float* c, unsigned long ld, unsigned rows, unsigned long lanes) {
    rows_of(c, ld, rows, lanes, [&](unsigned k, unsigned long l) { return logistic_of_exp(e[k * LANES + l]); });
}

LANES_INLINE void deltas_of(const float* outs, const float* errors, float* deltas, unsigned long ld, unsigned rows,
                            unsigned long lanes) {
    rows_of(deltas, ld, rows, lanes,
            [&](unsigned k, unsigned long l) { return local_gradient(outs[k * ld + l], errors[k * ld + l]); });
}

LANES_INLINE void output_deltas_of(const float* outs, const float* targets, float* deltas, unsigned long ld,
                                   unsigned rows, unsigned long lanes) {
    rows_of(deltas, ld, rows, lanes, [&](unsigned k, unsigned long l) {
        unsigned long at = k * ld + l;
        return local_gradient(outs[at], output_error(targets[at], outs[at]));
    });
}

// The three steps compiled for one target.
#define NEURON_LANES(name, target)                                                                              \
    target void outputs_##name(const float* e, float* c, unsigned long ld, unsigned rows, unsigned long lanes) { \
        outputs_of(e, c, ld, rows, lanes);                                                                      \
    }                                                                                                           \
    target void deltas_##name(const float* outs, const float* errors, float* deltas, unsigned long ld,         \
                              unsigned rows, unsigned long lanes) {                                             \
        deltas_of(outs, errors, deltas, ld, rows, lanes);                                                       \
    }                                                                                                           \
    target void output_deltas_##name(const float* outs, const float* targets, float* deltas, unsigned long ld, \
                                     unsigned rows, unsigned long lanes) {                                      \
        output_deltas_of(outs, targets, deltas, ld, rows, lanes);                                               \
    }                                                                                                           \
    const neuron_lanes lanes_##name = {outputs_##name, deltas_##name, output_deltas_##name};

NEURON_LANES(plain, )
#if defined(__x86_64__)
NEURON_LANES(avx2, __attribute__((target("avx2"))))
// The 512-bit path takes 256-bit vectors for these steps: measured on a 64-128-64
// network on one thread, they train an epoch 3-5% faster than the 128-bit steps
// they replace, 512-bit ones only 2-3%.
const neuron_lanes* const paths[VECTOR_PATHS] = {&lanes_plain, &lanes_avx2, &lanes_avx2};
#else
const neuron_lanes* const paths[VECTOR_PATHS] = {&lanes_plain, &lanes_plain, &lanes_plain};
#endif

}  // namespace

const neuron_lanes& neuron_lanes_for(vector_path path) { return *paths[path]; }
