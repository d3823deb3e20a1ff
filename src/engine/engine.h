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
// while it trains; finish() writes W, dW and grad back into the objects, which then
// hold exactly what the neuron loop leaves. A push writes new weights into the
// objects (and nothing else); the caller then calls reload_weights(), before the
// next epoch's samples or, when the push came at the report that stopped training,
// before finish().
//
// Samples: each pass loads its samples from the network; where one pass holds them
// all, it loads them once per learn call, for nothing changes them while learn runs.
//
// Memory: one block taken by start() for the whole learn call (weights, gradients,
// weight changes and a pass of samples, the pass kept to about a megabyte however
// many samples there are); nothing is allocated per epoch. Weight, gradient and
// change cost 12 bytes a synapse, beside the 80 or so of its object and list slots.
// Where the block cannot be had, learn trains with the neuron loop instead, which
// allocates nothing.
#ifndef QVR_ENGINE_H
#define QVR_ENGINE_H

#include "core/net.h"
#include "tile_runs.h"
#include "tiny_tally.h"
#include "vector_kernels.h"

class train_engine {
public:
    explicit train_engine(net_c& net) : net(net) {}
    ~train_engine();

    // Takes the buffers (released by the destructor) and the weights and
    // gradients of the objects (and Adam's moments from the state), and starts the
    // threads that a batch's size is worth. With `sample_values`, every kind 1 report
    // finds its sample's values in the neurons. The options and the state (prepared
    // for the network) must outlive the engine. False when the memory cannot be had:
    // the engine is then unusable.
    bool start(bool sample_values, const train_options& o, train_state& s);
    // The objects' W into the engine's arrays, after a push.
    void reload_weights();
    // One epoch: every sample forward and backward and the update, with a kind 1
    // report for each sample once its pass has run (those of the last pass come after
    // the update, which they cannot see: the objects get the weights at finish()).
    // Returns the largest sample error, as the neuron loop keeps it.
    float run_epoch();
    // Whether a kind 2 report has stopped training (run_epoch then returns at once).
    const bool& stopped() const { return stopped_by_report; }
    // The neurons' out, err, delta and target as the last sample run left them, the
    // synapses' W, dW and grad as the last update left them, and Adam's moments into
    // the state.
    void finish();

    train_engine(const train_engine&) = delete;
    train_engine& operator=(const train_engine&) = delete;

private:
    net_c& net;
    const train_options* opt = nullptr;
    train_state* state = nullptr;
    unsigned long ni = 0, nh = 0, no = 0, ns = 0;
    unsigned long batch = 0;         // samples per update
    bool adam = false;               // the optimizer is Adam
    bool adjust_deltas = false;      // the loss or the sample weights change the output deltas
    unsigned long chunk = 0;         // samples per pass, a whole number of tiles
    // Row strides: whole panels, an odd number of cache lines, so that the rows of a
    // tile spread over every set of the first-level cache.
    unsigned long ldi = 0, ldh = 0;  // rows of ni and of nh values
    unsigned long ldt = 0;           // rows of the pass's samples
    unsigned parts = 1;              // threads that share each phase
    vector_kernels vectors{};        // every kernel's functions, on the path of this learn call
    tile_kernel kernel{};            // *vectors.tile, whose sizes the stages' tile counts read
    bool keep_sample_values = false;
    float* block = nullptr;
    unsigned long block_size = 0;    // floats
    double* sample_err = nullptr;    // per sample of the pass: half its sum of squared errors

    // Weights and gradients; [hidden k][input i] at k * ldi + i, [output k][hidden j] at k * ldh + j.
    float *w_ih = nullptr, *g_ih = nullptr, *w_ho = nullptr, *g_ho = nullptr;
    float *b_h = nullptr, *gb_h = nullptr, *b_o = nullptr, *gb_o = nullptr;
    // The weight changes, laid out the same way, and Adam's moments (null without Adam).
    float *d_ih = nullptr, *d_ho = nullptr, *db_h = nullptr, *db_o = nullptr;
    float *m_ih = nullptr, *m_ho = nullptr, *mb_h = nullptr, *mb_o = nullptr;
    float *v_ih = nullptr, *v_ho = nullptr, *vb_h = nullptr, *vb_o = nullptr;
    float* sw = nullptr;  // the pass's sample weights, where samples carry them
    // The pass's samples. Suffix _t: neuron-major ([neuron][sample], rows of ldt);
    // without it sample-major ([sample][neuron], rows of ldi or ldh).
    // e_h: the hidden errors, only while sample values are kept (null otherwise);
    // last_e_h: those of the pass's last sample.
    float *x_t = nullptr, *x = nullptr, *h_t = nullptr, *h = nullptr, *e_h = nullptr, *d_h = nullptr;
    float* last_e_h = nullptr;
    float *y_t = nullptr, *d_y = nullptr, *t_t = nullptr;  // t_t: the targets

    unsigned long first = 0, count = 0;  // the pass: samples first .. first + count - 1
    bool ran = false;                    // a pass has run, so the buffers hold a last sample
    bool updated = false;                // an epoch's update has run
    bool loaded = false;                 // the buffers hold the pass's samples
    bool update_now = false;             // the gradients job also updates the weights
    bool stopped_by_report = false;      // a kind 2 report returned 0
    float step = 0, momentum = 0;        // the settings of this epoch's update
    adam_step adam_now{};                // the scalars of the coming Adam update
    // The subnormal values of the pass's inputs, hidden outputs, output deltas and
    // hidden deltas, for the tiles that read them.
    tiny_tally tiny_x, tiny_h, tiny_dy, tiny_dh;
    // Whether this pass's gradient tiles (hidden-to-output, input-to-hidden) take it.
    bool tiny_gradients_ho = false, tiny_gradients_ih = false;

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
    pass_part whole_columns(unsigned long p0, unsigned long p1) const;
    pass_part tiles_of_pass(unsigned long lo, unsigned long hi) const;
    void gradients(unsigned long lo, unsigned long hi);
    void run_gradients();
    // A layer's synapses in the engine's arrays: weights, changes, gradients, moments.
    struct synapse_rows {
        float *w, *d, *g, *m, *v;
        synapse_rows from(unsigned long at) const;
    };
    void update_rows(const synapse_rows& r, unsigned long ld, unsigned long m, unsigned long rows, unsigned long n,
                     unsigned long lanes) const;
    unsigned long sample_of(unsigned long p) const { return state->sample_at(first + p); }
    void load_shuffled(unsigned long s0, unsigned long lanes);
    void run_pass(unsigned long f, unsigned long n, bool ends_batch, float& a);
    void change_output_deltas(unsigned long m, unsigned r, unsigned long n, unsigned long lanes);
    template <class F>
    void each_synapse(unsigned long lo, unsigned long hi, F f);
    template <class F>
    void each_synapse_of_items(unsigned long lo, unsigned long hi, F f);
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
    unsigned long synapse_count() const { return net.synapse_count(); }
    void write_sample_values(unsigned long s) const;
    void run_phase(void (train_engine::*phase)(unsigned long, unsigned long), unsigned long work);
};

// Test seam: passes of at most this many samples (rounded up to whole tiles), so that
// small networks also run several passes per epoch. 0 restores the default. Only
// tests set it.
void engine_limit_pass(unsigned long samples);

#endif
