#include "exp_block.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

float library_exp(float v) { return (float)std::exp(-(double)v); }

void exp_generic(const float* in, float* out, unsigned long n) {
    for (unsigned long i = 0; i < n; i++) out[i] = library_exp(in[i]);
}

#if defined(__x86_64__)

// exp(x) = 2^k * exp(r) with k = round(x / ln 2) and r = x - k ln 2, |r| <= 0.347;
// ln 2 in two parts, the first with enough trailing zeros that k times it is exact.
const double LN2_HI = 6.93147180369123816490e-01;
const double LN2_LO = 1.90821492927058770002e-10;
const double INV_LN2 = 1.44269504088896338700e+00;

// The float results of x in this range are normal floats. Below X_ZERO exp(x) is less
// than half the least float and rounds to 0; above X_INF it is past the largest float
// and rounds to infinity. Between those and the normal range the library decides.
const double X_MIN = -87.0, X_MAX = 88.0;
const double X_ZERO = -105.0, X_INF = 89.0;

// exp(x) for a value the polynomial leaves to others.
float outside_polynomial(float v) {
    double x = -(double)v;
    if (x < X_ZERO) return 0.0f;
    if (x > X_INF) return HUGE_VALF;
    return library_exp(v);
}

// A result within this many double steps of a float rounding midpoint may round to
// the other float than the library's; the polynomial's own error is a few steps.
const std::int64_t MIDPOINT_MARGIN = 1 << 12;

// Taylor coefficients 1/12! .. 1/0!: the truncation error at |r| = 0.347 is about one
// double step.
const double COEFFICIENTS[13] = {1.0 / 479001600, 1.0 / 39916800, 1.0 / 3628800, 1.0 / 362880, 1.0 / 40320,
                                 1.0 / 5040,      1.0 / 720,      1.0 / 120,     1.0 / 24,     1.0 / 6,
                                 1.0 / 2,         1.0,            1.0};

// The coefficient of r^power, and c_power + c_power+1 * r.
__attribute__((target("avx2"))) inline __attribute__((always_inline)) __m256d coefficient(int power) {
    return _mm256_set1_pd(COEFFICIENTS[12 - power]);
}
__attribute__((target("avx2"))) inline __attribute__((always_inline)) __m256d pair(__m256d r, int power) {
    return _mm256_add_pd(coefficient(power), _mm256_mul_pd(coefficient(power + 1), r));
}

// V groups of four values side by side, so that their chains of multiply and add overlap.
template <int V>
__attribute__((target("avx2"))) inline __attribute__((always_inline)) void exp_groups(const float* in, float* out) {
    __m256d x[V], k[V], p[V], r[V];
#pragma GCC unroll 4
    for (int v = 0; v < V; v++) {
        x[v] = _mm256_sub_pd(_mm256_setzero_pd(), _mm256_cvtps_pd(_mm_loadu_ps(in + 4 * v)));
        k[v] = _mm256_round_pd(_mm256_mul_pd(x[v], _mm256_set1_pd(INV_LN2)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        r[v] = _mm256_sub_pd(_mm256_sub_pd(x[v], _mm256_mul_pd(k[v], _mm256_set1_pd(LN2_HI))),
                             _mm256_mul_pd(k[v], _mm256_set1_pd(LN2_LO)));
    }
    // The polynomial in powers r^2, r^4, r^8 (pairs, then quads, then halves), so
    // that the chain of dependent steps is 8 long instead of 24; its rounding error
    // stays a few double steps, far inside the midpoint margin.
#pragma GCC unroll 4
    for (int v = 0; v < V; v++) {
        __m256d r2 = _mm256_mul_pd(r[v], r[v]);
        __m256d r4 = _mm256_mul_pd(r2, r2);
        __m256d r8 = _mm256_mul_pd(r4, r4);
        __m256d q0 = _mm256_add_pd(pair(r[v], 0), _mm256_mul_pd(pair(r[v], 2), r2));
        __m256d q1 = _mm256_add_pd(pair(r[v], 4), _mm256_mul_pd(pair(r[v], 6), r2));
        __m256d q2 = _mm256_add_pd(pair(r[v], 8), _mm256_mul_pd(pair(r[v], 10), r2));
        __m256d h0 = _mm256_add_pd(q0, _mm256_mul_pd(q1, r4));
        __m256d h1 = _mm256_add_pd(q2, _mm256_mul_pd(coefficient(12), r4));
        p[v] = _mm256_add_pd(h0, _mm256_mul_pd(h1, r8));
    }
#pragma GCC unroll 4
    for (int v = 0; v < V; v++) {
        // 2^k from its exponent bits; k is within +-130 wherever the result is used.
        __m256d clamped = _mm256_min_pd(_mm256_max_pd(k[v], _mm256_set1_pd(-200.0)), _mm256_set1_pd(200.0));
        __m256i e = _mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(clamped));
        __m256d scale = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_add_epi64(e, _mm256_set1_epi64x(1023)), 52));
        __m256d y = _mm256_mul_pd(p[v], scale);
        // Rounding to float drops the low 29 of the 52 fraction bits; 2^28 is the midpoint.
        __m256i from_midpoint = _mm256_sub_epi64(_mm256_and_si256(_mm256_castpd_si256(y), _mm256_set1_epi64x(0x1FFFFFFF)),
                                                 _mm256_set1_epi64x(1 << 28));
        __m256i near = _mm256_andnot_si256(_mm256_cmpgt_epi64(from_midpoint, _mm256_set1_epi64x(MIDPOINT_MARGIN)),
                                           _mm256_cmpgt_epi64(_mm256_set1_epi64x(MIDPOINT_MARGIN + 1), from_midpoint));
        near = _mm256_andnot_si256(_mm256_cmpgt_epi64(_mm256_set1_epi64x(-MIDPOINT_MARGIN), from_midpoint), near);
        __m256d in_range = _mm256_and_pd(_mm256_cmp_pd(x[v], _mm256_set1_pd(X_MIN), _CMP_GE_OQ),
                                         _mm256_cmp_pd(x[v], _mm256_set1_pd(X_MAX), _CMP_LE_OQ));
        int clear = _mm256_movemask_pd(_mm256_andnot_pd(_mm256_castsi256_pd(near), in_range));
        _mm_storeu_ps(out + 4 * v, _mm256_cvtpd_ps(y));
        if (clear != 0xF)
            for (int l = 0; l < 4; l++)
                if (!(clear >> l & 1)) out[4 * v + l] = outside_polynomial(in[4 * v + l]);
    }
}

__attribute__((target("avx2"))) void exp_avx2(const float* in, float* out, unsigned long n) {
    unsigned long i = 0;
    for (; i + 16 <= n; i += 16) exp_groups<4>(in + i, out + i);
    for (; i + 4 <= n; i += 4) exp_groups<1>(in + i, out + i);
    for (; i < n; i++) out[i] = outside_polynomial(in[i]);
}

typedef void (*exp_fn)(const float*, float*, unsigned long);

exp_fn pick() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? exp_avx2 : exp_generic;
}

const exp_fn chosen = pick();

#else

const auto chosen = exp_generic;

#endif

}  // namespace

void exp_of_negated(const float* in, float* out, unsigned long n) { chosen(in, out, n); }
