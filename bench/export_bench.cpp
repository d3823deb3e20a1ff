// Speed of one sample through a 64-128-64 network: the library's own run (the input
// neurons set, then net_c::calc_outputs over the neuron objects) against the function
// that qvr-export wrote for the same network, compiled here with the project's flags
// (-ffp-contract=off, no fast-math). Figures: nanoseconds per sample.
//
// Before anything is timed, both are run on the same inputs and must give the same
// bits; a difference stops the benchmark.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "export_bench_net.h"
#include "net.h"

namespace {

// Inputs of the timed sample and the check: a spread of values in [0, 1].
std::vector<float> sample_inputs(unsigned seed) {
    std::vector<float> in(BENCH_NET_INPUTS);
    for (int j = 0; j < BENCH_NET_INPUTS; j++) in[j] = static_cast<float>((j * 37 + seed * 11) % 101) / 100.0f;
    return in;
}

void library_run(net_c& net, const float* in, float* out) {
    for (unsigned long j = 0; j < net.n_in; j++) static_cast<neu_c*>(net.neu.items[j])->out = in[j];
    net.calc_outputs();
    for (unsigned long k = 0; k < net.n_out; k++)
        out[k] = static_cast<neu_c*>(net.neu.items[net.n_neu - net.n_out + k])->out;
}

void library(benchmark::State& state, net_c* net) {
    std::vector<float> in = sample_inputs(1), out(BENCH_NET_OUTPUTS);
    for (auto _ : state) {
        library_run(*net, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void exported(benchmark::State& state) {
    std::vector<float> in = sample_inputs(1), out(BENCH_NET_OUTPUTS);
    for (auto _ : state) {
        benchmark::DoNotOptimize(in.data());
        bench_net_run(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

bool same_outputs(net_c& net) {
    for (unsigned seed = 0; seed < 20; seed++) {
        std::vector<float> in = sample_inputs(seed), mine(BENCH_NET_OUTPUTS), theirs(BENCH_NET_OUTPUTS);
        library_run(net, in.data(), mine.data());
        bench_net_run(in.data(), theirs.data());
        if (std::memcmp(mine.data(), theirs.data(), mine.size() * sizeof(float)) != 0) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    net_c net;
    if (net.load_net(EXPORT_BENCH_NET) != 0) {
        std::fprintf(stderr, "export_bench: cannot load %s\n", EXPORT_BENCH_NET);
        return 1;
    }
    if (!same_outputs(net)) {
        std::fprintf(stderr, "export_bench: the exported function and the library's run differ\n");
        return 1;
    }
    benchmark::RegisterBenchmark("run_64_128_64/library", library, &net)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("run_64_128_64/exported_c", exported)->Unit(benchmark::kNanosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
