// Work across the rows of a row-major block of floats: copying it transposed, and
// summing each of its rows in order. The engine keeps its values both by neuron and
// by sample, and sums a layer's deltas per neuron over the samples; one value at a
// time, both go at a float per store or per dependent add. The vector path moves
// blocks of 8 x 8 across the diagonal in registers instead: copies stay copies, and
// the sums run 8 rows side by side, one lane each, every row's terms still added
// left to right, so every path gives the same bits.
#ifndef QVR_TRANSPOSE_H
#define QVR_TRANSPOSE_H

#include "vector_paths.h"

struct transposes {
    // dst[c * ld_dst + r] = src[r * ld_src + c] for r < rows, c < cols.
    void (*copy)(const float* src, unsigned long ld_src, float* dst, unsigned long ld_dst, unsigned long rows,
                 unsigned long cols);
    // sums[r] = sums[r] + v[r * ld + 0] + v[r * ld + 1] + ... + v[r * ld + count - 1],
    // added in that order, for r < rows.
    void (*add_rows)(float* sums, const float* v, unsigned long ld, unsigned long rows, unsigned long count);
};

// The functions compiled for the path's instructions, which the processor must have
// (the 512-bit path takes the 256-bit blocks).
const transposes& transposes_for(vector_path path);

// The plain versions, one value after the other: the plain path, and the reference
// that the tests hold the others to.
void copy_transposed_plain(const float* src, unsigned long ld_src, float* dst, unsigned long ld_dst,
                           unsigned long rows, unsigned long cols);
void add_rows_in_order_plain(float* sums, const float* v, unsigned long ld, unsigned long rows, unsigned long count);

#endif
