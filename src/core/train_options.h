// How learn trains: the step and momentum that the shell's settings `stp` and `alp`
// give, and beyond the shell's `learn` a tool's minibatches in a seeded shuffled
// order, the Adam optimizer, the cross-entropy loss on the logistic outputs,
// class-balanced sample weights, L2 weight decay and a schedule of the step over the
// epochs; and the progress report with its context.
//
// The state that outlives one learn call (the shuffle, the order, the sample
// weights, Adam's moments, the epochs of the schedule) is the caller's, so that
// learn resumed after a held-out report goes on exactly where it stopped.
#ifndef QVR_TRAIN_OPTIONS_H
#define QVR_TRAIN_OPTIONS_H

#include <cstdint>
#include <vector>

#include "engine/adam_lanes.h"
#include "step_schedule.h"

class net_c;

enum optimizer_kind { OPTIMIZER_MOMENTUM, OPTIMIZER_ADAM };
enum loss_kind { LOSS_SQUARED, LOSS_CROSS_ENTROPY };

// The progress callback, called with the caller's context and one of three kinds:
//   REPORT_EPOCH at the start of every epoch, with the previous epoch's error (1.0
//     before the first of a fresh state); a 0 result stops training.
//   REPORT_SAMPLE after every sample, value 0; the result is ignored. The engine makes
//     the reports of a pass of samples once the pass has run, in sample order and
//     before the update; the neurons hold the sample's values where
//     net_c::set_sample_values() asks for them.
//   REPORT_UPDATES, with `updates_per_report`, after every updates_per_report-th
//     update (counted over the learn calls of one state), once the batch's sample
//     reports are made; value 0. The objects' W hold the weights of that update (dW
//     and grad are not defined), so that the caller can measure them. A 0 result
//     stops training at once, in the middle of the epoch.
// A report reads the network and changes nothing in it, but for one change at an
// epoch report: net_c::push(), which training takes up before the epoch's samples.
// Any other change made during a report is not defined (the engine, which trains on
// buffers of its own and writes them back when learn returns, loses it), and neither
// is what a report finds in W, dW and grad beyond what is said above.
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
    float decay = 0;          // L2 weight decay of the weight synapses (decayed_gradient()); 0: none
    step_schedule schedule;   // of the step over the epochs; by default constant
    unsigned long updates_per_report = 0;  // REPORT_UPDATES after every so many updates; 0: none
    std::uint64_t seed = 1;   // of the shuffle
    unsigned threads = 0;     // the most threads of the engine, the caller's included; 0: every processor's
    train_report_t report = nullptr;  // must be set before learn
    void* context = nullptr;          // report's first argument

    int call(int kind, float value) const { return report(context, kind, value); }
};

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
    // The next epoch: its order, and its step as the options' schedule gives it for
    // the epochs that this state has begun before it.
    void next_epoch(const train_options& o) {
        if (shuffling) source.shuffle(order);
        epoch_step = scheduled_step(o.schedule, o.step, epochs_begun++);
    }
    // The step (momentum's step size, Adam's rate) of the epoch begun last.
    float step() const { return epoch_step; }
    // The sample at position p of the epoch.
    unsigned long sample_at(unsigned long p) const { return shuffling ? order[p] : p; }
    // Whether samples carry weights, and the weight of sample s.
    bool weighted() const { return !weights.empty(); }
    float weight_of(unsigned long s) const { return weights[s]; }
    // The same two as arrays: the order, null for file order (next_epoch() changes
    // it in place); the weights, null where samples carry none.
    const unsigned long* order_array() const { return shuffling ? order.data() : nullptr; }
    const float* weight_array() const { return weights.empty() ? nullptr : weights.data(); }
    // The scalars of the next Adam update.
    adam_step next_adam(float rate);
    // Counts an update; whether a REPORT_UPDATES report follows it.
    bool updated(const train_options& o) { return o.updates_per_report != 0 && ++updates % o.updates_per_report == 0; }
    // Adam's moments, numbered as net_c::synapse() numbers the synapses.
    std::vector<float> m, v;
    // The error of the last epoch run to its end, 1.0 before the first: the limit test
    // and the first REPORT_EPOCH report of the next learn call take it, so that a call after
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
    unsigned long epochs_begun = 0;
    float epoch_step = 0;
};

// Each sample's weight in the class balance: n / (k * n_c), where n_c samples of
// the n fall in its class and k classes occur, so that every class weighs alike and
// the mean weight is 1.
std::vector<float> balanced_weights(const float* targets, unsigned long n, unsigned long n_out);

#endif
