// The library's trainings over several calls and its networks' weights: runs that
// train as one, the seed, the push, the copy, the weights in the file's order and
// the file's bytes in memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core_support.h"
#include "qvr.h"

namespace {

// A network of these sizes with SAMPLES samples of a fixed pseudo-random draw, their
// targets one class of the outputs.
qvr_net* sampled_net(unsigned long inputs, unsigned long hidden, unsigned long outputs, unsigned long samples) {
    qvr_net* net = nullptr;
    EXPECT_EQ(qvr_create(inputs, hidden, outputs, &net), QVR_OK);
    std::vector<float> in(samples * inputs), out(samples * outputs, 0.0f);
    std::uint32_t s = 12345;
    for (float& v : in) v = (float)((s = s * 1664525u + 1013904223u) >> 16) / 65536.0f;
    for (unsigned long k = 0; k < samples; k++) out[k * outputs + (in[k * inputs] * outputs > 1 ? 1 : 0) % outputs] = 1;
    EXPECT_EQ(qvr_set_samples(net, samples, in.data(), out.data()), QVR_OK);
    return net;
}

std::vector<float> weights_of(const qvr_net* net) {
    std::vector<float> w(qvr_weight_count(net));
    EXPECT_EQ(qvr_weights(net, w.data()), QVR_OK);
    return w;
}

std::string memory_text(const qvr_net* net) {
    void* data = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(qvr_save_memory(net, &data, &size), QVR_OK);
    std::string text(static_cast<const char*>(data), size);
    qvr_free_memory(data);
    return text;
}

// The shell's generator as its documentation states it: state * 1103515245 + 12345,
// the low 16 bits of the new state a draw, a weight draw / 65536 - 0.5.
struct shell_generator {
    std::uint32_t state;
    float weight() {
        state = state * 1103515245u + 12345u;
        return (float)((state & 0xFFFFu) / 65536.0 - 0.5);
    }
};

}  // namespace

// Runs of a training go on where the last stopped: Adam's moments and powers, the
// shuffle and the schedule carry over, so that runs of 10 epochs train the weights
// of one run of 100 to the bit, on the neuron loop (a small network) and on the
// engine alike; fresh qvr_train calls restart them and train to other weights.
TEST(c_api_training, runs_one_after_another_train_as_one) {
    const struct {
        const char* name;
        unsigned long inputs, hidden, outputs, samples, batch;
        int optimizer;
    } table[] = {
        {"momentum, neuron loop", 2, 3, 2, 12, 4, QVR_MOMENTUM},
        {"Adam, neuron loop", 2, 3, 2, 12, 4, QVR_ADAM},
        {"momentum, engine", 6, 12, 3, 150, 16, QVR_MOMENTUM},
        {"Adam, engine", 6, 12, 3, 150, 16, QVR_ADAM},
    };
    for (const auto& c : table) {
        qvr_train_options o;
        qvr_train_defaults(&o);
        o.optimizer = c.optimizer;
        o.step = c.optimizer == QVR_ADAM ? 0.01f : 0.5f;
        o.batch = c.batch;
        o.seed = 7;
        o.error = 0;
        o.schedule = QVR_SCHEDULE_COSINE;
        o.schedule_epochs = 100;
        qvr_net* once = sampled_net(c.inputs, c.hidden, c.outputs, c.samples);
        qvr_net* runs = sampled_net(c.inputs, c.hidden, c.outputs, c.samples);
        qvr_net* calls = sampled_net(c.inputs, c.hidden, c.outputs, c.samples);
        o.epochs = 100;
        unsigned long epochs = 0;
        EXPECT_EQ(qvr_train(once, &o, &epochs, nullptr), QVR_ERR_EPOCH_CAP) << c.name;
        EXPECT_EQ(epochs, 100u) << c.name;
        qvr_training* t = nullptr;
        ASSERT_EQ(qvr_training_create(runs, &o, &t), QVR_OK) << c.name;
        for (int k = 1; k <= 10; k++) {
            EXPECT_EQ(qvr_training_run(t, 10, &epochs, nullptr), QVR_ERR_EPOCH_CAP) << c.name;
            EXPECT_EQ(epochs, 10u * k) << c.name;
        }
        // The options' cap counts every run's epochs.
        EXPECT_EQ(qvr_training_run(t, 0, &epochs, nullptr), QVR_ERR_EPOCH_CAP) << c.name;
        EXPECT_EQ(epochs, 100u) << c.name;
        qvr_training_free(t);
        EXPECT_EQ(weights_of(runs), weights_of(once)) << c.name;
        o.epochs = 10;
        for (int k = 0; k < 10; k++) qvr_train(calls, &o, nullptr, nullptr);
        EXPECT_NE(weights_of(calls), weights_of(once)) << c.name;
        qvr_free(once);
        qvr_free(runs);
        qvr_free(calls);
    }
}

// The progress callback counts the epochs of all the runs, each once; a training
// refuses a network whose samples were replaced after it was made.
TEST(c_api_training, the_callback_counts_every_run_and_new_samples_need_a_new_training) {
    qvr_net* net = sampled_net(2, 3, 2, 12);
    std::vector<unsigned long> seen;
    qvr_train_options o;
    qvr_train_defaults(&o);
    o.error = 0;
    o.context = &seen;
    o.progress = [](void* context, unsigned long epochs, float) {
        static_cast<std::vector<unsigned long>*>(context)->push_back(epochs);
        return 1;
    };
    qvr_training* t = nullptr;
    ASSERT_EQ(qvr_training_create(net, &o, &t), QVR_OK);
    EXPECT_EQ(qvr_training_run(t, 3, nullptr, nullptr), QVR_ERR_EPOCH_CAP);
    EXPECT_EQ(qvr_training_run(t, 2, nullptr, nullptr), QVR_ERR_EPOCH_CAP);
    EXPECT_EQ(seen, (std::vector<unsigned long>{0, 1, 2, 3, 4}));
    float in[2] = {0, 1}, out[2] = {1, 0};
    ASSERT_EQ(qvr_set_samples(net, 1, in, out), QVR_OK);
    unsigned long epochs = 0;
    EXPECT_EQ(qvr_training_run(t, 2, &epochs, nullptr), QVR_ERR_SAMPLE);
    EXPECT_EQ(epochs, 5u);
    EXPECT_NE(std::strstr(qvr_error_message(net), "samples changed"), nullptr) << qvr_error_message(net);
    qvr_training_free(t);
    EXPECT_EQ(qvr_training_create(nullptr, &o, &t), QVR_ERR_NULL);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(qvr_training_run(nullptr, 1, &epochs, nullptr), QVR_ERR_NULL);
    qvr_free(net);
}

// The seed starts the shell's generator: the biases of every neuron (the inputs'
// too, unused) and then the weights are its draws; a push draws on from there, and a
// loaded network's generator has moved on as if it had drawn the network itself.
TEST(c_api_networks, the_seed_and_the_pushes_draw_the_shells_numbers) {
    for (unsigned long seed : {1ul, 99ul}) {
        qvr_net* net = nullptr;
        ASSERT_EQ(qvr_create_seeded(2, 2, 1, seed, &net), QVR_OK);
        shell_generator g{(std::uint32_t)seed};
        std::vector<float> drawn;
        for (int k = 0; k < 11; k++) drawn.push_back(g.weight());
        // Inputs' biases (2 draws) are no weights of the file.
        std::vector<float> want(drawn.begin() + 2, drawn.end());
        EXPECT_EQ(weights_of(net), want) << seed;
        want.clear();
        for (int k = 0; k < 9; k++) want.push_back(g.weight());
        EXPECT_EQ(qvr_push(net), QVR_OK);
        EXPECT_EQ(weights_of(net), want) << seed;
        qvr_free(net);
    }
    scratch_dir dir;
    qvr_net* made = nullptr;
    ASSERT_EQ(qvr_create(3, 4, 2, &made), QVR_OK);
    ASSERT_EQ(qvr_save(made, (dir / "made.txt").c_str()), QVR_OK);
    qvr_net* loaded = nullptr;
    ASSERT_EQ(qvr_load((dir / "made.txt").c_str(), &loaded), QVR_OK);
    EXPECT_EQ(qvr_push(made), QVR_OK);
    EXPECT_EQ(qvr_push(loaded), QVR_OK);
    EXPECT_EQ(weights_of(loaded), weights_of(made));
    qvr_net* plain = nullptr;
    ASSERT_EQ(qvr_create(3, 4, 2, &plain), QVR_OK);
    EXPECT_NE(weights_of(loaded), weights_of(plain));
    qvr_free(made);
    qvr_free(loaded);
    qvr_free(plain);
}

// Weights set come back in the file's order: the hidden biases, the output's, then
// each neuron's incoming weights in turn; one that is not finite is refused.
TEST(c_api_networks, weights_are_set_and_read_in_the_files_order) {
    qvr_net* net = nullptr;
    ASSERT_EQ(qvr_create(2, 2, 1, &net), QVR_OK);
    ASSERT_EQ(qvr_weight_count(net), 9u);
    const float w[9] = {0.5f, -0.25f, 1, 2, 3, 4, 5, 6, -7};
    ASSERT_EQ(qvr_set_weights(net, w), QVR_OK);
    EXPECT_EQ(weights_of(net), std::vector<float>(w, w + 9));
    std::string text = memory_text(net);
    EXPECT_NE(text.find("Bias:\n0.5000000000000000\n-0.2500000000000000\n1.0000000000000000\n\n"
                        "Synapse:\n2.0000000000000000\n3.0000000000000000\n4.0000000000000000\n"
                        "5.0000000000000000\n6.0000000000000000\n-7.0000000000000000\n"),
              std::string::npos)
        << text;
    // Inputs (1, 0): hidden 1 sums 0.5 + 2, hidden 2 -0.25 + 4, the output 1 + 6 h1 - 7 h2.
    float in[2] = {1, 0}, out = 0;
    ASSERT_EQ(qvr_run(net, in, &out), QVR_OK);
    double h1 = 1 / (1 + std::exp(-2.5)), h2 = 1 / (1 + std::exp(-3.75));
    EXPECT_NEAR(out, 1 / (1 + std::exp(-(1 + 6 * h1 - 7 * h2))), 1e-6);
    float bad[9] = {0, 0, 0, 0, 0, std::nanf(""), 0, 0, 0};
    EXPECT_EQ(qvr_set_weights(net, bad), QVR_ERR_SAMPLE);
    EXPECT_NE(std::strstr(qvr_error_message(net), "weight 6 is nan"), nullptr) << qvr_error_message(net);
    EXPECT_EQ(weights_of(net), std::vector<float>(w, w + 9));
    EXPECT_EQ(qvr_weight_count(nullptr), 0u);
    qvr_free(net);
}

// A copy is a network of its own that trains on as the original would, momentum
// terms, samples and pushes included.
TEST(c_api_networks, a_copy_trains_on_as_the_original) {
    qvr_net* net = sampled_net(2, 3, 2, 12);
    qvr_train_options o;
    qvr_train_defaults(&o);
    o.error = 0;
    o.epochs = 5;
    qvr_train(net, &o, nullptr, nullptr);
    qvr_net* copy = nullptr;
    ASSERT_EQ(qvr_copy(net, &copy), QVR_OK);
    EXPECT_EQ(memory_text(copy), memory_text(net));
    qvr_train(net, &o, nullptr, nullptr);
    qvr_train(copy, &o, nullptr, nullptr);
    EXPECT_EQ(weights_of(copy), weights_of(net));
    qvr_push(net);
    EXPECT_NE(weights_of(copy), weights_of(net));
    qvr_push(copy);
    EXPECT_EQ(weights_of(copy), weights_of(net));
    qvr_free(net);
    EXPECT_EQ(qvr_train(copy, &o, nullptr, nullptr), QVR_ERR_EPOCH_CAP);
    qvr_free(copy);
}

// The bytes in memory are the file's, and read back as the file does, with the same
// messages for a broken one.
TEST(c_api_networks, memory_holds_the_files_bytes) {
    scratch_dir dir;
    std::string shell_file = std::string(QVR_SOURCE_DIR) + "/examples/xor.txt";
    qvr_net* net = nullptr;
    ASSERT_EQ(qvr_load(shell_file.c_str(), &net), QVR_OK);
    std::string text = memory_text(net);
    EXPECT_EQ(text, read_text(shell_file));
    qvr_net* again = nullptr;
    ASSERT_EQ(qvr_load_memory(text.data(), text.size(), &again), QVR_OK);
    EXPECT_EQ(memory_text(again), text);
    EXPECT_EQ(weights_of(again), weights_of(net));
    qvr_free(again);
    qvr_free(net);

    const struct {
        std::string text;
        int code;
        const char* detail;
    } broken[] = {
        {"", QVR_ERR_FORMAT, "memory: "},
        // Cut within the first weight's line, which then ends the file.
        {text.substr(0, text.find("Synapse") + 20), QVR_ERR_FORMAT, "memory: line 12: value 2 of Synapse"},
        {"Input: 2\nHidden: 0\nOutput: 1\nSample: 0\n\nBias:\n0.5\n\nSynapse:\n\nSampleInput:\n\nSampleOutput:\n\n",
         QVR_ERR_SIZE, "memory: Hidden: 0"},
    };
    for (const auto& b : broken) {
        qvr_net* none = reinterpret_cast<qvr_net*>(&again);
        EXPECT_EQ(qvr_load_memory(b.text.data(), b.text.size(), &none), b.code) << b.text;
        EXPECT_EQ(none, nullptr);
        EXPECT_NE(std::strstr(qvr_error_message(nullptr), b.detail), nullptr) << qvr_error_message(nullptr);
        write_text(dir / "broken.txt", b.text);
        EXPECT_EQ(qvr_load((dir / "broken.txt").c_str(), &none), b.code);
    }
    EXPECT_EQ(qvr_load_memory(nullptr, 0, &again), QVR_ERR_NULL);
}
