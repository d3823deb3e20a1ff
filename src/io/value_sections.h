// Reading the sections of a network file as a save writes them, a title word and then
// so many values, each a plain decimal alone in its word, from a regular file: the
// file is cut into pieces that several threads read and turn into floats at once
// where it is large. Each value is the float that the word reader gives for the
// same text (plain_decimal_value of decimal_float.h against its strtof). Any other
// text (a value that is no plain decimal or shares its word, a word or a run of
// blanks longer than a save writes, an end before the last value, a read that fails)
// is left to the word reader, which reads it as it always has and says where it fails.
#ifndef QVR_VALUE_SECTIONS_H
#define QVR_VALUE_SECTIONS_H

#include <cstddef>
#include <functional>
#include <vector>

#include "work_meter.h"

struct value_section {
    unsigned long long count;
    // Receives the values [first, first + n) of the section; called on several
    // threads at once, for ranges that do not overlap.
    std::function<void(unsigned long long first, const float* values, unsigned long long n)> store;
};

// How the text is cut into pieces: the defaults for files, smaller ones for tests.
struct value_text_pieces {
    std::size_t bytes = 1 << 20;  // the bytes of a piece, at least 2
    unsigned threads = 0;         // at most; 0 for file_threads_for(the pieces)
};

enum sections_read {
    SECTIONS_READ,        // every value is stored
    SECTIONS_OTHERWISE,   // the word reader must read the sections from `from` again
    SECTIONS_STOPPED,     // the meter stopped the reading
};

// Reads the sections in order from the bytes [from, to) of the regular file `fd`
// (read with pread, which leaves the file offset alone); `from` is where a word
// ends or the text starts, as after the header's last count. The meter counts the
// values as they are stored; `counted` is set to how many it has counted, which on
// SECTIONS_OTHERWISE a word reader reading them again must not count twice.
// Nothing after the last value is used.
sections_read read_value_sections(int fd, unsigned long long from, unsigned long long to,
                                  const std::vector<value_section>& sections, work_meter& meter,
                                  unsigned long long& counted, const value_text_pieces& how = value_text_pieces());

#endif
