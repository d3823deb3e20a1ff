#include "float_sort.h"

#include <algorithm>
#include <cstring>

namespace data {

namespace {

// A negative float with every bit flipped, a positive one with its sign bit set.
std::uint32_t key_of(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

float float_of(std::uint32_t key) {
    std::uint32_t bits = (key & 0x80000000u) ? key & 0x7fffffffu : ~key;
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

const int DIGIT_BITS = 11, DIGITS = 3;  // 33 bits cover the key's 32
const std::uint32_t DIGIT_VALUES = 1u << DIGIT_BITS;

std::uint32_t digit(std::uint32_t key, int d) { return (key >> (d * DIGIT_BITS)) & (DIGIT_VALUES - 1); }

}  // namespace

void sorted_floats::add(float v) { keys_.push_back(key_of(v)); }

float sorted_floats::operator[](size_t k) const { return float_of(keys_[k]); }

// Least significant digit first, each pass stable, so that after the last pass the
// keys are in order; the counts of all three digits come from one reading.
void sorted_floats::sort() {
    size_t n = keys_.size();
    std::vector<size_t> counts(DIGITS * DIGIT_VALUES, 0);
    for (std::uint32_t key : keys_)
        for (int d = 0; d < DIGITS; d++) counts[d * DIGIT_VALUES + digit(key, d)]++;
    std::vector<std::uint32_t> other(n);
    for (int d = 0; d < DIGITS; d++) {
        size_t* place = &counts[d * DIGIT_VALUES];
        size_t start = 0;
        for (std::uint32_t v = 0; v < DIGIT_VALUES; v++) {
            size_t c = place[v];
            place[v] = start;
            start += c;
        }
        for (std::uint32_t key : keys_) other[place[digit(key, d)]++] = key;
        keys_.swap(other);
    }
}

void sorted_floats::sort_plainly() {
    std::vector<float> values;
    for (size_t k = 0; k < keys_.size(); k++) values.push_back((*this)[k]);
    std::sort(values.begin(), values.end());
    for (size_t k = 0; k < keys_.size(); k++) keys_[k] = key_of(values[k]);
}

float sorted_floats::median() const {
    size_t n = keys_.size();
    if (n == 0) return 0.0f;
    if (n % 2 == 1) return (*this)[n / 2];
    return (*this)[n / 2 - 1] * 0.5f + (*this)[n / 2] * 0.5f;
}

unsigned long sorted_floats::distinct() const {
    unsigned long distinct = 0;
    for (size_t k = 0; k < keys_.size(); k++) distinct += k == 0 || (*this)[k] != (*this)[k - 1];
    return distinct;
}

}  // namespace data
