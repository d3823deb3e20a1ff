// The tile kernels against sums worked out one term at a time, on operands with
// subnormal values among them: every path the processor has, with the steps for
// such operands taken and not.
#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <vector>

#include "core_support.h"
#include "engine/tile.h"

namespace {

// Operands whose values are one in eight subnormal, the rest of either sign and
// various sizes, some products among them subnormal too.
std::vector<float> operands(std::mt19937& bits, unsigned long n) {
    std::vector<float> v(n);
    for (float& x : v) {
        unsigned kind = bits() % 8;
        float size = kind == 0 ? 0x1p-140f : kind == 1 ? 0x1p-70f : kind == 2 ? 0.0f : 0.25f;
        x = size * (float)(1 + bits() % 1000) / 1000.0f * ((bits() & 1) ? -1.0f : 1.0f);
    }
    return v;
}

class TileTest : public ::testing::TestWithParam<std::tuple<vector_path, tiny_steps, start_value>> {
protected:
    void TearDown() override { tile_force_tiny_steps(TINY_STEPS_TRIED); }
};

TEST_P(TileTest, SumsEqualTermByTermSums) {
    vector_path path = std::get<0>(GetParam());
    if (!vector_path_available(path)) GTEST_SKIP() << "the processor lacks this vector path";
    tile_force_tiny_steps(std::get<1>(GetParam()));
    const tile_kernel& k = tile_kernel_for(path);
    // Rows and columns of one whole tile and a part of one; terms past one panel.
    const unsigned long rows = k.rows + 3, cols = k.panels * LANES + LANES, terms = 37;
    std::mt19937 bits(11);
    std::vector<float> a = operands(bits, rows * terms), b = operands(bits, terms * cols);
    std::vector<float> bias = operands(bits, rows), c = operands(bits, rows * cols);
    std::vector<float> want(c);
    start_value start = std::get<2>(GetParam());
    for (unsigned long m = 0; m < rows; m++)
        for (unsigned long n = 0; n < cols; n++) {
            float sum = start == FROM_C ? c[m * cols + n] : start == FROM_BIAS ? 0.0f + bias[m] : 0.0f;
            for (unsigned long p = 0; p < terms; p++) sum = sum + b[p * cols + n] * a[m * terms + p];
            want[m * cols + n] = sum;
        }
    product g{a.data(), terms, 1, b.data(), cols, c.data(), cols, bias.data(), terms, start, true};
    for (unsigned long m = 0; m < rows; m += k.rows)
        for (unsigned long n = 0; n < cols; n += k.panels * LANES) {
            unsigned r = (unsigned)(rows - m < k.rows ? rows - m : k.rows);
            unsigned long panels = (cols - n) / LANES < k.panels ? (cols - n) / LANES : k.panels;
            k.run(g, m, r, n, panels);
        }
    for (unsigned long i = 0; i < want.size(); i++)
        ASSERT_TRUE(same_bits(want[i], c[i])) << "sum " << i << ": want " << want[i] << ", got " << c[i];
}

// Before the trial the steps may gain; after it, exactly where it found a gain; a
// test's choice overrides both.
TEST(TileTinySteps, MayGainUntilTheTrialFindsNone) {
    tile_force_tiny_steps(TINY_STEPS_NEVER);
    EXPECT_FALSE(tile_tiny_steps_may_gain());
    tile_force_tiny_steps(TINY_STEPS_ALWAYS);
    EXPECT_TRUE(tile_tiny_steps_may_gain());
    tile_force_tiny_steps(TINY_STEPS_TRIED);
    bool gains = tile_tiny_steps();
    EXPECT_EQ(tile_tiny_steps_may_gain(), gains);
}

INSTANTIATE_TEST_SUITE_P(EveryPath, TileTest,
                         ::testing::Combine(::testing::Values(VECTOR_PLAIN, VECTOR_AVX2, VECTOR_AVX512),
                                            ::testing::Values(TINY_STEPS_NEVER, TINY_STEPS_ALWAYS),
                                            ::testing::Values(FROM_BIAS, FROM_ZERO, FROM_C)));

}  // namespace
