// qvr-eval's forward pass beside the training engine on one thread, in seconds per
// sample: the pass that evaluates every sample, the neuron-by-neuron forward step of
// run that it must match (and is checked against before it is timed), and one whole
// epoch of the engine (forward, backward and update), whose forward part is the
// yardstick. The engine has no forward-only entry, so its epoch per sample is an
// upper bound of its forward pass.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/evaluation.h"
#include "core/net.h"
#include "core/neu.h"
#include "engine/workers.h"

namespace {

struct workload {
    const char* name;
    unsigned long in, hid, out, samples;
};

const workload workloads[] = {
    {"digits_64-32-10x1437", 64, 32, 10, 1437},
    {"random_64-128-64x512", 64, 128, 64, 512},
};

unsigned long epochs_left = 0;

int stop_after_epochs(void*, int kind, float) {
    if (kind != REPORT_EPOCH) return 1;
    if (epochs_left == 0) return 0;
    epochs_left--;
    return 1;
}

// The shell's learn, stopped by stop_after_epochs.
train_options stopping() {
    train_options o;
    o.report = stop_after_epochs;
    return o;
}

net_c* build(const workload& w) {
    rand16_c random;
    net_c* net = new net_c(w.in, w.hid, w.out, random);
    std::mt19937 bits(12345);
    float* in = new float[w.samples * w.in];
    float* out = new float[w.samples * w.out];
    for (unsigned long k = 0; k < w.samples * w.in; k++) in[k] = (float)(bits() % 17) / 16.0f;
    for (unsigned long k = 0; k < w.samples * w.out; k++) out[k] = (float)(bits() & 1);
    net->set_sample(w.samples, in, out);
    net->set_sample_values(false);
    return net;
}

void per_sample(benchmark::State& state, double samples) {
    state.counters["s/sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The fast pass must give the neurons' bits before its time means anything.
bool fast_pass_matches(net_c& net) {
    std::vector<float> fast(net.n_sample * net.n_out), plain(net.n_out);
    forward_pass(net).run(net.sample_in, net.n_sample, fast.data());
    for (unsigned long s = 0; s < net.n_sample; s++) {
        forward_reference(net, net.sample_in + s * net.n_in, plain.data());
        if (std::memcmp(plain.data(), &fast[s * net.n_out], net.n_out * sizeof(float)) != 0) return false;
    }
    return true;
}

void eval_forward_pass(benchmark::State& state, const workload& w) {
    net_c* net = build(w);
    if (!fast_pass_matches(*net)) {
        state.SkipWithError("the fast pass does not give the neurons' outputs");
        delete net;
        return;
    }
    forward_pass pass(*net);
    std::vector<float> out(w.samples * w.out);
    for (auto _ : state) {
        pass.run(net->sample_in, w.samples, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    per_sample(state, (double)w.samples * state.iterations());
    delete net;
}

void neuron_forward(benchmark::State& state, const workload& w) {
    net_c* net = build(w);
    std::vector<float> out(w.out);
    for (auto _ : state) {
        for (unsigned long s = 0; s < w.samples; s++) forward_reference(*net, net->sample_in + s * w.in, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    per_sample(state, (double)w.samples * state.iterations());
    delete net;
}

void engine_epoch_one_thread(benchmark::State& state, const workload& w) {
    const unsigned long epochs = 5;
    workers_force_count(1);
    net_c* net = build(w);
    for (auto _ : state) {
        epochs_left = epochs;
        net->learn_engine(1e-30f, stopping());
    }
    workers_force_count(0);
    per_sample(state, (double)w.samples * epochs * state.iterations());
    delete net;
}

}  // namespace

int main(int argc, char** argv) {
    for (const workload& w : workloads) {
        benchmark::RegisterBenchmark((std::string("eval_forward_pass/") + w.name).c_str(), eval_forward_pass, w);
        benchmark::RegisterBenchmark((std::string("neuron_forward/") + w.name).c_str(), neuron_forward, w);
        benchmark::RegisterBenchmark((std::string("engine_epoch_1_thread/") + w.name).c_str(),
                                     engine_epoch_one_thread, w);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
