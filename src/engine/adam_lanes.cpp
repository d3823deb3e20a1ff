/*
 * Applies Adam's step to n synapses whose weights, changes, gradients and two moments lie in five
 * parallel arrays, in loops of four, eight or sixteen lanes. Each loop is a template on whether
 * the gradient decays first, and thin wrappers give its two instances the signatures that
 * adam_lanes holds. A caller gets such a pair through adam_lanes_for(), which indexes a table by
 * vector path, or calls adam_update_lanes() for the plain pair directly. An update leaves the
 * gradients at zero for the next accumulation, while the moments stay in their arrays for the next
 * call.
 */
#include "adam_lanes.h"

#include "neuron_steps.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Decayed: each gradient decays first, in its lane as decayed_gradient() does it.
template <bool Decayed>
void update_lanes(float* w, float* d, float* g, float* m, float* v, unsigned long n, const adam_step& a,
                  float decay) {
    // Both loops share i: the vector loop stops at the last multiple of four and the scalar one
    // goes on from there. With n = 10 it takes 0 to 3 and 4 to 7, then 8 and 9 go one by one;
    // without SSE2 the scalar loop does all n.
    unsigned long i = 0;
#if defined(__SSE2__)
    const __m128 b1 = _mm_set1_ps(ADAM_BETA1), b2 = _mm_set1_ps(ADAM_BETA2);
    const __m128 one_b1 = _mm_set1_ps(ADAM_1_BETA1), one_b2 = _mm_set1_ps(ADAM_1_BETA2);
    const __m128 c1 = _mm_set1_ps(a.c1), c2 = _mm_set1_ps(a.c2), rate = _mm_set1_ps(a.rate);
    const __m128 eps = _mm_set1_ps(ADAM_EPS), lambda = _mm_set1_ps(decay);
    for (; i + 4 <= n; i += 4) {
        __m128 grad = _mm_loadu_ps(g + i);
        // The decay reads the weight before this step changes it. The decayed gradient stays in
        // the register, as g is zeroed below anyway.
        if (Decayed) grad = _mm_sub_ps(grad, _mm_mul_ps(lambda, _mm_loadu_ps(w + i)));
        __m128 mi = _mm_add_ps(_mm_mul_ps(b1, _mm_loadu_ps(m + i)), _mm_mul_ps(one_b1, grad));
        __m128 vi = _mm_add_ps(_mm_mul_ps(b2, _mm_loadu_ps(v + i)), _mm_mul_ps(one_b2, _mm_mul_ps(grad, grad)));
        __m128 m_hat = _mm_div_ps(mi, c1), v_hat = _mm_div_ps(vi, c2);
        __m128 dw = _mm_div_ps(_mm_mul_ps(rate, m_hat), _mm_add_ps(_mm_sqrt_ps(v_hat), eps));
        _mm_storeu_ps(m + i, mi);
        _mm_storeu_ps(v + i, vi);
        _mm_storeu_ps(d + i, dw);
        _mm_storeu_ps(w + i, _mm_add_ps(_mm_loadu_ps(w + i), dw));
        _mm_storeu_ps(g + i, _mm_setzero_ps());
    }
#endif
    for (; i < n; i++) {
        // The decayed gradient goes back into g[i] because adam_update() takes it from there, and
        // then clears it.
        if (Decayed) g[i] = decayed_gradient(g[i], w[i], decay);
        adam_update(w[i], d[i], g[i], m[i], v[i], a);
    }
}

void plain_update(float* w, float* d, float* g, float* m, float* v, unsigned long n, const adam_step& a) {
    update_lanes<false>(w, d, g, m, v, n, a, 0);
}

void plain_update_decayed(float* w, float* d, float* g, float* m, float* v, unsigned long n, const adam_step& a,
                          float decay) {
    update_lanes<true>(w, d, g, m, v, n, a, decay);
}

const adam_lanes adam_plain = {plain_update, plain_update_decayed};

#if defined(__x86_64__)

// Eight lanes at a time, the last few in masked lanes: a lane left out loads zeros,
// whose steps raise nothing (every exception is masked) and are never stored.
template <bool Decayed>
__attribute__((target("avx2"))) void update_avx2(float* w, float* d, float* g, float* m, float* v, unsigned long n,
                                                 const adam_step& a, float decay) {
    const __m256 b1 = _mm256_set1_ps(ADAM_BETA1), b2 = _mm256_set1_ps(ADAM_BETA2);
    const __m256 one_b1 = _mm256_set1_ps(ADAM_1_BETA1), one_b2 = _mm256_set1_ps(ADAM_1_BETA2);
    const __m256 c1 = _mm256_set1_ps(a.c1), c2 = _mm256_set1_ps(a.c2), rate = _mm256_set1_ps(a.rate);
    const __m256 eps = _mm256_set1_ps(ADAM_EPS), lambda = _mm256_set1_ps(decay);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (unsigned long i = 0; i < n; i += 8) {
        // The comparison comes before the cast, so that a count too large for an int is never
        // narrowed.
        int left = n - i < 8 ? (int)(n - i) : 8;
        // A lane is on where its index is below left. With n = 11 the second round has i = 8 and
        // left = 3, so lanes 0, 1 and 2 are on and the other five neither read nor write memory
        // past the row's end.
        __m256i k = _mm256_cmpgt_epi32(_mm256_set1_epi32(left), lane);
        __m256 wi = _mm256_maskload_ps(w + i, k), grad = _mm256_maskload_ps(g + i, k);
        if (Decayed) grad = _mm256_sub_ps(grad, _mm256_mul_ps(lambda, wi));
        __m256 mi = _mm256_add_ps(_mm256_mul_ps(b1, _mm256_maskload_ps(m + i, k)), _mm256_mul_ps(one_b1, grad));
        __m256 vi = _mm256_add_ps(_mm256_mul_ps(b2, _mm256_maskload_ps(v + i, k)),
                                  _mm256_mul_ps(one_b2, _mm256_mul_ps(grad, grad)));
        __m256 m_hat = _mm256_div_ps(mi, c1), v_hat = _mm256_div_ps(vi, c2);
        __m256 dw = _mm256_div_ps(_mm256_mul_ps(rate, m_hat), _mm256_add_ps(_mm256_sqrt_ps(v_hat), eps));
        _mm256_maskstore_ps(m + i, k, mi);
        _mm256_maskstore_ps(v + i, k, vi);
        _mm256_maskstore_ps(d + i, k, dw);
        _mm256_maskstore_ps(w + i, k, _mm256_add_ps(wi, dw));
        _mm256_maskstore_ps(g + i, k, _mm256_setzero_ps());
    }
}

// The same sixteen lanes at a time.
template <bool Decayed>
__attribute__((target("avx512f"))) void update_avx512(float* w, float* d, float* g, float* m, float* v,
                                                      unsigned long n, const adam_step& a, float decay) {
    const __m512 b1 = _mm512_set1_ps(ADAM_BETA1), b2 = _mm512_set1_ps(ADAM_BETA2);
    const __m512 one_b1 = _mm512_set1_ps(ADAM_1_BETA1), one_b2 = _mm512_set1_ps(ADAM_1_BETA2);
    const __m512 c1 = _mm512_set1_ps(a.c1), c2 = _mm512_set1_ps(a.c2), rate = _mm512_set1_ps(a.rate);
    const __m512 eps = _mm512_set1_ps(ADAM_EPS), lambda = _mm512_set1_ps(decay);
    for (unsigned long i = 0; i < n; i += 16) {
        // One bit for each synapse left: with n = 19 the second round has 3 left, and (1 << 3) - 1
        // = 7 turns on the lowest three lanes. A full sixteen takes the constant instead.
        __mmask16 k = n - i < 16 ? (__mmask16)((1u << (n - i)) - 1) : (__mmask16)0xFFFF;
        __m512 wi = _mm512_maskz_loadu_ps(k, w + i), grad = _mm512_maskz_loadu_ps(k, g + i);
        if (Decayed) grad = _mm512_sub_ps(grad, _mm512_mul_ps(lambda, wi));
        __m512 mi = _mm512_add_ps(_mm512_mul_ps(b1, _mm512_maskz_loadu_ps(k, m + i)), _mm512_mul_ps(one_b1, grad));
        __m512 vi = _mm512_add_ps(_mm512_mul_ps(b2, _mm512_maskz_loadu_ps(k, v + i)),
                                  _mm512_mul_ps(one_b2, _mm512_mul_ps(grad, grad)));
        __m512 m_hat = _mm512_div_ps(mi, c1), v_hat = _mm512_div_ps(vi, c2);
        // The masked root: the plain one fills no lane of its own and GCC 12 warns of it.
        __m512 dw = _mm512_div_ps(_mm512_mul_ps(rate, m_hat), _mm512_add_ps(_mm512_maskz_sqrt_ps(k, v_hat), eps));
        _mm512_mask_storeu_ps(m + i, k, mi);
        _mm512_mask_storeu_ps(v + i, k, vi);
        _mm512_mask_storeu_ps(d + i, k, dw);
        _mm512_mask_storeu_ps(w + i, k, _mm512_add_ps(wi, dw));
        _mm512_mask_storeu_ps(g + i, k, _mm512_setzero_ps());
    }
}

// The name is pasted into both the template called and the table defined, so it has to match the
// suffix of an update_ template above.
#define ADAM_LANES(name)                                                                                         \
    void name##_update(float* w, float* d, float* g, float* m, float* v, unsigned long n, const adam_step& a) { \
        update_##name<false>(w, d, g, m, v, n, a, 0);                                                            \
    }                                                                                                            \
    void name##_update_decayed(float* w, float* d, float* g, float* m, float* v, unsigned long n,              \
                               const adam_step& a, float decay) {                                               \
        update_##name<true>(w, d, g, m, v, n, a, decay);                                                         \
    }                                                                                                            \
    const adam_lanes adam_##name = {name##_update, name##_update_decayed};

ADAM_LANES(avx2)
ADAM_LANES(avx512)

const adam_lanes* const paths[VECTOR_PATHS] = {&adam_plain, &adam_avx2, &adam_avx512};
#else
// Each path gets the plain pair here, so that an index valid on x86-64 is valid on other
// processors too.
const adam_lanes* const paths[VECTOR_PATHS] = {&adam_plain, &adam_plain, &adam_plain};
#endif

}  // namespace

void adam_update_lanes(float* w, float* d, float* g, float* m, float* v, unsigned long n, const adam_step& a) {
    plain_update(w, d, g, m, v, n, a);
}

void adam_update_lanes(float* w, float* d, float* g, float* m, float* v, unsigned long n, const adam_step& a,
                       float decay) {
    plain_update_decayed(w, d, g, m, v, n, a, decay);
}

// The path is itself the index, so the entries of paths must keep the order of the vector_path
// values. The pair referred to is a constant that lasts as long as the program.
const adam_lanes& adam_lanes_for(vector_path path) { return *paths[path]; }
