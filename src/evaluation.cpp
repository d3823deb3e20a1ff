/*
 * Scores a network of one hidden layer on a set of samples. evaluate() builds a forward_pass,
 * which copies the weights and biases out of the net's objects into flat arrays, so later changes
 * to the net do not reach it. run() then takes the samples through both layers a tile at a time,
 * and the outputs are compared with the targets by class and by squared error. forward_reference()
 * instead computes one sample on the net's own neurons and overwrites their outputs.
 */
#include "evaluation.h"

#include <algorithm>

#include "exp_block.h"

namespace {

// Samples run side by side in forward_pass: a whole vector of the block exponential.
const unsigned long TILE = 16;

neu_c* neuron_of(const net_c& net, unsigned long k) { return static_cast<neu_c*>(net.neu.items[k]); }
float weight_of(const net_c& net, unsigned long k) { return static_cast<syn_c*>(net.syn.items[k])->W; }
float bias_of(const net_c& net, unsigned long k) {
    return static_cast<syn_c*>(neuron_of(net, k)->D.items[0])->W;
}

}  // namespace

unsigned long class_count(unsigned long n_out) { return n_out == 1 ? 2 : n_out; }

// A single output is cut at 0.5, which itself counts as class 1. With several outputs the strict
// comparison lets the lowest index win a tie: 0.2, 0.7, 0.7 gives 1.
unsigned long class_of(const float* values, unsigned long n_out) {
    if (n_out == 1) return values[0] >= 0.5f ? 1 : 0;
    unsigned long best = 0;
    for (unsigned long j = 1; j < n_out; j++)
        if (values[j] > values[best]) best = j;
    return best;
}

double sample_error(const float* out, const float* target, unsigned long n_out) {
    double sum = 0;
    for (unsigned long j = 0; j < n_out; j++) {
        // The difference is rounded to float before it is squared and summed in double; dropping
        // the cast could change the last bits.
        double err = (float)(target[j] - out[j]);
        sum += err * err;
    }
    return sum / 2;
}

void forward_reference(net_c& net, const float* in, float* out) {
    for (unsigned long j = 0; j < net.n_in; j++) neuron_of(net, j)->out = in[j];
    for (unsigned long k = net.n_in; k < net.n_neu; k++) neuron_of(net, k)->calc_output();
    for (unsigned long j = 0; j < net.n_out; j++) out[j] = neuron_of(net, net.n_neu - net.n_out + j)->out;
}

// Hidden neuron k's weights are synapses k * n_in .. k * n_in + n_in - 1, and output
// neuron k's follow all of those, n_hid at a time: the network's numbering.
forward_pass::forward_pass(const net_c& net) : ni(net.n_in), nh(net.n_hid), no(net.n_out) {
    // Each neuron takes n_src + 1 consecutive floats, its bias first, which is the stride layer()
    // relies on.
    for (unsigned long k = 0; k < nh; k++) {
        w_h.push_back(bias_of(net, ni + k));
        for (unsigned long j = 0; j < ni; j++) w_h.push_back(weight_of(net, k * ni + j));
    }
    for (unsigned long k = 0; k < no; k++) {
        w_o.push_back(bias_of(net, ni + nh + k));
        // With ni = 2 and nh = 3, output neuron 1 starts at synapse 2 * 3 + 1 * 3 = 9.
        for (unsigned long j = 0; j < nh; j++) w_o.push_back(weight_of(net, ni * nh + k * nh + j));
    }
    x_t.resize(ni * TILE);
    h_t.resize(nh * TILE);
    y_t.resize(no * TILE);
    sums.resize(TILE);
    exps.resize(TILE);
}

// dst_t[k][s] = logistic(0 + bias + src_t[0][s] * w[0] + ...), one neuron at a time
// over the tile's samples.
void forward_pass::layer(const float* src_t, unsigned long n_src, const std::vector<float>& w, unsigned long n_dst,
                         float* dst_t) {
    for (unsigned long k = 0; k < n_dst; k++) {
        const float* wk = &w[k * (n_src + 1)];
        float* sum = sums.data();
        // Adding 0.0f turns a bias of -0 into +0.
        for (unsigned long s = 0; s < TILE; s++) sum[s] = 0.0f + wk[0];
        for (unsigned long j = 0; j < n_src; j++) {
            const float* x = src_t + j * TILE;
            const float wj = wk[j + 1];
            for (unsigned long s = 0; s < TILE; s++) sum[s] = sum[s] + x[s] * wj;
        }
        exp_of_negated(sum, exps.data(), TILE);
        for (unsigned long s = 0; s < TILE; s++) dst_t[k * TILE + s] = logistic_of_exp(exps[s]);
    }
}

void forward_pass::run(const float* in, unsigned long n, float* out) {
    for (unsigned long first = 0; first < n; first += TILE) {
        // For n = 20 the second tile has count 4, and its lanes 4 to 15 repeat sample 19.
        unsigned long count = std::min(TILE, n - first);
        // A short last tile repeats its last sample, so that every lane holds a value.
        for (unsigned long s = 0; s < TILE; s++)
            for (unsigned long j = 0; j < ni; j++)
                x_t[j * TILE + s] = in[(first + std::min(s, count - 1)) * ni + j];
        layer(x_t.data(), ni, w_h, nh, h_t.data());
        layer(h_t.data(), nh, w_o, no, y_t.data());
        // Only the first count lanes are copied, so the repeated samples never reach out.
        for (unsigned long s = 0; s < count; s++)
            for (unsigned long j = 0; j < no; j++) out[(first + s) * no + j] = y_t[j * TILE + s];
    }
}

evaluation evaluate(const net_c& net, const float* in, const float* target, unsigned long n) {
    evaluation r;
    unsigned long classes = class_count(net.n_out);
    r.samples = n;
    r.confusion.assign(classes * classes, 0);
    // Without outputs there are no classes: the matrix is empty and only the sample count is set.
    if (net.n_out == 0) return r;
    std::vector<float> out(n * net.n_out);
    forward_pass(net).run(in, n, out.data());
    double total = 0;
    for (unsigned long s = 0; s < n; s++) {
        const float* y = &out[s * net.n_out];
        const float* t = target + s * net.n_out;
        unsigned long want = class_of(t, net.n_out), got = class_of(y, net.n_out);
        // Rows are the wanted class, columns the computed one.
        r.confusion[want * classes + got]++;
        if (want == got) r.right++;
        double e = sample_error(y, t, net.n_out);
        if (e > r.largest_error) r.largest_error = (float)e;
        total += e;
    }
    if (n > 0) r.mean_error = total / n;
    return r;
}
