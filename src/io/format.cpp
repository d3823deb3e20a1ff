#include "format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

double printable(float v) { return std::isnan(v) ? std::numeric_limits<double>::quiet_NaN() : v; }

// From 6 digits, so that whole numbers up to a million read without an exponent.
std::string shortest_text(float v) {
    char text[32];
    for (int digits = 6;; digits++) {
        std::snprintf(text, sizeof text, "%.*g", digits, printable(v));
        if (digits == 9 || std::strtof(text, nullptr) == v) return text;
    }
}

namespace {

// A float is m * 2^-shift with an integer m below 2^24.
const int FLOAT_BIAS_AND_POINT = 150;  // exponent bias 127 plus the 23 bits after the point

// A number of decimals, 10 to that power, and the shift from which every decimal is
// 0: the value is then below 2^24 * 2^-shift, less than half the last decimal.
struct decimals {
    int count;
    unsigned __int128 scale;
    int shift_all_zero;
};
const decimals SIX = {6, 1000000, 45};                     // 2^-21 < 0.5e-6
const decimals SIXTEEN = {16, 10000000000000000ULL, 79};  // 2^-55 < 0.5e-16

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

// The two digits of every number below 100, for writing digits two at a time.
const char DIGIT_PAIRS[] =
    "0001020304050607080910111213141516171819"
    "2021222324252627282930313233343536373839"
    "4041424344454647484950515253545556575859"
    "6061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The 8 digits of n < 10^8, leading zeros included: four pairs that depend on no
// other, where a division a digit would chain eight.
void write_eight_digits(char* out, std::uint32_t n) {
    std::uint32_t high = n / 10000, low = n % 10000;
    std::memcpy(out, DIGIT_PAIRS + 2 * (high / 100), 2);
    std::memcpy(out + 2, DIGIT_PAIRS + 2 * (high % 100), 2);
    std::memcpy(out + 4, DIGIT_PAIRS + 2 * (low / 100), 2);
    std::memcpy(out + 6, DIGIT_PAIRS + 2 * (low % 100), 2);
}

// The `count` digits of q < 10^count, leading zeros included.
char* write_decimals(char* out, std::uint64_t q, int count) {
    if (count == 16) {
        write_eight_digits(out, (std::uint32_t)(q / 100000000));
        write_eight_digits(out + 8, (std::uint32_t)(q % 100000000));
        return out + 16;
    }
    for (int k = count - 1; k >= 0; k--) {
        out[k] = (char)('0' + (int)(q % 10));
        q /= 10;
    }
    return out + count;
}

// The float's exact binary value is rounded to d.count decimals in integers: the
// whole part m >> shift, the fraction (m mod 2^shift) * 10^d.count / 2^shift rounded
// to nearest, ties to even, as printf rounds. Every intermediate fits: a fraction is
// below 2^24, and 2^24 times 10^16 below 2^78; the largest float's whole part is
// below 2^128.
char* write_fixed_to(char* out, float v, const decimals& d) {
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
        return write_decimals(out, 0, d.count);
    }
    if (shift >= d.shift_all_zero) {
        *out++ = '0';
        *out++ = '.';
        return write_decimals(out, 0, d.count);
    }
    typedef unsigned __int128 u128;
    u128 below_point = ((u128)1 << shift) - 1;
    std::uint64_t whole = (std::uint64_t)((u128)m >> shift);
    u128 scaled = ((u128)m & below_point) * d.scale;
    u128 q = scaled >> shift;
    u128 rest = scaled & below_point;
    u128 half = (u128)1 << (shift - 1);
    if (rest > half || (rest == half && (q & 1))) q++;
    if (q == d.scale) {
        whole++;
        q = 0;
    }
    out = write_unsigned(out, whole);
    *out++ = '.';
    return write_decimals(out, (std::uint64_t)q, d.count);
}

}  // namespace

char* write_ulong(char* out, unsigned long n) { return write_unsigned(out, n); }

char* write_fixed(char* out, float v) { return write_fixed_to(out, v, SIX); }

char* write_fixed_16(char* out, float v) { return write_fixed_to(out, v, SIXTEEN); }
