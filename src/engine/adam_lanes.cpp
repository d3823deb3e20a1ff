#include "adam_lanes.h"

#include "neuron_steps.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Decayed: each gradient decays first, in its lane as decayed_gradient() does it.
template <bool Decayed>
void update_lanes(float* w, float* d, float* g, float* m, float* v, unsigned long n, const adam_step& a,
                  float decay) {
    unsigned long i = 0;
#if defined(__SSE2__)
    const __m128 b1 = _mm_set1_ps(ADAM_BETA1), b2 = _mm_set1_ps(ADAM_BETA2);
    const __m128 one_b1 = _mm_set1_ps(ADAM_1_BETA1), one_b2 = _mm_set1_ps(ADAM_1_BETA2);
    const __m128 c1 = _mm_set1_ps(a.c1), c2 = _mm_set1_ps(a.c2), rate = _mm_set1_ps(a.rate);
    const __m128 eps = _mm_set1_ps(ADAM_EPS), lambda = _mm_set1_ps(decay);
    for (; i + 4 <= n; i += 4) {
        __m128 grad = _mm_loadu_ps(g + i);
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
        if (Decayed) g[i] = decayed_gradient(g[i], w[i], decay);
        adam_update(w[i], d[i], g[i], m[i], v[i], a);
    }
}

}  // namespace

void adam_update_lanes(float* w, float* d, float* g, float* m, float* v, unsigned long n, const adam_step& a) {
    update_lanes<false>(w, d, g, m, v, n, a, 0);
}

void adam_update_lanes(float* w, float* d, float* g, float* m, float* v, unsigned long n, const adam_step& a,
                       float decay) {
    update_lanes<true>(w, d, g, m, v, n, a, decay);
}
