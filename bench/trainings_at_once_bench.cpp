// Two trainings of networks of their own, each on a thread of its own at once,
// against the same two one after the other on one thread: at once must take no
// longer. Each training is the shell's learn on a random network of the medium or
// the large workload of qvr_bench, for a fixed number of epochs; every engine takes
// as many threads as it likes.
#include <benchmark/benchmark.h>

#include <random>
#include <thread>

#include "core/net.h"

namespace {

struct workload {
    const char* name;
    unsigned long in, hid, out, samples, epochs;
};

const workload WORKLOADS[] = {
    {"random_64-128-64x512", 64, 128, 64, 512, 200},
    {"random_256-1024-256x1024", 256, 1024, 256, 1024, 20},
};

net_c* build(const workload& w) {
    rand16_c random;
    net_c* net = new net_c(w.in, w.hid, w.out, random);
    std::mt19937 bits(12345);
    float* in = new float[w.samples * w.in];
    float* out = new float[w.samples * w.out];
    for (unsigned long k = 0; k < w.samples * w.in; k++) in[k] = (float)(bits() & 1);
    for (unsigned long k = 0; k < w.samples * w.out; k++) out[k] = (float)(bits() & 1);
    net->set_sample(w.samples, in, out);
    net->set_sample_values(false);
    return net;
}

// Lets `epochs` epochs run, counted in the training's own context.
struct epoch_cap {
    unsigned long left;
    static int report(void* context, int kind, float) {
        epoch_cap& c = *static_cast<epoch_cap*>(context);
        return kind != REPORT_EPOCH || c.left-- > 0;
    }
};

void train(net_c& net, unsigned long epochs) {
    epoch_cap cap{epochs};
    train_options o;
    o.report = epoch_cap::report;
    o.context = &cap;
    net.learn_engine(1e-30f, o);
}

void in_turn(benchmark::State& state, const workload& w) {
    for (auto _ : state) {
        state.PauseTiming();
        net_c* a = build(w);
        net_c* b = build(w);
        state.ResumeTiming();
        train(*a, w.epochs);
        train(*b, w.epochs);
        state.PauseTiming();
        delete a;
        delete b;
        state.ResumeTiming();
    }
}

void at_once(benchmark::State& state, const workload& w) {
    for (auto _ : state) {
        state.PauseTiming();
        net_c* a = build(w);
        net_c* b = build(w);
        state.ResumeTiming();
        std::thread other([&] { train(*b, w.epochs); });
        train(*a, w.epochs);
        other.join();
        state.PauseTiming();
        delete a;
        delete b;
        state.ResumeTiming();
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (const workload& w : WORKLOADS) {
        benchmark::RegisterBenchmark((std::string("two_trainings/") + w.name + "/in_turn").c_str(), in_turn, w)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("two_trainings/") + w.name + "/at_once").c_str(), at_once, w)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
