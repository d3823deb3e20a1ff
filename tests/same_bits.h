// The one test of "the same float" that the tests and the benchmark's own check of
// the engine share; it needs nothing of the test framework.
#ifndef QVR_SAME_BITS_H
#define QVR_SAME_BITS_H

#include <cmath>
#include <cstdint>
#include <cstring>

// Two floats are the same when their bits are, or when both are NaN: the sign and
// payload of a NaN depend on the order of a multiplication's operands, which the
// compiler may choose.
inline bool same_bits(float a, float b) {
    std::uint32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y || (std::isnan(a) && std::isnan(b));
}

// A float's bits, and the float of given bits.
inline std::uint32_t float_bits(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline float float_of_bits(std::uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

#endif
