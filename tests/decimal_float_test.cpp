// The exact reading of plain decimals against strtof, and the %.16f writer against
// printf, bit for bit: every float of an even sample of all bit patterns written as a
// save writes it, decimals next to the midpoint of two floats, the edges of the
// integer path (19 digits, 19 decimals) and the texts past them that strtof decides.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "io/decimal_float.h"
#include "io/format.h"
#include "same_bits.h"

namespace {

// The bits that plain_decimal_value gives, with 0xdeadbeef for a refusal.
std::uint32_t parsed(const std::string& text) {
    float v = float_of_bits(0xdeadbeef);
    if (!plain_decimal_value(text.data(), text.data() + text.size(), v)) return 0xdeadbeef;
    return float_bits(v);
}

std::uint32_t by_strtof(const std::string& text) { return float_bits(std::strtof(text.c_str(), nullptr)); }

std::string printf_text(const char* format, double v) {
    char buf[400];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// Every 4099th bit pattern (a prime stride, so every exponent and many significands)
// and its neighbour: written by write_fixed_16 as printf writes it, and read back as
// strtof reads it.
TEST(DecimalFloat, SampleOfAllFloatsWrittenAndReadAsTheCLibrary) {
    int differences = 0;
    for (std::uint64_t b = 0; b <= 0xffffffffULL && differences < 10; b += 4099) {
        for (std::uint32_t bits : {(std::uint32_t)b, (std::uint32_t)b + 1}) {
            float v = float_of_bits(bits);
            if (!std::isfinite(v)) continue;
            std::string reference = printf_text("%.16f", printable(v));
            char buf[FIXED_16_TEXT_MAX + 1];
            std::string written(buf, write_fixed_16(buf, v));
            if (written != reference || parsed(reference) != by_strtof(reference)) {
                differences++;
                ADD_FAILURE() << std::hexfloat << v << ": printf " << reference << ", written " << written
                              << "; strtof " << by_strtof(reference) << ", parsed " << parsed(reference);
            }
        }
    }
}

// Decimals of 19 significant digits next to the midpoint of two floats, on either
// side as the 19th digit falls, and the midpoints themselves where 19 digits hold
// them (the half-integers between 2^23 and 2^24, the odd integers between 2^24 and
// 2^25): the ties that the three cases of rounding tell apart.
TEST(DecimalFloat, NextToMidpointsAsStrtof) {
    std::mt19937 random(20270104);
    int differences = 0;
    for (int k = 0; k < 300000 && differences < 10; k++) {
        float low = std::ldexp(1.0f + (float)(random() % 8388608) / 8388608.0f, (int)(random() % 60) - 30);
        double midpoint = ((double)low + (double)std::nextafter(low, INFINITY)) / 2;
        int decimals = 18 - (int)std::floor(std::log10(midpoint));
        if (decimals < 0 || decimals > 19) continue;
        std::string texts[] = {printf_text(("%." + std::to_string(decimals) + "f").c_str(), midpoint),
                               printf_text("%.1f", 8388608.5 + (double)(random() % 8388608)),
                               printf_text("%.0f", 16777217.0 + 2.0 * (double)(random() % 8388608))};
        for (const std::string& t : texts)
            if (parsed(t) != by_strtof(t)) {
                differences++;
                ADD_FAILURE() << t << ": strtof " << by_strtof(t) << ", parsed " << parsed(t);
            }
    }
}

// Each text against strtof; those with a float worked out by hand against it too.
TEST(DecimalFloat, EdgesAsStrtof) {
    const struct {
        const char* text;
        float expected;  // NaN where only strtof says
    } cases[] = {
        {"0", 0.0f}, {"-0.0000000000000000", -0.0f}, {"+0.5", 0.5f}, {"00000000000000000000000001.", 1.0f},
        {"16777217", 16777216.0f},             // a tie between 2^24 and 2^24 + 2: to the even one
        {"16777219", 16777220.0f},             // a tie: to the even one, upwards
        {"16777217.00000000001", 16777218.0f},  // just above the tie
        {"16777216.99999999999", 16777216.0f},  // just below the tie
        {"8388608.5", 8388608.0f}, {"8388609.5", 8388610.0f},
        {"9999999999999999999", 1e19f},          // 19 digits, the most the integers hold
        {"0.9999999999999999999", 1.0f},         // 19 decimals
        {"0.0000000000000000001", 1e-19f},       // the smallest the integers hold
        {"1.0000000000000000000", 1.0f},         // trailing zeros past 19 digits
        {"0.1000000000000000055511151231257827", 0.1f},  // past 19 digits: strtof decides
        {"99999999999999999999", 1e20f},         // 20 digits
        {"0.00000000000000000001", 1e-20f},      // 20 decimals
        {"340282346638528859811704183484516925440.0000000000000000", std::numeric_limits<float>::max()},
        {"340282356779733661637539395458142568448", INFINITY},  // the midpoint above the largest float
        {"0.0000000000000000000000000000000000000000000014012984643248170709", 1.4e-45f},  // the least subnormal
        {"0.000000000000000000000000000000000000000000000700649232162408535", 0.0f},       // half of it: to 0
        {"0.0000000000000000000000000000000000000117549421069244107548702944", 1.17549421e-38f},
        {"0.3333333432674407958984375", 0.3333333432674408f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parsed(c.text), by_strtof(c.text)) << c.text;
        EXPECT_EQ(parsed(c.text), float_bits(c.expected)) << c.text;
    }
}

// What is no plain decimal is refused, and is_plain_decimal agrees.
TEST(DecimalFloat, OnlyPlainDecimals) {
    const struct {
        std::string text;
        bool plain;
    } cases[] = {{"", false},        {"-", false},     {"+", false},     {".5", false},    {"5.", true},
                 {"-12.25", true},   {"5e3", false},   {"1.2.3", false}, {"nan", false},   {"inf", false},
                 {"0x10", false},    {" 1", false},    {"1 ", false},    {"--1", false},   {"1-", false},
                 {"12345678a", false}, {"1234567890123456789012345", true}, {std::string("1\0", 2), false},
                 {"0.12345678:", false}, {"0.1234567/", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(is_plain_decimal(c.text.data(), c.text.data() + c.text.size()), c.plain) << c.text;
        EXPECT_EQ(parsed(c.text) != 0xdeadbeef, c.plain) << c.text;
    }
}

}  // namespace
