// Every kernel's functions on one vector path, taken together from the one choice
// of path: a computation never mixes paths, and a test that forces a path forces it
// on every kernel at once.
#ifndef QVR_VECTOR_KERNELS_H
#define QVR_VECTOR_KERNELS_H

#include "adam_lanes.h"
#include "exp_block.h"
#include "neuron_lanes.h"
#include "tile.h"
#include "transpose.h"
#include "vector_paths.h"

struct vector_kernels {
    const tile_kernel* tile = nullptr;
    const exp_block* exp = nullptr;
    const neuron_lanes* steps = nullptr;
    const transposes* transpose = nullptr;
    const adam_lanes* adam = nullptr;
};

// The kernels of the path, which the processor must have.
vector_kernels kernels_for(vector_path path);

// The kernels of vector_path_chosen().
vector_kernels chosen_kernels();

#endif
