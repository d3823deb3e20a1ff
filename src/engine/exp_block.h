// The exponential of many floats at once, equal bit for bit to the C library's:
// out[i] = (float)exp(-(double)in[i]) for every float, NaN and infinities included.
//
// Where the processor has AVX2 (or AVX-512), four (eight) values go through a
// double-precision polynomial together; its result is far closer to the true value than the distance
// at which rounding to float could go either way, except within a narrow band around
// a float rounding midpoint, and there (and for NaN) the value is taken from the C
// library instead. Results that are 0, subnormal or infinite are decided in the
// vector as well. Tests check all 2^32 inputs against the C library, in blocks of
// like values and beside values out of the normal range.
#ifndef QVR_EXP_BLOCK_H
#define QVR_EXP_BLOCK_H

#include "vector_paths.h"

// The ways of computing a block: the C library's value one after the other (the
// plain path, the reference), or the vector method on AVX2 or AVX-512 registers.
struct exp_block {
    // out[i] = (float)exp(-(double)in[i]) for i < n.
    void (*of_negated)(const float* in, float* out, unsigned long n);
    // The same for `rows` rows of 16 values, row k at in + k * ld, into out[16 * k ..];
    // one call for a tile's rows, so that their blocks follow each other without a
    // call between them.
    void (*of_negated_rows)(const float* in, unsigned long ld, float* out, unsigned rows);
};

// The functions compiled for the path's instructions, which the processor must have.
const exp_block& exp_block_for(vector_path path);

#endif
