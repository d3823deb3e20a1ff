// Adam's update of a row of synapses four at a time: each lane is adam_update() on
// its own synapse, its steps in the same order (two products and a sum for each
// moment, the two quotients, the root, the sum with epsilon, the product with the
// rate, the quotient and the sum with W), each rounded as the scalar step rounds it;
// the square root and the quotients of the vector unit round correctly as the
// scalar ones do, and nothing is fused. The scalar step compiled with the C library's
// error handling of the square root cannot run in vector lanes itself.
#ifndef QVR_ADAM_LANES_H
#define QVR_ADAM_LANES_H

#include "core/train_options.h"

// For i < n: adam_update(w[i], d[i], g[i], m[i], v[i], a).
void adam_update_lanes(float* w, float* d, float* g, float* m, float* v, unsigned long n, const adam_step& a);

#endif
