// Adam's update in vector lanes against the scalar step, bit for bit, on every path
// this processor has: every length around the four, eight and sixteen lanes (the
// wider paths' masked last lanes), and gradients, moments and weights at zero, of either sign,
// subnormal, huge, infinite and NaN; without a decay and with one of the weights.
#include "engine/adam_lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core_support.h"
#include "engine/neuron_steps.h"

namespace {

const float INF = std::numeric_limits<float>::infinity(), NaN = std::numeric_limits<float>::quiet_NaN();
const float VALUES[] = {0.0f, -0.0f, 1.0f, -0.375f, 1e-40f, -3e-39f, 1e-20f, 3e19f, -2e38f, INF, -INF, NaN, 0.1f};

// The update on one path (or adam_update_lanes() for -1) of copies of the values,
// each lane against the scalar step; a value beyond the last synapse must stay.
void expect_scalar_steps(const adam_step& a, float decay, std::vector<float> w, std::vector<float> d,
                         std::vector<float> g, std::vector<float> m, std::vector<float> v, int path) {
    unsigned long n = w.size();
    std::vector<float> w2 = w, d2 = d, g2 = g, m2 = m, v2 = v;
    for (std::vector<float>* values : {&w, &d, &g, &m, &v}) values->push_back(7.0f);
    const adam_lanes* lanes = path < 0 ? nullptr : &adam_lanes_for((vector_path)path);
    if (lanes == nullptr && decay == 0)
        adam_update_lanes(w.data(), d.data(), g.data(), m.data(), v.data(), n, a);
    else if (lanes == nullptr)
        adam_update_lanes(w.data(), d.data(), g.data(), m.data(), v.data(), n, a, decay);
    else if (decay == 0)
        lanes->update(w.data(), d.data(), g.data(), m.data(), v.data(), n, a);
    else
        lanes->update_decayed(w.data(), d.data(), g.data(), m.data(), v.data(), n, a, decay);
    for (unsigned long i = 0; i < n; i++) {
        if (decay != 0) g2[i] = decayed_gradient(g2[i], w2[i], decay);
        adam_update(w2[i], d2[i], g2[i], m2[i], v2[i], a);
        for (auto pair : {std::make_pair(w[i], w2[i]), std::make_pair(d[i], d2[i]), std::make_pair(g[i], g2[i]),
                          std::make_pair(m[i], m2[i]), std::make_pair(v[i], v2[i])})
            EXPECT_TRUE(same_bits(pair.first, pair.second))
                << "path " << path << ", decay " << decay << ", length " << n << ", synapse " << i << ": lanes "
                << pair.first << ", scalar " << pair.second;
    }
    for (const std::vector<float>* values : {&w, &d, &g, &m, &v})
        EXPECT_EQ(values->back(), 7.0f) << "path " << path << ", length " << n << ": a value past the last";
}

TEST(AdamLanes, EveryLaneIsTheScalarStep) {
    const adam_step steps[] = {{0.001f, 0.1f, 0.001f}, {0.01f, 0.271f, 0.002997f}, {1e30f, 1.0f, 1e-30f}};
    const unsigned long n_values = sizeof VALUES / sizeof VALUES[0];
    const float decays[] = {0.0f, 0.01f, 3.5f, 1e30f};  // 0: the update without decay
    for (const adam_step& a : steps)
        for (float decay : decays)
            for (unsigned long n = 0; n <= 35; n++)
                for (unsigned long shift = 0; shift < n_values; shift++) {
                    std::vector<float> w(n), d(n), g(n), m(n), v(n);
                    for (unsigned long i = 0; i < n; i++) {
                        w[i] = VALUES[(i + shift) % n_values];
                        d[i] = VALUES[(i + 2 * shift + 1) % n_values];
                        g[i] = VALUES[(3 * i + shift + 2) % n_values];
                        m[i] = VALUES[(i + 5 * shift + 3) % n_values];
                        v[i] = std::fabs(VALUES[(2 * i + shift + 4) % n_values]);  // a second moment is never negative
                    }
                    for (int p = -1; p < VECTOR_PATHS; p++) {  // -1: adam_update_lanes() itself
                        if (p >= 0 && !vector_path_available((vector_path)p)) continue;
                        expect_scalar_steps(a, decay, w, d, g, m, v, p);
                        if (HasFailure()) return;
                    }
                }
}

}  // namespace
