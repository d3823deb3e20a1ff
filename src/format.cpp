#include "format.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

double printable(float v) { return std::isnan(v) ? std::numeric_limits<double>::quiet_NaN() : v; }

namespace {

const int DECIMALS = 6;
const std::uint64_t DECIMAL_SCALE = 1000000;  // 10^DECIMALS

// A float is m * 2^-shift with an integer m below 2^24.
const int FLOAT_BIAS_AND_POINT = 150;  // exponent bias 127 plus the 23 bits after the point
// From this shift on, the value is below 2^24 * 2^-45 = 2^-21 < 0.5e-6: every decimal is 0.
const int SHIFT_ALL_ZERO = 45;

template <typename U>
char* write_unsigned(char* out, U n) {
    char digits[40];
    int k = 0;
    do {
        digits[k++] = (char)('0' + (int)(n % 10));
        n /= 10;
    } while (n != 0);
    while (k > 0) *out++ = digits[--k];
    return out;
}

char* write_text(char* out, const char* text) {
    std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
}

char* write_decimals(char* out, std::uint64_t q) {
    for (int k = DECIMALS - 1; k >= 0; k--) {
        out[k] = (char)('0' + (int)(q % 10));
        q /= 10;
    }
    return out + DECIMALS;
}

}  // namespace

char* write_ulong(char* out, unsigned long n) { return write_unsigned(out, n); }

// The float's exact binary value is rounded to 6 decimals in integers: the whole
// part m >> shift, the fraction (m mod 2^shift) * 10^6 / 2^shift rounded to nearest,
// ties to even. Every intermediate fits: a fraction below 2^44 times 10^6 is below
// 2^64, and the largest float's whole part is below 2^128.
char* write_fixed(char* out, float v) {
    if (std::isnan(v)) return write_text(out, "nan");
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    if (bits >> 31) *out++ = '-';
    if (std::isinf(v)) return write_text(out, "inf");
    int exponent = (int)((bits >> 23) & 0xff);
    std::uint64_t m = bits & 0x7fffff;
    if (exponent != 0)
        m |= 0x800000;
    else
        exponent = 1;  // a subnormal has the smallest exponent, without the hidden bit
    int shift = FLOAT_BIAS_AND_POINT - exponent;
    if (shift <= 0) {
        out = write_unsigned(out, (unsigned __int128)m << -shift);
        *out++ = '.';
        return write_decimals(out, 0);
    }
    if (shift >= SHIFT_ALL_ZERO) {
        *out++ = '0';
        *out++ = '.';
        return write_decimals(out, 0);
    }
    std::uint64_t whole = m >> shift;
    std::uint64_t scaled = (m & ((1ULL << shift) - 1)) * DECIMAL_SCALE;
    std::uint64_t q = scaled >> shift;
    std::uint64_t rest = scaled & ((1ULL << shift) - 1);
    std::uint64_t half = 1ULL << (shift - 1);
    if (rest > half || (rest == half && (q & 1))) q++;
    if (q == DECIMAL_SCALE) {
        whole++;
        q = 0;
    }
    out = write_unsigned(out, whole);
    *out++ = '.';
    return write_decimals(out, q);
}
