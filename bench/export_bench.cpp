// Speed of one sample through a 64-128-64 network: the library's own run (the input
// neurons set, then net_c::calc_outputs over the neuron objects) and qvr-eval's
// batched pass (forward_pass over 512 samples, per sample) against the function that
// qvr-export wrote for the same network, compiled here at -O2 and at -O0 with no
// flag that the header asks for. Figures: nanoseconds per sample.
//
// Before anything is timed, all of them are run on the same inputs and must give
// the same bits; a difference stops the benchmark.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/evaluation.h"
#include "export_bench_net.h"
#include "core/net.h"

void exported_run_O2(const float* in, float* out);
void exported_run_O0(const float* in, float* out);

namespace {

const unsigned long BATCH = 512;

// Inputs of the timed sample and the check: a spread of values in [0, 1].
std::vector<float> sample_inputs(unsigned seed) {
    std::vector<float> in(BENCH_NET_INPUTS);
    for (int j = 0; j < BENCH_NET_INPUTS; j++) in[j] = static_cast<float>((j * 37 + seed * 11) % 101) / 100.0f;
    return in;
}

void library(benchmark::State& state, net_c* net) {
    std::vector<float> in = sample_inputs(1), out(BENCH_NET_OUTPUTS);
    for (auto _ : state) {
        forward_reference(*net, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// qvr-eval's pass over a batch, its time divided by the batch's samples.
void eval_batched(benchmark::State& state, net_c* net) {
    std::vector<float> in, out(BATCH * BENCH_NET_OUTPUTS);
    for (unsigned s = 0; s < BATCH; s++) {
        std::vector<float> one = sample_inputs(s);
        in.insert(in.end(), one.begin(), one.end());
    }
    forward_pass pass(*net);
    for (auto _ : state) {
        pass.run(in.data(), BATCH, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["s/sample"] = benchmark::Counter(static_cast<double>(BATCH) * state.iterations(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void exported(benchmark::State& state, void (*run)(const float*, float*)) {
    std::vector<float> in = sample_inputs(1), out(BENCH_NET_OUTPUTS);
    for (auto _ : state) {
        benchmark::DoNotOptimize(in.data());
        run(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

bool same_outputs(net_c& net) {
    forward_pass pass(net);
    for (unsigned seed = 0; seed < 20; seed++) {
        std::vector<float> in = sample_inputs(seed), mine(BENCH_NET_OUTPUTS), batched(BENCH_NET_OUTPUTS),
                           o2(BENCH_NET_OUTPUTS), o0(BENCH_NET_OUTPUTS);
        forward_reference(net, in.data(), mine.data());
        pass.run(in.data(), 1, batched.data());
        exported_run_O2(in.data(), o2.data());
        exported_run_O0(in.data(), o0.data());
        size_t bytes = mine.size() * sizeof(float);
        if (std::memcmp(mine.data(), batched.data(), bytes) != 0 || std::memcmp(mine.data(), o2.data(), bytes) != 0 ||
            std::memcmp(mine.data(), o0.data(), bytes) != 0)
            return false;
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
        std::fprintf(stderr, "export_bench: the exported function, qvr-eval's pass and the library's run differ\n");
        return 1;
    }
    benchmark::RegisterBenchmark("run_64_128_64/library", library, &net)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("run_64_128_64/eval_batched_x512", eval_batched, &net)->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("run_64_128_64/exported_c_O2", exported, exported_run_O2)
        ->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("run_64_128_64/exported_c_O0", exported, exported_run_O0)
        ->Unit(benchmark::kNanosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
