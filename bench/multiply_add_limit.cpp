#include "multiply_add_limit.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Chains of each kind: more than the adders' and multipliers' latency times their
// count, so that every unit is busy at every cycle.
const int CHAINS = 12;
// Steps of every chain per round; a round is timed as a whole.
const long STEPS = 1 << 16;

// Multiplies by a factor a little above 1 and adds a small number: the values stay
// normal floats for far longer than a round, and the compiler cannot fold either.
volatile float factor = 1.0000001f, term = 1e-7f;

// CHAINS chains of multiplies and CHAINS of adds, STEPS steps a round, on vectors of
// type V; the sum of their first lanes keeps the compiler from dropping them.
#define MULTIPLY_ADD_CHAINS(V, MUL, ADD, SET)                                              \
    V m[CHAINS], a[CHAINS];                                                                \
    V f = SET(factor), t = SET(term);                                                      \
    for (int c = 0; c < CHAINS; c++) m[c] = a[c] = SET(1.0f + c * 1e-3f);                 \
    for (long r = 0; r < rounds; r++)                                                      \
        for (long s = 0; s < STEPS; s++)                                                   \
            _Pragma("GCC unroll 12") for (int c = 0; c < CHAINS; c++) {                    \
                m[c] = MUL(m[c], f);                                                       \
                a[c] = ADD(a[c], t);                                                       \
            }                                                                              \
    double sink = 0;                                                                       \
    for (int c = 0; c < CHAINS; c++) sink += ((float*)&m[c])[0] + ((float*)&a[c])[0];     \
    return sink;

#if defined(__x86_64__)
__attribute__((target("avx512f"))) double chains_512(long rounds) {
    MULTIPLY_ADD_CHAINS(__m512, _mm512_mul_ps, _mm512_add_ps, _mm512_set1_ps)
}
__attribute__((target("avx2"))) double chains_256(long rounds) {
    MULTIPLY_ADD_CHAINS(__m256, _mm256_mul_ps, _mm256_add_ps, _mm256_set1_ps)
}
#endif
inline float scalar_mul(float x, float y) { return x * y; }
inline float scalar_add(float x, float y) { return x + y; }
inline float scalar_set(float v) { return v; }
double chains_32(long rounds) { MULTIPLY_ADD_CHAINS(float, scalar_mul, scalar_add, scalar_set) }

double run_chains(long rounds) {
    switch (multiply_add_width()) {
#if defined(__x86_64__)
        case 512: return chains_512(rounds);
        case 256: return chains_256(rounds);
#endif
        default: return chains_32(rounds);
    }
}

std::atomic<double> sunk{0};

}  // namespace

unsigned multiply_add_width() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return 512;
    if (__builtin_cpu_supports("avx2")) return 256;
#endif
    return 32;
}

double multiply_add_limit(unsigned threads, double seconds) {
    using clock = std::chrono::steady_clock;
    // Rounds that take about `seconds`, from one round's time on this thread.
    auto t0 = clock::now();
    sunk = sunk + run_chains(1);
    double round = std::chrono::duration<double>(clock::now() - t0).count();
    long rounds = (long)(seconds / round) + 1;
    std::vector<std::thread> team;
    t0 = clock::now();
    for (unsigned k = 0; k < threads; k++) team.emplace_back([rounds] { sunk = sunk + run_chains(rounds); });
    for (std::thread& t : team) t.join();
    double elapsed = std::chrono::duration<double>(clock::now() - t0).count();
    double lanes = multiply_add_width() / 32;
    return 2.0 * CHAINS * STEPS * lanes * rounds * threads / elapsed;
}
