// Trains the large benchmark network (256-1024-256, 1024 random samples, the same
// weights and samples as qvr_bench) for a few epochs, so that /usr/bin/time -v can
// give the peak memory of training:
//   /usr/bin/time -v qvr_peak_memory engine|reference [epochs] [threads]
// "reference" trains with the neuron loop, which needs no memory of its own: the
// program's peak before the engine. threads 0 (the default) is the automatic choice.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "core/net.h"
#include "engine/workers.h"

namespace {

unsigned long epochs_left = 1;

int stop_after_epochs(void*, int kind, float) {
    if (kind != REPORT_EPOCH) return 1;
    if (epochs_left == 0) return 0;
    epochs_left--;
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (std::strcmp(argv[1], "engine") != 0 && std::strcmp(argv[1], "reference") != 0)) {
        std::fprintf(stderr, "usage: %s engine|reference [epochs] [threads]\n", argv[0]);
        return 2;
    }
    const unsigned long in = 256, hid = 1024, out = 256, samples = 1024;
    epochs_left = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1;
    workers_force_count(argc > 3 ? (unsigned)std::strtoul(argv[3], nullptr, 10) : 0);
    rand16_c random;
    net_c net(in, hid, out, random);
    std::mt19937 bits(12345);
    float* sample_in = new float[samples * in];
    float* sample_out = new float[samples * out];
    for (unsigned long k = 0; k < samples * in; k++) sample_in[k] = (float)(bits() & 1);
    for (unsigned long k = 0; k < samples * out; k++) sample_out[k] = (float)(bits() & 1);
    net.set_sample(samples, sample_in, sample_out);
    net.set_sample_values(false);
    train_options o;
    o.report = stop_after_epochs;
    if (std::strcmp(argv[1], "reference") == 0)
        net.learn_reference(1e-30f, o);
    else
        net.learn(1e-30f, o);
    return 0;
}
