// The neurons' steps on a tile's rows, on every path the processor has, against the
// scalar steps of the neuron, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core_support.h"
#include "core/neu.h"
#include "engine/lanes.h"
#include "engine/neuron_lanes.h"

namespace {

// Outputs near 0, 1/2 and 1, subnormal and zero; errors and exponentials of every
// size, infinity included (whose logistic is 0).
const float VALUES[] = {0.0f, 1e-45f, 3e-39f, 1e-30f, 2e-8f, 0.25f, 0.5f, 0.75f, 0.99999994f, 1.0f,
                        -1e-38f, -0.5f, 7.0f, 1e20f, 3e38f, INFINITY, -0.0f};
const unsigned long N = sizeof VALUES / sizeof VALUES[0];

// Since 7 and 17 share no factor, each block of 17 indices starting at a multiple of 17 visits
// every value once; i / N shifts the next block by one, so i = 0 gives 0.0f and i = 17 gives
// 1e-45f.
float value(unsigned long i) { return VALUES[(i * 7 + i / N) % N]; }

TEST(NeuronLanes, EveryPathGivesTheNeuronsBits) {
    const unsigned rows = 3;
    // Rows are stored wider than the widest run, so each row keeps a tail that no step may write.
    const unsigned long ld = LANES + 5;
    for (int p = 0; p < VECTOR_PATHS; p++) {
        if (!vector_path_available((vector_path)p)) continue;
        const neuron_lanes& steps = neuron_lanes_for((vector_path)p);
        for (unsigned long lanes : {LANES, 5UL, 1UL}) {
            std::vector<float> a(rows * ld), b(rows * ld), e(rows * LANES), c(rows * ld, -1.0f), d(rows * ld, -1.0f),
                in_place(rows * ld), od(rows * ld, -1.0f);
            // Neuron outputs must lie in [0, 1]: magnitudes above 1, such as 7 or infinity, become
            // 0.5.
            for (unsigned long i = 0; i < a.size(); i++) a[i] = std::fabs(value(i)) > 1.0f ? 0.5f : std::fabs(value(i));
            for (unsigned long i = 0; i < b.size(); i++) b[i] = value(i + 3);
            for (unsigned long i = 0; i < e.size(); i++) e[i] = std::fabs(value(i + 5));
            in_place = b;
            steps.outputs(e.data(), c.data(), ld, rows, lanes);
            steps.deltas(a.data(), b.data(), d.data(), ld, rows, lanes);
            // Input and result share one buffer here, so a path that reads an error after
            // overwriting it would differ from d.
            steps.deltas(a.data(), in_place.data(), in_place.data(), ld, rows, lanes);
            steps.output_deltas(a.data(), b.data(), od.data(), ld, rows, lanes);
            for (unsigned k = 0; k < rows; k++)
                for (unsigned long l = 0; l < ld; l++) {
                    unsigned long at = k * ld + l;
                    // Past the requested lanes, the -1 fill, or b's value for the in-place run,
                    // must survive.
                    bool in_row = l < lanes;
                    float delta = local_gradient(a[at], b[at]);
                    // The exponentials are packed LANES to a row, unlike the rest: for k = 1, l =
                    // 2, e[LANES + 2] belongs to c[LANES + 7].
                    ASSERT_TRUE(same_bits(c[at], in_row ? logistic_of_exp(e[k * LANES + l]) : -1.0f)) << p << " " << at;
                    ASSERT_TRUE(same_bits(d[at], in_row ? delta : -1.0f)) << p << " " << at;
                    ASSERT_TRUE(same_bits(in_place[at], in_row ? delta : b[at])) << p << " " << at;
                    ASSERT_TRUE(same_bits(od[at], in_row ? local_gradient(a[at], output_error(b[at], a[at])) : -1.0f))
                        << p << " " << at;
                }
        }
    }
}

}  // namespace
