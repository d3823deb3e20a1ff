// How a tool trains beyond the shell's `learn`: minibatches in a seeded shuffled
// order, the Adam optimizer, the cross-entropy loss on the logistic outputs and
// class-balanced sample weights. The options reach the training loop explicitly;
// the shell's settings `stp` and `alp` stay the shell's.
//
// The state that outlives one learn call (the shuffle, the order, the sample
// weights, Adam's moments) is the caller's, so that learn resumed after a held-out
// report goes on exactly where it stopped.
#ifndef QVR_TRAIN_OPTIONS_H
#define QVR_TRAIN_OPTIONS_H

#include <cmath>
#include <cstdint>
#include <vector>

class net_c;

enum optimizer_kind { OPTIMIZER_MOMENTUM, OPTIMIZER_ADAM };
enum loss_kind { LOSS_SQUARED, LOSS_CROSS_ENTROPY };

// The progress callback with the caller's context: the protocol of user_func_t, and
// with `updates_per_report` one more kind:
//   kind 2, after every updates_per_report-th update (counted over the learn calls of
//   one state), once the batch's kind 1 reports are made; value 0. The objects' W
//   hold the weights of that update (dW and grad are not defined), so that the caller
//   can measure them; it must not change the network. A 0 result stops training at
//   once, in the middle of the epoch.
typedef int (*train_report_t)(void* context, int kind, float value);
enum { REPORT_EPOCH = 0, REPORT_SAMPLE = 1, REPORT_UPDATES = 2 };

// The step size and momentum of the shell at program start, and of learn by default.
const float START_STP = 0.5f;
const float START_ALP = 0.5f;

struct train_options {
    float step = START_STP;   // momentum: the step size; Adam: its rate
    float alpha = START_ALP;  // momentum only
    unsigned long batch = 0;  // samples per update; 0 (or all of them): one batch, in file order
    optimizer_kind optimizer = OPTIMIZER_MOMENTUM;
    loss_kind loss = LOSS_SQUARED;
    bool balance = false;     // weight each class inversely to its frequency
    unsigned long updates_per_report = 0;  // kind 2 reports after every so many updates; 0: none
    std::uint64_t seed = 1;   // of the shuffle
    train_report_t report = nullptr;
    void* context = nullptr;
    // The shell's callback, which takes no context: called in report's place where set.
    int (*plain_report)(int kind, float value) = nullptr;

    int call(int kind, float value) const {
        return plain_report != nullptr ? plain_report(kind, value) : report(context, kind, value);
    }
};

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

// The project's own generator of the shuffle (splitmix64): the same numbers on every
// machine and with every compiler, which no standard library distribution promises.
class shuffle_source {
public:
    explicit shuffle_source(std::uint64_t seed = 1) : state(seed) {}
    std::uint64_t next();
    // A number in [0, n), n > 0: the high half of next() * n.
    std::uint64_t below(std::uint64_t n);
    // Fisher-Yates from the last position down.
    void shuffle(std::vector<unsigned long>& order);

private:
    std::uint64_t state;
};

class train_state {
public:
    // Sizes the state for the network and the options (once; a later call with the
    // same network keeps what earlier learn calls left).
    void prepare(const net_c& net, const train_options& o);
    // Whether the samples go in a shuffled order (a batch of fewer than all of them).
    bool shuffled() const { return shuffling; }
    unsigned long batch() const { return batch_size; }
    // The next epoch's order.
    void next_order() {
        if (shuffling) source.shuffle(order);
    }
    // The sample at position p of the epoch.
    unsigned long sample_at(unsigned long p) const { return shuffling ? order[p] : p; }
    // Whether samples carry weights, and the weight of sample s.
    bool weighted() const { return !weights.empty(); }
    float weight_of(unsigned long s) const { return weights[s]; }
    // The scalars of the next Adam update.
    adam_step next_adam(float rate);
    // Counts an update; whether a kind 2 report follows it.
    bool updated(const train_options& o) { return o.updates_per_report != 0 && ++updates % o.updates_per_report == 0; }
    // Adam's moments, numbered as net_c::synapse() numbers the synapses.
    std::vector<float> m, v;
    // The error of the last epoch run to its end, 1.0 before the first: the limit test
    // and the first kind 0 report of the next learn call take it, so that a call after
    // a stop goes on where the stop left training, and a converged call's error is here.
    float error = 1.0f;

private:
    bool ready = false, shuffling = false;
    unsigned long batch_size = 0;
    shuffle_source source;
    std::vector<unsigned long> order;
    std::vector<float> weights;
    float beta1_power = 1, beta2_power = 1;  // beta^t, by repeated float products
    unsigned long updates = 0;
};

// Each sample's weight in the class balance: n / (k * n_c), where n_c samples of
// the n fall in its class and k classes occur, so that every class weighs alike and
// the mean weight is 1.
std::vector<float> balanced_weights(const float* targets, unsigned long n, unsigned long n_out);

#endif
