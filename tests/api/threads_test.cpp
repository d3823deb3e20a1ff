// The C library on many threads: trainings of networks of their own at once, each
// to the bits it has alone on one thread; one trained network run from many threads
// at once; and a fork after training, whose child exits or trains in its turn. Built
// twice: with the plain library and with ThreadSanitizer over the library's sources.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core_support.h"
#include "qvr.h"

namespace {

// A training of a network of its own: sizes, samples of a fixed generator, options.
// The first two are large enough for the engine to share every epoch among threads.
struct training_case {
    unsigned long inputs, hidden, outputs, samples;
    int optimizer, loss;
    float step;
    unsigned long epochs;
};

const training_case CASES[] = {
    {64, 128, 64, 256, QVR_MOMENTUM, QVR_SQUARED, 0.5f, 6},
    {100, 64, 4, 256, QVR_ADAM, QVR_CROSS_ENTROPY, 0.01f, 6},
    {20, 30, 3, 200, QVR_MOMENTUM, QVR_CROSS_ENTROPY, 0.25f, 12},
    {8, 8, 2, 64, QVR_ADAM, QVR_SQUARED, 0.03125f, 40},
};

// What a training leaves: how it ended and the network's outputs on its samples.
struct trained {
    int code = -1;
    unsigned long epochs = 0;
    float error = 0;
    std::vector<float> outputs;
    std::string problem;  // a call that failed, in words

    bool operator==(const trained& o) const {
        return code == o.code && epochs == o.epochs && same_bits(error, o.error) && outputs.size() == o.outputs.size() &&
               std::memcmp(outputs.data(), o.outputs.data(), outputs.size() * sizeof(float)) == 0;
    }
};

// Inputs in [0, 1) from a linear congruential generator, and one-hot targets.
void make_samples(const training_case& c, std::vector<float>& in, std::vector<float>& out) {
    unsigned long state = 12345 + c.inputs;
    in.resize(c.samples * c.inputs);
    out.assign(c.samples * c.outputs, 0.0f);
    for (float& v : in) {
        state = (state * 69069 + 1) & 0xFFFFFFFFUL;
        v = (float)(state >> 8) / 16777216.0f;
    }
    for (unsigned long s = 0; s < c.samples; s++) out[s * c.outputs + s * 7 % c.outputs] = 1;
}

trained train_case(const training_case& c, unsigned long threads) {
    trained t;
    std::vector<float> in, out;
    make_samples(c, in, out);
    qvr_net* net = nullptr;
    qvr_train_options o;
    qvr_train_defaults(&o);
    o.optimizer = c.optimizer;
    o.loss = c.loss;
    o.step = c.step;
    o.error = 0;
    o.epochs = c.epochs;
    o.threads = threads;
    if (qvr_create(c.inputs, c.hidden, c.outputs, &net) != QVR_OK ||
        qvr_set_samples(net, c.samples, in.data(), out.data()) != QVR_OK) {
        t.problem = qvr_error_message(nullptr);
    } else {
        t.code = qvr_train(net, &o, &t.epochs, &t.error);
        t.outputs.resize(c.samples * c.outputs);
        if (qvr_run_batch(net, c.samples, in.data(), t.outputs.data()) != QVR_OK) t.problem = qvr_error_message(net);
    }
    qvr_free(net);
    return t;
}

const unsigned long ONE_THREAD = 1, ALL_THREADS = 0;

// `count` trainings at once, each on a thread of its own, the cases in turn.
std::vector<trained> trainings_at_once(unsigned count) {
    std::vector<trained> results(count);
    std::vector<std::thread> threads;
    for (unsigned k = 0; k < count; k++)
        threads.emplace_back([&results, k] { results[k] = train_case(CASES[k % 4], ALL_THREADS); });
    for (std::thread& t : threads) t.join();
    return results;
}

TEST(c_api_threads, trainings_at_once_each_have_their_bits_alone_on_one_thread) {
    std::vector<trained> alone;
    for (const training_case& c : CASES) {
        alone.push_back(train_case(c, ONE_THREAD));
        ASSERT_EQ(alone.back().problem, "");
        ASSERT_EQ(alone.back().code, QVR_ERR_EPOCH_CAP);
    }
    for (unsigned count : {2u, 8u}) {
        std::vector<trained> together = trainings_at_once(count);
        for (unsigned k = 0; k < count; k++) {
            EXPECT_EQ(together[k].problem, "") << "training " << k << " of " << count;
            EXPECT_TRUE(together[k] == alone[k % 4])
                << "training " << k << " of " << count << ": code " << together[k].code << ", " << together[k].epochs
                << " epochs, error " << together[k].error << " where alone " << alone[k % 4].epochs << " epochs, error "
                << alone[k % 4].error;
        }
    }
}

// One network trained on this thread, then run by eight threads at once, sample by
// sample and in batches, to the outputs of a run on this thread alone.
TEST(c_api_threads, one_network_runs_on_many_threads_at_once) {
    const training_case& c = CASES[0];
    std::vector<float> in, out;
    make_samples(c, in, out);
    qvr_net* net = nullptr;
    ASSERT_EQ(qvr_create(c.inputs, c.hidden, c.outputs, &net), QVR_OK);
    ASSERT_EQ(qvr_set_samples(net, c.samples, in.data(), out.data()), QVR_OK);
    qvr_train_options o;
    qvr_train_defaults(&o);
    o.epochs = 3;
    ASSERT_EQ(qvr_train(net, &o, nullptr, nullptr), QVR_ERR_EPOCH_CAP);
    std::vector<float> expected(c.samples * c.outputs);
    ASSERT_EQ(qvr_run_batch(net, c.samples, in.data(), expected.data()), QVR_OK);

    const qvr_net* shared = net;
    std::vector<std::vector<float>> one_by_one(8), batches(8);
    std::vector<std::thread> threads;
    for (unsigned k = 0; k < 8; k++)
        threads.emplace_back([&, k] {
            one_by_one[k].resize(expected.size());
            batches[k].resize(expected.size());
            for (int round = 0; round < 3; round++)
                for (unsigned long s = 0; s < c.samples; s++)
                    qvr_run(shared, &in[s * c.inputs], &one_by_one[k][s * c.outputs]);
            // Batches of every length from 1 up, so that they end inside a panel too.
            for (unsigned long s = 0, n = 1; s < c.samples; s += n, n++)
                qvr_run_batch(shared, std::min(n, c.samples - s), &in[s * c.inputs], &batches[k][s * c.outputs]);
        });
    for (std::thread& t : threads) t.join();
    for (unsigned k = 0; k < 8; k++) {
        EXPECT_EQ(std::memcmp(one_by_one[k].data(), expected.data(), expected.size() * sizeof(float)), 0)
            << "thread " << k << ", sample by sample";
        EXPECT_EQ(std::memcmp(batches[k].data(), expected.data(), expected.size() * sizeof(float)), 0)
            << "thread " << k << ", in batches";
    }
    qvr_free(net);
}

#ifndef __SANITIZE_THREAD__  // a multi-threaded fork is beyond ThreadSanitizer

// The status of a child that runs `body` and exits with its result through exit(),
// so that the atexit work and the static destructors run as at any end.
template <class Body>
int in_child(Body body) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) std::exit(body());
    int status = -1;
    waitpid(pid, &status, 0);
    return status;
}

// After a training large enough for the workers, a child that never calls the library
// ends normally with what it wrote still in its stdio buffer; one that trains gets
// workers of its own and the bits of the same training in the parent.
TEST(c_api_threads, a_forked_child_exits_or_trains) {
    scratch_dir dir;
    trained parent = train_case(CASES[0], ALL_THREADS);
    ASSERT_EQ(parent.problem, "");
    std::string path = dir / "child.txt";
    int status = in_child([&] {
        std::FILE* f = std::fopen(path.c_str(), "w");
        std::fputs("written by the child\n", f);  // left in the buffer for exit() to flush
        return 0;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(read_text(path), "written by the child\n");

    status = in_child([&] { return train_case(CASES[0], ALL_THREADS) == parent ? 0 : 1; });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

#endif

}  // namespace
