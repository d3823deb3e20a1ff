// The machine's limit for the engine's kind of arithmetic: float multiplies and adds
// as separate instructions (no fused multiply-add), on the widest vectors the
// processor has, measured rather than taken from a data sheet.
#ifndef QVR_BENCH_MULTIPLY_ADD_LIMIT_H
#define QVR_BENCH_MULTIPLY_ADD_LIMIT_H

// Floating-point operations per second (a multiply or an add of one lane counts
// one) of `threads` threads at once, each on chains of multiplies and chains of
// adds that do not wait for each other, for about `seconds`.
double multiply_add_limit(unsigned threads, double seconds);

// The width of those vectors in bits: 512, 256 or 32.
unsigned multiply_add_width();

#endif
