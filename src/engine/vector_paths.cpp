/*
 * Finds the widest vector path the processor supports, and lets a forced path take precedence over
 * it.
 */
#include "vector_paths.h"

namespace {

// VECTOR_PATHS, which is no path itself, means that none is forced.
vector_path forced = VECTOR_PATHS;

}  // namespace

bool vector_path_available(vector_path path) {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (path == VECTOR_AVX2) return __builtin_cpu_supports("avx2");
    if (path == VECTOR_AVX512) return __builtin_cpu_supports("avx512f");
#endif
    return path == VECTOR_PLAIN;
}

vector_path widest_vector_path() {
    for (int p = VECTOR_PATHS - 1; p > VECTOR_PLAIN; p--)
        if (vector_path_available((vector_path)p)) return (vector_path)p;
    return VECTOR_PLAIN;
}

vector_path vector_path_chosen() {
    // Detected once, at the first call; forced is read on every call.
    static const vector_path widest = widest_vector_path();
    return forced != VECTOR_PATHS ? forced : widest;
}

void vector_force_path(vector_path path) { forced = path; }
