/*
 * Translates between the engine's flat buffers and the network's synapse and neuron objects. The
 * constructor fills the task once from the network, the options and the state; after that the
 * engine calls back to load and store ranges of weights, to show a sample and to ask for steps.
 * Reports go to the options' callback, while update counts and step sizes come from the state.
 */
#include "engine_binding.h"

engine_binding::engine_binding(net_c& net, const train_options& o, train_state& state, bool sample_values)
    : net(net), options(o), state(state), adam(o.optimizer == OPTIMIZER_ADAM) {
    trained.inputs = net.n_in, trained.hidden = net.n_hid, trained.outputs = net.n_out;
    trained.samples = net.n_sample;
    trained.sample_in = net.sample_in, trained.sample_out = net.sample_out;
    // The batch, order and sample weights come from the state, so it has to be prepared before the
    // binding is built.
    trained.batch = state.batch();
    trained.order = state.order_array();
    trained.sample_weights = state.weight_array();
    trained.momentum = o.alpha;
    trained.decay = o.decay;
    trained.adam = adam;
    trained.plain_output_deltas = o.loss == LOSS_CROSS_ENTROPY;
    trained.sample_values = sample_values;
    trained.threads = o.threads;
}

// The range is half open and the buffer starts at lo: with lo = 100, synapse 103 lands in to[3].
void engine_binding::read_synapses(unsigned long lo, unsigned long hi, synapse_values* to) {
    for (unsigned long k = lo; k < hi; k++) {
        const syn_c* s = net.synapse(k);
        // Without Adam the moments read as zero and the state's moment arrays are not touched;
        // write_synapses skips them in the same way.
        to[k - lo] = synapse_values{s->W, s->dW, s->grad, adam ? state.m[k] : 0.0f, adam ? state.v[k] : 0.0f};
    }
}

void engine_binding::write_synapses(unsigned long lo, unsigned long hi, const synapse_values* from) {
    for (unsigned long k = lo; k < hi; k++) {
        syn_c* s = net.synapse(k);
        const synapse_values& v = from[k - lo];
        s->W = v.W;
        s->dW = v.dW;
        s->grad = v.grad;
        if (adam) state.m[k] = v.m, state.v[k] = v.v;
    }
}

void engine_binding::read_weights(unsigned long lo, unsigned long hi, float* to) {
    for (unsigned long k = lo; k < hi; k++) to[k - lo] = net.synapse(k)->W;
}

void engine_binding::write_weights(unsigned long lo, unsigned long hi, const float* from) {
    for (unsigned long k = lo; k < hi; k++) net.synapse(k)->W = from[k - lo];
}

// Neurons are numbered with the inputs first, so hidden neuron k is at ni + k. Input neurons
// receive only an output value.
void engine_binding::show_sample(const sample_values_of& v) {
    unsigned long ni = net.n_in, nh = net.n_hid, no = net.n_out;
    for (unsigned long i = 0; i < ni; i++) net.neuron(i)->out = v.in[i];
    for (unsigned long k = 0; k < nh; k++) {
        neu_c* n = net.neuron(ni + k);
        n->out = v.hidden_out[k];
        n->err = v.hidden_err[k];
        n->delta = v.hidden_delta[k];
    }
    for (unsigned long k = 0; k < no; k++) {
        neu_c* n = net.output_neuron(k);
        n->target = v.target[k];
        n->out = v.out[k];
        // Computed from the neuron's own fields, so target and out must be stored before this
        // line.
        n->err = output_error(n->target, n->out);
        n->delta = v.out_delta[k];
    }
}

// The callback's answer is not passed on here, unlike in report_update, where a nonzero answer
// becomes true.
void engine_binding::sample_done() { options.call(REPORT_SAMPLE, 0); }

bool engine_binding::update_report_due() { return state.updated(options); }

bool engine_binding::report_update() { return options.call(REPORT_UPDATES, 0) != 0; }

float engine_binding::epoch_step() { return state.step(); }

// The scheduled step is fetched first and handed to the state, which derives the Adam step from
// it.
adam_step engine_binding::next_adam() { return state.next_adam(state.step()); }
