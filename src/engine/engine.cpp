#include "engine.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>

#include "adam_lanes.h"
#include "forward_layer.h"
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

neu_c* neuron_of(const net_c& net, unsigned long k) { return static_cast<neu_c*>(net.neu.items[k]); }

unsigned long pass_limit = 0;  // engine_limit_pass()

bool sat_mul(unsigned long a, unsigned long b, unsigned long& r) { return !__builtin_mul_overflow(a, b, &r); }

}  // namespace

// ---------------------------------------------------------------- set-up

void engine_limit_pass(unsigned long samples) { pass_limit = samples; }

train_engine::~train_engine() {
    if (parts > 1) workers_hold(false);
    delete[] block;
    delete[] sample_err;
}

bool train_engine::allocate() {
    // The hidden errors of every sample are kept only for the sample reports; without
    // them the deltas take their place, and only the last sample's stay.
    unsigned long per_sample = ni + ldi + (keep_sample_values ? 3 : 2) * nh + ldh + 3 * no + 2;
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
    ldt = row_stride(chunk);
    unsigned long weights_ih, weights_ho, pass, total;
    if (!sat_mul(nh, ldi, weights_ih) || !sat_mul(no, ldh, weights_ho) || !sat_mul(per_sample - 2, ldt, pass))
        return false;
    // Every array starts on a cache line, so that no vector of a row straddles two;
    // the slack is what rounding the block's start and the arrays' lengths takes.
    const unsigned long slack = (ARRAYS + 1) * LANES;
    unsigned long per_synapse = adam ? 5 : 3;  // weight, gradient, change; Adam's two moments
    total = per_synapse * (weights_ih + weights_ho + nh + no) + nh + pass + chunk + slack;
    if (total / per_synapse < weights_ih || total > ULONG_MAX / sizeof(float) / 2) return false;
    block = new (std::nothrow) float[total];
    block_size = total;
    sample_err = new (std::nothrow) double[chunk];
    if (block == nullptr || sample_err == nullptr) return false;
    // Only where the tiles can use it: the tally costs a look at every value.
    bool tally = kernel.tiny_variant && tile_tiny_steps();
    for (tiny_tally* t : {&tiny_x, &tiny_h, &tiny_dy, &tiny_dh})
        if (!t->reset(panels(chunk), tally)) return false;
    float* p = block + (LINE - reinterpret_cast<std::uintptr_t>(block) % LINE) % LINE / sizeof(float);
    auto take = [&p](unsigned long n) {
        float* q = p;
        p += round_up(n, LANES);
        return q;
    };
    w_ih = take(weights_ih), g_ih = take(weights_ih), w_ho = take(weights_ho), g_ho = take(weights_ho);
    b_h = take(nh), gb_h = take(nh), b_o = take(no), gb_o = take(no), last_e_h = take(nh);
    d_ih = take(weights_ih), d_ho = take(weights_ho), db_h = take(nh), db_o = take(no);
    if (adam) {
        m_ih = take(weights_ih), m_ho = take(weights_ho), mb_h = take(nh), mb_o = take(no);
        v_ih = take(weights_ih), v_ho = take(weights_ho), vb_h = take(nh), vb_o = take(no);
    }
    sw = state->weighted() ? take(chunk) : nullptr;
    x_t = take(ni * ldt), x = take(chunk * ldi);
    h_t = take(nh * ldt), h = take(chunk * ldh), d_h = take(nh * ldt);
    e_h = keep_sample_values ? take(nh * ldt) : nullptr;
    y_t = take(no * ldt), d_y = take(no * ldt), t_t = take(no * ldt);
    return true;
}

bool train_engine::start(bool sample_values, const train_options& o, train_state& s) {
    keep_sample_values = sample_values;
    opt = &o;
    state = &s;
    adam = o.optimizer == OPTIMIZER_ADAM;
    adjust_deltas = o.loss == LOSS_CROSS_ENTROPY || s.weighted();
    vectors = chosen_kernels();
    kernel = *vectors.tile;
    ni = net.n_in, nh = net.n_hid, no = net.n_out, ns = net.n_sample;
    batch = s.batch();
    ldi = row_stride(ni), ldh = row_stride(nh);
    // The threads first: the length of a pass depends on how many there are. What
    // they share is a batch's work between two updates.
    unsigned long long work = (unsigned long long)(ni * nh + nh * no) * batch;
    unsigned want = workers_forced_count();
    if (want == 0) want = work >= (batch < ns ? MINIBATCH_THREAD_WORK : THREAD_WORK) ? usable_cpus() : 1;
    parts = want > 1 ? workers_start(want) : 1;
    if (parts > want) parts = want;
    if (parts > 1) workers_hold(true);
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
// them costs a wait for it.
const unsigned long SYNAPSES_PER_ITEM = 4096;

void train_engine::clear_block(unsigned long lo, unsigned long hi) {
    unsigned long end = hi * CLEAR_PER_ITEM < block_size ? hi * CLEAR_PER_ITEM : block_size;
    std::memset(block + lo * CLEAR_PER_ITEM, 0, (end - lo * CLEAR_PER_ITEM) * sizeof(float));
}

unsigned long train_engine::synapse_work() const { return (synapse_count() + SYNAPSES_PER_ITEM - 1) / SYNAPSES_PER_ITEM; }

template <class F>
void train_engine::each_synapse_of_items(unsigned long lo, unsigned long hi, F f) {
    unsigned long all = synapse_count();
    each_synapse(lo * SYNAPSES_PER_ITEM, hi * SYNAPSES_PER_ITEM < all ? hi * SYNAPSES_PER_ITEM : all, f);
}

void train_engine::take_synapses(unsigned long lo, unsigned long hi) {
    each_synapse_of_items(lo, hi, [this](unsigned long k, const synapse_rows& r) {
        const syn_c* s = net.synapse(k);
        *r.w = s->W;
        *r.g = s->grad;
        *r.d = s->dW;
        if (adam) *r.m = state->m[k], *r.v = state->v[k];
    });
}

void train_engine::take_weights(unsigned long lo, unsigned long hi) {
    each_synapse_of_items(lo, hi, [this](unsigned long k, const synapse_rows& r) { *r.w = net.synapse(k)->W; });
}

void train_engine::give_weights(unsigned long lo, unsigned long hi) {
    each_synapse_of_items(lo, hi, [this](unsigned long k, const synapse_rows& r) { net.synapse(k)->W = *r.w; });
}

void train_engine::give_synapses(unsigned long lo, unsigned long hi) {
    each_synapse_of_items(lo, hi, [this](unsigned long k, const synapse_rows& r) {
        syn_c* s = net.synapse(k);
        s->W = *r.w;
        s->dW = *r.d;
        s->grad = *r.g;
        if (adam) state->m[k] = *r.m, state->v[k] = *r.v;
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
    return parts == 1 || (ni * nh + nh * no) * sizeof(float) <= SMALL_WEIGHT_BYTES;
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
        if (nh == 0) sample_errors(p0 * LANES, p1 * LANES < count ? p1 * LANES : count);
    }
}

// Every tile of the column panels [p0, p1), row by row.
pass_part train_engine::whole_columns(unsigned long p0, unsigned long p1) const {
    return pass_part{p0, p1, 0, ~0UL, ROW_BY_ROW};
}

// Tiles lo .. hi - 1 of the whole pass, panel by panel.
pass_part train_engine::tiles_of_pass(unsigned long lo, unsigned long hi) const {
    return pass_part{0, panels(count), lo, hi, PANEL_BY_PANEL};
}

// The stages as jobs of their own; the tiles of a stage are its work.
unsigned long train_engine::load_work() const { return panels(count); }
unsigned long train_engine::forward_hidden_work() const { return tile_count(kernel, nh, count); }
unsigned long train_engine::forward_output_work() const { return tile_count(kernel, no, count); }
unsigned long train_engine::backward_hidden_work() const { return nh == 0 ? 1 : tile_count(kernel, nh, count); }
void train_engine::forward_hidden_job(unsigned long lo, unsigned long hi) { forward_hidden(tiles_of_pass(lo, hi)); }
void train_engine::forward_output_job(unsigned long lo, unsigned long hi) { forward_output(tiles_of_pass(lo, hi)); }
void train_engine::backward_hidden_job(unsigned long lo, unsigned long hi) {
    if (nh == 0) return sample_errors(0, count);
    backward_hidden(tiles_of_pass(lo, hi));
}

// The pass's inputs in both layouts (sample-major for the input gradients,
// neuron-major for the hidden sums) and its targets neuron-major, for the column
// panels [lo, hi).
void train_engine::load_pass(unsigned long lo, unsigned long hi) {
    for (unsigned long panel = lo; panel < hi; panel++) {
        unsigned long s0 = panel * LANES, lanes = lanes_of(s0, count);
        if (state->shuffled()) {
            load_shuffled(s0, lanes);
        } else {
            const float* in = net.sample_in + (first + s0) * ni;
            const float* target = net.sample_out + (first + s0) * no;
            for (unsigned long l = 0; l < lanes; l++)
                for (unsigned long i = 0; i < ni; i++) x[(s0 + l) * ldi + i] = in[l * ni + i];
            vectors.transpose->copy(in, ni, x_t + s0, ldt, lanes, ni);
            vectors.transpose->copy(target, no, t_t + s0, ldt, lanes, no);
        }
        if (sw != nullptr)
            for (unsigned long l = 0; l < lanes; l++) sw[s0 + l] = state->weight_of(sample_of(s0 + l));
        tiny_x.note(panel, x_t + s0, 0, ldt, ni, lanes);
    }
}

// The samples of the panel from s0 in the epoch's order: gathered sample-major,
// then transposed from there.
void train_engine::load_shuffled(unsigned long s0, unsigned long lanes) {
    for (unsigned long l = 0; l < lanes; l++) {
        unsigned long s = sample_of(s0 + l);
        const float* in = net.sample_in + s * ni;
        const float* target = net.sample_out + s * no;
        for (unsigned long i = 0; i < ni; i++) x[(s0 + l) * ldi + i] = in[i];
        for (unsigned long k = 0; k < no; k++) t_t[k * ldt + s0 + l] = target[k];
    }
    vectors.transpose->copy(x + s0 * ldi, ldi, x_t + s0, ldt, lanes, ni);
}

// Hidden outputs: h = logistic(0 + bias + x0 * w0 + x1 * w1 + ...), inputs in order,
// copied sample-major for the gradients.
void train_engine::forward_hidden(const pass_part& at) {
    product g{w_ih, ldi, 1, x_t, ldt, h_t, ldt, b_h, ni, FROM_BIAS, tiny_x.row_share(at.p0, at.p1, ni) >= TINY_SHARE};
    forward_layer(vectors, g, nh, count, at, [this](unsigned long m, unsigned r, unsigned long n, unsigned long lanes) {
        vectors.transpose->copy(h_t + m * ldt + n, ldt, h + n * ldh + m, ldh, r, lanes);
        tiny_h.note(n / LANES, h_t + m * ldt + n, m, ldt, r, lanes);
    });
}

// Outputs the same way over the hidden neurons; then err = target - out and delta.
void train_engine::forward_output(const pass_part& at) {
    product g{w_ho, ldh, 1, h_t, ldt, y_t, ldt, b_o, nh, FROM_BIAS, tiny_h.row_share(at.p0, at.p1, nh) >= TINY_SHARE};
    forward_layer(vectors, g, no, count, at, [this](unsigned long m, unsigned r, unsigned long n, unsigned long lanes) {
        vectors.steps->output_deltas(y_t + m * ldt + n, t_t + m * ldt + n, d_y + m * ldt + n, ldt, r, lanes);
        if (adjust_deltas) change_output_deltas(m, r, n, lanes);
        tiny_dy.note(n / LANES, d_y + m * ldt + n, m, ldt, r, lanes);
    });
}

// The output deltas of the options, each the neuron's own step (calc_error with
// its loss and weight): under cross-entropy the error itself, then times the
// sample's weight.
void train_engine::change_output_deltas(unsigned long m, unsigned r, unsigned long n, unsigned long lanes) {
    bool plain = opt->loss == LOSS_CROSS_ENTROPY;
    for (unsigned long k = m; k < m + r; k++) {
        float* d = d_y + k * ldt + n;
        const float* y = y_t + k * ldt + n;
        const float* t = t_t + k * ldt + n;
        if (plain)
            for (unsigned long l = 0; l < lanes; l++) d[l] = output_error(t[l], y[l]);
        if (sw != nullptr)
            for (unsigned long l = 0; l < lanes; l++) d[l] = d[l] * sw[n + l];
    }
}

// Hidden errors: 0 + delta0 * w0j + delta1 * w1j + ..., outputs in order; then the
// hidden deltas. The tiles of the first rows also take their samples' errors, which
// read the same samples' outputs.
void train_engine::backward_hidden(const pass_part& at) {
    float* errors = e_h != nullptr ? e_h : d_h;
    product g{w_ho, 1, ldh, d_y, ldt, errors, ldt, nullptr, no, FROM_ZERO, tiny_dy.row_share(at.p0, at.p1, no) >= TINY_SHARE};
    columns_of(kernel, g, nh, at, [&](unsigned long m, unsigned rows, unsigned long n) {
        unsigned long lanes = lanes_of(n, count);
        if (n + lanes == count && lanes > 0)  // before a delta takes its place
            for (unsigned long k = m; k < m + rows; k++) last_e_h[k] = errors[k * ldt + n + lanes - 1];
        vectors.steps->deltas(h_t + m * ldt + n, errors + m * ldt + n, d_h + m * ldt + n, ldt, rows, lanes);
        tiny_dh.note(n / LANES, d_h + m * ldt + n, m, ldt, rows, lanes);
        if (m == 0) sample_errors(n, n + lanes);
    });
}

// The errors of the samples [lo, hi).
void train_engine::sample_errors(unsigned long lo, unsigned long hi) {
    for (unsigned long s = lo; s < hi; s++)
        sample_err[s] =
            sample_error_of(no, [&](unsigned long k) { return output_error(t_t[k * ldt + s], y_t[k * ldt + s]); });
}

// Every gradient: grad + out_s0 * delta_s0 + out_s1 * delta_s1 + ..., samples in
// order; the tiles of both layers are shared out, never the samples of one synapse.
// The tiles of the first column panel also carry the rows' biases; the last unit of
// work does them for a layer whose rows have no columns.
unsigned long train_engine::gradients_work() const { return tile_count(kernel, no, nh) + tile_count(kernel, nh, ni) + 1; }

void train_engine::gradients(unsigned long lo, unsigned long hi) {
    product out{d_y, ldt, 1, h, ldh, g_ho, ldh, nullptr, count, FROM_C, tiny_gradients_ho};
    product hid{d_h, ldt, 1, x, ldi, g_ih, ldi, nullptr, count, FROM_C, tiny_gradients_ih};
    unsigned long n_out = tile_count(kernel, no, nh), tiles = n_out + tile_count(kernel, nh, ni);
    // Each sum in sample order.
    auto biases = [this](float* gb, const float* d, unsigned long m, unsigned long rows) {
        vectors.transpose->add_rows(gb + m, d + m * ldt, ldt, rows, count);
    };
    // Complete sums, and at the epoch's end the update of their synapses on the core
    // that holds them.
    const synapse_rows r_ho{w_ho, d_ho, g_ho, m_ho, v_ho}, rb_o{b_o, db_o, gb_o, mb_o, vb_o};
    const synapse_rows r_ih{w_ih, d_ih, g_ih, m_ih, v_ih}, rb_h{b_h, db_h, gb_h, mb_h, vb_h};
    auto done = [&](const synapse_rows& r, unsigned long ld, unsigned long cols, const synapse_rows& b,
                    const float* deltas, unsigned long m, unsigned long rows, unsigned long n) {
        if (n == 0) biases(b.g, deltas, m, rows);
        if (!update_now) return;
        update_rows(r, ld, m, rows, n, lanes_of(n, cols));
        if (n == 0) update_rows(b.from(m), 0, 0, 1, 0, rows);
    };
    if (lo < n_out)
        run_tiles(kernel, out, no, panels(nh), PANEL_BY_PANEL, lo, hi < n_out ? hi : n_out, [&](unsigned long m, unsigned rows, unsigned long n) {
            done(r_ho, ldh, nh, rb_o, d_y, m, rows, n);
        });
    if (hi > n_out && lo < tiles)
        run_tiles(kernel, hid, nh, panels(ni), PANEL_BY_PANEL, lo > n_out ? lo - n_out : 0, (hi < tiles ? hi : tiles) - n_out, [&](unsigned long m, unsigned rows, unsigned long n) {
            done(r_ih, ldi, ni, rb_h, d_h, m, rows, n);
        });
    if (hi <= tiles) return;
    // The biases of a layer whose rows have no columns.
    if (nh == 0) done(r_ho, ldh, nh, rb_o, d_y, 0, no, 0);
    if (ni == 0) done(r_ih, ldi, ni, rb_h, d_h, 0, nh, 0);
}

// The gradients job, after deciding for the whole pass whether its tiles take the
// variant for subnormal operands. A gradient tile's multiplies take a delta (one in
// a step) and a column of outputs or inputs: the share that sees a subnormal operand
// is about the share of subnormal deltas plus that of columns holding a subnormal
// value.
void train_engine::run_gradients() {
    unsigned long all = panels(count);
    tiny_gradients_ho = tiny_dy.value_share(0, all, no) + tiny_h.row_share(0, all, nh) >= TINY_SHARE;
    tiny_gradients_ih = tiny_dh.value_share(0, all, nh) + tiny_x.row_share(0, all, ni) >= TINY_SHARE;
    run_phase(&train_engine::gradients, gradients_work());
}

train_engine::synapse_rows train_engine::synapse_rows::from(unsigned long at) const {
    return synapse_rows{w + at, d + at, g + at, m != nullptr ? m + at : nullptr, v != nullptr ? v + at : nullptr};
}

// The weight update of the synapses of `rows` rows from row m, columns [n, n + lanes)
// of arrays with rows of ld values, each synapse on its own.
void train_engine::update_rows(const synapse_rows& r, unsigned long ld, unsigned long m, unsigned long rows,
                               unsigned long n, unsigned long lanes) const {
    const float s = step, mo = momentum;
    for (unsigned long k = m; k < m + rows; k++) {
        float* __restrict wk = r.w + k * ld + n;
        float* __restrict dk = r.d + k * ld + n;
        float* __restrict gk = r.g + k * ld + n;
        if (adam) {
            adam_update_lanes(wk, dk, gk, r.m + k * ld + n, r.v + k * ld + n, lanes, adam_now);
            continue;
        }
        for (unsigned long i = 0; i < lanes; i++) update_weight(wk[i], dk[i], gk[i], s, mo);
    }
}

// f(k, r) for the synapses lo .. hi - 1 of net_c::synapse(), r pointing at the
// synapse's values in the engine's arrays. Synapse k < ni * nh joins input k % ni to
// hidden k / ni, synapse ni * nh + k' joins hidden k' % nh to output k' / nh, as the
// network numbers them; the biases follow.
template <class F>
void train_engine::each_synapse(unsigned long lo, unsigned long hi, F f) {
    unsigned long n_ih = ni * nh, n_syn = n_ih + nh * no;
    const synapse_rows r_ih{w_ih, d_ih, g_ih, m_ih, v_ih}, r_ho{w_ho, d_ho, g_ho, m_ho, v_ho};
    const synapse_rows rb_h{b_h, db_h, gb_h, mb_h, vb_h}, rb_o{b_o, db_o, gb_o, mb_o, vb_o};
    unsigned long k = lo;
    for (unsigned long row = ni ? k / ni : 0, col = ni ? k % ni : 0; k < hi && k < n_ih; k++) {
        f(k, r_ih.from(row * ldi + col));
        if (++col == ni) col = 0, row++;
    }
    for (unsigned long row = nh && k >= n_ih ? (k - n_ih) / nh : 0, col = nh && k >= n_ih ? (k - n_ih) % nh : 0;
         k < hi && k < n_syn; k++) {
        f(k, r_ho.from(row * ldh + col));
        if (++col == nh) col = 0, row++;
    }
    for (; k < hi; k++) {
        unsigned long b = k - n_syn;  // hidden biases, then output biases
        f(k, b < nh ? rb_h.from(b) : rb_o.from(b - nh));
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
    workers_run(
        [](void* context, unsigned long item) {
            const call* c = static_cast<const call*>(context);
            unsigned long lo = item * c->grain, hi = lo + c->grain < c->work ? lo + c->grain : c->work;
            (c->engine->*c->phase)(lo, hi);
        },
        &c, (work + c.grain - 1) / c.grain, parts);
}

// ---------------------------------------------------------------- epochs

void train_engine::write_sample_values(unsigned long s) const {
    const float* target = net.sample_out + sample_of(s) * no;
    for (unsigned long i = 0; i < ni; i++) neuron_of(net, i)->out = x[s * ldi + i];
    for (unsigned long k = 0; k < nh; k++) {
        neu_c* n = neuron_of(net, ni + k);
        n->out = h_t[k * ldt + s];
        n->err = e_h != nullptr ? e_h[k * ldt + s] : last_e_h[k];
        n->delta = d_h[k * ldt + s];
    }
    for (unsigned long k = 0; k < no; k++) {
        neu_c* n = neuron_of(net, ni + nh + k);
        n->target = target[k];
        n->out = y_t[k * ldt + s];
        n->err = output_error(target[k], n->out);
        n->delta = d_y[k * ldt + s];
    }
}

float train_engine::run_epoch() {
    float a = 0;
    // A batch's last pass's gradients update the weights as they are complete, before
    // that pass's sample reports (which see sample values, never weights).
    step = opt->step;
    momentum = opt->alpha;
    state->next_order();
    if (ns == 0) {
        // No pass: the update alone, from the gradients as they are.
        count = 0;
        update_now = true;
        if (adam) adam_now = state->next_adam(step);
        run_gradients();
        after_update();
    }
    for (unsigned long b = 0; b < ns && !stopped_by_report; b += batch)
        for (unsigned long f = b, end = ns - b < batch ? ns : b + batch; f < end; f += chunk)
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
    loaded = loaded && ns <= chunk && !state->shuffled();
    if (!loaded) tiny_x.clear();
    tiny_h.clear();
    tiny_dy.clear();
    tiny_dh.clear();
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
    if (update_now && adam) adam_now = state->next_adam(step);
    run_gradients();
    ran = true;
    // The pass's kind 1 reports, in sample order, after its samples have run.
    for (unsigned long s = 0; s < count; s++) {
        keep_largest(a, sample_err[s]);
        if (keep_sample_values) write_sample_values(s);
        opt->call(REPORT_SAMPLE, 0);
    }
    if (ends_batch) after_update();
}

// The kind 2 report that may follow an update, with the weights in the objects.
void train_engine::after_update() {
    if (!state->updated(*opt)) return;
    run_phase(&train_engine::give_weights, synapse_work());
    stopped_by_report = opt->call(REPORT_UPDATES, 0) == 0;
}

void train_engine::finish() {
    if (ran) write_sample_values(count - 1);
    if (updated) run_phase(&train_engine::give_synapses, synapse_work());
}
