// The word reader against the C library's scanf: on the same text and the same
// sequence of readings, both take the same words and numbers and fail at the same
// reading. Then what scanf lacks: bounded words and blanks, and line numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "io/word_reader.h"

namespace {

// A reading: 's' a word (%*s), 'c' a count (%lu), 'v' a value (%f).
struct reading_case {
    std::string text;
    const char* readings;
};

// What one reading gave: whether it succeeded, and the number's bits.
struct result {
    bool ok;
    unsigned long bits;
    bool operator==(const result& o) const { return ok == o.ok && (!ok || bits == o.bits); }
};

std::string show(const result& r) { return r.ok ? "ok " + std::to_string(r.bits) : "failed"; }

unsigned long bits_of(float v) {
    unsigned int b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

result by_scanf(std::FILE* f, char reading) {
    unsigned long n = 0;
    float v = 0;
    switch (reading) {
    case 's': return {std::fscanf(f, "%*s") == 0, 0};
    case 'c': return {std::fscanf(f, "%lu", &n) == 1, n};
    default: return {std::fscanf(f, "%f", &v) == 1, bits_of(v)};
    }
}

result by_reader(word_reader& in, char reading) {
    unsigned long n = 0;
    float v = 0;
    switch (reading) {
    case 's': return {in.skip_word(), 0};
    case 'c': return {in.read_count(n), n};
    default: return {in.read_value(v), bits_of(v)};
    }
}

std::FILE* text_file(const std::string& text) {
    // fmemopen refuses a buffer of size 0.
    static char none[1];
    return text.empty() ? fmemopen(none, 1, "r") : fmemopen(const_cast<char*>(text.data()), text.size(), "r");
}

class ReadingsAsScanf : public ::testing::TestWithParam<reading_case> {};

TEST_P(ReadingsAsScanf, SameResults) {
    const reading_case& c = GetParam();
    std::string copy = c.text;  // fmemopen's buffer must outlive both files
    std::FILE* reference = text_file(c.text);
    std::FILE* file = text_file(copy);
    ASSERT_TRUE(reference != nullptr && file != nullptr);
    if (c.text.empty()) {
        std::fgetc(reference);
        std::fgetc(file);
    }
    word_reader in(file);
    for (const char* r = c.readings; *r != '\0'; r++) {
        result want = by_scanf(reference, *r);
        result got = by_reader(in, *r);
        EXPECT_TRUE(want == got) << "reading " << (r - c.readings) << " '" << *r << "' of \"" << c.text
                                 << "\": scanf " << show(want) << ", reader " << show(got);
        if (!want.ok && *r != 's') break;  // scanf has lost what it read; a file fails here
    }
    std::fclose(reference);
    std::fclose(file);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadingsAsScanf, ::testing::Values(
    reading_case{"Input: 7\nHidden: 3\n", "scsc"},
    reading_case{"Bias: 0.25 Synapse: -1.5", "svsv"},
    reading_case{"1.02.0 3", "vvv"},           // a second point starts the next number
    reading_case{"12abc 3", "csc"},            // a word skips the rest of the number's word
    reading_case{"nan inf -inf INFINITY NaN", "vvvvv"},
    reading_case{"0x1p3 0X.8 1e5x 2", "vvvsv"},
    reading_case{"1e+ 2", "vv"},
    reading_case{"1e 2", "vv"},
    reading_case{"-5 +7 18446744073709551616 99999999999999999999999", "cccc"},
    reading_case{"1e39 -1e-50 3.4028235e38 1.4e-45 7e-46", "vvvvv"},
    reading_case{"\t\n\v\f\r 0.5\n", "vv"},
    reading_case{".5 -.5e1 . 1", "vvvv"},
    reading_case{"abc", "v"},
    reading_case{"+-1", "v"},
    reading_case{"", "svc"},
    reading_case{"   \n ", "sv"},
    reading_case{std::string("1\0 2", 4), "vv"},
    reading_case{std::string("12\0003 4", 6), "csc"},
    reading_case{std::string("\0\x01\x7f\xff garbage", 13), "svs"}));

// The fast path of plain decimals against scanf: values as a save writes them, from
// random float bits; decimals of random shape with many digits; and decimals just
// above or below the midpoint of two floats, which a path through double would
// round to the midpoint and then, half the time, the wrong way.
TEST(WordReader, PlainDecimalsAsScanf) {
    std::mt19937 rng(20261225);
    std::string text;
    char number[64];
    for (int k = 0; k < 20000; k++) {
        std::uint32_t bits = rng();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v) && std::fabs(v) < 1e30f) {
            std::snprintf(number, sizeof number, "%.16f", (double)v);
            text += number;
            text += '\n';
        }
        const char* signs[] = {"", "-", "+"};
        text += signs[rng() % 3];
        for (unsigned d = 1 + rng() % 45; d > 0; d--) text += (char)('0' + rng() % 10);
        if (rng() % 4 != 0) text += '.';
        for (unsigned d = rng() % 60; d > 0; d--) text += (char)('0' + rng() % 10);
        text += ' ';
        float low = 1 + (float)(rng() % 1000000) / 1024;
        double midpoint = ((double)low + (double)std::nextafter(low, 2e6f)) / 2;
        std::snprintf(number, sizeof number, "%.40f", midpoint);  // exact: 25 bits after the point at most
        text += number;
        text += rng() % 2 ? "0001 " : " ";
        std::snprintf(number, sizeof number, "%.40f", midpoint - 1e-12);
        text += number;
        text += ' ';
    }
    std::FILE* reference = text_file(text);
    std::FILE* file = text_file(text);
    word_reader in(file);
    for (int k = 0;; k++) {
        result want = by_scanf(reference, 'v');
        result got = by_reader(in, 'v');
        ASSERT_TRUE(want == got) << "value " << k << ": scanf " << show(want) << ", reader " << show(got);
        if (!want.ok) break;
    }
    std::fclose(reference);
    std::fclose(file);
}

TEST(WordReader, EndlessOrBinaryInputFails) {
    std::FILE* zero = std::fopen("/dev/zero", "r");
    ASSERT_NE(zero, nullptr);
    word_reader in(zero);
    EXPECT_FALSE(in.skip_word());
    EXPECT_EQ(in.failure(), word_reader::TOO_LONG);
    float v;
    EXPECT_FALSE(in.read_value(v)) << "the failure stays";
    std::fclose(zero);
}

// A word of the longest length is read; one byte more is not. The same for blanks.
TEST(WordReader, WordsAndBlanksAreBounded) {
    struct bound_case {
        std::string text;
        bool ok;
        word_reader::failure_t failure;
    };
    const std::size_t word = word_reader::WORD_MAX, blanks = word_reader::BLANKS_MAX;
    const bound_case cases[] = {
        {std::string(word - 1, '0') + "1", true, word_reader::NONE},
        {std::string(word, '0') + "1", false, word_reader::TOO_LONG},
        {std::string(blanks, ' ') + "1", true, word_reader::NONE},
        {std::string(blanks + 1, '\n') + "1", false, word_reader::TOO_LONG},
    };
    for (const bound_case& c : cases) {
        std::FILE* f = text_file(c.text);
        word_reader in(f);
        float v = 0;
        EXPECT_EQ(in.read_value(v), c.ok) << c.text.size() << " bytes";
        EXPECT_EQ(in.failure(), c.failure) << c.text.size() << " bytes";
        if (c.ok) {
            EXPECT_EQ(v, 1.0f);
        }
        std::fclose(f);
    }
}

TEST(WordReader, LineIsWhereTheWordStarts) {
    std::string text = "Input:\n\n 2 \r\nx\n";
    std::FILE* f = text_file(text);
    word_reader in(f);
    unsigned long n = 0;
    EXPECT_TRUE(in.skip_word());
    EXPECT_EQ(in.line(), 1u);
    EXPECT_TRUE(in.read_count(n));
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(in.line(), 3u);
    EXPECT_FALSE(in.read_count(n));
    EXPECT_EQ(in.failure(), word_reader::NOT_A_NUMBER);
    EXPECT_EQ(in.line(), 4u);
    EXPECT_TRUE(in.skip_word());
    EXPECT_FALSE(in.skip_word());
    EXPECT_EQ(in.failure(), word_reader::END);
    EXPECT_EQ(in.line(), 5u);
    std::fclose(f);
}

}  // namespace
