// Writing values one a line as "%.16f\n" writes them (write_fixed_16 of format.h),
// in blocks, each after a title: the sections of a network file. Where there are many
// values, several threads turn pieces of them into text while the calling thread
// writes the pieces in order, so that the file is the same byte for byte.
#ifndef QVR_VALUE_LINES_H
#define QVR_VALUE_LINES_H

#include <cstdio>
#include <functional>
#include <vector>

#include "work_meter.h"

struct value_block {
    const char* title;  // written as it is before the values
    unsigned long long count;
    // Copies the values [first, first + n) to `out`; called on several threads at once.
    std::function<void(unsigned long long first, unsigned long long n, float* out)> fill;
};

// How the values are cut into pieces: the defaults for files, smaller ones for tests.
struct value_pieces {
    unsigned long long values = 65536;  // the values of a piece, at least 1
    unsigned threads = 0;               // at most; 0 for file_threads_for(the pieces)
};

// Writes every block to `f` in order, its title then its values. The meter counts
// the values of each piece once it is written, and its stop ends the writing. 0, or
// -1 when a write failed (with its errno) or the meter stopped.
int write_value_lines(std::FILE* f, const std::vector<value_block>& blocks, work_meter& meter,
                      const value_pieces& how = value_pieces());

#endif
