// The library's trainings over several calls and its networks' weights: runs that
// train as one, the seed, the push, the copy, the weights in the file's order and
// the file's bytes in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core_support.h"
#include "qvr.h"
#include "core/train_report.h"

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
    // The header's push settings are the shell's at its start.
    EXPECT_EQ(QVR_START_BORDER, START_BORDER);
    EXPECT_EQ(QVR_START_CHECK, START_CHECK);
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
    ASSERT_EQ(qvr_save(net, (dir / "saved.txt").c_str()), QVR_OK);
    EXPECT_EQ(text, read_text(dir / "saved.txt"));
    qvr_net* again = nullptr;
    ASSERT_EQ(qvr_load_memory(text.data(), text.size(), &again), QVR_OK);
    EXPECT_EQ(memory_text(again), text);
    EXPECT_EQ(weights_of(again), weights_of(net));
    qvr_free(again);
    qvr_free(net);

    // A file large enough to be written and read in pieces on threads: the same bytes
    // and the same floats as the stream in memory.
    qvr_net* large = sampled_net(50, 200, 10, 1000);
    ASSERT_EQ(qvr_save(large, (dir / "large.txt").c_str()), QVR_OK);
    std::string large_text = memory_text(large);
    EXPECT_EQ(large_text, read_text(dir / "large.txt"));
    qvr_net* from_file = nullptr;
    ASSERT_EQ(qvr_load((dir / "large.txt").c_str(), &from_file), QVR_OK);
    ASSERT_EQ(qvr_load_memory(large_text.data(), large_text.size(), &again), QVR_OK);
    EXPECT_EQ(weights_of(again), weights_of(from_file));
    EXPECT_EQ(memory_text(again), large_text);
    qvr_free(again);
    qvr_free(from_file);
    qvr_free(large);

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
        // The shell's network of an empty layer, which the tools train, loads where asked.
        int empty_layers = qvr_load_empty_layers((dir / "broken.txt").c_str(), &none);
        EXPECT_EQ(empty_layers, b.code == QVR_ERR_SIZE ? QVR_OK : b.code);
        qvr_free(none);
    }
    EXPECT_EQ(qvr_load_memory(nullptr, 0, &again), QVR_ERR_NULL);
}

namespace {

// A 1-1-1 network whose hidden neuron is 0 for the input 0 and 1 for the input 1, so
// that the output is O0 for the one and O1 for the other; its one training sample
// barely moves it at the step given.
struct two_outputs {
    qvr_net* net = nullptr;
    qvr_net* held_out = nullptr;
    two_outputs() {
        EXPECT_EQ(qvr_create(1, 1, 1, &net), QVR_OK);
        const float in[] = {0}, out[] = {0};
        EXPECT_EQ(qvr_set_samples(net, 1, in, out), QVR_OK);
        // Held out: the input 0 of class 0 and the input 1 of class 1.
        EXPECT_EQ(qvr_create(1, 1, 1, &held_out), QVR_OK);
        const float hin[] = {0, 1}, hout[] = {0, 1};
        EXPECT_EQ(qvr_set_samples(held_out, 2, hin, hout), QVR_OK);
    }
    ~two_outputs() {
        qvr_free(net);
        qvr_free(held_out);
    }
    void outputs(double o0, double o1) {
        double c = std::log(o0 / (1 - o0)), v = std::log(o1 / (1 - o1)) - c;
        const float w[] = {-20, (float)c, 40, (float)v};  // hidden bias, output bias, the two weights
        EXPECT_EQ(qvr_set_weights(net, w), QVR_OK);
    }
};

// The held-out error of outputs (o0, o1) for the targets (0, 1): half the squared
// error of each sample, their mean.
double held_out_error(double o0, double o1) { return (o0 * o0 / 2 + (1 - o1) * (1 - o1) / 2) / 2; }

}  // namespace

// The best held-out report is the higher score, then the lower mean error, then the
// later one; the start stays the best only while it is better than each later
// report by one of the two and worse by neither. Each report here measures outputs
// set by hand: a run of 1 epoch measures the start, each run of 2 after it one
// report (every 2 epochs) of the weights set before it.
TEST(c_api_training, the_best_held_out_report_by_score_then_error_then_the_later) {
    struct report {
        double o0, o1;
    };
    const struct {
        const char* name;
        std::vector<report> reports;  // at epochs 0, 2, 4, ...
        unsigned long best_epoch;
        bool past_start;
    } table[] = {
        // 2 right at the error 0.12; 1 right at 0.065: the start does not dominate it.
        {"a later report the start does not dominate takes over", {{0.49, 0.51}, {0.51, 0.99}}, 2, true},
        {"the higher score before the lower error", {{0.49, 0.51}, {0.51, 0.99}, {0.49, 0.51}, {0.51, 0.999}}, 4, true},
        {"the lower error at the same score", {{0.49, 0.51}, {0.45, 0.55}, {0.48, 0.52}}, 2, true},
        {"the later of equal reports", {{0.49, 0.51}, {0.45, 0.55}, {0.45, 0.55}, {0.48, 0.52}}, 4, true},
        {"the start better by the error, as good by the score", {{0.45, 0.55}, {0.49, 0.51}, {0.51, 0.51}}, 0, false},
        {"a report as good as the start by both", {{0.45, 0.55}, {0.49, 0.51}, {0.45, 0.55}}, 4, true},
    };
    // The cases' premises, by hand: the scores right and the errors' order.
    EXPECT_LT(held_out_error(0.51, 0.99), held_out_error(0.49, 0.51));
    EXPECT_LT(held_out_error(0.45, 0.55), held_out_error(0.48, 0.52));
    EXPECT_LT(held_out_error(0.48, 0.52), held_out_error(0.49, 0.51));
    for (const auto& c : table) {
        two_outputs f;
        qvr_train_options o;
        qvr_train_defaults(&o);
        o.step = 1e-30f;
        o.error = 0;
        o.validation = f.held_out;
        o.report = 2;
        o.patience = 100;
        f.outputs(c.reports[0].o0, c.reports[0].o1);
        qvr_training* t = nullptr;
        ASSERT_EQ(qvr_training_create(f.net, &o, &t), QVR_OK) << c.name;
        EXPECT_EQ(qvr_training_run(t, 1, nullptr, nullptr), QVR_ERR_EPOCH_CAP) << c.name;
        for (size_t k = 1; k < c.reports.size(); k++) {
            f.outputs(c.reports[k].o0, c.reports[k].o1);
            EXPECT_EQ(qvr_training_run(t, 2, nullptr, nullptr), QVR_ERR_EPOCH_CAP) << c.name;
        }
        qvr_held_out h;
        ASSERT_EQ(qvr_training_held_out(t, &h), QVR_OK) << c.name;
        EXPECT_EQ(h.reports, c.reports.size()) << c.name;
        EXPECT_EQ(h.best_epoch, c.best_epoch) << c.name;
        EXPECT_EQ(h.past_start != 0, c.past_start) << c.name;
        // The best's outputs are back in the network once kept.
        ASSERT_EQ(qvr_training_keep_best(t), QVR_OK) << c.name;
        const report& best = c.reports[c.best_epoch / 2];
        float in = 0, out = 0;
        qvr_run(f.net, &in, &out);
        EXPECT_NEAR(out, best.o0, 1e-6) << c.name;
        qvr_training_free(t);
    }
}

// A held-out score's figures and texts, worked out by hand: 1 of 2 right; the mean
// error of the outputs 0.75 and 0.75 for the targets 0 and 1.
TEST(c_api_training, a_held_out_score_reads_as_qvr_train_prints_it) {
    two_outputs f;
    f.outputs(0.75, 0.75);
    qvr_score s;
    ASSERT_EQ(qvr_score_samples(f.net, f.held_out, nullptr, 0, &s), QVR_OK);
    EXPECT_STREQ(s.measure, "accuracy");
    EXPECT_EQ(s.value, 1.0);
    EXPECT_NEAR(s.error, held_out_error(0.75, 0.75), 1e-6);
    EXPECT_STREQ(s.text, "50.00% (1/2)");
    EXPECT_STREQ(s.brief, "50.00%");
    ASSERT_EQ(qvr_score_samples(f.net, f.held_out, nullptr, 1, &s), QVR_OK);
    EXPECT_STREQ(s.measure, "balanced accuracy");
    EXPECT_STREQ(s.text, "50.00% (accuracy 50.00%, 1/2)");
    // The training sample's class 0 is the rule's answer: right on 1 of the 2.
    double answer = -1;
    ASSERT_EQ(qvr_score_baseline(f.net, f.held_out, nullptr, 0, &s, &answer), QVR_OK);
    EXPECT_EQ(answer, 0.0);
    EXPECT_STREQ(s.text, "50.00% (1/2)");
    const float outputs[] = {0.25f, 0.75f};
    qvr_score both;
    ASSERT_EQ(qvr_score_outputs(outputs, f.held_out, nullptr, 0, &both), QVR_OK);
    EXPECT_STREQ(both.text, "100.00% (2/2)");
    EXPECT_EQ(qvr_score_higher(&both, &s), 1);
    EXPECT_EQ(qvr_score_higher(&s, &both), -1);
    EXPECT_EQ(qvr_score_higher(&s, &s), 0);
    qvr_net* other = nullptr;
    ASSERT_EQ(qvr_create(2, 1, 1, &other), QVR_OK);
    EXPECT_EQ(qvr_score_samples(f.net, other, nullptr, 0, &s), QVR_ERR_SIZE);
    qvr_free(other);
}

namespace {

// The log's text without its Kept records ("\nKept: epoch N\n"), which end every run.
std::string without_kept(std::string log) {
    for (size_t at; (at = log.find("\nKept: ")) != std::string::npos;) log.erase(at, log.find('\n', at + 1) + 1 - at);
    return log;
}

}  // namespace

// With held-out reports every 7 epochs, patience, pushes and a log, runs of 10
// epochs train, report and log as one run does, up to the same early stop.
TEST(c_api_training, runs_with_held_out_reports_train_as_one) {
    scratch_dir dir;
    std::string logs[2];
    std::vector<float> weights[2];
    unsigned long best[2], epochs[2];
    for (int split = 0; split < 2; split++) {
        qvr_net* net = sampled_net(2, 3, 2, 12);
        qvr_net* held_out = sampled_net(2, 1, 2, 30);
        std::string path = dir / (split == 0 ? "once.log" : "runs.log");
        FILE* log = std::fopen(path.c_str(), "w");
        qvr_train_options o;
        qvr_train_defaults(&o);
        o.batch = 5;
        o.error = 0;
        o.epochs = 400;
        o.border = 0.4f;
        o.check = 30;
        o.log = log;
        o.validation = held_out;
        o.report = 7;
        o.patience = 3;
        qvr_training* t = nullptr;
        ASSERT_EQ(qvr_training_create(net, &o, &t), QVR_OK);
        int code;
        if (split == 0) code = qvr_training_run(t, 0, &epochs[split], nullptr);
        while (split == 1 && (code = qvr_training_run(t, 10, &epochs[split], nullptr)) == QVR_ERR_EPOCH_CAP &&
               epochs[split] < 400) {
        }
        EXPECT_EQ(code, QVR_ERR_PATIENCE) << qvr_error_message(net);
        qvr_held_out h;
        ASSERT_EQ(qvr_training_held_out(t, &h), QVR_OK);
        best[split] = h.best_epoch;
        ASSERT_EQ(qvr_training_keep_best(t), QVR_OK);
        weights[split] = weights_of(net);
        qvr_training_free(t);
        std::fclose(log);
        logs[split] = read_text(path);
        qvr_free(net);
        qvr_free(held_out);
    }
    EXPECT_LT(epochs[0], 400u);
    EXPECT_EQ(epochs[1], epochs[0]);
    EXPECT_EQ(best[1], best[0]);
    EXPECT_EQ(weights[1], weights[0]);
    EXPECT_NE(logs[0].find("Held-out: epoch 7 accuracy"), std::string::npos);
    EXPECT_NE(logs[0].find("\nKept: epoch " + std::to_string(best[0]) + "\n"), std::string::npos);
    EXPECT_EQ(without_kept(logs[1]), without_kept(logs[0]));
}
