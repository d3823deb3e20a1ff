#include "tile.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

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

#define AVX512 __attribute__((target("avx512f")))

template <unsigned R, unsigned P>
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
    for (unsigned long p = g.p_count; p > 0; p--) {
        __m512 column[P];
#pragma GCC unroll 4
        for (unsigned q = 0; q < P; q++) column[q] = _mm512_loadu_ps(b + q * LANES);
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
template <unsigned R, unsigned P>
AVX512 TILE_INLINE void avx512_tile_of(const product& g, unsigned long m, unsigned rows, unsigned long n,
                                       unsigned long panels) {
    if (rows == R && panels == P)
        avx512_rows<R, P>(g, m, n);
    else if constexpr (P > 1)
        if (panels < P) return avx512_tile_of<R, P - 1>(g, m, rows, n, panels);
    if constexpr (R > 1)
        if (rows < R) return avx512_tile_of<R - 1, P>(g, m, rows, n, panels);
}

AVX512 void tile_avx512(const product& g, unsigned long m, unsigned rows, unsigned long n, unsigned long panels) {
    avx512_tile_of<AVX512_ROWS, AVX512_PANELS>(g, m, rows, n, panels);
}

#endif

const unsigned PLAIN_ROWS = 6;

const tile_kernel kernels[TILE_PATHS] = {
    {PLAIN_ROWS, 1, tile_plain},
#if defined(__x86_64__)
    {AVX2_ROWS, 1, tile_avx2},
    {AVX512_ROWS, AVX512_PANELS, tile_avx512},
#else
    {PLAIN_ROWS, 1, tile_plain},
    {PLAIN_ROWS, 1, tile_plain},
#endif
};

tile_path widest_available() { return (tile_path)widest_vector_path(); }

tile_path forced = TILE_PATHS;

}  // namespace

bool tile_path_available(tile_path path) { return vector_path_available((vector_path)path); }

const tile_kernel& tile_chosen() {
    static const tile_path widest = widest_available();
    return kernels[forced != TILE_PATHS ? forced : widest];
}

void tile_force_path(tile_path path) { forced = path; }
