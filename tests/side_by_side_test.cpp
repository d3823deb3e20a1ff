// Trainings side by side: every job runs once whatever the threads, an exception comes
// back from the lowest job that threw, and trainings large enough for the engine to
// want a worker team train on their threads, each with a team of its own or on its
// thread alone (as qvr-select's candidates), to the weights of a training alone.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "core/net.h"
#include "core/side_by_side.h"
#include "core_support.h"

namespace {

TEST(SideBySide, EveryJobRunsOnce) {
    for (unsigned long jobs : {0UL, 1UL, 7UL, 64UL})
        for (unsigned threads : {1u, 3u, 16u}) {
            std::vector<std::atomic<unsigned>> runs(jobs);
            run_side_by_side(jobs, threads, [&](unsigned long j) { runs[j]++; });
            for (unsigned long j = 0; j < jobs; j++)
                EXPECT_EQ(runs[j].load(), 1u) << jobs << " jobs on " << threads << " threads, job " << j;
        }
}

TEST(SideBySide, TheLowestJobThatThrewIsThrownAgain) {
    // With one thread the jobs run in order and none starts after the first throw.
    std::vector<int> ran;
    try {
        run_side_by_side(6, 1, [&](unsigned long j) {
            ran.push_back((int)j);
            if (j >= 2) throw std::runtime_error("job " + std::to_string(j));
        });
        FAIL() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "job 2");
    }
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_THROW(run_side_by_side(40, 4, [](unsigned long j) { if (j % 5 == 3) throw std::runtime_error("x"); }),
                 std::runtime_error);
}

// A full batch of 64-32-4 on 600 samples: more work a batch than the engine gives one thread.
std::vector<float> trained_weights(unsigned long seed, unsigned threads) {
    rand16_c random;
    net_c net(64, 32, 4, random);
    const unsigned long n = 600;
    float* in = new float[n * 64];
    float* out = new float[n * 4];
    shuffle_source values(seed);
    for (unsigned long k = 0; k < n * 64; k++) in[k] = (float)(values.below(1000) / 1000.0);
    for (unsigned long k = 0; k < n * 4; k++) out[k] = (float)values.below(2);
    net.set_sample(n, in, out);
    stopping_after three(3);
    train_options o = three.options();
    o.threads = threads;
    net.learn_engine(0.0f, o);
    std::vector<float> w;
    for (unsigned long s = 0; s < net.synapse_count(); s++) w.push_back(net.synapse(s)->W);
    return w;
}

TEST(SideBySide, LargeTrainingsGiveTheWeightsOfOneAlone) {
    const unsigned long trainings = 4;
    std::vector<std::vector<float>> alone;
    for (unsigned long k = 0; k < trainings; k++) alone.push_back(trained_weights(k + 1, 0));
    for (unsigned threads : {0u, 1u}) {
        std::vector<std::vector<float>> together(trainings);
        run_side_by_side(trainings, 4, [&](unsigned long k) { together[k] = trained_weights(k + 1, threads); });
        for (unsigned long k = 0; k < trainings; k++) {
            ASSERT_EQ(together[k].size(), alone[k].size());
            for (size_t s = 0; s < alone[k].size(); s++)
                ASSERT_TRUE(same_bits(together[k][s], alone[k][s]))
                    << "training " << k << " on " << threads << " engine threads, synapse " << s;
        }
    }
}

}  // namespace
