// The hand-written %lu, %f and %.16f against the C library's printf: edge values,
// every kind of NaN, the ties of the last decimal, and many random floats of every
// magnitude; and the shortest text of a float that reads back.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "io/format.h"

namespace {

float from_bits(std::uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The two fixed-point writers, each with the printf conversion it stands for.
struct fixed_writer {
    const char* conversion;
    char* (*write)(char* out, float v);
    std::size_t longest;
};
const fixed_writer FIXED_WRITERS[] = {{"%f", write_fixed, FIXED_TEXT_MAX}, {"%.16f", write_fixed_16, FIXED_16_TEXT_MAX}};

std::string fixed_text(const fixed_writer& w, float v) {
    char buf[64];
    char* end = w.write(buf, v);
    EXPECT_LE((std::size_t)(end - buf), w.longest);
    return std::string(buf, end);
}

std::string printf_fixed(const fixed_writer& w, float v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, w.conversion, printable(v));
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
        7.62939453125e-6f,  // 2^-17: a tie at the sixteenth decimal
        0.99999999999999994f, 1.4e-45f, 5e-17f, 4.9e-17f, 1.5e-16f, 0.3333333f,
        0.9999995f, 0.99999994f, 9.9999995e-7f, 5e-7f, 4.9999999e-7f, 4.76837158e-7f,
        1e-6f, 1.5e-6f, 2.5e-6f, 123456.789f, 16777215.0f, 16777216.0f, 16777217.0f, 1e10f, 1e30f,
        std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
        std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(),
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        from_bits(0x7fc00000u), from_bits(0xffc00000u), from_bits(0x7fa12345u), from_bits(0xff812345u),
        from_bits(0xffffffffu),
    };
    for (const fixed_writer& w : FIXED_WRITERS)
        for (float v : edges) EXPECT_EQ(fixed_text(w, v), printf_fixed(w, v)) << w.conversion << " of " << std::hexfloat << v;
    EXPECT_EQ(fixed_text(FIXED_WRITERS[0], from_bits(0xffc00000u)), "nan");
    EXPECT_EQ(fixed_text(FIXED_WRITERS[0], 0.0078125f), "0.007812");
    EXPECT_EQ(fixed_text(FIXED_WRITERS[1], 7.62939453125e-6f), "0.0000076293945312");
    EXPECT_EQ(fixed_text(FIXED_WRITERS[1], 2.288818359375e-05f), "0.0000228881835938");  // 3 * 2^-17 rounds up
}

// Random bit patterns cover every exponent evenly; random values near the range
// that training errors and samples take cover the rounding of the last decimal.
TEST(FixedText, RandomFloatsAsPrintfWritesThem) {
    for (const fixed_writer& w : FIXED_WRITERS) {
        std::mt19937 random(20261222);
        int differences = 0;
        for (int k = 0; k < 2000000 && differences < 10; k++) {
            float v = k % 2 == 0 ? from_bits((std::uint32_t)random())
                                 : std::uniform_real_distribution<float>(-2.0f, 2.0f)(random);
            std::string got = fixed_text(w, v), expected = printf_fixed(w, v);
            if (got != expected) {
                differences++;
                ADD_FAILURE() << w.conversion << ": expected " << expected << ", got " << got;
            }
        }
    }
}

// Decimal ties of the last place: for six places the odd multiples of 2^-7 in [0, 1),
// for sixteen the odd multiples of 2^-17 below 8.
TEST(FixedText, TiesRoundToEvenAsPrintf) {
    for (int k = 1; k < 128; k += 2) {
        float v = (float)k / 128.0f;
        EXPECT_EQ(fixed_text(FIXED_WRITERS[0], v), printf_fixed(FIXED_WRITERS[0], v)) << "for " << k << "/128";
    }
    for (int k = 1; k < (1 << 20); k += 2) {
        float v = std::ldexp((float)k, -17);
        ASSERT_EQ(fixed_text(FIXED_WRITERS[1], v), printf_fixed(FIXED_WRITERS[1], v)) << "for " << k << " * 2^-17";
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

// Texts worked out by hand: the float nearest 928.99 is 928.989990234375, which 6
// digits already name; 16777217 is not a float (it is 16777216); the float nearest
// 115.865616 is 115.86561584472656, which 8 digits (115.86562) miss, so 9 it takes;
// 16777215 needs 8, the largest float 8 and the least one 6 (%g drops the zero).
TEST(ShortestText, FewestDigitsThatReadBack) {
    const struct {
        float v;
        const char* text;
    } cases[] = {{928.99f, "928.99"}, {0.002f, "0.002"}, {1000.0f, "1000"}, {123456.7f, "123456.7"},
                 {16777217.0f, "16777216"}, {115.865616f, "115.865616"}, {16777215.0f, "16777215"},
                 {-2.344f, "-2.344"}, {std::numeric_limits<float>::max(), "3.4028235e+38"}, {1e-45f, "1.4013e-45"}, {std::nanf(""), "nan"}, {-INFINITY, "-inf"}};
    for (const auto& c : cases) EXPECT_EQ(shortest_text(c.v), c.text);
    std::mt19937 random(3);
    for (int k = 0; k < 100000; k++) {
        float v = from_bits(static_cast<std::uint32_t>(random()));
        if (!std::isfinite(v)) continue;
        ASSERT_EQ(std::strtof(shortest_text(v).c_str(), nullptr), v) << shortest_text(v);
    }
}

}  // namespace
