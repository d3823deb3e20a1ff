// Trains a fixed 4-6-3 network for a fixed number of epochs as the shell's learn does,
// then on with a tool's options (minibatches in a shuffled order, Adam and
// cross-entropy with class weights, then momentum on single samples), and saves it
// to the file named on the command line. Built once per optimisation level; the
// files of all builds must agree byte for byte.
#include <cstdio>

#include "core/net.h"

namespace {

const unsigned long epochs = 300;
unsigned long reports = 0;

// Stops training at the report that would start epoch `epochs` + 1.
int stop_after_epochs(void*, int kind, float) {
    if (kind != REPORT_EPOCH) return 1;
    return ++reports <= epochs;
}

// `epochs` more epochs with the options, on the engine or as learn chooses (the
// neuron loop for batches this small); false when training stopped elsewhere.
bool train_on(net_c& net, unsigned long batch, optimizer_kind optimizer, float step, bool engine) {
    train_options o;
    o.batch = batch;
    o.optimizer = optimizer;
    o.step = step;
    o.loss = LOSS_CROSS_ENTROPY;
    o.balance = true;
    o.seed = 2027;
    o.report = stop_after_epochs;
    train_state state;
    reports = 0;
    if (engine)
        net.learn_engine(0.0f, o, state);
    else
        net.learn(0.0f, o, state);
    return reports == epochs + 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <network file>\n", argv[0]);
        return 2;
    }
    const unsigned long n_in = 4, n_out = 3, n_samples = 6;
    rand16_c random;
    net_c net(n_in, 6, n_out, random);
    float* in = new float[n_samples * n_in];
    float* out = new float[n_samples * n_out];
    // Sample s: the bits of s + 3 as inputs; as outputs their parity, the top bit
    // and whether the two low bits agree.
    for (unsigned long s = 0; s < n_samples; s++) {
        unsigned long v = s + 3;
        unsigned long ones = 0;
        for (unsigned long j = 0; j < n_in; j++) {
            in[s * n_in + j] = (float)((v >> j) & 1);
            ones += (v >> j) & 1;
        }
        out[s * n_out + 0] = (float)(ones & 1);
        out[s * n_out + 1] = (float)((v >> 3) & 1);
        out[s * n_out + 2] = (float)((v & 1) == ((v >> 1) & 1));
    }
    net.set_sample(n_samples, in, out);
    train_options shell_learn;
    shell_learn.report = stop_after_epochs;
    net.learn(0.0f, shell_learn);
    if (reports != epochs + 1 || !train_on(net, 4, OPTIMIZER_ADAM, 0.01f, true) ||
        !train_on(net, 1, OPTIMIZER_MOMENTUM, 0.1f, false)) {
        std::fprintf(stderr, "training stopped after %lu reports\n", reports);
        return 1;
    }
    if (net.save_net(argv[1]) != 0) {
        std::fprintf(stderr, "cannot save %s\n", argv[1]);
        return 1;
    }
    return 0;
}
