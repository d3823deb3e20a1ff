// The columns of a panel: the floats that one cache line holds, side by side in the
// lanes of every kernel (the samples of a tile row, the values a tally looks at).
#ifndef QVR_LANES_H
#define QVR_LANES_H

const unsigned long LANES = 16;

#endif
