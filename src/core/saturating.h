// Saturating arithmetic for size checks: a result past any limit only has to stay
// past it, so an overflow gives the largest value instead of a small one.
#ifndef QVR_SATURATING_H
#define QVR_SATURATING_H

#include <climits>

inline unsigned long long sat_add(unsigned long long a, unsigned long long b) {
    unsigned long long r;
    return __builtin_add_overflow(a, b, &r) ? ULLONG_MAX : r;
}

inline unsigned long long sat_mul(unsigned long long a, unsigned long long b) {
    unsigned long long r;
    return __builtin_mul_overflow(a, b, &r) ? ULLONG_MAX : r;
}

#endif
