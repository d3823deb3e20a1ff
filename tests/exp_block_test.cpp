// The block exponential against the C library on every one of the 2^32 floats, on
// each vector path the processor has (the plain path is the library call itself).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core_support.h"
#include "engine/exp_block.h"
#include "engine/workers.h"

namespace {

// Every float against the library, in blocks of 4096. With `beside_out_of_range` the
// first value of every 16 is one out of the normal range (0, subnormal, overflowing,
// infinite), so that each float is also computed in a block that takes the wide path.
void expect_every_float(const exp_block& exp, bool beside_out_of_range) {
    const float out_of_range[] = {200.0f, 95.5f, 87.25f, 104.9f, -100.0f, -88.5f, INFINITY, -INFINITY};
    const unsigned threads = usable_cpus();
    const std::uint64_t block = 1 << 12;
    const std::uint64_t per_block = beside_out_of_range ? block / 16 * 15 : block;
    std::atomic<std::uint64_t> mismatches{0};
    std::mutex first_lock;
    std::string first;
    std::vector<std::thread> team;
    for (unsigned t = 0; t < threads; t++) {
        team.emplace_back([&, t] {
            std::vector<float> in(block), out(block);
            for (std::uint64_t base = t * per_block; base < (1ULL << 32); base += per_block * threads) {
                std::uint64_t next = base;
                for (std::uint64_t i = 0; i < block; i++) {
                    if (beside_out_of_range && i % 16 == 0) {
                        in[i] = out_of_range[i / 16 % 8];
                        continue;
                    }
                    std::uint32_t bits = (std::uint32_t)(next < (1ULL << 32) ? next++ : 0);
                    std::memcpy(&in[i], &bits, sizeof bits);
                }
                if (beside_out_of_range) {
                    exp.of_negated(in.data(), out.data(), block);
                } else {
                    // An odd length and offset: the last values take the path for a short tail.
                    exp.of_negated(in.data(), out.data(), 1);
                    exp.of_negated(in.data() + 1, out.data() + 1, block - 1);
                }
                for (std::uint64_t i = 0; i < block; i++) {
                    float want = (float)std::exp(-(double)in[i]);
                    if (same_bits(want, out[i])) continue;
                    if (mismatches++ == 0) {
                        std::uint32_t bits;
                        std::memcpy(&bits, &in[i], sizeof bits);
                        std::ostringstream s;
                        s.precision(9);
                        s << "input bits 0x" << std::hex << bits << std::dec << " (" << in[i] << "): library " << want
                          << ", block " << out[i];
                        std::lock_guard<std::mutex> g(first_lock);
                        first = s.str();
                    }
                }
            }
        });
    }
    for (std::thread& t : team) t.join();
    EXPECT_EQ(mismatches.load(), 0u) << "first: " << first;
}

class ExpBlock : public ::testing::TestWithParam<vector_path> {
protected:
    void SetUp() override {
        if (!vector_path_available(GetParam())) GTEST_SKIP() << "the processor lacks this path";
    }
    const exp_block& exp() const { return exp_block_for(GetParam()); }
};

TEST_P(ExpBlock, EqualsTheLibraryOnEveryFloat) { expect_every_float(exp(), false); }

TEST_P(ExpBlock, EqualsTheLibraryOnEveryFloatBesideValuesOutOfRange) { expect_every_float(exp(), true); }

// A tile's rows in one call: rows of 16 at a stride that is not 16, in normal,
// wide and NaN blocks, each row as the library gives it.
TEST_P(ExpBlock, RowsAtAStrideEqualTheLibrary) {
    const unsigned long ld = 21;
    const float samples[] = {0.5f, -3.25f, 12.0f, -80.0f, 95.5f, -88.5f, 104.9f, NAN, 1e-30f, -0.0f, 40.0f};
    std::vector<float> in(8 * ld);
    for (unsigned long i = 0; i < in.size(); i++) in[i] = samples[i * 7 % (sizeof samples / sizeof *samples)] + (float)(i % 5);
    for (unsigned rows = 1; rows <= 8; rows++) {
        std::vector<float> out(16 * rows, -1.0f);
        exp().of_negated_rows(in.data(), ld, out.data(), rows);
        for (unsigned k = 0; k < rows; k++)
            for (unsigned l = 0; l < 16; l++) {
                float want = (float)std::exp(-(double)in[k * ld + l]);
                EXPECT_TRUE(same_bits(want, out[16 * k + l]))
                    << rows << " rows, row " << k << ", lane " << l << ": " << in[k * ld + l];
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ExpBlock, ::testing::Values(VECTOR_AVX2, VECTOR_AVX512),
                         [](const ::testing::TestParamInfo<vector_path>& info) {
                             return std::string(info.param == VECTOR_AVX2 ? "avx2" : "avx512");
                         });

}  // namespace
