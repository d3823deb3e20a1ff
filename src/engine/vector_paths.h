// The vector widths that the kernels have a path for, in order of width, which of
// them this processor runs, and the one path that every kernel takes: the widest,
// unless a test forces another. Each kernel gives its functions for a path
// (tile_kernel_for(), exp_block_for(), neuron_lanes_for(), transposes_for()), and
// vector_kernels.h takes them all from the one choice.
#ifndef QVR_VECTOR_PATHS_H
#define QVR_VECTOR_PATHS_H

enum vector_path { VECTOR_PLAIN, VECTOR_AVX2, VECTOR_AVX512, VECTOR_PATHS };

// The plain path always; the others where the processor has the instructions.
bool vector_path_available(vector_path path);

// The widest path that vector_path_available() allows.
vector_path widest_vector_path();

// The widest path, or the forced one.
vector_path vector_path_chosen();

// Test seam: every later vector_path_chosen() gives this path, which must be
// available; VECTOR_PATHS restores the automatic choice. Only tests set it.
void vector_force_path(vector_path path);

#endif
