// The float steps of back-propagation, each rounded as written. The neuron, the
// training engine and the evaluation all use them, so that their results cannot
// drift apart.
#ifndef QVR_NEURON_STEPS_H
#define QVR_NEURON_STEPS_H

#include <cmath>

// logistic(sum) = 1 / (exp(-sum) + 1), with exp(-sum) given as e = (float)exp(-(double)sum).
inline float logistic_of_exp(float e) { return 1.0f / (e + 1.0f); }
inline float logistic(float sum) { return logistic_of_exp((float)std::exp(-(double)sum)); }
inline float local_gradient(float out, float err) { return (1.0f - out) * out * err; }
inline float output_error(float target, float out) { return target - out; }
// The update of one synapse at the end of an epoch.
inline void update_weight(float& W, float& dW, float& grad, float step, float momentum) {
    dW = grad * step + dW * momentum;
    W = W + dW;
    grad = 0;
}
// L2 weight decay, folded into a weight synapse's gradient just before its update
// (whichever the optimizer): the penalty decay / 2 * W * W added to the loss of a
// batch, whose gradients are sums over its samples, moves the descent direction by
// -decay * W. The product, then the difference, each rounded as written. Biases are
// never decayed, and a decay of 0 takes no step at all (0 * W is not 0 for an
// infinite W, and grad - 0 is not grad for a grad of -0).
inline float decayed_gradient(float grad, float W, float decay) { return grad - decay * W; }

// The error of one sample: half the sum of its squared output errors, in double and
// in output order; err(k) gives output k's error.
template <class Err>
double sample_error_of(unsigned long outputs, Err err) {
    double sum = 0.0;
    for (unsigned long k = 0; k < outputs; k++) {
        double e = err(k);
        sum += e * e;
    }
    return sum / 2;
}

// The error of an epoch is the largest of its samples' errors, kept as a float; a
// tie keeps the old value. A NaN sample error makes the epoch's NaN for good, so that
// a network whose outputs have become NaN cannot pass for one with no error.
inline void keep_largest(float& epoch_error, double sample_error) {
    if (sample_error > epoch_error || std::isnan(sample_error)) epoch_error = (float)sample_error;
}

#endif
