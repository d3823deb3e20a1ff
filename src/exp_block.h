// The exponential of many floats at once, equal bit for bit to the C library's:
// out[i] = (float)exp(-(double)in[i]) for every float, NaN and infinities included.
//
// Where the processor has AVX2, four values go through a double-precision
// polynomial together; its result is far closer to the true value than the distance
// at which rounding to float could go either way, except within a narrow band around
// a float rounding midpoint, and there (and for NaN) the value is taken from the C
// library instead. Results that are 0, subnormal or infinite are decided in the
// vector as well. Tests check all 2^32 inputs against the C library, in blocks of
// like values and beside values out of the normal range.
#ifndef QVR_EXP_BLOCK_H
#define QVR_EXP_BLOCK_H

void exp_of_negated(const float* in, float* out, unsigned long n);

#endif
