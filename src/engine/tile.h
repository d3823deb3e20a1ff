// The engine's one fast kernel: a register tile of many sums of products, each sum
// added left to right in its own order, on the widest vectors the processor has.
//
// A tile is `rows` rows (neurons, or synapse rows) times `panels` panels of LANES
// columns (samples, or synapses of a row). Every column of every row is a sum of its
// own; the vector paths only run such sums side by side, one lane each, and with no
// fused multiply-add a lane's multiply and add are rounded once, as the scalar step
// is. So every path gives the same bits; the plain path is the reference that the
// tests hold the others to.
#ifndef QVR_TILE_H
#define QVR_TILE_H

#include "lanes.h"
#include "vector_paths.h"

// The most rows of any path's tile.
const unsigned TILE_ROWS_MAX = 8;

enum start_value { FROM_BIAS, FROM_ZERO, FROM_C };

// C[m][n] = start + B[0][n] * A(m, 0) + B[1][n] * A(m, 1) + ..., added left to right.
// start is 0 + bias[m] (a neuron's input sum), 0 (a hidden error sum) or C itself (a
// gradient carried over from earlier samples). A(m, p) = a[m * a_m + p * a_p].
struct product {
    const float* a;
    unsigned long a_m, a_p;
    const float* b;
    unsigned long ldb;
    float* c;
    unsigned long ldc;
    const float* bias;
    unsigned long p_count;
    start_value start;
    // The operands hold subnormal values (only the speed depends on it, see
    // tile_tiny_steps()).
    bool tiny_operands = false;
};

// The sums of rows [m, m + rows) and the columns of `panels` panels from column n;
// rows and panels at most the kernel's own.
typedef void (*tile_fn)(const product& g, unsigned long m, unsigned rows, unsigned long n, unsigned long panels);

struct tile_kernel {
    unsigned rows;         // rows of a whole tile
    unsigned long panels;  // panels of a whole tile
    tile_fn run;
    bool tiny_variant;     // run() heeds tiny_operands
};

// The kernel compiled for the path's instructions, which the processor must have.
const tile_kernel& tile_kernel_for(vector_path path);

// Some processors multiply a subnormal operand slowly unless they are already
// handling subnormal values: in a tile where a few percent of the operands are
// subnormal, most of its time goes there, while one multiply per step that yields a
// subnormal result (and is thrown away) keeps the processor in that state at full
// speed. The 512-bit tile takes such a step on products marked tiny_operands where a
// trial at the first such product shows that this processor gains from it; no sum
// changes either way.
enum tiny_steps { TINY_STEPS_TRIED, TINY_STEPS_NEVER, TINY_STEPS_ALWAYS };

// Whether the 512-bit tile takes the step on products marked tiny_operands; the
// first call runs the trial, which takes a few tenths of a millisecond.
bool tile_tiny_steps();
// Whether tile_tiny_steps() may be true, without running the trial: false where the
// trial has found no gain or a test forced the steps off. A training that sees no
// subnormal operand never pays for the trial, which a small one would feel.
bool tile_tiny_steps_may_gain();

// Test seam: TINY_STEPS_NEVER, or TINY_STEPS_ALWAYS on every product, marked or not;
// TINY_STEPS_TRIED restores the trial's choice. Only tests set it.
void tile_force_tiny_steps(tiny_steps choice);

#endif
