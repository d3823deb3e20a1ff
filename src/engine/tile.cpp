#include "tile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

tiny_steps forced_tiny_steps = TINY_STEPS_TRIED;
// What the trial found: nothing yet (it has not run), a gain, or none.
enum trial_finding { TRIAL_NOT_RUN, TRIAL_GAINS, TRIAL_NO_GAIN };
std::atomic<int> trial_found{TRIAL_NOT_RUN};

#define TILE_INLINE inline __attribute__((always_inline))

TILE_INLINE float start_of(const product& g, unsigned long row, const float* c) {
    return g.start == FROM_C ? *c : g.start == FROM_BIAS ? 0.0f + g.bias[row] : 0.0f;
}

// The plain tile: one sum after the other, each in its order; the lanes of a panel
// side by side.
void tile_plain(const product& g, unsigned long m, unsigned rows, unsigned long n, unsigned long panels) {
    for (unsigned long q = 0; q < panels; q++)
        for (unsigned r = 0; r < rows; r++) {
            float* c = g.c + (m + r) * g.ldc + n + q * LANES;
            float sum[LANES];
            for (unsigned long l = 0; l < LANES; l++) sum[l] = start_of(g, m + r, c + l);
            const float* a = g.a + (m + r) * g.a_m;
            const float* b = g.b + n + q * LANES;
            for (unsigned long p = 0; p < g.p_count; p++, a += g.a_p, b += g.ldb)
                for (unsigned long l = 0; l < LANES; l++) sum[l] = sum[l] + b[l] * *a;
            for (unsigned long l = 0; l < LANES; l++) c[l] = sum[l];
        }
}

#if defined(__x86_64__)

// AVX2: R rows of two 8-float vectors (one panel) in twelve of the sixteen registers,
// beside two column vectors and a broadcast weight; each lane one sum of the plain
// tile, its terms added in the same order.
const unsigned AVX2_ROWS = 6;

template <unsigned R>
__attribute__((target("avx2"))) TILE_INLINE void avx2_rows(const product& g, unsigned long m, unsigned long n) {
    __m256 lo[R], hi[R];
    float* c = g.c + m * g.ldc + n;
#pragma GCC unroll 8
    for (unsigned r = 0; r < R; r++) {
        if (g.start == FROM_C) {
            lo[r] = _mm256_loadu_ps(c + r * g.ldc);
            hi[r] = _mm256_loadu_ps(c + r * g.ldc + 8);
        } else {
            lo[r] = hi[r] = _mm256_set1_ps(start_of(g, m + r, nullptr));
        }
    }
    const float* a = g.a + m * g.a_m;
    const float* b = g.b + n;
    const unsigned long a_m = g.a_m, a_p = g.a_p, ldb = g.ldb;
    for (unsigned long p = g.p_count; p > 0; p--) {
        __m256 bl = _mm256_loadu_ps(b), bh = _mm256_loadu_ps(b + 8);
#pragma GCC unroll 8
        for (unsigned r = 0; r < R; r++) {
            __m256 w = _mm256_broadcast_ss(a + r * a_m);
            lo[r] = _mm256_add_ps(lo[r], _mm256_mul_ps(bl, w));
            hi[r] = _mm256_add_ps(hi[r], _mm256_mul_ps(bh, w));
        }
        a += a_p;
        b += ldb;
    }
#pragma GCC unroll 8
    for (unsigned r = 0; r < R; r++) {
        _mm256_storeu_ps(c + r * g.ldc, lo[r]);
        _mm256_storeu_ps(c + r * g.ldc + 8, hi[r]);
    }
}

__attribute__((target("avx2"))) void tile_avx2(const product& g, unsigned long m, unsigned rows, unsigned long n,
                                               unsigned long) {
    switch (rows) {
        case 6: avx2_rows<6>(g, m, n); break;
        case 5: avx2_rows<5>(g, m, n); break;
        case 4: avx2_rows<4>(g, m, n); break;
        case 3: avx2_rows<3>(g, m, n); break;
        case 2: avx2_rows<2>(g, m, n); break;
        case 1: avx2_rows<1>(g, m, n); break;
    }
}

// AVX-512: R rows of P 16-float vectors (P panels). Eight rows of two panels keep
// sixteen accumulators, enough to hide the adder's latency on two adders, and take
// one broadcast weight per two multiplies; two column vectors and the weight leave
// registers to spare. Each lane is one sum of the plain tile: the same start, then
// for p = 0, 1, ... its product rounded and added, rounded, in that order; the
// vectors only run sixteen such sums at once, so every lane has the plain tile's bits.
const unsigned AVX512_ROWS = 8;
const unsigned long AVX512_PANELS = 2;
const float SUBNORMAL = 0x1p-140f;

#define AVX512 __attribute__((target("avx512f")))

// With TINY, each step also multiplies a column by a subnormal constant into a
// register that nothing reads (see tile_tiny_steps()).
template <unsigned R, unsigned P, bool TINY>
AVX512 TILE_INLINE void avx512_rows(const product& g, unsigned long m, unsigned long n) {
    __m512 sum[R][P];
    float* c = g.c + m * g.ldc + n;
#pragma GCC unroll 16
    for (unsigned r = 0; r < R; r++)
#pragma GCC unroll 4
        for (unsigned q = 0; q < P; q++)
            sum[r][q] = g.start == FROM_C ? _mm512_loadu_ps(c + r * g.ldc + q * LANES)
                                          : _mm512_set1_ps(start_of(g, m + r, nullptr));
    const float* a = g.a + m * g.a_m;
    const float* b = g.b + n;
    const unsigned long a_m = g.a_m, a_p = g.a_p, ldb = g.ldb;
    const __m512 subnormal = _mm512_set1_ps(SUBNORMAL);
    for (unsigned long p = g.p_count; p > 0; p--) {
        __m512 column[P];
#pragma GCC unroll 4
        for (unsigned q = 0; q < P; q++) column[q] = _mm512_loadu_ps(b + q * LANES);
        if (TINY) {
            __m512 unused = _mm512_mul_ps(column[0], subnormal);
            __asm__ volatile("" : : "v"(unused));
        }
#pragma GCC unroll 16
        for (unsigned r = 0; r < R; r++) {
            __m512 w = _mm512_set1_ps(a[r * a_m]);
#pragma GCC unroll 4
            for (unsigned q = 0; q < P; q++) sum[r][q] = _mm512_add_ps(sum[r][q], _mm512_mul_ps(column[q], w));
        }
        a += a_p;
        b += ldb;
    }
#pragma GCC unroll 16
    for (unsigned r = 0; r < R; r++)
#pragma GCC unroll 4
        for (unsigned q = 0; q < P; q++) _mm512_storeu_ps(c + r * g.ldc + q * LANES, sum[r][q]);
}

// The tile of `rows` rows and `panels` panels, R and P or fewer.
template <unsigned R, unsigned P, bool TINY>
AVX512 TILE_INLINE void avx512_tile_of(const product& g, unsigned long m, unsigned rows, unsigned long n,
                                       unsigned long panels) {
    if (rows == R && panels == P)
        avx512_rows<R, P, TINY>(g, m, n);
    else if constexpr (P > 1)
        if (panels < P) return avx512_tile_of<R, P - 1, TINY>(g, m, rows, n, panels);
    if constexpr (R > 1)
        if (rows < R) return avx512_tile_of<R - 1, P, TINY>(g, m, rows, n, panels);
}

// Whether the tile of g takes the steps for subnormal operands.
bool tiny_steps_for(const product& g) {
    return forced_tiny_steps == TINY_STEPS_ALWAYS || (g.tiny_operands && tile_tiny_steps());
}

AVX512 void tile_avx512(const product& g, unsigned long m, unsigned rows, unsigned long n, unsigned long panels) {
    if (tiny_steps_for(g))
        avx512_tile_of<AVX512_ROWS, AVX512_PANELS, true>(g, m, rows, n, panels);
    else
        avx512_tile_of<AVX512_ROWS, AVX512_PANELS, false>(g, m, rows, n, panels);
}

// The trial: a whole tile over TRIAL_TERMS terms whose weights are one in ten
// subnormal, timed with the step and without, alternately; the step is taken where
// its best time is under TRIAL_GAIN of the other's.
const unsigned long TRIAL_TERMS = 256;
const int TRIAL_ROUNDS = 5, TRIAL_RUNS = 16;
const double TRIAL_GAIN = 0.8;

template <bool TINY>
AVX512 double trial_seconds(const product& g) {
    auto start = std::chrono::steady_clock::now();
    for (int run = 0; run < TRIAL_RUNS; run++) avx512_rows<AVX512_ROWS, AVX512_PANELS, TINY>(g, 0, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool trial_gains() {
    if (!vector_path_available(VECTOR_AVX512)) return false;
    const unsigned long cols = AVX512_PANELS * LANES;
    std::vector<float> a(AVX512_ROWS * TRIAL_TERMS), b(TRIAL_TERMS * cols, 0.5f), c(AVX512_ROWS * cols);
    std::uint32_t state = 1;
    for (float& w : a) {
        state = state * 1103515245u + 12345u;
        w = (state >> 16) % 10 == 0 ? SUBNORMAL : 1e-3f;
    }
    product g{a.data(), TRIAL_TERMS, 1, b.data(), cols, c.data(), cols, nullptr, TRIAL_TERMS, FROM_ZERO};
    double plain = 1e30, tiny = 1e30;
    for (int round = 0; round < TRIAL_ROUNDS; round++) {
        plain = std::min(plain, trial_seconds<false>(g));
        tiny = std::min(tiny, trial_seconds<true>(g));
    }
    return tiny < TRIAL_GAIN * plain;
}

#endif

const unsigned PLAIN_ROWS = 6;

const tile_kernel kernels[VECTOR_PATHS] = {
    {PLAIN_ROWS, 1, tile_plain, false},
#if defined(__x86_64__)
    {AVX2_ROWS, 1, tile_avx2, false},
    {AVX512_ROWS, AVX512_PANELS, tile_avx512, true},
#else
    {PLAIN_ROWS, 1, tile_plain, false},
    {PLAIN_ROWS, 1, tile_plain, false},
#endif
};

}  // namespace

const tile_kernel& tile_kernel_for(vector_path path) { return kernels[path]; }

bool tile_tiny_steps() {
    if (forced_tiny_steps != TINY_STEPS_TRIED) return forced_tiny_steps == TINY_STEPS_ALWAYS;
#if defined(__x86_64__)
    static const bool gains = [] {
        bool g = trial_gains();
        trial_found.store(g ? TRIAL_GAINS : TRIAL_NO_GAIN);
        return g;
    }();
    return gains;
#else
    return false;
#endif
}

bool tile_tiny_steps_may_gain() {
    if (forced_tiny_steps != TINY_STEPS_TRIED) return forced_tiny_steps == TINY_STEPS_ALWAYS;
#if defined(__x86_64__)
    return trial_found.load() != TRIAL_NO_GAIN && vector_path_available(VECTOR_AVX512);
#else
    return false;
#endif
}

void tile_force_tiny_steps(tiny_steps choice) { forced_tiny_steps = choice; }
