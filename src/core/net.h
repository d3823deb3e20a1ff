// The three-layer network: its neurons and synapses in a fixed numbering, its
// training samples, the batch back-propagation loop and the network text file.
//
// Neurons: [0, n_in) inputs, [n_in, n_in + n_hid) hidden, [n_in + n_hid, n_neu) outputs.
// Weight synapses: input j -> hidden k at k * n_in + j, then hidden j -> output k at
// n_in * n_hid + k * n_hid + j. The file format and the commands rely on both orders.
#ifndef QVR_NET_H
#define QVR_NET_H

#include <cstdio>

#include "io/file_error.h"
#include "neu.h"
#include "train_options.h"

class work_meter;

// How learn() ended: the error fell to the limit (the caller rings the bell), the callback
// stopped it, or the error became NaN, which the callback was shown as the epoch's
// error: the weights have overflowed and no further epoch can change that.
enum learn_end { LEARN_CONVERGED, LEARN_STOPPED, LEARN_DIVERGED };

class net_c {
public:
    unsigned long n_neu;     // n_in + n_hid + n_out; 0 means the network is empty
    unsigned long n_in;
    unsigned long n_hid;
    unsigned long n_out;
    unsigned long n_sample;
    float* sample_in;        // n_sample * n_in values, sample after sample
    float* sample_out;       // n_sample * n_out values, laid out the same way

    net_c();
    net_c(unsigned long i, unsigned long h, unsigned long o, rand16_c& random);
    ~net_c();

    // Builds the structure with weights drawn from `random`: the bias of every neuron
    // (inputs included) in neuron order, then every weight synapse in its order. Does
    // nothing unless the network is empty. Sizes that can_hold() refuses, a list that
    // cannot grow, or the work watcher's stop (work_meter.h) leave it empty.
    void set(unsigned long i, unsigned long h, unsigned long o, rand16_c& random);
    // Takes ownership of `in` and `out` (new[]-allocated) and releases the old samples.
    void set_sample(unsigned long n, float* in, float* out);
    // New weights from `random`: the biases of the hidden and output neurons, then
    // every weight synapse.
    void push(rand16_c& random);
    // The forward step of `run`: the outputs of the hidden, then the output neurons,
    // from the inputs' out values, in neuron order (the bias first in every sum, then
    // the sources in slot order).
    void calc_outputs();
    // Whether the REPORT_SAMPLE reports read the neurons' values of their sample (a log
    // does); when false, training may leave them in its own buffers until it ends.
    // True until set.
    void set_sample_values(bool wanted) { sample_values = wanted; }
    // Trains until the error is at most x or the options' report stops it, with the
    // options (the step and momentum of the shell, or a tool's minibatches, optimizer,
    // loss and balance) and the state carried from one call to the next; a fresh state
    // and default options train as the shell's learn does at start-up. Nothing is
    // written to standard output: a caller that rings a bell at convergence rings it.
    //
    // With the engine, or with the neuron loop where that is faster (a network so
    // small that an epoch is a few dozen connection updates).
    learn_end learn(float x, const train_options& o, train_state& state);
    // The engine whatever the size; where its buffers cannot be had, the neuron loop.
    // Tests and the benchmark call it to compare the engine with the neuron loop.
    learn_end learn_engine(float x, const train_options& o, train_state& state);
    // The neuron-by-neuron loop that the engine must match bit for bit: the plain
    // statement of the algorithm, which tests and the benchmark compare against.
    learn_end learn_reference(float x, const train_options& o, train_state& state);
    // The three with a fresh state, as one learn command trains.
    learn_end learn(float x, const train_options& o) {
        train_state state;
        return learn(x, o, state);
    }
    learn_end learn_engine(float x, const train_options& o) {
        train_state state;
        return learn_engine(x, o, state);
    }
    learn_end learn_reference(float x, const train_options& o) {
        train_state state;
        return learn_reference(x, o, state);
    }
    // The objects by the numbering above; the indices must be in range.
    neu_c* neuron(unsigned long k) const { return static_cast<neu_c*>(neu.items[k]); }
    neu_c* output_neuron(unsigned long k) const { return neuron(n_neu - n_out + k); }
    syn_c* bias_of(unsigned long k) const { return neuron(k)->bias(); }
    syn_c* weight(unsigned long s) const { return static_cast<syn_c*>(syn.items[s]); }
    // The objects listed: n_neu neurons and n_in * n_hid + n_hid * n_out weight
    // synapses once built, none in an empty network (a failed build or load included).
    unsigned long neuron_count() const { return neu.count; }
    unsigned long weight_count() const { return syn.count; }
    // Synapse k of the training numbering: the weight synapses in their order, then
    // the biases of the hidden and of the output neurons.
    syn_c* synapse(unsigned long k) const;
    unsigned long synapse_count() const { return weight_count() + n_hid + n_out; }

    // 0 or -1; the second form also says why it failed (why.cause NONE after a success).
    // The work watcher (work_meter.h) sees every value; its stop fails the save with the
    // old file kept, and the load with the network empty.
    int save_net(const char* path) const;
    int save_net(const char* path, file_error& why) const;
    // The text of save_net() into an open file, for a caller that replaces several
    // files together; 0, or -1 with errno when a write fails.
    int write_net(std::FILE* f) const;
    // A load draws no random weight: the structure is built with weights of 0 and the
    // file's replace them. `built`, when given, is set to the number of biases (inputs'
    // included) and weights that the load built, as many as a build by set() would
    // have drawn, also when the load then fails; a regular file too short for the
    // values of its sizes is refused before building, and counts that build all the
    // same.
    int load_net(const char* path);
    int load_net(const char* path, file_error& why, unsigned long long* built = nullptr);
    // The same from a stream open to read (a network file in memory, say), which the
    // caller closes.
    int load_stream(std::FILE* f, file_error& why, unsigned long long* built = nullptr);

    // Whether a network of these sizes holding `samples` samples fits in memory.
    // No count product can overflow here.
    static bool can_hold(unsigned long i, unsigned long h, unsigned long o, unsigned long samples);
    // The bytes that can_hold() counts for these sizes (saturating), and the budget it
    // holds them to: for messages that say by how much a network is too large.
    static unsigned long long bytes_for(unsigned long i, unsigned long h, unsigned long o, unsigned long samples);
    static unsigned long long memory_limit_bytes();
    // The byte budget of can_hold(); 0 restores the default, memory_budget().
    static void set_memory_limit(unsigned long long bytes);

    net_c(const net_c&) = delete;
    net_c& operator=(const net_c&) = delete;

private:
    neu_array neu;  // all neurons
    syn_array syn;  // all weight synapses
    bool sample_values = true;
    unsigned long pushes = 0;  // push() calls so far, so that training sees a push from its callback

    // set() with its outcome: false when the network was not empty or stays empty.
    // Each synapse is a unit of `meter`; a stop leaves the network empty. The weights
    // are drawn from `random`, or left 0 where it is null; `built` counts the biases
    // and weights made, drawn or not.
    struct building {
        work_meter& meter;
        rand16_c* random;
        unsigned long long built;
    };
    bool build(unsigned long i, unsigned long h, unsigned long o, building& b);
    void draw_biases(rand16_c& random);
    bool connect(unsigned long from, unsigned long n_from, unsigned long to, unsigned long n_to, building& b);
    bool join(neu_c* a, neu_c* d, building& b);
    bool structure_complete() const;
    void clear();
    void run_sample(unsigned long s, const train_options& o, const train_state& state);
    void update(const train_options& o, train_state& state);
    int write_file(std::FILE* f, work_meter& meter) const;
    bool save_file(const char* path, file_error& why) const;
    bool load_file(const char* path, file_error& why, unsigned long long& built);
    bool read_net(std::FILE* f, file_error& why, unsigned long long& built);
};

#endif
