#include "engine.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>

#include "adam_lanes.h"
#include "forward_layer.h"
#include "neuron_steps.h"
#include "workers.h"

namespace {

// ---------------------------------------------------------------- work split

unsigned long round_up(unsigned long n, unsigned long m) { return (n + m - 1) / m * m; }

// A cache line: LANES floats.
const unsigned long LINE = LANES * sizeof(float);
// Arrays that the engine's block holds.
const unsigned long ARRAYS = 31;
unsigned long row_stride(unsigned long n) {
    unsigned long r = round_up(n, LANES);
    return r / LANES % 2 == 0 && r != 0 ? r + LANES : r;
}
unsigned long panels(unsigned long cols) { return (cols + LANES - 1) / LANES; }
unsigned long tile_count(const tile_kernel& k, unsigned long rows, unsigned long cols) {
    return row_tiles(k, rows) * column_tiles(k, panels(cols));
}

// A fused pass's items of whole tiles need at least this many per thread to go round
// evenly.
const unsigned long PASS_ITEMS_PER_THREAD = 4;

// Floats of the engine's block that one work item clears.
const unsigned long CLEAR_PER_ITEM = 1UL << 16;

// Below this many connection updates per epoch one thread is faster than waking more.
const unsigned long long THREAD_WORK = 1ULL << 20;
// The same for the batch of an update where the batches are minibatches. Measured on
// a busy 15-core machine (make bench, 64-128-64, batches of 64 with Adam): a batch of
// 2^20 updates ran 0.4 to 3 times as fast on all threads as on one, 2^21 slower and
// 2^22 alike; 256-1024-256 in batches of 64 (2^25) ran 3 times as fast.
const unsigned long long MINIBATCH_THREAD_WORK = 1ULL << 22;

// The samples of one pass are held for at most about this many bytes: more samples
// per pass cost memory, fewer cost a sweep of the gradients per pass.
const unsigned long PASS_BYTES = 1100UL << 10;
// With threads, a pass of up to this many times PASS_BYTES: each thread's cache holds
// only its share of the pass, and every pass costs each phase a wait for the slowest
// thread besides the sweep of the gradients.
const unsigned long PASS_SHARES = 4;

// Where at least this share of a tile's multiplies would see a subnormal operand,
// the tile takes its variant for such operands (tile_tiny_steps()); below it the
// variant costs more than it saves.
const double TINY_SHARE = 0.03;

unsigned long pass_limit = 0;  // engine_limit_pass()
update_sweep update_sweeps = SWEEP_WHERE_SMALL;  // engine_force_update_sweep()

// One thread updates synapses of at most this many bytes (weights, gradients,
// changes and Adam's moments) in a sweep of each layer after the gradients, where
// they are still in the first-level cache: a call per layer rather than per row of a
// tile costs a small network's batch less. Larger ones update each tile's synapses
// as it completes, while they are in the cache.
const unsigned long SWEEP_BYTES = 32UL << 10;

bool sat_mul(unsigned long a, unsigned long b, unsigned long& r) { return !__builtin_mul_overflow(a, b, &r); }

}  // namespace

// ---------------------------------------------------------------- set-up

void engine_limit_pass(unsigned long samples) { pass_limit = samples; }

void engine_force_update_sweep(update_sweep choice) { update_sweeps = choice; }

train_engine::~train_engine() {
    delete[] block;
    delete[] sample_err;
}

bool train_engine::allocate() {
    // The hidden errors of every sample are kept only for the sample reports; without
    // them the deltas take their place, and only the last sample's stay.
    unsigned long per_sample =
        n_in + hidden.stride + (keep_sample_values ? 3 : 2) * n_hid + output.stride + 3 * n_out + 2;
    unsigned long pass_bytes = PASS_BYTES * (parts < PASS_SHARES ? parts : PASS_SHARES);
    chunk = pass_bytes / sizeof(float) / per_sample / LANES * LANES;
    // The passes divide a batch (all the samples but for minibatches). A batch that
    // fits twice one thread's pass runs as one pass: loaded once per learn where it
    // holds every sample, and one sweep of the gradients per update.
    if (batch <= 2 * (PASS_BYTES / sizeof(float) / per_sample)) chunk = round_up(batch, LANES);
    if (pass_limit != 0 && chunk > round_up(pass_limit, LANES)) chunk = round_up(pass_limit, LANES);
    if (chunk < LANES) chunk = LANES;
    // Passes of equal length (in whole tiles): a short last pass would cost a sweep of
    // the gradients for few samples.
    unsigned long passes = batch == 0 ? 1 : (batch + chunk - 1) / chunk;
    if (batch > 0) chunk = round_up((batch + passes - 1) / passes, LANES);
    pass_stride = row_stride(chunk);
    unsigned long hidden_weights, output_weights, pass, total;
    if (!sat_mul(n_hid, hidden.stride, hidden_weights) || !sat_mul(n_out, output.stride, output_weights) ||
        !sat_mul(per_sample - 2, pass_stride, pass))
        return false;
    // Every array starts on a cache line, so that no vector of a row straddles two;
    // the slack is what rounding the block's start and the arrays' lengths takes.
    const unsigned long slack = (ARRAYS + 1) * LANES;
    unsigned long per_synapse = adam ? 5 : 3;  // weight, gradient, change; Adam's two moments
    total = per_synapse * (hidden_weights + output_weights + n_hid + n_out) + n_hid + pass + chunk + slack;
    if (total / per_synapse < hidden_weights || total > ULONG_MAX / sizeof(float) / 2) return false;
    block = new (std::nothrow) float[total];
    block_size = total;
    sample_err = new (std::nothrow) double[chunk];
    if (block == nullptr || sample_err == nullptr) return false;
    // Only where the tiles can use it: the tally costs a look at every value. The
    // trial of whether they gain waits for the first product that holds such values.
    bool tally = kernel.tiny_variant && tile_tiny_steps_may_gain();
    for (tiny_tally* t : {&tiny_inputs, &tiny_hidden_out, &tiny_output_deltas, &tiny_hidden_deltas})
        if (!t->reset(panels(chunk), tally)) return false;
    float* p = block + (LINE - reinterpret_cast<std::uintptr_t>(block) % LINE) % LINE / sizeof(float);
    auto take = [&p](unsigned long n) {
        float* q = p;
        p += round_up(n, LANES);
        return q;
    };
    // The weights and gradients, which every pass reads, first.
    for (layer_arrays* l : {&hidden, &output})
        l->weights.w = take(l->neurons * l->stride), l->weights.g = take(l->neurons * l->stride);
    for (layer_arrays* l : {&hidden, &output}) l->bias.w = take(l->neurons), l->bias.g = take(l->neurons);
    last_hidden_err = take(n_hid);
    // One kind of value for the synapses of both layers.
    auto take_kind = [&](float* synapse_arrays::*kind) {
        for (layer_arrays* l : {&hidden, &output}) l->weights.*kind = take(l->neurons * l->stride);
        for (layer_arrays* l : {&hidden, &output}) l->bias.*kind = take(l->neurons);
    };
    take_kind(&synapse_arrays::d);
    if (adam) {
        take_kind(&synapse_arrays::m);
        take_kind(&synapse_arrays::v);
    }
    pass_weights = task.sample_weights != nullptr ? take(chunk) : nullptr;
    // A layer's values for every sample of the pass.
    auto by_neuron = [&](unsigned long neurons) { return take(neurons * pass_stride); };
    inputs = by_neuron(n_in), inputs_by_sample = take(chunk * hidden.stride);
    hidden_out = by_neuron(n_hid), hidden_out_by_sample = take(chunk * output.stride);
    hidden_delta = by_neuron(n_hid);
    hidden_err = keep_sample_values ? by_neuron(n_hid) : nullptr;
    outputs = by_neuron(n_out), output_deltas = by_neuron(n_out), targets = by_neuron(n_out);
    return true;
}

bool train_engine::start() {
    keep_sample_values = task.sample_values;
    adam = task.adam;
    decays = task.decay != 0;
    adjust_deltas = task.plain_output_deltas || task.sample_weights != nullptr;
    vectors = chosen_kernels();
    kernel = *vectors.tile;
    n_in = task.inputs, n_hid = task.hidden, n_out = task.outputs, n_sample = task.samples;
    batch = task.batch;
    hidden.neurons = n_hid, hidden.sources = n_in, hidden.stride = row_stride(n_in);
    output.neurons = n_out, output.sources = n_hid, output.stride = row_stride(n_hid);
    // The threads first: the length of a pass depends on how many there are. What
    // they share is a batch's work between two updates.
    unsigned long long work = (unsigned long long)(n_in * n_hid + n_hid * n_out) * batch;
    unsigned want = workers_forced_count();
    if (want == 0) want = work >= (batch < n_sample ? MINIBATCH_THREAD_WORK : THREAD_WORK) ? usable_cpus() : 1;
    if (task.threads != 0 && want > task.threads) want = task.threads;
    parts = workers.take(want);
    if (parts > want) parts = want;
    unsigned long synapse_bytes = (adam ? 5 : 3) * sizeof(float) * synapse_count();
    sweep_update = update_sweeps != SWEEP_NEVER &&
                   (update_sweeps == SWEEP_ALWAYS || (parts == 1 && synapse_bytes <= SWEEP_BYTES));
    if (!allocate()) return false;
    // Cleared by the threads side by side, so that the system's first touch of every
    // page falls in the set-up and not in the middle of an epoch.
    run_phase(&train_engine::clear_block, (block_size + CLEAR_PER_ITEM - 1) / CLEAR_PER_ITEM);
    run_phase(&train_engine::take_synapses, synapse_work());
    return true;
}

void train_engine::reload_weights() { run_phase(&train_engine::take_weights, synapse_work()); }

// Taking the synapses' values from their objects and giving them back, in blocks of
// synapses that the threads share out: the objects lie all over memory, and each of
// them costs a wait for it. The values go through a buffer of a few kilobytes, so
// that the host is called once for many synapses.
const unsigned long SYNAPSES_PER_ITEM = 4096;
const unsigned long SYNAPSES_PER_BUFFER = 256;

void train_engine::clear_block(unsigned long lo, unsigned long hi) {
    unsigned long end = hi * CLEAR_PER_ITEM < block_size ? hi * CLEAR_PER_ITEM : block_size;
    std::memset(block + lo * CLEAR_PER_ITEM, 0, (end - lo * CLEAR_PER_ITEM) * sizeof(float));
}

unsigned long train_engine::synapse_work() const {
    return (synapse_count() + SYNAPSES_PER_ITEM - 1) / SYNAPSES_PER_ITEM;
}

// f(k0, k1) for the buffers' worth of synapses k0 .. k1 - 1 of items lo .. hi - 1.
template <class F>
void train_engine::each_buffer_of_items(unsigned long lo, unsigned long hi, F f) {
    unsigned long all = synapse_count(), end = hi * SYNAPSES_PER_ITEM < all ? hi * SYNAPSES_PER_ITEM : all;
    for (unsigned long k0 = lo * SYNAPSES_PER_ITEM; k0 < end; k0 += SYNAPSES_PER_BUFFER)
        f(k0, end - k0 < SYNAPSES_PER_BUFFER ? end : k0 + SYNAPSES_PER_BUFFER);
}

void train_engine::take_synapses(unsigned long lo, unsigned long hi) {
    each_buffer_of_items(lo, hi, [this](unsigned long k0, unsigned long k1) {
        synapse_values from[SYNAPSES_PER_BUFFER];
        host.read_synapses(k0, k1, from);
        each_synapse(k0, k1, [&](unsigned long k, const synapse_arrays& r) {
            const synapse_values& s = from[k - k0];
            *r.w = s.W;
            *r.g = s.grad;
            *r.d = s.dW;
            if (adam) *r.m = s.m, *r.v = s.v;
        });
    });
}

void train_engine::take_weights(unsigned long lo, unsigned long hi) {
    each_buffer_of_items(lo, hi, [this](unsigned long k0, unsigned long k1) {
        float from[SYNAPSES_PER_BUFFER];
        host.read_weights(k0, k1, from);
        each_synapse(k0, k1, [&](unsigned long k, const synapse_arrays& r) { *r.w = from[k - k0]; });
    });
}

void train_engine::give_weights(unsigned long lo, unsigned long hi) {
    each_buffer_of_items(lo, hi, [this](unsigned long k0, unsigned long k1) {
        float to[SYNAPSES_PER_BUFFER];
        each_synapse(k0, k1, [&](unsigned long k, const synapse_arrays& r) { to[k - k0] = *r.w; });
        host.write_weights(k0, k1, to);
    });
}

void train_engine::give_synapses(unsigned long lo, unsigned long hi) {
    each_buffer_of_items(lo, hi, [this](unsigned long k0, unsigned long k1) {
        synapse_values to[SYNAPSES_PER_BUFFER];
        each_synapse(k0, k1, [&](unsigned long k, const synapse_arrays& r) {
            to[k - k0] = synapse_values{*r.w, *r.d, *r.g, adam ? *r.m : 0.0f, adam ? *r.v : 0.0f};
        });
        host.write_synapses(k0, k1, to);
    });
}

// ---------------------------------------------------------------- one pass


// Where the weights are this small, every thread can read all of them for each few
// samples of a pass from its own cache.
const unsigned long SMALL_WEIGHT_BYTES = 256UL << 10;

// How a pass is shared out. Fused, it is one job: each work item takes a few column
// panels (samples) from their load through the forward sums to their errors and
// deltas, so that those values stay in one core's caches and the threads meet once per
// pass before the gradients. One thread runs the whole pass as one item, its tiles
// row by row, so that a tile row's weights stay in the first-level cache while the
// columns go by. Threads on a network with large weights run the stages as jobs of
// their own, their tiles panel by panel, so that each thread reads the weights only for
// its share of the columns.
bool train_engine::fused() const {
    return parts == 1 || (n_in * n_hid + n_hid * n_out) * sizeof(float) <= SMALL_WEIGHT_BYTES;
}

// Column panels per item of a fused pass: all of them for one thread; for several, a
// whole tile's panels where there are enough of those to go round, else one.
unsigned long train_engine::pass_grain() const {
    if (parts == 1) return panels(count);
    return column_tiles(kernel, panels(count)) >= PASS_ITEMS_PER_THREAD * parts ? kernel.panels : 1;
}

unsigned long train_engine::pass_work() const {
    unsigned long grain = pass_grain();
    return (panels(count) + grain - 1) / grain;
}

void train_engine::pass(unsigned long lo, unsigned long hi) {
    unsigned long grain = pass_grain(), all = panels(count);
    for (unsigned long item = lo; item < hi; item++) {
        unsigned long p0 = item * grain, p1 = p0 + grain < all ? p0 + grain : all;
        if (!loaded) load_pass(p0, p1);
        forward_hidden(whole_columns(p0, p1));
        forward_output(whole_columns(p0, p1));
        backward_hidden(whole_columns(p0, p1));
        if (n_hid == 0) sample_errors(p0 * LANES, p1 * LANES < count ? p1 * LANES : count);
    }
}

// Tiles lo .. hi - 1 of the whole pass, panel by panel.
pass_part train_engine::tiles_of_pass(unsigned long lo, unsigned long hi) const {
    return pass_part{0, panels(count), lo, hi, PANEL_BY_PANEL};
}

// The stages as jobs of their own; the tiles of a stage are its work.
unsigned long train_engine::load_work() const { return panels(count); }
unsigned long train_engine::forward_hidden_work() const { return tile_count(kernel, n_hid, count); }
unsigned long train_engine::forward_output_work() const { return tile_count(kernel, n_out, count); }
unsigned long train_engine::backward_hidden_work() const { return n_hid == 0 ? 1 : tile_count(kernel, n_hid, count); }
void train_engine::forward_hidden_job(unsigned long lo, unsigned long hi) { forward_hidden(tiles_of_pass(lo, hi)); }
void train_engine::forward_output_job(unsigned long lo, unsigned long hi) { forward_output(tiles_of_pass(lo, hi)); }
void train_engine::backward_hidden_job(unsigned long lo, unsigned long hi) {
    if (n_hid == 0) return sample_errors(0, count);
    backward_hidden(tiles_of_pass(lo, hi));
}

// The pass's inputs in both layouts (sample-major for the input gradients,
// neuron-major for the hidden sums) and its targets neuron-major, for the column
// panels [lo, hi).
void train_engine::load_pass(unsigned long lo, unsigned long hi) {
    for (unsigned long panel = lo; panel < hi; panel++) {
        unsigned long s0 = panel * LANES, lanes = lanes_of(s0, count);
        if (task.order != nullptr) {
            load_shuffled(s0, lanes);
        } else {
            const float* in = task.sample_in + (first + s0) * n_in;
            const float* target = task.sample_out + (first + s0) * n_out;
            for (unsigned long l = 0; l < lanes; l++)
                for (unsigned long i = 0; i < n_in; i++)
                    inputs_by_sample[(s0 + l) * hidden.stride + i] = in[l * n_in + i];
            vectors.transpose->copy(in, n_in, inputs + s0, pass_stride, lanes, n_in);
            vectors.transpose->copy(target, n_out, targets + s0, pass_stride, lanes, n_out);
        }
        if (pass_weights != nullptr)
            for (unsigned long l = 0; l < lanes; l++) pass_weights[s0 + l] = task.sample_weights[sample_of(s0 + l)];
        tiny_inputs.note(panel, inputs + s0, 0, pass_stride, n_in, lanes);
    }
}

// The samples of the panel from s0 in the epoch's order: gathered sample-major,
// then transposed from there.
void train_engine::load_shuffled(unsigned long s0, unsigned long lanes) {
    for (unsigned long l = 0; l < lanes; l++) {
        unsigned long s = sample_of(s0 + l);
        const float* in = task.sample_in + s * n_in;
        const float* target = task.sample_out + s * n_out;
        for (unsigned long i = 0; i < n_in; i++) inputs_by_sample[(s0 + l) * hidden.stride + i] = in[i];
        for (unsigned long k = 0; k < n_out; k++) targets[k * pass_stride + s0 + l] = target[k];
    }
    vectors.transpose->copy(inputs_by_sample + s0 * hidden.stride, hidden.stride, inputs + s0, pass_stride, lanes,
                            n_in);
}

// A layer's product on the pass's values, named for what it sums:
// forward:  sums[k][s] = 0 + bias[k] + sources[0][s] * w[k][0] + sources[1][s] * w[k][1] + ...
// backward: errors[j][s] = 0 + deltas[0][s] * w[0][j] + deltas[1][s] * w[1][j] + ...
//           (the layer's sources' errors, its neurons in order)
// gradient: g[k][j] = g[k][j] + deltas[k][0] * sources[0][j] + deltas[k][1] * sources[1][j] + ...
//           (samples in order, sources by sample)
product train_engine::forward_product(const layer_arrays& l, const float* sources, float* sums, bool tiny) const {
    return input_sums(l.weights.w, l.stride, l.bias.w, l.sources, sources, sums, pass_stride, tiny);
}

product train_engine::backward_product(const layer_arrays& l, const float* deltas, float* errors, bool tiny) const {
    return product{l.weights.w, 1,           l.stride, deltas,    pass_stride,
                   errors,      pass_stride, nullptr,  l.neurons, FROM_ZERO, tiny};
}

product train_engine::gradient_product(const layer_arrays& l, const float* deltas, const float* sources_by_sample,
                                       bool tiny) const {
    return product{deltas,      pass_stride, 1,       sources_by_sample, l.stride,
                   l.weights.g, l.stride,    nullptr, count,             FROM_C, tiny};
}

// Hidden outputs: logistic of the forward sums over the inputs, copied by sample for
// the gradients.
void train_engine::forward_hidden(const pass_part& at) {
    bool tiny = tiny_inputs.row_share(at.p0, at.p1, n_in) >= TINY_SHARE;
    forward_layer(vectors, forward_product(hidden, inputs, hidden_out, tiny), n_hid, count, at,
            [this](unsigned long m, unsigned r, unsigned long n, unsigned long lanes) {
                float* out = hidden_out + m * pass_stride + n;
                float* by_sample = hidden_out_by_sample + n * output.stride + m;
                vectors.transpose->copy(out, pass_stride, by_sample, output.stride, r, lanes);
                tiny_hidden_out.note(n / LANES, out, m, pass_stride, r, lanes);
            });
}

// Outputs the same way over the hidden outputs; then err = target - out and delta.
void train_engine::forward_output(const pass_part& at) {
    bool tiny = tiny_hidden_out.row_share(at.p0, at.p1, n_hid) >= TINY_SHARE;
    forward_layer(vectors, forward_product(output, hidden_out, outputs, tiny), n_out, count, at,
            [this](unsigned long m, unsigned r, unsigned long n, unsigned long lanes) {
                unsigned long cell = m * pass_stride + n;
                vectors.steps->output_deltas(outputs + cell, targets + cell, output_deltas + cell, pass_stride, r,
                                             lanes);
                if (adjust_deltas) change_output_deltas(m, r, n, lanes);
                tiny_output_deltas.note(n / LANES, output_deltas + cell, m, pass_stride, r, lanes);
            });
}

// The output deltas of the options, each the neuron's own step (calc_error with
// its loss and weight): under cross-entropy the error itself, then times the
// sample's weight.
void train_engine::change_output_deltas(unsigned long m, unsigned r, unsigned long n, unsigned long lanes) {
    bool plain = task.plain_output_deltas;
    for (unsigned long k = m; k < m + r; k++) {
        float* d = output_deltas + k * pass_stride + n;
        const float* y = outputs + k * pass_stride + n;
        const float* t = targets + k * pass_stride + n;
        if (plain)
            for (unsigned long l = 0; l < lanes; l++) d[l] = output_error(t[l], y[l]);
        if (pass_weights != nullptr)
            for (unsigned long l = 0; l < lanes; l++) d[l] = d[l] * pass_weights[n + l];
    }
}

// Hidden errors: the output layer's backward sums; then the hidden deltas. The tiles
// of the first rows also take their samples' errors, which read the same samples'
// outputs.
void train_engine::backward_hidden(const pass_part& at) {
    float* errors = hidden_err != nullptr ? hidden_err : hidden_delta;
    bool tiny = tiny_output_deltas.row_share(at.p0, at.p1, n_out) >= TINY_SHARE;
    columns_of(kernel, backward_product(output, output_deltas, errors, tiny), n_hid, at,
               [&](unsigned long m, unsigned rows, unsigned long n) {
                   unsigned long lanes = lanes_of(n, count), cell = m * pass_stride + n;
                   if (n + lanes == count && lanes > 0)  // before a delta takes its place
                       for (unsigned long k = m; k < m + rows; k++)
                           last_hidden_err[k] = errors[k * pass_stride + n + lanes - 1];
                   vectors.steps->deltas(hidden_out + cell, errors + cell, hidden_delta + cell, pass_stride, rows,
                                         lanes);
                   tiny_hidden_deltas.note(n / LANES, hidden_delta + cell, m, pass_stride, rows, lanes);
                   if (m == 0) sample_errors(n, n + lanes);
               });
}

// The errors of the samples [lo, hi).
void train_engine::sample_errors(unsigned long lo, unsigned long hi) {
    for (unsigned long s = lo; s < hi; s++)
        sample_err[s] = sample_error_of(n_out, [&](unsigned long k) {
            return output_error(targets[k * pass_stride + s], outputs[k * pass_stride + s]);
        });
}

// Every gradient product; the tiles of both layers are shared out, never the samples
// of one synapse. The tiles of the first column panel also carry the rows' biases;
// the last unit of work does them for a layer whose rows have no columns.
unsigned long train_engine::gradients_work() const {
    return tile_count(kernel, n_out, n_hid) + tile_count(kernel, n_hid, n_in) + 1;
}

void train_engine::gradients(unsigned long lo, unsigned long hi) {
    product out = gradient_product(output, output_deltas, hidden_out_by_sample, tiny_output_gradients);
    product hid = gradient_product(hidden, hidden_delta, inputs_by_sample, tiny_hidden_gradients);
    unsigned long output_tiles = tile_count(kernel, n_out, n_hid);
    unsigned long tiles = output_tiles + tile_count(kernel, n_hid, n_in);
    if (lo < output_tiles)
        run_tiles(kernel, out, n_out, panels(n_hid), PANEL_BY_PANEL, lo, hi < output_tiles ? hi : output_tiles,
                  [&](unsigned long m, unsigned rows, unsigned long n) {
                      gradient_tile_done(output, output_deltas, m, rows, n);
                  });
    if (hi > output_tiles && lo < tiles)
        run_tiles(kernel, hid, n_hid, panels(n_in), PANEL_BY_PANEL, lo > output_tiles ? lo - output_tiles : 0,
                  (hi < tiles ? hi : tiles) - output_tiles, [&](unsigned long m, unsigned rows, unsigned long n) {
                      gradient_tile_done(hidden, hidden_delta, m, rows, n);
                  });
    if (hi <= tiles) return;
    // The biases of a layer whose rows have no columns.
    if (n_hid == 0) gradient_tile_done(output, output_deltas, 0, n_out, 0);
    if (n_in == 0) gradient_tile_done(hidden, hidden_delta, 0, n_hid, 0);
}

// The update of a whole layer after its gradients: a run of whole rows where their
// vectors would cover the rows' slack anyway, else row by row. The slack's
// gradients are sums of deltas times the zero sources there, and no sum reads its
// weights, so that updating them changes nothing that training shows.
void train_engine::update_layer(const layer_arrays& l) const {
    if (l.stride == round_up(l.sources, LANES))
        update_synapses(l.weights, l.neurons * l.stride, true);
    else
        for (unsigned long k = 0; k < l.neurons; k++) update_synapses(l.weights.from(k * l.stride), l.sources, true);
    update_synapses(l.bias, l.neurons, false);
}

// The gradient sums of rows [m, m + rows) of a layer from column n on are complete:
// the first column panel adds the rows' bias gradients (each a sum in sample order),
// and at a batch's end the update of those synapses runs on the core that holds them
// (unless the update sweeps the layers after every tile).
void train_engine::gradient_tile_done(const layer_arrays& l, const float* deltas, unsigned long m, unsigned rows,
                                      unsigned long n) const {
    if (n == 0) vectors.transpose->add_rows(l.bias.g + m, deltas + m * pass_stride, pass_stride, rows, count);
    if (!update_now || sweep_update) return;
    for (unsigned long k = m; k < m + rows; k++)
        update_synapses(l.weights.from(k * l.stride + n), lanes_of(n, l.sources), true);
    if (n == 0) update_synapses(l.bias.from(m), rows, false);
}

// The gradients job, after deciding for the whole pass whether its tiles take the
// variant for subnormal operands, then the sweeps of an update that sweeps. A
// gradient tile's multiplies take a delta (one in a step) and a column of outputs or
// inputs: the share that sees a subnormal operand is about the share of subnormal
// deltas plus that of columns holding a subnormal value.
void train_engine::run_gradients() {
    unsigned long all = panels(count);
    tiny_output_gradients =
        tiny_output_deltas.value_share(0, all, n_out) + tiny_hidden_out.row_share(0, all, n_hid) >= TINY_SHARE;
    tiny_hidden_gradients =
        tiny_hidden_deltas.value_share(0, all, n_hid) + tiny_inputs.row_share(0, all, n_in) >= TINY_SHARE;
    run_phase(&train_engine::gradients, gradients_work());
    if (update_now && sweep_update)
        for (const layer_arrays* l : {&output, &hidden}) update_layer(*l);
}

train_engine::synapse_arrays train_engine::synapse_arrays::from(unsigned long offset) const {
    synapse_arrays a{w + offset, g + offset, d + offset, nullptr, nullptr};
    if (m != nullptr) a.m = m + offset, a.v = v + offset;
    return a;
}

namespace {

// Momentum's update of synapses 0 .. n - 1, each on its own; Decayed: each gradient
// decays first, as the neuron loop decays it.
template <bool Decayed>
void momentum_update(float* __restrict w, float* __restrict d, float* __restrict g, unsigned long n, float step,
                     float momentum, float decay) {
    for (unsigned long i = 0; i < n; i++) {
        if (Decayed) g[i] = decayed_gradient(g[i], w[i], decay);
        update_weight(w[i], d[i], g[i], step, momentum);
    }
}

}  // namespace

// The update of synapses 0 .. n - 1 of the arrays, weight synapses or biases; only
// weights decay, and without a decay nothing of it runs.
void train_engine::update_synapses(const synapse_arrays& a, unsigned long n, bool weights) const {
    bool decayed = decays && weights;
    if (adam) {
        if (decayed) return vectors.adam->update_decayed(a.w, a.d, a.g, a.m, a.v, n, adam_now, task.decay);
        return vectors.adam->update(a.w, a.d, a.g, a.m, a.v, n, adam_now);
    }
    if (decayed) return momentum_update<true>(a.w, a.d, a.g, n, step_now, task.momentum, task.decay);
    momentum_update<false>(a.w, a.d, a.g, n, step_now, task.momentum, 0);
}

// f(k, a) for the synapses lo .. hi - 1 of the task's numbering, a pointing at the
// synapse's values in the engine's arrays.
template <class F>
void train_engine::each_synapse(unsigned long lo, unsigned long hi, F f) {
    unsigned long k = lo;
    // The weights of a layer, numbered from k0 in rows of its sources.
    auto weights = [&](const layer_arrays& l, unsigned long k0) {
        unsigned long end = k0 + l.neurons * l.sources;
        if (k >= hi || k >= end) return;
        for (unsigned long row = (k - k0) / l.sources, col = (k - k0) % l.sources; k < hi && k < end; k++) {
            f(k, l.weights.from(row * l.stride + col));
            if (++col == l.sources) col = 0, row++;
        }
    };
    weights(hidden, 0);
    weights(output, n_in * n_hid);
    for (; k < hi; k++) {
        unsigned long b = k - n_in * n_hid - n_hid * n_out;  // hidden biases, then output biases
        f(k, b < n_hid ? hidden.bias.from(b) : output.bias.from(b - n_hid));
    }
}

// A phase's work, numbered 0 .. work - 1, one item per unit (a tile, a panel of
// samples), so that the workers' shares follow the numbering closely and a thread
// that starts late finds the others have taken its share; only a phase of more units
// than a job can count gets items of several.
void train_engine::run_phase(void (train_engine::*phase)(unsigned long, unsigned long), unsigned long work) {
    if (parts <= 1) {
        (this->*phase)(0, work);
        return;
    }
    struct call {
        train_engine* engine;
        void (train_engine::*phase)(unsigned long, unsigned long);
        unsigned long grain, work;
    } c{this, phase, 1, work};
    if (work > WORKERS_MAX_ITEMS) c.grain = work / WORKERS_MAX_ITEMS + 1;
    workers.run(
        [](void* context, unsigned long item) {
            const call* c = static_cast<const call*>(context);
            unsigned long lo = item * c->grain, hi = lo + c->grain < c->work ? lo + c->grain : c->work;
            (c->engine->*c->phase)(lo, hi);
        },
        &c, (work + c.grain - 1) / c.grain, parts);
}

// ---------------------------------------------------------------- epochs

sample_values_of train_engine::values_of_sample(unsigned long s) const {
    sample_values_of v;
    v.in = layer_column{inputs_by_sample + s * hidden.stride, 1};
    v.hidden_out = layer_column{hidden_out + s, pass_stride};
    v.hidden_err = hidden_err != nullptr ? layer_column{hidden_err + s, pass_stride} : layer_column{last_hidden_err, 1};
    v.hidden_delta = layer_column{hidden_delta + s, pass_stride};
    v.target = layer_column{task.sample_out + sample_of(s) * n_out, 1};
    v.out = layer_column{outputs + s, pass_stride};
    v.out_delta = layer_column{output_deltas + s, pass_stride};
    return v;
}

void train_engine::report_sample(unsigned long s) {
    if (keep_sample_values) host.show_sample(values_of_sample(s));
    host.sample_done();
}

float train_engine::run_epoch() {
    float a = 0;
    step_now = host.epoch_step();
    // A batch's last pass's gradients update the weights as they are complete, before
    // that pass's sample reports (which see sample values, never weights).
    if (n_sample == 0) {
        // No pass: the update alone, from the gradients as they are.
        count = 0;
        update_now = true;
        if (adam) adam_now = host.next_adam();
        run_gradients();
        after_update();
    }
    for (unsigned long b = 0; b < n_sample && !stopped_by_report; b += batch)
        for (unsigned long f = b, end = n_sample - b < batch ? n_sample : b + batch; f < end; f += chunk)
            run_pass(f, end - f < chunk ? end - f : chunk, f + chunk >= end, a);
    updated = true;
    return a;
}

// The samples first .. first + n - 1 of the epoch's order as one pass, its update
// when it ends a batch, and its reports; a keeps the epoch's largest error.
void train_engine::run_pass(unsigned long f, unsigned long n, bool ends_batch, float& a) {
    first = f;
    count = n;
    // One pass holds all the samples in file order: what it loaded last epoch is
    // still there.
    loaded = loaded && n_sample <= chunk && task.order == nullptr;
    if (!loaded) tiny_inputs.clear();
    tiny_hidden_out.clear();
    tiny_output_deltas.clear();
    tiny_hidden_deltas.clear();
    if (fused()) {
        run_phase(&train_engine::pass, pass_work());
    } else {
        if (!loaded) run_phase(&train_engine::load_pass, load_work());
        run_phase(&train_engine::forward_hidden_job, forward_hidden_work());
        run_phase(&train_engine::forward_output_job, forward_output_work());
        run_phase(&train_engine::backward_hidden_job, backward_hidden_work());
    }
    loaded = true;
    update_now = ends_batch;
    if (update_now && adam) adam_now = host.next_adam();
    run_gradients();
    ran = true;
    // The pass's sample reports, in sample order, after its samples have run.
    for (unsigned long s = 0; s < count; s++) {
        keep_largest(a, sample_err[s]);
        report_sample(s);
    }
    if (ends_batch) after_update();
}

// The report that may follow an update, with the weights in the objects.
void train_engine::after_update() {
    if (!host.update_report_due()) return;
    run_phase(&train_engine::give_weights, synapse_work());
    stopped_by_report = !host.report_update();
}

void train_engine::finish() {
    if (ran) host.show_sample(values_of_sample(count - 1));
    if (updated) run_phase(&train_engine::give_synapses, synapse_work());
}
