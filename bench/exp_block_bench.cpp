// Speed of the block exponential as the engine calls it: exp_of_negated on blocks of
// 16 values (one tile row), over 98304 normally distributed inputs (sigma 3); the
// figure is seconds per value.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "exp_block.h"

namespace {

void blocks_of_16(benchmark::State& state) {
    const unsigned long n = 98304;
    std::vector<float> in(n), out(n);
    std::mt19937 generator(1);
    std::normal_distribution<float> normal(0.0f, 3.0f);
    for (float& v : in) v = normal(generator);
    for (auto _ : state) {
        for (unsigned long i = 0; i < n; i += 16) exp_of_negated(in.data() + i, out.data() + i, 16);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Seconds per value (an inverted rate), printed as e.g. 1.02n.
    state.counters["s/value"] = benchmark::Counter((double)n * (double)state.iterations(),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(blocks_of_16);

BENCHMARK_MAIN();
