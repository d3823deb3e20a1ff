/*
 * Gathers the kernel pointers for one path by asking each kernel's own lookup with the same path.
 */
#include "vector_kernels.h"

vector_kernels kernels_for(vector_path path) {
    vector_kernels k;
    k.tile = &tile_kernel_for(path);
    k.exp = &exp_block_for(path);
    k.steps = &neuron_lanes_for(path);
    k.transpose = &transposes_for(path);
    k.adam = &adam_lanes_for(path);
    return k;
}

vector_kernels chosen_kernels() { return kernels_for(vector_path_chosen()); }
