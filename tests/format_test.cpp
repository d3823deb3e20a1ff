// The hand-written %lu and %f against the C library's printf: edge values, every
// kind of NaN, and many random floats of every magnitude.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "format.h"

namespace {

float from_bits(std::uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

std::string fixed_text(float v) {
    char buf[FIXED_TEXT_MAX + 1];
    char* end = write_fixed(buf, v);
    return std::string(buf, end);
}

std::string printf_fixed(float v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", printable(v));
    return buf;
}

std::string ulong_text(unsigned long n) {
    char buf[ULONG_TEXT_MAX + 1];
    char* end = write_ulong(buf, n);
    return std::string(buf, end);
}

std::string printf_ulong(unsigned long n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lu", n);
    return buf;
}

TEST(FixedText, EdgeValuesAsPrintfWritesThem) {
    const float edges[] = {
        0.0f, -0.0f, 1.0f, -1.0f, 0.1f, 0.5f, 1.5f, 2.5f,
        0.0078125f,   // 0.0078125 exactly: a tie at the sixth decimal, rounds to even
        0.0234375f,   // 0.0234375 exactly: a tie that rounds up, to 0.023438
        0.9999995f, 0.99999994f, 9.9999995e-7f, 5e-7f, 4.9999999e-7f, 4.76837158e-7f,
        1e-6f, 1.5e-6f, 2.5e-6f, 123456.789f, 16777215.0f, 16777216.0f, 16777217.0f, 1e10f, 1e30f,
        std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
        std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(),
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        from_bits(0x7fc00000u), from_bits(0xffc00000u), from_bits(0x7fa12345u), from_bits(0xff812345u),
        from_bits(0xffffffffu),
    };
    for (float v : edges) EXPECT_EQ(fixed_text(v), printf_fixed(v)) << "for " << std::hexfloat << v;
    EXPECT_EQ(fixed_text(from_bits(0xffc00000u)), "nan");
    EXPECT_EQ(fixed_text(0.0078125f), "0.007812");
}

// Random bit patterns cover every exponent evenly; random values near the range
// that training errors take cover the rounding of the sixth decimal.
TEST(FixedText, RandomFloatsAsPrintfWritesThem) {
    std::mt19937 random(20261222);
    int differences = 0;
    for (int k = 0; k < 2000000 && differences < 10; k++) {
        float v = k % 2 == 0 ? from_bits((std::uint32_t)random())
                             : std::uniform_real_distribution<float>(-2.0f, 2.0f)(random);
        std::string got = fixed_text(v), expected = printf_fixed(v);
        if (got != expected) {
            differences++;
            ADD_FAILURE() << "expected " << expected << ", got " << got;
        }
    }
}

// Every decimal tie of six places in [0, 1): the multiples of 2^-7 that are odd.
TEST(FixedText, TiesRoundToEvenAsPrintf) {
    for (int k = 1; k < 128; k += 2) {
        float v = (float)k / 128.0f;
        EXPECT_EQ(fixed_text(v), printf_fixed(v)) << "for " << k << "/128";
    }
}

TEST(UlongText, AsPrintfWritesIt) {
    const unsigned long edges[] = {0, 1, 9, 10, 99, 100, 325608, 4294967295UL, 4294967296UL,
                                   std::numeric_limits<unsigned long>::max() - 1,
                                   std::numeric_limits<unsigned long>::max()};
    for (unsigned long n : edges) EXPECT_EQ(ulong_text(n), printf_ulong(n));
    std::mt19937_64 random(7);
    for (int k = 0; k < 100000; k++) {
        unsigned long n = random() >> (k % 64);
        ASSERT_EQ(ulong_text(n), printf_ulong(n));
    }
}

}  // namespace
