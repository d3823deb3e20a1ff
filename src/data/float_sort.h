// A column's values in order, for its median and its number of distinct values.
//
// sort() is a radix sort: the import sorts every numeric column of the file, which
// std::sort made a fifth of an import's time. sort_plainly() is its reference.
#ifndef QVR_DATA_FLOAT_SORT_H
#define QVR_DATA_FLOAT_SORT_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace data {

class sorted_floats {
public:
    void reserve(size_t n) { keys_.reserve(n); }
    void add(float v);  // no NaN
    // Into ascending order. -0 sorts before 0, which compare equal: an order that
    // std::sort may give too.
    void sort();
    void sort_plainly();  // std::sort

    size_t size() const { return keys_.size(); }
    float operator[](size_t k) const;

    // The middle value, or of two middle ones a * 0.5 + b * 0.5 in float; 0 for none.
    float median() const;
    // How many values compare unequal to the one before.
    unsigned long distinct() const;

private:
    // Each value's bits made an unsigned key whose order is the value's, so that the
    // values sort as the keys; half the memory of keeping the floats beside them.
    std::vector<std::uint32_t> keys_;
};

}  // namespace data

#endif
