// Synapses, neurons and the fixed-seed source of random weights.
//
// The objects draw nothing themselves: a synapse or a neuron is made with the weight
// 0, and the network draws every weight from the source it is handed, in the order
// of its numbering.
//
// All arithmetic of back-propagation lives in the neuron. Every value is a
// single-precision field and every step is stored before the next one reads it;
// the sums run in slot order of the neuron's lists. Those orders and the float
// rounding of each step are what make training bit-for-bit repeatable.
#ifndef QVR_NEU_H
#define QVR_NEU_H

#include <cmath>
#include <cstdint>

#include "array.h"
#include "engine/neuron_steps.h"

class neu_c;

enum { SYN_WEIGHT = 0, SYN_BIAS = 1 };
enum { NEU_INPUT = 0, NEU_HIDDEN = 1, NEU_OUTPUT = 2, NEU_DYING = 3 };

class syn_c {
public:
    int type;    // SYN_WEIGHT joins two neurons, SYN_BIAS belongs to D alone
    float W;     // weight
    float dW;    // last weight change, fed back by the momentum term
    float grad;  // gradient accumulated since the last update
    neu_c* A;    // source neuron (weight synapses only)
    neu_c* D;    // destination neuron, whose D list holds this synapse

    syn_c();
    explicit syn_c(neu_c* d);
    syn_c(neu_c* a, neu_c* d);
    ~syn_c();

    void set(neu_c* d);
    void set(neu_c* a, neu_c* d);
    void set_W(float w) { W = w; }

    syn_c(const syn_c&) = delete;
    syn_c& operator=(const syn_c&) = delete;
};

using syn_array = typed_array<syn_c>;
extern template class typed_array<syn_c>;

class neu_c {
public:
    int type;      // NEU_INPUT, NEU_HIDDEN (default), NEU_OUTPUT, NEU_DYING
    float out;     // output; for an input neuron the presented input
    float err;     // error
    float delta;   // local gradient (1 - out) * out * err
    float target;  // expected output of an output neuron

    // The lists by what they hold: the incoming synapses (the bias, then one from
    // each source in slot order) and the outgoing ones. The indices must be in range.
    syn_c* bias() const { return incoming(0); }
    syn_c* incoming(unsigned long i) const { return static_cast<syn_c*>(D.items[i]); }
    syn_c* outgoing(unsigned long i) const { return static_cast<syn_c*>(A.items[i]); }
    unsigned long incoming_count() const { return D.count; }
    unsigned long outgoing_count() const { return A.count; }

    neu_c();
    explicit neu_c(int t);
    ~neu_c();

    array_result connect_D(syn_c* s) { return D.add(s); }
    array_result connect_A(syn_c* s) { return A.add(s); }
    void disconnect_D(syn_c* s);
    void disconnect_A(syn_c* s);
    void set(int t) { type = t; }
    void set_bias(float w);

    void calc_output();
    void calc_error();
    // calc_error for a tool's training: with plain_delta an output neuron's delta is
    // its error itself (the cross-entropy loss on the logistic output), and a weight
    // scales an output neuron's delta (a weighted sample). Hidden neurons as calc_error.
    void calc_error(bool plain_delta, const float* weight);
    void update_W(float step, float momentum);

    neu_c(const neu_c&) = delete;
    neu_c& operator=(const neu_c&) = delete;

private:
    // A synapse unlists itself from both of its ends when it goes.
    friend class syn_c;

    syn_array D;  // incoming synapses; slot 0 is always the own bias
    syn_array A;  // outgoing synapses

    void find_error();     // err: target - out, or the sum over the outgoing synapses
    void add_gradients();  // delta into every incoming synapse's grad
};

using neu_array = typed_array<neu_c>;
extern template class typed_array<neu_c>;

const std::uint32_t RAND16_START = 1;

// The fixed-seed source of random weights, as a value: whoever builds or pushes a
// network hands it the source to draw from. A fresh one is where a freshly started
// program has it, so that the first network built from it gets the weights that
// `net I H O` draws first thing after start-up.
class rand16_c {
public:
    std::uint32_t state = RAND16_START;

    // Next draw, 0..65535: the low 16 bits of state * 1103515245 + 12345.
    unsigned next();
    // A weight in [-0.5, 0.5): next() / 65536.0 - 0.5.
    float random_weight();
    // Moves on as n draws would, in a number of steps that grows with the bits of n.
    void skip(unsigned long long n);
};

#endif
