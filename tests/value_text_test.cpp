// Network files in pieces on several threads against the plain path: the sections
// read in pieces against the word reader, value by value; the value lines written in
// pieces against fprintf's "%.16f\n"; the meter's calls as the plain path makes them;
// and a network large enough for many default pieces, saved and loaded.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_support.h"
#include "core/net.h"
#include "io/format.h"
#include "io/value_lines.h"
#include "io/value_sections.h"
#include "io/word_reader.h"
#include "io/work_meter.h"

namespace {

// The watcher's calls, and the call (from 1) that asks to stop; 0 for never.
std::vector<std::pair<unsigned long long, unsigned long long>> calls;
unsigned stop_at_call = 0;
bool watch(unsigned long long done, unsigned long long total) {
    calls.emplace_back(done, total);
    return calls.size() != stop_at_call;
}

// Sets the watcher for one test and takes it away after.
struct watching {
    explicit watching(unsigned stop_at) {
        calls.clear();
        stop_at_call = stop_at;
        set_work_watcher(watch);
    }
    ~watching() { set_work_watcher(nullptr); }
};

// done is every multiple of the stride up to `last`, each of `total`.
std::vector<std::pair<unsigned long long, unsigned long long>> every_stride(unsigned long long last,
                                                                            unsigned long long total) {
    std::vector<std::pair<unsigned long long, unsigned long long>> v;
    for (unsigned long long d = work_meter::STRIDE; d <= last; d += work_meter::STRIDE) v.emplace_back(d, total);
    return v;
}

// A file holding `text`, closed with the object.
struct text_file {
    std::FILE* f;
    explicit text_file(const std::string& text) : f(std::tmpfile()) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fflush(f);
    }
    ~text_file() { std::fclose(f); }
    int fd() const { return fileno(f); }
};

// The values of the sections as bits, and whether all of them were read.
struct reading {
    bool ok = true;
    std::vector<std::vector<std::uint32_t>> bits;
};

reading by_word_reader(const std::string& text, const std::vector<unsigned long long>& counts) {
    std::string copy = text + " ";  // fmemopen refuses an empty buffer
    std::FILE* f = fmemopen(&copy[0], text.size() + 1, "r");
    word_reader in(f);
    reading r;
    for (unsigned long long n : counts) {
        in.skip_word();
        r.bits.emplace_back();
        for (unsigned long long k = 0; k < n && r.ok; k++) {
            float v;
            r.ok = in.read_value(v);
            r.bits.back().push_back(float_bits(v));
        }
    }
    std::fclose(f);
    return r;
}

reading by_sections(const std::string& text, const std::vector<unsigned long long>& counts,
                    const value_text_pieces& how, sections_read& outcome) {
    reading r;
    std::vector<value_section> sections;
    for (unsigned long long n : counts) r.bits.emplace_back(n, 0xdeadbeef);
    for (std::size_t s = 0; s < counts.size(); s++)
        sections.push_back({counts[s], [&r, s](unsigned long long first, const float* v, unsigned long long n) {
                                for (unsigned long long k = 0; k < n; k++) r.bits[s][first + k] = float_bits(v[k]);
                            }});
    text_file file(text);
    work_meter meter(1);
    unsigned long long counted = 0;
    outcome = read_value_sections(file.fd(), 0, text.size(), sections, meter, counted, how);
    r.ok = outcome == SECTIONS_READ;
    return r;
}

std::string fixed_16(float v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.16f\n", printable(v));
    return buf;
}

// Values of every kind a save meets: random bits, near 0 and 1, and the edges.
std::vector<float> mixed_values(unsigned long long n, unsigned seed) {
    const float edges[] = {0.0f, -0.0f, 1.0f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::denorm_min(), 7.62939453125e-6f, 0.99999994f};
    std::mt19937 random(seed);
    std::vector<float> v;
    for (unsigned long long k = 0; k < n; k++) {
        float x = k % 3 == 0 ? float_of_bits((std::uint32_t)random())
                             : std::uniform_real_distribution<float>(-1, 2)(random);
        v.push_back(k % 50 == 0 ? edges[(k / 50) % 8] : x);
    }
    return v;
}

// The same with 0.5 in place of NaNs and infinities, which are no plain decimals.
std::vector<float> finite_values(unsigned long long n, unsigned seed) {
    std::vector<float> v = mixed_values(n, seed);
    for (float& x : v)
        if (!std::isfinite(x)) x = 0.5f;
    return v;
}

// The text of the sections as a save writes it, the titles given.
std::string saved_text(const std::vector<std::vector<float>>& sections, const std::vector<std::string>& titles) {
    std::string text;
    for (std::size_t s = 0; s < sections.size(); s++) {
        text += titles[s];
        for (float v : sections[s]) text += fixed_16(v);
    }
    return text + "\n";
}

const std::vector<std::string> TITLES = {"\nBias:\n", "\nSynapse:\n", "\nSampleInput:\n", "\nSampleOutput:\n"};

// Finite values as a save writes them, with the text `tail` right after value `at`
// (counted over all sections), or at the end where there is no such value.
std::string text_with(const std::vector<unsigned long long>& counts, unsigned long long at, const std::string& tail) {
    std::string text;
    unsigned long long k = 0;
    for (std::size_t s = 0; s < counts.size(); s++) {
        text += TITLES[s];
        for (float v : finite_values(counts[s], 30 + (unsigned)s)) {
            text += fixed_16(v);
            if (k++ == at) text.insert(text.size() - 1, tail);
        }
    }
    return k <= at ? text + tail : text + "\n";
}

struct text_case {
    const char* what;
    std::string text;
    std::vector<unsigned long long> counts;
    bool read_in_pieces;  // where pieces have room for a save's words and blanks
};

// The cases of a file as saved, read in pieces, and of every other text, left to the
// word reader. Each is read in pieces of many sizes on 1 to 8 threads: where it is
// read so, each value has the bits the word reader gives; where the word reader
// fails, it is never read so.
TEST(ValueSections, AsTheWordReaderReadsThem) {
    const std::vector<unsigned long long> counts = {5, 40, 300, 30};
    std::vector<std::vector<float>> saved;
    for (unsigned long long n : counts) saved.push_back(finite_values(n, 7 + (unsigned)n));
    const std::string long_value = "0." + std::string(70, '0') + "1";
    const text_case cases[] = {
        {"as saved", saved_text(saved, TITLES), counts, true},
        {"other titles, tabs and CR LF", saved_text(saved, {"1.5\r\n", "\tx\t", "-2 ", "\r\nSampleOutput:\r\n"}),
         counts, true},
        {"empty sections", "a b c d", {0, 0, 0, 0}, true},
        {"words after the last value", text_with(counts, 374, " 1e5 x" + std::string(5000, 'z')), counts, true},
        {"values sharing a word", text_with(counts, 100, " 1-1-1"), counts, false},
        {"a value with an exponent", text_with(counts, 200, " 1e5"), counts, false},
        {"NaN and an infinity", text_with(counts, 20, " nan -inf"), counts, false},
        {"a value longer than a save writes", text_with(counts, 10, " " + long_value), counts, false},
        {"5000 blanks", text_with(counts, 300, std::string(5000, ' ')), counts, false},
        {"more blanks than the word reader takes",
         text_with(counts, 300, std::string(word_reader::BLANKS_MAX + 1, '\n')), counts, false},
        {"a null byte in a value", text_with(counts, 50, std::string(" 0.5\0", 5)), counts, false},
        {"a word that is no number", text_with(counts, 60, " abc"), counts, false},
        {"an end before the last value", saved_text(saved, TITLES).substr(0, 3000), counts, false},
        {"nothing", "", counts, false},
    };
    for (const text_case& c : cases) {
        reading plain = by_word_reader(c.text, c.counts);
        for (std::size_t bytes : {2, 3, 7, 64, 1000, 1 << 20})
            for (unsigned threads : {1u, 3u, 8u}) {
                value_text_pieces how;
                how.bytes = bytes;
                how.threads = threads;
                sections_read outcome;
                reading pieces = by_sections(c.text, c.counts, how, outcome);
                std::string where = std::string(c.what) + ", pieces of " + std::to_string(bytes) + " bytes on " +
                                    std::to_string(threads) + " threads";
                ASSERT_NE(outcome, SECTIONS_STOPPED) << where;
                if (pieces.ok) {
                    EXPECT_TRUE(plain.ok) << where;
                    EXPECT_EQ(pieces.bits, plain.bits) << where;
                }
                if (bytes >= 64) {
                    EXPECT_EQ(pieces.ok, c.read_in_pieces) << where;
                }
            }
    }
}

// The meter sees each stride of values once, as the word reader's reading shows it,
// and its stop ends the reading.
TEST(ValueSections, MeterCountsEveryValueOnce) {
    const std::vector<unsigned long long> counts = {100, 20000, 30000, 3000};
    const unsigned long long values = 100 + 20000 + 30000 + 3000;
    std::string text = text_with(counts, values, "");
    std::vector<value_section> sections;
    for (unsigned long long n : counts)
        sections.push_back({n, [](unsigned long long, const float*, unsigned long long) {}});
    text_file file(text);
    value_text_pieces how;
    how.bytes = 4096;
    how.threads = 4;
    for (unsigned stop : {0u, 2u}) {
        watching w(stop);
        work_meter meter(values);
        unsigned long long counted = 0;
        sections_read outcome = read_value_sections(file.fd(), 0, text.size(), sections, meter, counted, how);
        EXPECT_EQ(outcome, stop == 0 ? SECTIONS_READ : SECTIONS_STOPPED);
        EXPECT_EQ(calls, stop == 0 ? every_stride(values, values) : every_stride(2 * work_meter::STRIDE, values));
        if (stop == 0) {
            EXPECT_EQ(counted, values);
        }
    }
}

std::string written_text(const std::vector<value_block>& blocks, work_meter& meter, const value_pieces& how,
                         int& result) {
    std::FILE* f = std::tmpfile();
    result = write_value_lines(f, blocks, meter, how);
    std::fflush(f);
    std::string text((std::size_t)std::ftell(f), '\0');
    std::rewind(f);
    std::size_t n = std::fread(&text[0], 1, text.size(), f);
    text.resize(n);
    std::fclose(f);
    return text;
}

std::vector<value_block> blocks_of(const std::vector<std::vector<float>>& values) {
    std::vector<value_block> blocks;
    for (std::size_t s = 0; s < values.size(); s++)
        blocks.push_back({TITLES[s].c_str(), values[s].size(),
                          [&values, s](unsigned long long first, unsigned long long n, float* out) {
                              std::memcpy(out, values[s].data() + first, n * sizeof(float));
                          }});
    return blocks;
}

// Every value of every kind (NaNs of both signs, infinities, subnormals), in pieces
// of many sizes on 1 to 5 threads: the bytes of fprintf's titles and "%.16f\n".
TEST(ValueLines, AsFprintfWritesThem) {
    std::vector<float> odd = mixed_values(1000, 11);
    odd.insert(odd.end(), {float_of_bits(0xffc00000u), float_of_bits(0x7fa12345u), INFINITY, -INFINITY});
    const std::vector<std::vector<float>> values = {{}, mixed_values(1, 3), odd, mixed_values(37, 5)};
    std::string expected = saved_text(values, TITLES);
    expected.pop_back();  // the file's last line is no part of the sections
    for (unsigned long long per_piece : {1ULL, 7ULL, 16384ULL})
        for (unsigned threads : {0u, 1u, 2u, 5u}) {
            value_pieces how;
            how.values = per_piece;
            how.threads = threads;
            work_meter meter(1);
            int result = -1;
            EXPECT_EQ(written_text(blocks_of(values), meter, how, result), expected)
                << "pieces of " << per_piece << " on " << threads << " threads";
            EXPECT_EQ(result, 0);
        }
}

TEST(ValueLines, MeterCountsEveryValueAndStops) {
    const std::vector<std::vector<float>> values = {mixed_values(10, 1), mixed_values(50000, 2)};
    value_pieces how;
    how.values = 1000;
    how.threads = 3;
    for (unsigned stop : {0u, 2u}) {
        watching w(stop);
        work_meter meter(50010);
        int result = 0;
        std::string text = written_text(blocks_of(values), meter, how, result);
        EXPECT_EQ(result, stop == 0 ? 0 : -1);
        EXPECT_EQ(calls, stop == 0 ? every_stride(50010, 50010) : every_stride(2 * work_meter::STRIDE, 50010));
        if (stop != 0) {
            EXPECT_LT(text.size(), 50010u * 19) << "the writing ended at the stop";
        }
    }
}

TEST(ValueLines, FailedWriteSaysWhy) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    const std::vector<std::vector<float>> values = {mixed_values(100000, 4)};
    work_meter meter(1);
    value_pieces how;
    how.threads = 2;
    errno = 0;
    EXPECT_EQ(write_value_lines(full, blocks_of(values), meter, how), -1);
    EXPECT_EQ(errno, ENOSPC);
    std::fclose(full);
}

std::vector<std::uint32_t> bits_of_all(const float* v, unsigned long long n) {
    std::vector<std::uint32_t> bits;
    for (unsigned long long k = 0; k < n; k++) bits.push_back(float_bits(v[k]));
    return bits;
}

// What strtof reads from the saved text of each value.
std::vector<std::uint32_t> read_back(const std::vector<float>& v) {
    std::vector<std::uint32_t> bits;
    for (float x : v) bits.push_back(float_bits(std::strtof(fixed_16(x).c_str(), nullptr)));
    return bits;
}

// The biases of the hidden and output neurons, then the weights.
std::vector<std::uint32_t> weights_of(const net_c& n) {
    std::vector<std::uint32_t> bits;
    for (unsigned long k = n.n_in; k < n.n_neu; k++) bits.push_back(float_bits(n.bias_of(k)->W));
    for (unsigned long k = 0; k < n.weight_count(); k++) bits.push_back(float_bits(n.weight(k)->W));
    return bits;
}

class LargeNetFile : public core_test {
protected:
    scratch_dir dir;
};

// 4000 samples of a 100-50-10 network, some 8 MB: pieces of the default size on
// every thread. The file is what fprintf writes, and it loads back as strtof reads
// it (the weights, multiples of 2^-16, exactly), also where a value late in it leaves
// the rest to the word reader, with the meter seeing every stride once.
TEST_F(LargeNetFile, SavedAndLoadedInPieces) {
    const unsigned long in = 100, hid = 50, out = 10, samples = 4000;
    net_c n(in, hid, out, random);
    std::vector<float> inputs = finite_values(samples * in, 21), outputs = finite_values(samples * out, 22);
    float* sample_in = new float[samples * in];
    float* sample_out = new float[samples * out];
    std::memcpy(sample_in, inputs.data(), inputs.size() * sizeof(float));
    std::memcpy(sample_out, outputs.data(), outputs.size() * sizeof(float));
    n.set_sample(samples, sample_in, sample_out);

    std::string expected = "Input: 100\nHidden: 50\nOutput: 10\nSample: 4000\n\nBias:\n";
    for (unsigned long k = in; k < n.n_neu; k++) expected += fixed_16(n.bias_of(k)->W);
    expected += "\nSynapse:\n";
    for (unsigned long k = 0; k < n.weight_count(); k++) expected += fixed_16(n.weight(k)->W);
    expected += saved_text({inputs, outputs}, {TITLES[2], TITLES[3]});
    std::string path = dir / "large.net";
    ASSERT_EQ(n.save_net(path.c_str()), 0);
    ASSERT_EQ(read_text(path), expected);

    std::string late = expected;
    std::size_t at = late.rfind("0.5000000000000000\n");  // a value late in SampleOutput
    ASSERT_NE(at, std::string::npos);
    late.replace(at, 18, "5e-1");
    std::string late_path = dir / "late.net";
    write_text(late_path, late);
    const unsigned long long synapses = in * hid + hid * out;
    const unsigned long long units = 2 * synapses + hid + out + samples * (in + out);  // built, then read
    for (const std::string& p : {path, late_path}) {
        watching w(0);
        net_c loaded;
        ASSERT_EQ(loaded.load_net(p.c_str()), 0) << p;
        EXPECT_EQ(calls, every_stride(units, units)) << p;
        EXPECT_TRUE(weights_of(loaded) == weights_of(n)) << p;
        EXPECT_TRUE(bits_of_all(loaded.sample_in, samples * in) == read_back(inputs)) << p;
        EXPECT_TRUE(bits_of_all(loaded.sample_out, samples * out) == read_back(outputs)) << p;
    }
}

// advance(n) calls the watcher as n calls of advance() would, and stops where they do.
TEST(WorkMeterUnits, ManyAtOnceAsOneByOne) {
    const unsigned long long steps[] = {0, 1, work_meter::STRIDE - 2, 1, 1, 3 * work_meter::STRIDE + 5, 7,
                                        work_meter::STRIDE};
    for (unsigned stop : {0u, 1u, 3u, 5u}) {
        std::vector<std::pair<unsigned long long, unsigned long long>> one_by_one;
        std::vector<bool> results_one, results_many;
        {
            watching w(stop);
            work_meter meter(1000);
            for (unsigned long long n : steps) {
                bool going = true;
                for (unsigned long long k = 0; k < n; k++) going = meter.advance() && going;
                results_one.push_back(going && !meter.stopped());
            }
            one_by_one = calls;
        }
        watching w(stop);
        work_meter meter(1000);
        for (unsigned long long n : steps) results_many.push_back(meter.advance(n) && !meter.stopped());
        EXPECT_EQ(calls, one_by_one) << "stop at call " << stop;
        EXPECT_EQ(results_many, results_one) << "stop at call " << stop;
    }
}

}  // namespace
