// Adam's update of one synapse, and of a row of synapses side by side: each lane is
// adam_update() on its own synapse, its steps in the same order (two products and a
// sum for each moment, the two quotients, the root, the sum with epsilon, the product
// with the rate, the quotient and the sum with W), each rounded as the scalar step
// rounds it; the square root and the quotients of the vector unit round correctly as
// the scalar ones do, and nothing is fused. The scalar step compiled with the C
// library's error handling of the square root cannot run in vector lanes itself.
#ifndef QVR_ADAM_LANES_H
#define QVR_ADAM_LANES_H

#include <cmath>

#include "vector_paths.h"

// Adam's constants, in float; 1 - beta as its own constant, the nearest float to it.
const float ADAM_BETA1 = 0.9f, ADAM_BETA2 = 0.999f, ADAM_EPS = 1e-8f;
const float ADAM_1_BETA1 = 0.1f, ADAM_1_BETA2 = 0.001f;

// The scalars of one Adam update: the rate and the two bias corrections 1 - beta^t.
struct adam_step {
    float rate, c1, c2;
};

// One synapse's Adam update from its gradient (the descent direction, as the neuron
// accumulates it), each step rounded as written: dW is the change made.
inline void adam_update(float& W, float& dW, float& grad, float& m, float& v, const adam_step& a) {
    m = ADAM_BETA1 * m + ADAM_1_BETA1 * grad;
    v = ADAM_BETA2 * v + ADAM_1_BETA2 * (grad * grad);
    float m_hat = m / a.c1;
    float v_hat = v / a.c2;
    dW = a.rate * m_hat / (std::sqrt(v_hat) + ADAM_EPS);
    W = W + dW;
    grad = 0;
}

// For i < n: adam_update(w[i], d[i], g[i], m[i], v[i], a), four lanes at a time
// and the last few one by one.
void adam_update_lanes(float* w, float* d, float* g, float* m, float* v, unsigned long n, const adam_step& a);
// The same on weight synapses that decay: for i < n, g[i] = decayed_gradient(g[i],
// w[i], decay) and then adam_update(w[i], d[i], g[i], m[i], v[i], a).
void adam_update_lanes(float* w, float* d, float* g, float* m, float* v, unsigned long n, const adam_step& a,
                       float decay);

// The two updates on one vector path. The wider paths run the last few synapses in
// masked lanes too: a batch's update of a small network is mostly such short rows,
// and a division or a root one lane at a time costs as much as a whole vector's.
struct adam_lanes {
    void (*update)(float* w, float* d, float* g, float* m, float* v, unsigned long n, const adam_step& a);
    void (*update_decayed)(float* w, float* d, float* g, float* m, float* v, unsigned long n, const adam_step& a,
                           float decay);
};

// The updates compiled for the path's instructions, which the processor must have;
// the plain path's are adam_update_lanes().
const adam_lanes& adam_lanes_for(vector_path path);

#endif
