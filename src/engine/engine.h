// The training engine: the epochs of net_c::learn over flat arrays, with results
// identical to the neuron-by-neuron loop, bit for bit, on any number of threads.
//
// Every sum keeps the order of the neuron loop: a neuron's input sum in slot order
// (bias first, then sources 0..n-1), a hidden neuron's error sum in output order, a
// synapse's gradient over the samples in sample order, starting from the gradient it
// had. Speed comes only from running many such sums side by side (across samples,
// across neurons, across synapses), never from splitting one; with no fused
// multiply-add every lane rounds as the scalar step does.
//
// That holds only where the compiler fuses nothing: every target is built with
// -ffp-contract=off, or GCC turns _mm256_add_ps(c, _mm256_mul_ps(a, b)) into one
// vfmadd (at -O2 with -march=haswell already), which rounds once where the neuron
// loop rounds twice.
//
// State: the engine holds every weight, gradient and weight change in its arrays
// while it trains; finish() hands W, dW and grad back to the objects (through the
// caller's engine_host), which then hold exactly what the neuron loop leaves. A push
// writes new weights into the objects (and nothing else); the caller then calls
// reload_weights(), before the next epoch's samples or, when the push came at the
// report that stopped training, before finish().
//
// Samples: each pass loads its samples from the task's arrays; where one pass holds
// them all, it loads them once per learn call, for nothing changes them while learn
// runs.
//
// Memory: one block taken by start() for the whole learn call (weights, gradients,
// weight changes and a pass of samples, the pass kept to about a megabyte however
// many samples there are); nothing is allocated per epoch. Weight, gradient and
// change cost 12 bytes a synapse, beside the 80 or so of its object and list slots.
// Where the block cannot be had, learn trains with the neuron loop instead, which
// allocates nothing.
#ifndef QVR_ENGINE_H
#define QVR_ENGINE_H

#include "adam_lanes.h"
#include "tile_runs.h"
#include "tiny_tally.h"
#include "vector_kernels.h"
#include "workers.h"

// What the engine trains, as the training loop hands it over for one learn call:
// plain values, and arrays that the caller keeps while the engine lives.
//
// Synapse k (the training numbering): k < inputs * hidden joins input k % inputs to
// hidden k / inputs; inputs * hidden + k' joins hidden k' % hidden to output
// k' / hidden; the biases of the hidden, then of the output neurons follow.
struct engine_task {
    unsigned long inputs = 0, hidden = 0, outputs = 0, samples = 0;
    const float* sample_in = nullptr;   // samples * inputs values, sample after sample
    const float* sample_out = nullptr;  // samples * outputs values, the same way
    unsigned long batch = 0;            // samples per update, at least 1 where there are samples
    // The epoch's order of the samples, which the caller may change between epochs,
    // or null for file order.
    const unsigned long* order = nullptr;
    const float* sample_weights = nullptr;  // a weight per sample, or null
    float momentum = 0;                     // momentum's; its step, and Adam's rate, come by epoch
    float decay = 0;                        // L2 decay of the weight synapses (decayed_gradient()); 0: none
    bool adam = false;                      // Adam's update instead of momentum's
    bool plain_output_deltas = false;       // an output delta is its error (cross-entropy)
    bool sample_values = false;             // every sample report sees its sample's values
    unsigned threads = 0;                   // the most threads, the caller's included; 0: every processor's
};

// One synapse's values as its object holds them; m and v, Adam's moments, only with Adam.
struct synapse_values {
    float W, dW, grad, m, v;
};

// Values of one layer for one sample in the engine's arrays: neuron k's at [k * stride].
struct layer_column {
    const float* at;
    unsigned long stride;
    float operator[](unsigned long k) const { return at[k * stride]; }
};

// One sample's values as the neuron loop would leave them in the neurons.
struct sample_values_of {
    layer_column in;                                       // the inputs
    layer_column hidden_out, hidden_err, hidden_delta;
    layer_column target, out, out_delta;                   // out_err is target - out
};

// The training loop's side: the objects' values, the reports, and what the
// caller's state counts. The synapse calls come from several threads at once, each
// on its own synapses lo .. hi - 1; the others from the thread that runs the epoch.
class engine_host {
public:
    virtual void read_synapses(unsigned long lo, unsigned long hi, synapse_values* to) = 0;
    virtual void write_synapses(unsigned long lo, unsigned long hi, const synapse_values* from) = 0;
    virtual void read_weights(unsigned long lo, unsigned long hi, float* to) = 0;
    virtual void write_weights(unsigned long lo, unsigned long hi, const float* from) = 0;
    // A sample's values into the neurons: before its report with task.sample_values,
    // and the last sample's at the end.
    virtual void show_sample(const sample_values_of& values) = 0;
    // The report after a sample.
    virtual void sample_done() = 0;
    // An update has run: whether a report follows it, as the caller counts updates.
    virtual bool update_report_due() = 0;
    // That report, with the update's weights in the objects; false stops training.
    virtual bool report_update() = 0;
    // The step of the coming epoch's momentum updates, as the schedule gives it.
    virtual float epoch_step() = 0;
    // The scalars of the coming Adam update.
    virtual adam_step next_adam() = 0;

protected:
    ~engine_host() = default;
};

class train_engine {
public:
    train_engine(const engine_task& task, engine_host& host) : task(task), host(host) {}
    ~train_engine();

    // Takes the buffers (released by the destructor) and the weights, gradients and
    // Adam's moments of the objects, and a team of the threads that a batch's size is
    // worth (given back by the destructor). False when the memory cannot be had: the engine is then unusable.
    bool start();
    // The objects' W into the engine's arrays, after a push.
    void reload_weights();
    // One epoch in the task's order as it stands: every sample forward and backward
    // and the update, with each sample's report once its pass has run (those of the
    // last pass come after the update, which they cannot see: the objects get the
    // weights at finish()). Returns the largest sample error, as the neuron loop
    // keeps it.
    float run_epoch();
    // Whether an update's report has stopped training (run_epoch then returns at once).
    const bool& stopped() const { return stopped_by_report; }
    // The neurons' out, err, delta and target as the last sample run left them, and
    // the synapses' W, dW, grad and Adam's moments as the last update left them, into
    // the objects.
    void finish();

    train_engine(const train_engine&) = delete;
    train_engine& operator=(const train_engine&) = delete;

private:
    // A layer's synapses in the engine's arrays: for each its weight w, gradient g,
    // last change d and Adam's moments m and v (those two null without Adam), each
    // array laid out alike.
    struct synapse_arrays {
        float *w, *g, *d, *m, *v;
        // The same arrays from element `offset` on.
        synapse_arrays from(unsigned long offset) const;
    };
    // A layer of neurons and the synapses into them from the layer before (its
    // sources): the weight into neuron k from source j at k * stride + j, a bias per
    // neuron. The stride is whole panels, an odd number of cache lines, so that the
    // rows of a tile spread over every set of the first-level cache; a sample's row of
    // the sources' values has the same stride.
    struct layer_arrays {
        unsigned long neurons = 0, sources = 0, stride = 0;
        synapse_arrays weights{}, bias{};
    };

    const engine_task task;
    engine_host& host;
    unsigned long n_in = 0, n_hid = 0, n_out = 0, n_sample = 0;
    layer_arrays hidden, output;
    unsigned long batch = 0;         // samples per update
    bool adam = false;               // the optimizer is Adam
    bool decays = false;             // the weight synapses' gradients decay before their update
    float step_now = 0;              // the step of this epoch's momentum updates
    bool adjust_deltas = false;      // plain deltas or the sample weights change the output deltas
    unsigned long chunk = 0;         // samples per pass, a whole number of tiles
    unsigned long pass_stride = 0;   // of a neuron's row of the pass's samples, as a layer's stride
    unsigned parts = 1;              // threads that share each phase
    vector_kernels vectors{};        // every kernel's functions, on the path of this learn call
    tile_kernel kernel{};            // *vectors.tile, whose sizes the stages' tile counts read
    bool keep_sample_values = false;
    float* block = nullptr;
    unsigned long block_size = 0;    // floats
    double* sample_err = nullptr;    // per sample of the pass: half its sum of squared errors

    // The pass's values: [neuron][sample] in rows of pass_stride, the layout of the
    // sums' operands and results, except those by sample ([sample][neuron] in rows of
    // the layer's stride), which the gradients read.
    float *inputs = nullptr, *inputs_by_sample = nullptr, *targets = nullptr;
    float *hidden_out = nullptr, *hidden_out_by_sample = nullptr, *hidden_delta = nullptr;
    float *outputs = nullptr, *output_deltas = nullptr;
    // The hidden errors, only while sample values are kept (null otherwise: the
    // deltas take their place), and those of the pass's last sample.
    float *hidden_err = nullptr, *last_hidden_err = nullptr;
    float* pass_weights = nullptr;  // the pass's sample weights, where samples carry them

    unsigned long first = 0, count = 0;  // the pass: samples first .. first + count - 1
    bool ran = false;                    // a pass has run, so the buffers hold a last sample
    bool updated = false;                // an epoch's update has run
    bool loaded = false;                 // the buffers hold the pass's samples
    bool update_now = false;             // the gradients job also updates the weights
    bool sweep_update = false;           // that update sweeps each layer after all its gradients
    bool stopped_by_report = false;      // an update's report stopped training
    adam_step adam_now{};                // the scalars of the coming Adam update
    // The subnormal values of the pass's inputs, hidden outputs, output deltas and
    // hidden deltas, for the tiles that read them.
    tiny_tally tiny_inputs, tiny_hidden_out, tiny_output_deltas, tiny_hidden_deltas;
    // Whether this pass's gradient tiles of each layer take it.
    bool tiny_output_gradients = false, tiny_hidden_gradients = false;
    worker_lease workers;  // the team of the `parts` threads, this learn call's alone

    bool allocate();
    // The jobs of a pass and the gradients (which also update at the epoch's end):
    // each does its work lo .. hi - 1 (tiles or column panels) of the total that its
    // _work() gives.
    void pass(unsigned long lo, unsigned long hi);
    void forward_hidden_job(unsigned long lo, unsigned long hi);
    void forward_output_job(unsigned long lo, unsigned long hi);
    void backward_hidden_job(unsigned long lo, unsigned long hi);
    // The stages of a pass: the load of column panels lo .. hi - 1, the others on a
    // part of the pass.
    void load_pass(unsigned long lo, unsigned long hi);
    void forward_hidden(const pass_part& at);
    void forward_output(const pass_part& at);
    void backward_hidden(const pass_part& at);
    void sample_errors(unsigned long lo, unsigned long hi);
    bool fused() const;
    pass_part tiles_of_pass(unsigned long lo, unsigned long hi) const;
    void gradients(unsigned long lo, unsigned long hi);
    void run_gradients();
    // The products of a layer on the pass's values.
    product forward_product(const layer_arrays& l, const float* sources, float* sums, bool tiny) const;
    product backward_product(const layer_arrays& l, const float* deltas, float* errors, bool tiny) const;
    product gradient_product(const layer_arrays& l, const float* deltas, const float* sources_by_sample,
                             bool tiny) const;
    void gradient_tile_done(const layer_arrays& l, const float* deltas, unsigned long m, unsigned rows,
                            unsigned long n) const;
    void update_synapses(const synapse_arrays& a, unsigned long n, bool weights) const;
    void update_layer(const layer_arrays& l) const;
    unsigned long sample_of(unsigned long p) const { return task.order != nullptr ? task.order[first + p] : first + p; }
    void load_shuffled(unsigned long s0, unsigned long lanes);
    void run_pass(unsigned long f, unsigned long n, bool ends_batch, float& a);
    void change_output_deltas(unsigned long m, unsigned r, unsigned long n, unsigned long lanes);
    template <class F>
    void each_synapse(unsigned long lo, unsigned long hi, F f);
    template <class F>
    void each_buffer_of_items(unsigned long lo, unsigned long hi, F f);
    unsigned long synapse_work() const;
    void clear_block(unsigned long lo, unsigned long hi);
    void take_synapses(unsigned long lo, unsigned long hi);
    void take_weights(unsigned long lo, unsigned long hi);
    void give_synapses(unsigned long lo, unsigned long hi);
    void give_weights(unsigned long lo, unsigned long hi);
    void after_update();
    unsigned long pass_grain() const;  // column panels per item of a fused pass
    unsigned long pass_work() const;
    unsigned long load_work() const;
    unsigned long forward_hidden_work() const;
    unsigned long forward_output_work() const;
    unsigned long backward_hidden_work() const;
    unsigned long gradients_work() const;
    unsigned long synapse_count() const { return n_in * n_hid + n_hid * n_out + n_hid + n_out; }
    sample_values_of values_of_sample(unsigned long s) const;
    void report_sample(unsigned long s);
    void run_phase(void (train_engine::*phase)(unsigned long, unsigned long), unsigned long work);
};

// Test seam: passes of at most this many samples (rounded up to whole tiles), so that
// small networks also run several passes per epoch. 0 restores the default. Only
// tests set it.
void engine_limit_pass(unsigned long samples);

// Test seam: where an update runs, as the gradient tiles complete or in a sweep of
// each layer after them (as one thread on a small network does), whatever the size
// and the threads. SWEEP_WHERE_SMALL restores the default. Only tests set it.
enum update_sweep { SWEEP_WHERE_SMALL, SWEEP_NEVER, SWEEP_ALWAYS };
void engine_force_update_sweep(update_sweep choice);

#endif
