#include "decimal_float.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The most significant digits held in 64 bits, and 10 to each power up to them:
// 10^19 - 1 < 2^64.
const int DIGITS_MAX = 19;
const std::uint64_t POWERS_OF_TEN[DIGITS_MAX + 1] = {1ULL,
                                                     10ULL,
                                                     100ULL,
                                                     1000ULL,
                                                     10000ULL,
                                                     100000ULL,
                                                     1000000ULL,
                                                     10000000ULL,
                                                     100000000ULL,
                                                     1000000000ULL,
                                                     10000000000ULL,
                                                     100000000000ULL,
                                                     1000000000000ULL,
                                                     10000000000000ULL,
                                                     100000000000000ULL,
                                                     1000000000000000ULL,
                                                     10000000000000000ULL,
                                                     100000000000000000ULL,
                                                     1000000000000000000ULL,
                                                     10000000000000000000ULL};

// 10^-n rounded to double, for the guess below.
const double NEGATIVE_POWERS_OF_TEN[DIGITS_MAX + 1] = {1e0,  1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,
                                                       1e-7, 1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13,
                                                       1e-14, 1e-15, 1e-16, 1e-17, 1e-18, 1e-19};

int bit_length(std::uint64_t n) { return 64 - __builtin_clzll(n); }

// 2^k as a double, for -1022 <= k <= 1023.
double power_of_two(int k) {
    std::uint64_t bits = (std::uint64_t)(1023 + k) << 52;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The float nearest to w / 10^decimals (ties to even), for 1 <= w < 10^19 and
// decimals <= 19, so that the value lies in [10^-19, 10^19): a normal float, never
// rounded to 0 or to infinity.
//
// With k chosen so that w * 2^k / 10^decimals lies in [2^24, 2^26), q, the floor of
// that, has 25 or 26 bits, and `inexact` says whether the floor dropped anything.
// Shifted to 25 bits (a dropped bit joins `inexact`), q is the 24 bits of the float's
// significand followed by the first bit below them: the value lies in [q, q + 1)
// units of that bit, and exactly at q only when nothing was dropped. So the value is
// below the midpoint of the two nearest floats when the last bit is 0, at it when
// the bit is 1 and nothing was dropped, and above it otherwise: the three cases of
// rounding to nearest, decided on exact integers.
//
// q is guessed in double and then made exact: the guess rounds three times (w,
// 10^-decimals and their product; the power of two is exact), each by a relative
// 2^-53 at most, so it is off by less than 3 * 2^-53 * 2^26 < 1, and its floor is
// q - 1, q or q + 1, which the exact remainder in 128 bits tells apart.
float nearest_float(std::uint64_t w, int decimals) {
    typedef unsigned __int128 u128;
    const std::uint64_t d = POWERS_OF_TEN[decimals];
    // w in [2^(bw-1), 2^bw) and d in [2^(bd-1), 2^bd) put w / d in (2^(bw-bd-1), 2^(bw-bd+1)).
    int k = 25 + bit_length(d) - bit_length(w);  // -38 to 88
    // The quotient as numerator / divisor, both below 2^102.
    u128 numerator = k >= 0 ? (u128)w << k : (u128)w;
    u128 divisor = k >= 0 ? (u128)d : (u128)d << -k;
    std::uint64_t q = (std::uint64_t)((double)w * power_of_two(k) * NEGATIVE_POWERS_OF_TEN[decimals]);
    u128 below = (u128)q * divisor;
    if (below > numerator) {
        q--;
        below -= divisor;
    } else if (numerator - below >= divisor) {
        q++;
        below += divisor;
    }
    bool inexact = below != numerator;
    if (q >> 25) {
        inexact |= (q & 1) != 0;
        q >>= 1;
        k--;
    }
    // The value is (q + something below 1) * 2^-k; the significand q >> 1 has the
    // weight 2^(1-k).
    std::uint32_t significand = (std::uint32_t)(q >> 1);
    bool half = (q & 1) != 0;
    if (half && (inexact || (significand & 1))) significand++;
    int exponent = 1 - k;
    if (significand == 1u << 24) {  // rounded up to the next power of two
        significand >>= 1;
        exponent++;
    }
    // significand * 2^exponent = 1.f * 2^(exponent + 23): the biased exponent adds 127.
    std::uint32_t bits = (std::uint32_t)(exponent + 23 + 127) << 23 | (significand & 0x7fffff);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Whether the eight characters at p are all digits: a byte is one when its high half
// is 3 and adding 6 keeps it so.
bool eight_digits(const char* p) {
    std::uint64_t chunk;
    std::memcpy(&chunk, p, sizeof chunk);
    return ((chunk & 0xF0F0F0F0F0F0F0F0ULL) | (((chunk + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) >> 4)) ==
           0x3333333333333333ULL;
}

// The number that the eight digits at p write, by pairs, fours, then the eight. A
// little-endian load puts the first digit in the lowest byte.
std::uint64_t eight_digits_value(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    v -= 0x3030303030303030ULL;
    v = v * 10 + (v >> 8);  // the low byte of each pair: its two digits' number
    const std::uint64_t pairs = 0x000000FF000000FFULL;
    return ((v & pairs) * (100 + (1000000ULL << 32)) + ((v >> 16) & pairs) * (1 + (10000ULL << 32))) >> 32;
}

const char* skip_digits(const char* p, const char* end) {
    while (end - p >= 8 && eight_digits(p)) p += 8;
    while (p < end && is_digit(*p)) p++;
    return p;
}

// w continued by the digits [p, end).
std::uint64_t with_digits(std::uint64_t w, const char* p, const char* end) {
    for (; end - p >= 8; p += 8) w = w * 100000000 + eight_digits_value(p);
    for (; p < end; p++) w = w * 10 + (std::uint64_t)(*p - '0');
    return w;
}

}  // namespace

bool is_plain_decimal(const char* p, const char* end) {
    if (p < end && (*p == '-' || *p == '+')) p++;
    const char* first_digit = p;
    p = skip_digits(p, end);
    if (p == first_digit) return false;
    if (p < end && *p == '.') p = skip_digits(p + 1, end);
    return p == end;
}

// The significant digits (without the zeros that lead the whole number, or the
// fraction of a number below 1, and those that end the fraction) are those of an
// integer w, and the value is w / 10^decimals. Where w would have more than 19
// digits, or decimals be more than 19, strtof decides: numbers that no saved file
// writes below 10^19.
const char* plain_decimal_prefix(const char* p, const char* end, float& v) {
    const char* start = p;
    bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) p++;
    const char* whole = p;
    const char* whole_end = skip_digits(p, end);
    if (whole_end == whole) return nullptr;
    const char* fraction = whole_end;
    const char* fraction_end = whole_end;
    if (fraction < end && *fraction == '.') fraction_end = skip_digits(++fraction, end);
    const char* decimal_end = fraction_end;

    while (whole < whole_end && *whole == '0') whole++;
    while (fraction_end > fraction && fraction_end[-1] == '0') fraction_end--;
    std::ptrdiff_t decimals = fraction_end - fraction;
    const char* first = fraction;  // the first significant digit of the fraction
    if (whole == whole_end)
        while (first < fraction_end && *first == '0') first++;
    std::ptrdiff_t significant = (whole_end - whole) + (fraction_end - first);
    if (significant > DIGITS_MAX || decimals > DIGITS_MAX) {
        v = std::strtof(std::string(start, decimal_end).c_str(), nullptr);
        return decimal_end;
    }
    std::uint64_t w = with_digits(with_digits(0, whole, whole_end), first, fraction_end);
    float magnitude = w == 0 ? 0.0f : nearest_float(w, (int)decimals);
    v = negative ? -magnitude : magnitude;
    return decimal_end;
}

bool plain_decimal_value(const char* p, const char* end, float& v) {
    float value;
    if (plain_decimal_prefix(p, end, value) != end) return false;
    v = value;
    return true;
}
