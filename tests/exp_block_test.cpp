// The block exponential against the C library on every one of the 2^32 floats.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core_support.h"
#include "exp_block.h"
#include "workers.h"

namespace {

TEST(ExpBlock, EqualsTheLibraryOnEveryFloat) {
    const unsigned threads = usable_cpus();
    const std::uint64_t block = 1 << 12;
    std::atomic<std::uint64_t> mismatches{0};
    std::mutex first_lock;
    std::string first;
    std::vector<std::thread> team;
    for (unsigned t = 0; t < threads; t++) {
        team.emplace_back([&, t] {
            std::vector<float> in(block), out(block);
            for (std::uint64_t base = t * block; base < (1ULL << 32); base += block * threads) {
                for (std::uint64_t i = 0; i < block; i++) {
                    std::uint32_t bits = (std::uint32_t)(base + i);
                    std::memcpy(&in[i], &bits, sizeof bits);
                }
                // An odd length and offset: the last values take the path for a short tail.
                exp_of_negated(in.data(), out.data(), 1);
                exp_of_negated(in.data() + 1, out.data() + 1, block - 1);
                for (std::uint64_t i = 0; i < block; i++) {
                    float want = (float)std::exp(-(double)in[i]);
                    if (same_bits(want, out[i])) continue;
                    if (mismatches++ == 0) {
                        std::ostringstream s;
                        s.precision(9);
                        s << "input bits 0x" << std::hex << base + i << std::dec << " (" << in[i] << "): library " << want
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

}  // namespace
