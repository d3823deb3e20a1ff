// The one choice of vector path: a forced path reaches every kernel at once, and
// lifting it gives the widest path back.
#include <gtest/gtest.h>

#include "engine/vector_kernels.h"

namespace {

TEST(VectorKernels, AForcedPathReachesEveryKernel) {
    for (int p = 0; p < VECTOR_PATHS; p++) {
        vector_path path = (vector_path)p;
        if (!vector_path_available(path)) continue;
        vector_force_path(path);
        EXPECT_EQ(vector_path_chosen(), path);
        vector_kernels k = chosen_kernels();
        EXPECT_EQ(k.tile, &tile_kernel_for(path)) << p;
        EXPECT_EQ(k.exp, &exp_block_for(path)) << p;
        EXPECT_EQ(k.steps, &neuron_lanes_for(path)) << p;
        EXPECT_EQ(k.transpose, &transposes_for(path)) << p;
        EXPECT_EQ(k.adam, &adam_lanes_for(path)) << p;
    }
    vector_force_path(VECTOR_PATHS);
    EXPECT_EQ(vector_path_chosen(), widest_vector_path());
    EXPECT_EQ(chosen_kernels().tile, &tile_kernel_for(widest_vector_path()));
}

}  // namespace
