// The vector widths that the tile kernels and the block exponential have a path
// for, in order of width, and which of them this processor runs.
#ifndef QVR_VECTOR_PATHS_H
#define QVR_VECTOR_PATHS_H

enum vector_path { VECTOR_PLAIN, VECTOR_AVX2, VECTOR_AVX512, VECTOR_PATHS };

// The plain path always; the others where the processor has the instructions.
bool vector_path_available(vector_path path);

// The widest path that vector_path_available() allows.
vector_path widest_vector_path();

#endif
