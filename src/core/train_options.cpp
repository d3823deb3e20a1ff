/*
 * Supplies what training keeps between learn calls: a seeded shuffle, the sample order, class
 * weights and Adam's moments and powers. prepare() comes first, and only its first call sets
 * anything up. Each later shuffle permutes the order that the epoch before left, so the same seed
 * repeats a training only from a fresh state.
 */
#include "train_options.h"

#include <utility>

#include "evaluation.h"
#include "net.h"

std::uint64_t shuffle_source::next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::uint64_t shuffle_source::below(std::uint64_t n) {
    // The high half of the 128-bit product is below n: a draw of 2^63 with n = 10 gives 5.
    return (std::uint64_t)(((unsigned __int128)next() * n) >> 64);
}

void shuffle_source::shuffle(std::vector<unsigned long>& order) {
    for (unsigned long i = order.size(); i-- > 1;) std::swap(order[i], order[below(i + 1)]);
}

void train_state::prepare(const net_c& net, const train_options& o) {
    if (ready) return;
    ready = true;
    unsigned long n = net.n_sample;
    batch_size = o.batch == 0 || o.batch > n ? n : o.batch;
    shuffling = batch_size < n;
    source = shuffle_source(o.seed);
    if (shuffling) {
        order.resize(n);
        for (unsigned long s = 0; s < n; s++) order[s] = s;
    }
    if (o.balance) weights = balanced_weights(net.sample_out, n, net.n_out);
    if (o.optimizer == OPTIMIZER_ADAM) {
        unsigned long synapses = net.synapse_count();
        m.assign(synapses, 0.0f);
        v.assign(synapses, 0.0f);
    }
}

adam_step train_state::next_adam(float rate) {
    // The powers advance before use, so the first update gets 1 - beta and not 0.
    beta1_power = beta1_power * ADAM_BETA1;
    beta2_power = beta2_power * ADAM_BETA2;
    return adam_step{rate, 1.0f - beta1_power, 1.0f - beta2_power};
}

std::vector<float> balanced_weights(const float* targets, unsigned long n, unsigned long n_out) {
    // Without outputs every sample is of class 0.
    std::vector<unsigned long> cls(n), in_class(n_out == 0 ? 1 : class_count(n_out), 0);
    for (unsigned long s = 0; s < n; s++) in_class[cls[s] = class_of(targets + s * n_out, n_out)]++;
    unsigned long present = 0;
    for (unsigned long c : in_class) present += c > 0;
    std::vector<float> w(n);
    // Four samples in classes of 3 and 1 get 4 / (2 * 3) = 0.67 and 4 / (2 * 1) = 2, which sum to
    // 4.
    for (unsigned long s = 0; s < n; s++) w[s] = (float)((double)n / ((double)present * (double)in_class[cls[s]]));
    return w;
}
