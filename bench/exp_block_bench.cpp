// Speed of the block exponential as the engine calls it: of_negated on blocks of
// 16 values (one tile row), over 98304 normally distributed inputs (sigma 3), on each
// vector path the processor has; the figure is seconds per value.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/exp_block.h"

namespace {

void blocks_of_16(benchmark::State& state, vector_path path) {
    const exp_block& exp = exp_block_for(path);
    const unsigned long n = 98304;
    std::vector<float> in(n), out(n);
    std::mt19937 generator(1);
    std::normal_distribution<float> normal(0.0f, 3.0f);
    for (float& v : in) v = normal(generator);
    for (auto _ : state) {
        for (unsigned long i = 0; i < n; i += 16) exp.of_negated(in.data() + i, out.data() + i, 16);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Seconds per value (an inverted rate), printed as e.g. 1.02n.
    state.counters["s/value"] = benchmark::Counter((double)n * (double)state.iterations(),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
    if (vector_path_available(VECTOR_AVX2)) benchmark::RegisterBenchmark("blocks_of_16/avx2", blocks_of_16, VECTOR_AVX2);
    if (vector_path_available(VECTOR_AVX512))
        benchmark::RegisterBenchmark("blocks_of_16/avx512", blocks_of_16, VECTOR_AVX512);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
