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

void exp_rows_generic(const float* in, unsigned long ld, float* out, unsigned rows) {
    for (unsigned k = 0; k < rows; k++) exp_generic(in + k * ld, out + 16 * k, 16);
}

#if defined(__x86_64__)

// The method, for x = -v: z = x * 2/ln 2 and k = round(z), so that
//   exp(x) = 2^(z/2) = 2^(k>>1) * 2^((k&1)/2) * 2^(f/2),  f = z - k in [-1/2, 1/2].
// k comes from the magic-number rounding (t = z + 1.5*2^52 holds k in its low bits),
// 2^(k>>1) * 2^((k&1)/2) is a two-entry table entry with t << 51 added to its bits,
// and 2^(f/2) is a polynomial of degree 7.
//
// Error of y = 2^(f/2) * scale against exp(x), in double steps (ulps) of y:
// - z is rounded once (|z| < 252, so by at most 2^-46) and 2/ln 2 is off by 2^-54.4
//   (times |x| <= 87: 2^-48); f = z - k is exact. That moves 2^(f/2) by at most
//   0.35 * 1.25 * 2^-46 relative: 56 ulps.
// - The polynomial (a Chebyshev fit on |f| <= 0.50001, coefficients as rounded here)
//   differs from 2^(f/2) by at most 1.84e-13 relative: 1657 ulps.
// - Its evaluation (16 operations on terms below 1.42), the table entry and the
//   last multiply round by a few ulps; the library's own exp by less than one.
// So y is within 1750 ulps of the library's double; MIDPOINT_MARGIN is 2^15.
const double TWO_OVER_LN2 = 0x1.71547652b82fep+1;
const double MAGIC = 0x1.8p52;
const double POLY[8] = {0x1.ffffffffffa74p-1, 0x1.62e42fefa3982p-2, 0x1.ebfbdffaf2666p-5, 0x1.c6b08d7124c36p-8,
                        0x1.3b2aa91db945ep-11, 0x1.5d87f5edac70ep-15, 0x1.4361ce54db59ap-19, 0x1.001ca8a3c2f41p-23};
// Bits of 1 and of sqrt(2), less the bit that k&1 puts at bit 51 when t << 51 is added.
const std::int64_t HALF_STEPS[2] = {0x3FF0000000000000, 0x3FF6A09E667F3BCD - (1LL << 51)};

// The float results of |v| <= 87 are normal floats. Beyond, exp(x) is 0, infinity or
// a subnormal float (decided below), and NaN stays NaN.
const std::int32_t ABS_LIMIT_BITS = 0x42AE0000;  // 87.0f
const std::int32_t INFINITY_BITS = 0x7F800000;
const double X_ZERO = -105.0, X_INF = 89.0;

// exp(x) for a value the polynomial leaves to others.
float outside_polynomial(float v) {
    double x = -(double)v;
    if (x < X_ZERO) return 0.0f;
    if (x > X_INF) return HUGE_VALF;
    return library_exp(v);
}

// A result within this many double steps of a float rounding midpoint may round to
// the other float than the library's; a value falls there with probability 2^-13.
const std::int64_t MIDPOINT_MARGIN = 1 << 15;

// Rounding a normal double y to float drops its low 29 of 52 fraction bits and
// lowers the exponent by 1023 - 127 = 896. With q = y + 2^28 + MARGIN - (896 << 52),
// q >> 29 is y rounded to float unless the low 29 bits of y are within MARGIN of the
// midpoint 2^28; exactly then the low 29 bits of q are at most 2 * MARGIN.
const std::int64_t ROUNDING_OFFSET = (1LL << 28) + MIDPOINT_MARGIN - (896LL << 52);
const std::int64_t LOW_29_BITS = (1LL << 29) - 1;

#define AVX2_INLINE __attribute__((target("avx2"))) inline __attribute__((always_inline))

// Four groups of four values side by side, so that their chains of dependent steps
// overlap.
const int GROUPS = 4;
#define EACH_GROUP _Pragma("GCC unroll 4") for (int g = 0; g < GROUPS; g++)

AVX2_INLINE __m256d coefficient(int power) { return _mm256_set1_pd(POLY[power]); }

AVX2_INLINE __m256d times_plus(__m256d a, __m256d b, __m256d c) { return _mm256_add_pd(_mm256_mul_pd(a, b), c); }

// The polynomial in pairs (c0 + c1 f), then in f^2 and f^4, so that its chain of
// dependent steps is 6 long.
AVX2_INLINE void half_power_of_two(const __m256d* f, __m256d* p) {
    EACH_GROUP {
        __m256d f2 = _mm256_mul_pd(f[g], f[g]);
        __m256d f4 = _mm256_mul_pd(f2, f2);
        __m256d p01 = times_plus(coefficient(1), f[g], coefficient(0));
        __m256d p23 = times_plus(coefficient(3), f[g], coefficient(2));
        __m256d p45 = times_plus(coefficient(5), f[g], coefficient(4));
        __m256d p67 = times_plus(coefficient(7), f[g], coefficient(6));
        p[g] = times_plus(times_plus(p67, f2, p45), f4, times_plus(p23, f2, p01));
    }
}

// Sign bits set where |v| > 87 (the values that the normal range leaves out) and
// where v is NaN.
AVX2_INLINE void beyond_normal(const float* in, __m256i& beyond, __m256i& nan) {
    __m256i abs_bits = _mm256_and_si256(_mm256_loadu_si256((const __m256i*)in), _mm256_set1_epi32(0x7FFFFFFF));
    beyond = _mm256_or_si256(beyond, _mm256_sub_epi32(_mm256_set1_epi32(ABS_LIMIT_BITS), abs_bits));
    nan = _mm256_or_si256(nan, _mm256_sub_epi32(_mm256_set1_epi32(INFINITY_BITS), abs_bits));
}

AVX2_INLINE __m256i select(__m256i mask, __m256i yes, __m256i no) { return _mm256_blendv_epi8(no, yes, mask); }

// Wide blocks, where some |v| > 87 (half the values of a network whose sums have
// grown; none is NaN): there the float is decided in the vector as well. v is first
// clamped to [-89.5, 106], which leaves every float the same: exp(-106) is below half
// the least float, so 0 like every exp(-v) beyond, and exp(89.5) is past 2^129, so
// infinity like every exp(-v) below.
// - v > 87 (the band, z < -251): the float is subnormal, or normal with exponent -126,
//   so its grid is 2^-149 and it is round(y * 2^149) * 2^-149, its bits that integer.
//   y is within 1800 double steps of exp(-v) here too (|z| < 306 rounds by 2^-44, 45
//   steps more), which moves y * 2^149 < 2^24 by less than 2^-17; a fraction within
//   2^-12 of one half is left to others. Past 105 (z < -303) it is 0.
// - v < -87: y is below 2^130 and the rounding of the normal range holds; where the
//   float overflows, its carry reaches the bits of infinity, and bits beyond that
//   (y >= 2^128) are infinity too.
const float CLAMP_LOW = -89.5f, CLAMP_HIGH = 106.0f;
const double Z_BAND = -251.0, Z_ZERO = -303.0;
const double BAND_MARGIN = 0x1p-12;

// The float bits of y on the grid 2^-149, and in `near` the sign bits of those too
// close to a midpoint between two of its points.
AVX2_INLINE __m256i on_least_grid(__m256d y, __m256i& near) {
    __m256d m = _mm256_mul_pd(y, _mm256_set1_pd(0x1p149));
    __m256d r = _mm256_round_pd(m, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256d distance = _mm256_andnot_pd(_mm256_set1_pd(-0.0), _mm256_sub_pd(m, r));
    near = _mm256_castpd_si256(_mm256_cmp_pd(distance, _mm256_set1_pd(0.5 - BAND_MARGIN), _CMP_GE_OQ));
    return _mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(r));
}

// exp(-v) of 16 values, each rounded to float through the low bits of its double;
// returns a vector whose sign bits mark the values the polynomial must leave to
// outside_polynomial (out of range, or near a midpoint). When `lanes` is given, the
// marked values are also set in it as bits 0..15. Without WIDE every |v| <= 87.
template <bool WIDE>
AVX2_INLINE __m256i exp16_marked(const float* in, float* out, unsigned* lanes) {
    __m256i marked = _mm256_setzero_si256();
    __m256d t[GROUPS], f[GROUPS], p[GROUPS];
    __m256i band[GROUPS], zero[GROUPS];
    EACH_GROUP {
        __m128 v = _mm_loadu_ps(in + 4 * g);
        if (WIDE) v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(CLAMP_LOW)), _mm_set1_ps(CLAMP_HIGH));
        __m256d z = _mm256_mul_pd(_mm256_cvtps_pd(v), _mm256_set1_pd(-TWO_OVER_LN2));
        if (WIDE) {
            zero[g] = _mm256_castpd_si256(_mm256_cmp_pd(z, _mm256_set1_pd(Z_ZERO), _CMP_LT_OQ));
            band[g] = _mm256_andnot_si256(zero[g], _mm256_castpd_si256(_mm256_cmp_pd(z, _mm256_set1_pd(Z_BAND), _CMP_LT_OQ)));
        }
        t[g] = _mm256_add_pd(z, _mm256_set1_pd(MAGIC));
        f[g] = _mm256_sub_pd(z, _mm256_sub_pd(t[g], _mm256_set1_pd(MAGIC)));
    }
    half_power_of_two(f, p);
    __m256i rounded[GROUPS];
    EACH_GROUP {
        __m256i k = _mm256_castpd_si256(t[g]);
        __m256d half_step = _mm256_permutevar_pd(
            _mm256_castsi256_pd(_mm256_setr_epi64x(HALF_STEPS[0], HALF_STEPS[1], HALF_STEPS[0], HALF_STEPS[1])),
            _mm256_add_epi64(k, k));
        __m256d scale = _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(half_step), _mm256_slli_epi64(k, 51)));
        __m256d y = _mm256_mul_pd(p[g], scale);
        __m256i q = _mm256_add_epi64(_mm256_castpd_si256(y), _mm256_set1_epi64x(ROUNDING_OFFSET));
        __m256i near = _mm256_sub_epi64(_mm256_and_si256(q, _mm256_set1_epi64x(LOW_29_BITS)),
                                        _mm256_set1_epi64x(2 * MIDPOINT_MARGIN + 1));
        rounded[g] = _mm256_srli_epi64(q, 29);
        if (WIDE) {
            __m256i overflow = _mm256_cmpgt_epi64(rounded[g], _mm256_set1_epi64x(INFINITY_BITS));
            rounded[g] = _mm256_andnot_si256(zero[g], select(overflow, _mm256_set1_epi64x(INFINITY_BITS), rounded[g]));
            near = _mm256_andnot_si256(zero[g], near);
            if (!_mm256_testz_si256(band[g], band[g])) {
                __m256i near_grid;
                __m256i grid = on_least_grid(y, near_grid);
                near = select(band[g], near_grid, near);
                rounded[g] = select(band[g], grid, rounded[g]);
            }
        }
        marked = _mm256_or_si256(marked, near);
        if (lanes) *lanes |= (unsigned)_mm256_movemask_pd(_mm256_castsi256_pd(near)) << 4 * g;
    }
    // The low halves of two groups' 64-bit lanes, back in the order of the values.
    for (int h = 0; h < GROUPS; h += 2) {
        __m256 pair = _mm256_shuffle_ps(_mm256_castsi256_ps(rounded[h]), _mm256_castsi256_ps(rounded[h + 1]),
                                        _MM_SHUFFLE(2, 0, 2, 0));
        pair = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(pair), _MM_SHUFFLE(3, 1, 2, 0)));
        _mm256_storeu_ps(out + 4 * h, pair);
    }
    return marked;
}

// The rare block with a marked value: computed again, the marked values by others.
template <bool WIDE>
__attribute__((target("avx2"))) __attribute__((noinline)) void exp16_careful(const float* in, float* out) {
    unsigned lanes = 0;
    exp16_marked<WIDE>(in, out, &lanes);
    for (int i = 0; i < 16; i++)
        if (lanes >> i & 1) out[i] = outside_polynomial(in[i]);
}

template <bool WIDE>
AVX2_INLINE void exp16_as(const float* in, float* out) {
    __m256i marked = exp16_marked<WIDE>(in, out, nullptr);
    if (__builtin_expect(!_mm256_testz_ps(_mm256_castsi256_ps(marked), _mm256_castsi256_ps(marked)), 0))
        exp16_careful<WIDE>(in, out);
}

// A block with NaN: one value after the other.
__attribute__((noinline)) void exp16_one_by_one(const float* in, float* out) {
    for (int i = 0; i < 16; i++) out[i] = outside_polynomial(in[i]);
}

AVX2_INLINE void exp16(const float* in, float* out) {
    __m256i beyond = _mm256_setzero_si256(), nan = _mm256_setzero_si256();
    beyond_normal(in, beyond, nan);
    beyond_normal(in + 8, beyond, nan);
    if (_mm256_testz_ps(_mm256_castsi256_ps(beyond), _mm256_castsi256_ps(beyond)))
        exp16_as<false>(in, out);
    else if (__builtin_expect(_mm256_testz_ps(_mm256_castsi256_ps(nan), _mm256_castsi256_ps(nan)), 1))
        exp16_as<true>(in, out);
    else
        exp16_one_by_one(in, out);
}

__attribute__((target("avx2"))) __attribute__((noinline)) void exp_avx2_any(const float* in, float* out,
                                                                           unsigned long n) {
    unsigned long i = 0;
    for (; i + 16 <= n; i += 16) exp16(in + i, out + i);
    if (i < n) {
        // The short tail through a block of 16, the rest of it exp(0).
        float tail_in[16] = {}, tail_out[16];
        std::memcpy(tail_in, in + i, (n - i) * sizeof(float));
        exp16(tail_in, tail_out);
        std::memcpy(out + i, tail_out, (n - i) * sizeof(float));
    }
}

// A single block of 16 (one tile row) without the frame that the loop needs.
__attribute__((target("avx2"))) void exp_avx2(const float* in, float* out, unsigned long n) {
    if (n != 16) return exp_avx2_any(in, out, n);
    exp16(in, out);
}

__attribute__((target("avx2"))) void exp_rows_avx2(const float* in, unsigned long ld, float* out, unsigned rows) {
    for (unsigned k = 0; k < rows; k++) exp16(in + k * ld, out + 16 * k);
}

// GCC 12's AVX-512 headers start some intrinsics from an undefined register, which
// its uninitialised-value warning reports at every use.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The same method on AVX-512: two groups of eight values, and masks where the AVX2
// path keeps sign bits. Every step is the AVX2 path's step on the same values in the
// same order, so both round alike and leave the same values to outside_polynomial.
#define AVX512_INLINE __attribute__((target("avx512f"))) inline __attribute__((always_inline))
const int GROUPS_512 = 2;
#define EACH_GROUP_512 _Pragma("GCC unroll 2") for (int g = 0; g < GROUPS_512; g++)

AVX512_INLINE __m512d coefficient_512(int power) { return _mm512_set1_pd(POLY[power]); }

AVX512_INLINE __m512d times_plus_512(__m512d a, __m512d b, __m512d c) {
    return _mm512_add_pd(_mm512_mul_pd(a, b), c);
}

AVX512_INLINE __m512d half_power_of_two_512(__m512d f) {
    __m512d f2 = _mm512_mul_pd(f, f);
    __m512d f4 = _mm512_mul_pd(f2, f2);
    __m512d p01 = times_plus_512(coefficient_512(1), f, coefficient_512(0));
    __m512d p23 = times_plus_512(coefficient_512(3), f, coefficient_512(2));
    __m512d p45 = times_plus_512(coefficient_512(5), f, coefficient_512(4));
    __m512d p67 = times_plus_512(coefficient_512(7), f, coefficient_512(6));
    return times_plus_512(times_plus_512(p67, f2, p45), f4, times_plus_512(p23, f2, p01));
}

// The float bits of y on the grid 2^-149, and in `near` those too close to a midpoint.
AVX512_INLINE __m512i on_least_grid_512(__m512d y, __mmask8& near) {
    __m512d m = _mm512_mul_pd(y, _mm512_set1_pd(0x1p149));
    __m512d r = _mm512_roundscale_pd(m, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m512d distance = _mm512_abs_pd(_mm512_sub_pd(m, r));
    near = _mm512_cmp_pd_mask(distance, _mm512_set1_pd(0.5 - BAND_MARGIN), _CMP_GE_OQ);
    return _mm512_cvtepi32_epi64(_mm512_cvtpd_epi32(r));
}

// exp(-v) of 16 values into out; returns the mask of those left to
// outside_polynomial. Without WIDE every |v| <= 87.
template <bool WIDE>
AVX512_INLINE __mmask16 exp16_marked_512(const float* in, float* out) {
    __mmask16 marked = 0;
    EACH_GROUP_512 {
        __m256 v = _mm256_loadu_ps(in + 8 * g);
        if (WIDE) v = _mm256_min_ps(_mm256_max_ps(v, _mm256_set1_ps(CLAMP_LOW)), _mm256_set1_ps(CLAMP_HIGH));
        __m512d z = _mm512_mul_pd(_mm512_cvtps_pd(v), _mm512_set1_pd(-TWO_OVER_LN2));
        __mmask8 zero = 0, band = 0;
        if (WIDE) {
            zero = _mm512_cmp_pd_mask(z, _mm512_set1_pd(Z_ZERO), _CMP_LT_OQ);
            band = _mm512_cmp_pd_mask(z, _mm512_set1_pd(Z_BAND), _CMP_LT_OQ) & ~zero;
        }
        __m512d t = _mm512_add_pd(z, _mm512_set1_pd(MAGIC));
        __m512d f = _mm512_sub_pd(z, _mm512_sub_pd(t, _mm512_set1_pd(MAGIC)));
        __m512d p = half_power_of_two_512(f);
        __m512i k = _mm512_castpd_si512(t);
        __m512d half_step = _mm512_permutevar_pd(
            _mm512_castsi512_pd(_mm512_set4_epi64(HALF_STEPS[1], HALF_STEPS[0], HALF_STEPS[1], HALF_STEPS[0])),
            _mm512_add_epi64(k, k));
        __m512d scale = _mm512_castsi512_pd(_mm512_add_epi64(_mm512_castpd_si512(half_step), _mm512_slli_epi64(k, 51)));
        __m512d y = _mm512_mul_pd(p, scale);
        __m512i q = _mm512_add_epi64(_mm512_castpd_si512(y), _mm512_set1_epi64(ROUNDING_OFFSET));
        __mmask8 near = _mm512_cmplt_epi64_mask(_mm512_and_si512(q, _mm512_set1_epi64(LOW_29_BITS)),
                                                _mm512_set1_epi64(2 * MIDPOINT_MARGIN + 1));
        __m512i rounded = _mm512_srli_epi64(q, 29);
        if (WIDE) {
            __mmask8 overflow = _mm512_cmpgt_epi64_mask(rounded, _mm512_set1_epi64(INFINITY_BITS));
            rounded = _mm512_mask_blend_epi64(overflow, rounded, _mm512_set1_epi64(INFINITY_BITS));
            rounded = _mm512_maskz_mov_epi64((__mmask8)~zero, rounded);
            near &= (__mmask8)~zero;
            if (band != 0) {
                __mmask8 near_grid;
                __m512i grid = on_least_grid_512(y, near_grid);
                near = (near & ~band) | (near_grid & band);
                rounded = _mm512_mask_blend_epi64(band, rounded, grid);
            }
        }
        marked |= (__mmask16)((unsigned)near << 8 * g);
        _mm256_storeu_si256((__m256i*)(out + 8 * g), _mm512_cvtepi64_epi32(rounded));
    }
    return marked;
}

template <bool WIDE>
AVX512_INLINE void exp16_as_512(const float* in, float* out) {
    __mmask16 marked = exp16_marked_512<WIDE>(in, out);
    if (__builtin_expect(marked != 0, 0))
        for (int i = 0; i < 16; i++)
            if (marked >> i & 1) out[i] = outside_polynomial(in[i]);
}

AVX512_INLINE void exp16_512(const float* in, float* out) {
    __m512i abs_bits = _mm512_and_si512(_mm512_loadu_si512(in), _mm512_set1_epi32(0x7FFFFFFF));
    __mmask16 beyond = _mm512_cmpgt_epi32_mask(abs_bits, _mm512_set1_epi32(ABS_LIMIT_BITS));
    __mmask16 nan = _mm512_cmpgt_epi32_mask(abs_bits, _mm512_set1_epi32(INFINITY_BITS));
    if (beyond == 0)
        exp16_as_512<false>(in, out);
    else if (__builtin_expect(nan == 0, 1))
        exp16_as_512<true>(in, out);
    else
        exp16_one_by_one(in, out);
}

__attribute__((target("avx512f"))) __attribute__((noinline)) void exp_avx512_any(const float* in,
                                                                                      float* out,
                                                                                      unsigned long n) {
    unsigned long i = 0;
    for (; i + 16 <= n; i += 16) exp16_512(in + i, out + i);
    if (i < n) {
        float tail_in[16] = {}, tail_out[16];
        std::memcpy(tail_in, in + i, (n - i) * sizeof(float));
        exp16_512(tail_in, tail_out);
        std::memcpy(out + i, tail_out, (n - i) * sizeof(float));
    }
}

__attribute__((target("avx512f"))) void exp_avx512(const float* in, float* out, unsigned long n) {
    if (n != 16) return exp_avx512_any(in, out, n);
    exp16_512(in, out);
}

__attribute__((target("avx512f"))) void exp_rows_avx512(const float* in, unsigned long ld, float* out, unsigned rows) {
    for (unsigned k = 0; k < rows; k++) exp16_512(in + k * ld, out + 16 * k);
}

#pragma GCC diagnostic pop

const exp_block blocks[VECTOR_PATHS] = {
    {exp_generic, exp_rows_generic}, {exp_avx2, exp_rows_avx2}, {exp_avx512, exp_rows_avx512}};

#else

const exp_block blocks[VECTOR_PATHS] = {
    {exp_generic, exp_rows_generic}, {exp_generic, exp_rows_generic}, {exp_generic, exp_rows_generic}};

#endif

}  // namespace

const exp_block& exp_block_for(vector_path path) { return blocks[path]; }
