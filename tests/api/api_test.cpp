// The C interface's results: every failure with its code and its text, training's
// reports and ends, and a network file through load, run and save.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core_support.h"
#include "qvr.h"
#include "core/version.h"

namespace {

// Row k of the inputs starts at XOR_IN + 2 * k, and XOR_OUT holds one value for each row, so both
// arrays fit only a network of two inputs and one output with a count of at most 4.
const float XOR_IN[] = {0, 0, 0, 1, 1, 0, 1, 1};
const float XOR_OUT[] = {0, 1, 1, 0};
const float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
const float INFINITE = std::numeric_limits<float>::infinity();
// Chosen so that sizes wrap when multiplied without a check: with n bits this is 2^(n-1) - 1, and
// its square is 1 modulo 2^n, so HUGE_COUNT inputs times HUGE_COUNT hidden neurons would look like
// a single weight. As a count of samples it also goes far past the eight values of XOR_IN, so the
// refusal has to come before the arrays are read.
const unsigned long HUGE_COUNT = std::numeric_limits<unsigned long>::max() / 2;

// A 2-2-1 network holding the four XOR samples.
struct xor_net {
    // Owned by this struct: the destructor frees it, so a test that borrows the handle must not
    // free it or keep it beyond the struct's scope.
    qvr_net* net = nullptr;
    xor_net() {
        // The checks here are EXPECT and not ASSERT because a fatal assertion returns from its
        // function, which GoogleTest does not support in a constructor.
        EXPECT_EQ(qvr_create(2, 2, 1, &net), QVR_OK);
        EXPECT_EQ(qvr_set_samples(net, 4, XOR_IN, XOR_OUT), QVR_OK);
    }
    ~xor_net() { qvr_free(net); }
};

// Gives the code of one training run on a network of its own, so that weights moved or overflowed
// by one case never reach the next. The network is freed on return, so its message cannot be asked
// for afterwards; a test that needs it trains a network it holds itself.
int train_with(const std::function<void(qvr_train_options&)>& change) {
    xor_net x;
    qvr_train_options o;
    qvr_train_defaults(&o);
    // Runs after the defaults are written, so a case names only the fields it is about and can
    // still replace any of them, the size included.
    change(o);
    return qvr_train(x.net, &o, nullptr, nullptr);
}

// Only for texts that must be refused: it expects a null handle after the load, so a text that
// loads fails the test here. Each call writes the same net.txt in the directory, and the messages
// that name the file rely on that name.
int load_text(const scratch_dir& dir, const std::string& text) {
    std::string path = dir / "net.txt";
    write_text(path, text);
    // The address of errno serves just as a pointer that is not null and is not followed here.
    // Starting from null would let the check below pass even if the load never wrote to the
    // handle.
    qvr_net* net = reinterpret_cast<qvr_net*>(&errno);  // must be set to null on failure
    int code = qvr_load(path.c_str(), &net);
    EXPECT_EQ(net, nullptr);
    return code;
}

const char XOR_TEXT_HEAD[] = "Input: 2\nHidden: 2\nOutput: 1\nSample: 4\n\nBias:\n0.1\n0.2\n0.3\n\nSynapse:\n";

// A whole file, which qvr's load takes, of a network without hidden neurons.
const char EMPTY_HIDDEN_LAYER[] =
    "Input: 2\nHidden: 0\nOutput: 1\nSample: 0\n\nBias:\n0.5\n\nSynapse:\n\nSampleInput:\n\nSampleOutput:\n\n";

// One row of the table. The call is kept as a function so that it runs when the loop reaches the
// row, after the rows above it, and not while the table is built.
struct failure {
    const char* name;
    std::function<int()> call;
    int code;
    // Compared with qvr_error_text(), which knows only the code; the details of a failure are the
    // subject of the next test.
    const char* text;
};

// The rows run in order and share `x`, `o` and `made`, so a row that changes one of them changes
// it for those below. The row that trains without samples empties `x`, and the rows after it use
// that network only in calls refused for a null pointer.
TEST(c_api, every_failure_has_its_code_and_text) {
    scratch_dir dir;
    xor_net x;
    float out[1];
    qvr_train_options o;
    qvr_train_defaults(&o);
    // The place for a handle shared by the rows that create or load. It should stay null, and the
    // loop frees and clears it after each row in case a call succeeds against expectation.
    qvr_net* made = nullptr;
    const char* null_text = "a pointer argument is null";
    const char* option_text = "a training option is out of range";
    const char* format_text = "the file is not a network file";
    const char* memory_text = "the network or its samples do not fit in memory";
    const char* sample_text = "a sample value is not a finite number";
    const char* system_text = "the file could not be opened, read or written";
    const float nan_in[] = {0, NOT_A_NUMBER, 0, 1, 1, 0, 1, 1};
    const float inf_out[] = {0, 1, INFINITE, 0};
    const failure table[] = {
        {"create without a place for the handle", [] { return qvr_create(1, 1, 1, nullptr); }, QVR_ERR_NULL, null_text},
        {"create with 0 inputs", [&] { return qvr_create(0, 1, 1, &made); }, QVR_ERR_SIZE, "a layer size is 0"},
        {"create with 0 hidden", [&] { return qvr_create(1, 0, 1, &made); }, QVR_ERR_SIZE, "a layer size is 0"},
        {"create with 0 outputs", [&] { return qvr_create(1, 1, 0, &made); }, QVR_ERR_SIZE, "a layer size is 0"},
        {"create too large", [&] { return qvr_create(HUGE_COUNT, HUGE_COUNT, 1, &made); }, QVR_ERR_MEMORY,
         memory_text},
        {"load without a path", [&] { return qvr_load(nullptr, &made); }, QVR_ERR_NULL, null_text},
        {"load without a place for the handle", [] { return qvr_load("x", nullptr); }, QVR_ERR_NULL, null_text},
        {"load of a missing file",
         [&] {
             // errno is part of the result: it must still hold the reason of the failed open when
             // the call returns, and it is read before anything else can change it.
             int code = qvr_load((dir / "missing").c_str(), &made);
             EXPECT_EQ(errno, ENOENT);
             return code;
         },
         QVR_ERR_SYSTEM, system_text},
        {"load of a directory", [&] { return qvr_load(dir.path.c_str(), &made); }, QVR_ERR_SYSTEM, system_text},
        {"load of a header short of a count", [&] { return load_text(dir, "Input: 2\nHidden: 2\nOutput: 1\n"); },
         QVR_ERR_FORMAT, format_text},
        {"load of a word for a weight", [&] { return load_text(dir, std::string(XOR_TEXT_HEAD) + "one\n"); },
         QVR_ERR_FORMAT, format_text},
        {"load of a file ending in the weights", [&] { return load_text(dir, std::string(XOR_TEXT_HEAD) + "0.5\n"); },
         QVR_ERR_FORMAT, format_text},
        {"load of an empty layer", [&] { return load_text(dir, EMPTY_HIDDEN_LAYER); },
         QVR_ERR_SIZE, "a layer size is 0"},
        {"load of sizes beyond memory",
         [&] { return load_text(dir, "Input: 4000000000\nHidden: 4000000000\nOutput: 1\nSample: 0\n"); },
         QVR_ERR_MEMORY, memory_text},
        {"save without a network", [&] { return qvr_save(nullptr, "x"); }, QVR_ERR_NULL, null_text},
        {"save without a path", [&] { return qvr_save(x.net, nullptr); }, QVR_ERR_NULL, null_text},
        {"save into a missing directory",
         [&] {
             // The save has to fail here and not create the directory on its way, which ENOENT
             // confirms.
             int code = qvr_save(x.net, (dir / "missing/net.txt").c_str());
             EXPECT_EQ(errno, ENOENT);
             return code;
         },
         QVR_ERR_SYSTEM, system_text},
        {"sizes without a network", [] { return qvr_sizes(nullptr, nullptr, nullptr, nullptr, nullptr); },
         QVR_ERR_NULL, null_text},
        {"samples without a network", [] { return qvr_set_samples(nullptr, 4, XOR_IN, XOR_OUT); }, QVR_ERR_NULL,
         null_text},
        {"samples without inputs", [&] { return qvr_set_samples(x.net, 4, nullptr, XOR_OUT); }, QVR_ERR_NULL,
         null_text},
        {"samples without outputs", [&] { return qvr_set_samples(x.net, 4, XOR_IN, nullptr); }, QVR_ERR_NULL,
         null_text},
        {"samples with a NaN input", [&] { return qvr_set_samples(x.net, 4, nan_in, XOR_OUT); }, QVR_ERR_SAMPLE,
         sample_text},
        {"samples with an infinite output", [&] { return qvr_set_samples(x.net, 4, XOR_IN, inf_out); },
         QVR_ERR_SAMPLE, sample_text},
        {"samples beyond memory", [&] { return qvr_set_samples(x.net, HUGE_COUNT, XOR_IN, XOR_OUT); },
         QVR_ERR_MEMORY, memory_text},
        {"train without a network", [&] { return qvr_train(nullptr, &o, nullptr, nullptr); }, QVR_ERR_NULL,
         null_text},
        {"train without options", [&] { return qvr_train(x.net, nullptr, nullptr, nullptr); }, QVR_ERR_NULL,
         null_text},
        {"train with step 0", [] { return train_with([](qvr_train_options& o) { o.step = 0; }); }, QVR_ERR_OPTION,
         option_text},
        {"train with an infinite step", [] { return train_with([](qvr_train_options& o) { o.step = INFINITE; }); },
         QVR_ERR_OPTION, option_text},
        {"train with a NaN alpha", [] { return train_with([](qvr_train_options& o) { o.alpha = NOT_A_NUMBER; }); },
         QVR_ERR_OPTION, option_text},
        {"train with a negative alpha", [] { return train_with([](qvr_train_options& o) { o.alpha = -0.5f; }); },
         QVR_ERR_OPTION, option_text},
        {"train to a NaN limit", [] { return train_with([](qvr_train_options& o) { o.error = NOT_A_NUMBER; }); },
         QVR_ERR_OPTION, option_text},
        {"train to a negative limit", [] { return train_with([](qvr_train_options& o) { o.error = -0.01f; }); },
         QVR_ERR_OPTION, option_text},
        {"train with an unknown optimizer", [] { return train_with([](qvr_train_options& o) { o.optimizer = 2; }); },
         QVR_ERR_OPTION, option_text},
        {"train with an unknown loss", [] { return train_with([](qvr_train_options& o) { o.loss = -1; }); },
         QVR_ERR_OPTION, option_text},
        {"train without samples",
         [&] {
             // A count of 0 takes null arrays and drops the four samples the network was made
             // with. Its result is not checked, but if it had left the samples in place the
             // training below would not end with QVR_ERR_NO_SAMPLES.
             qvr_set_samples(x.net, 0, nullptr, nullptr);
             return qvr_train(x.net, &o, nullptr, nullptr);
         },
         QVR_ERR_NO_SAMPLES, "the network has no samples to train on"},
        {"train stopped by the callback",
         [] {
             // The callback is asked before the first epoch, so this one ends training with no
             // epoch run. It captures nothing, which is what lets it convert to a plain function
             // pointer.
             return train_with([](qvr_train_options& o) {
                 o.progress = [](void*, unsigned long, float) { return 0; };
             });
         },
         QVR_ERR_STOPPED, "the progress callback stopped training"},
        {"train to the epoch cap", [] { return train_with([](qvr_train_options& o) { o.epochs = 3; }); },
         QVR_ERR_EPOCH_CAP, "the error was still above the limit at the epoch cap"},
        {"train with a momentum that overflows the weights",
         [] {
             // Momentum multiplies the previous change of a weight by alpha, so a change of 0.01
             // becomes about 1e28 and then 1e58, past the largest float of about 3.4e38. A few
             // epochs are enough to leave no number.
             return train_with([](qvr_train_options& o) {
                 o.alpha = 1e30f;
                 o.epochs = 1000;  // a test that fails ends at the cap rather than never
             });
         },
         QVR_ERR_DIVERGED,
         "the error is not a number: the weights have overflowed"},
        {"run without a network", [&] { return qvr_run(nullptr, XOR_IN, out); }, QVR_ERR_NULL, null_text},
        {"run without an input", [&] { return qvr_run(x.net, nullptr, out); }, QVR_ERR_NULL, null_text},
        {"run without an output", [&] { return qvr_run(x.net, XOR_IN, nullptr); }, QVR_ERR_NULL, null_text},
    };
    // The checks are EXPECT, so a row that fails is reported by its name and the rest still run.
    for (const failure& f : table) {
        int code = f.call();
        EXPECT_EQ(code, f.code) << f.name;
        EXPECT_STREQ(qvr_error_text(code), f.text) << f.name;
        // For nearly every row `made` is null here, so the loop depends on qvr_free() taking a
        // null handle.
        qvr_free(made);
        made = nullptr;
    }
}

// The message of a failure gives its detail: the file's line, the option, the sample.
// A call that changed a network leaves it in the network too; the thread's message is
// of its last failure, whatever the call.
TEST(c_api, a_failures_message_tells_where_and_what) {
    scratch_dir dir;
    std::string path = dir / "net.txt";
    xor_net x;
    EXPECT_STREQ(qvr_error_message(x.net), "no error");
    const float nan_in[] = {0, NOT_A_NUMBER, 0, 1, 1, 0, 1, 1};
    const float inf_out[] = {0, 1, INFINITE, 0};
    qvr_net* made = nullptr;
    // Trains the network of this test, unlike train_with(), since the message left in that network
    // is what the rows compare.
    auto train_xor = [&](const std::function<void(qvr_train_options&)>& change) {
        qvr_train_options o;
        qvr_train_defaults(&o);
        change(o);
        return qvr_train(x.net, &o, nullptr, nullptr);
    };
    // A message is the text of its code, then a colon and the detail, so these two prefixes carry
    // the general text and the rows add only what is their own.
    const std::string not_a_file = "the file is not a network file: " + path;
    const std::string option = "a training option is out of range: ";
    const struct {
        const char* name;
        std::function<int()> call;
        // The network whose message the call must replace; null where the call has no network to
        // tell, and then the message in `x` must stay as it was.
        qvr_net* changed;
        std::string message;
    } table[] = {
        {"a word for a weight", [&] { return load_text(dir, std::string(XOR_TEXT_HEAD) + "one\n"); }, nullptr,
         not_a_file + ": line 12: value 1 of Synapse: not a number"},
        {"a negative count", [&] { return load_text(dir, "Input: 2\nHidden: -2\nOutput: 1\nSample: 0\n"); }, nullptr,
         not_a_file + ": line 2: the Hidden count: not a number"},
        {"an empty layer", [&] { return load_text(dir, EMPTY_HIDDEN_LAYER); }, nullptr,
         "a layer size is 0: " + path + ": Hidden: 0"},
        {"a missing file", [&] { return qvr_load((dir / "missing").c_str(), &made); }, nullptr,
         "the file could not be opened, read or written: " + (dir / "missing") + ": " + std::strerror(ENOENT)},
        {"no path", [&] { return qvr_load(nullptr, &made); }, nullptr, "a pointer argument is null: path"},
        {"no hidden neurons", [&] { return qvr_create(2, 0, 1, &made); }, nullptr, "a layer size is 0: hidden is 0"},
        {"a NaN input", [&] { return qvr_set_samples(x.net, 4, nan_in, XOR_OUT); }, x.net,
         "a sample value is not a finite number: input 2 of sample 1 is nan"},
        {"an infinite output", [&] { return qvr_set_samples(x.net, 4, XOR_IN, inf_out); }, x.net,
         "a sample value is not a finite number: output 1 of sample 3 is inf"},
        {"step 0", [&] { return train_xor([](qvr_train_options& o) { o.step = 0; }); }, x.net,
         option + "step is 0, where it must be a finite number above 0"},
        {"an unknown loss", [&] { return train_xor([](qvr_train_options& o) { o.loss = -1; }); }, x.net,
         option + "loss is -1, where it must be QVR_SQUARED or QVR_CROSS_ENTROPY"},
        {"options without their size", [&] { return train_xor([](qvr_train_options& o) { o.size = 8; }); }, x.net,
         option + "size is 8, where this library takes " +
             std::to_string(offsetof(qvr_train_options, threads) + sizeof(unsigned long)) + " to " +
             std::to_string(sizeof(qvr_train_options)) + ": qvr_train_defaults sets it"},
        {"a negative decay", [&] { return train_xor([](qvr_train_options& o) { o.decay = -1; }); }, x.net,
         option + "decay is -1, where it must be a finite number of at least 0"},
        {"an unknown schedule", [&] { return train_xor([](qvr_train_options& o) { o.schedule = 7; }); }, x.net,
         option + "schedule is 7, where it must be QVR_SCHEDULE_CONSTANT, QVR_SCHEDULE_COSINE or QVR_SCHEDULE_STEP"},
        {"a cosine without its epochs", [&] {
             // The defaults give neither of the two epoch counts, so choosing the schedule alone
             // is enough to be refused.
             return train_xor([](qvr_train_options& o) { o.schedule = QVR_SCHEDULE_COSINE; });
         }, x.net, option + "schedule is QVR_SCHEDULE_COSINE, where schedule_epochs or epochs must say over how many "
                            "epochs it falls"},
        {"drops without their epochs", [&] {
             return train_xor([](qvr_train_options& o) { o.schedule = QVR_SCHEDULE_STEP; });
         }, x.net, option + "schedule is QVR_SCHEDULE_STEP, where schedule_epochs must say the epochs between drops"},
        {"a drop above 1", [&] {
             // The schedule and its epochs are valid here, so that the drop is the one field left
             // to refuse; without schedule_epochs the message could be that of the row above.
             return train_xor([](qvr_train_options& o) {
                 o.schedule = QVR_SCHEDULE_STEP;
                 o.schedule_epochs = 3;
                 o.drop = 2;
             });
         }, x.net, option + "drop is 2, where it must be above 0 and at most 1"},
        {"the callback's stop", [&] {
             // Called with 0 and 1 it goes on, and called with 2 it stops, when two epochs have
             // run. This row really trains, so it also needs the refused sample calls further up
             // to have left the network with its samples.
             return train_xor([](qvr_train_options& o) { o.progress = [](void*, unsigned long e, float) { return e < 2 ? 1 : 0; }; });
         }, x.net, "the progress callback stopped training: after 2 epochs"},
    };
    for (const auto& c : table) {
        // Copied into a string because the call may change the text behind the pointer, and the
        // comparison two lines below would then compare the new message with itself.
        std::string before = qvr_error_message(x.net);
        EXPECT_NE(c.call(), QVR_OK) << c.name;
        // A null network asks for the thread's message, which every row replaces. The right side
        // is a std::string, so the characters are compared and not the pointers.
        EXPECT_EQ(qvr_error_message(nullptr), c.message) << c.name;
        EXPECT_EQ(qvr_error_message(x.net), c.changed != nullptr ? c.message : before) << c.name;
        qvr_free(made);
        made = nullptr;
    }
    // At the cap the message gives the error of the last epoch, as the call returns it.
    qvr_set_samples(x.net, 4, XOR_IN, XOR_OUT);
    qvr_train_options o;
    qvr_train_defaults(&o);
    o.epochs = 3;
    float error = 0;
    EXPECT_EQ(qvr_train(x.net, &o, nullptr, &error), QVR_ERR_EPOCH_CAP);
    // The expected text is built from the error the call returned, printed with the same %g, so
    // the test does not depend on how far three epochs get.
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "the error was still above the limit at the epoch cap: the largest sample error was %g after 3 epochs",
                  (double)error);
    EXPECT_STREQ(qvr_error_message(x.net), expected);
}

// Options can grow: qvr_train_init writes the fields of the size it is given and no
// byte beyond, and training refuses options larger than this library's.
TEST(c_api, options_are_filled_to_their_size) {
    const unsigned long full = sizeof(qvr_train_options);
    // The 16 bytes past the full structure are there to catch a write beyond it.
    unsigned char bytes[sizeof(qvr_train_options) + 16];
    // The second size covers just the two leading fields, the size and the step: 12 bytes where
    // unsigned long has 8. It stands for a caller whose structure ends early, and everything from
    // byte 12 on must keep its pattern.
    for (unsigned long size : {full, (unsigned long)sizeof(unsigned long) + sizeof(float)}) {
        std::memset(bytes, 0xA5, sizeof bytes);
        qvr_train_init(reinterpret_cast<qvr_train_options*>(bytes), size);
        unsigned long written_size;
        std::memcpy(&written_size, bytes, sizeof written_size);
        EXPECT_EQ(written_size, size);
        float step;
        std::memcpy(&step, bytes + sizeof(unsigned long), sizeof step);
        EXPECT_EQ(step, 0.5f) << size << " bytes";
        // ASSERT stops at the first byte that was overwritten, where EXPECT could report one
        // failure for each byte of the rest.
        for (unsigned long k = size; k < sizeof bytes; k++) ASSERT_EQ(bytes[k], 0xA5) << "byte " << k << " of " << size;
    }
    qvr_train_options o;
    qvr_train_defaults(&o);
    EXPECT_EQ(o.size, full);
    EXPECT_EQ(o.threads, 0ul);
    o.size = full + 8;
    // The whole structure is assigned because train_with() has just written the defaults, the
    // right size among them, and the larger size must replace it.
    EXPECT_EQ(train_with([&](qvr_train_options& t) { t = o; }), QVR_ERR_OPTION);
}

// The weights of a network as its file gives them, input-to-hidden first.
std::vector<float> saved_weights(const qvr_net* net, const scratch_dir& dir) {
    std::string path = dir / "weights.txt";
    EXPECT_EQ(qvr_save(net, path.c_str()), QVR_OK);
    std::string text = read_text(path);
    // The 8 is the length of "Synapse:", so reading starts just behind the heading. Both headings
    // must be in the text, as the results of find() are used unchecked.
    size_t from = text.find("Synapse:") + 8, to = text.find("SampleInput:");
    std::vector<float> out;
    const char* at = text.c_str() + from;
    char* end = nullptr;
    // strtof() skips the line breaks and blank lines between numbers. Where it finds no number it
    // leaves `end` at `at`, which ends the loop, as happens at the S of the next heading; the
    // comparison with `to` is a second bound.
    for (float v = std::strtof(at, &end); end != at && at < text.c_str() + to; v = std::strtof(at, &end)) {
        out.push_back(v);
        at = end;
    }
    return out;
}

// Trains a new 2-2-1 network and gives its weights. New networks draw the same weights, so two
// results differ only by what `change` and the samples do. `change` must set an epoch cap that
// training reaches, since any other end fails the check below.
std::vector<float> trained_weights(const float* in, const float* out, unsigned long count,
                                   const std::function<void(qvr_train_options&)>& change) {
    scratch_dir dir;
    qvr_net* net = nullptr;
    EXPECT_EQ(qvr_create(2, 2, 1, &net), QVR_OK);
    EXPECT_EQ(qvr_set_samples(net, count, in, out), QVR_OK);
    qvr_train_options o;
    qvr_train_defaults(&o);
    // Without this, momentum would carry the first epoch's change into the later ones, and a tiny
    // step would no longer hold the weights still.
    o.alpha = 0;
    change(o);
    EXPECT_EQ(qvr_train(net, &o, nullptr, nullptr), QVR_ERR_EPOCH_CAP);
    std::vector<float> w = saved_weights(net, dir);
    qvr_free(net);
    return w;
}

// Without momentum, drops of 1e-30 after the first epoch leave every later update
// too small to move a weight: five epochs end where one does. An input that is
// always 0 gives its weights no gradient, so that decay alone moves them: by the
// factor 1 - step * decay.
TEST(c_api, decay_and_schedule_reach_the_training) {
    // Both runs take their first epoch at the default step of 0.5. The second then goes on at
    // about 5e-31, and adding so small a change to a weight of ordinary size rounds back to the
    // same float, so exact equality can be asked for.
    std::vector<float> one = trained_weights(XOR_IN, XOR_OUT, 4, [](qvr_train_options& o) { o.epochs = 1; });
    std::vector<float> dropped = trained_weights(XOR_IN, XOR_OUT, 4, [](qvr_train_options& o) {
        o.epochs = 5;
        o.schedule = QVR_SCHEDULE_STEP;
        o.schedule_epochs = 1;
        o.drop = 1e-30f;
    });
    // Two empty lists would be equal as well, so the count of 2 * 2 + 2 * 1 weights is checked
    // first.
    ASSERT_EQ(one.size(), 6u);
    EXPECT_EQ(one, dropped);
    // The counterpart without a schedule: five epochs at the full step do move the weights, so the
    // equality above is owed to the drops and not to training that stands still.
    std::vector<float> five = trained_weights(XOR_IN, XOR_OUT, 4, [](qvr_train_options& o) { o.epochs = 5; });
    EXPECT_NE(one, five);

    const float zero_in[] = {0, 0};
    const float one_out[] = {1};
    std::vector<float> kept = trained_weights(zero_in, one_out, 1, [](qvr_train_options& o) { o.epochs = 1; });
    std::vector<float> decayed = trained_weights(zero_in, one_out, 1, [](qvr_train_options& o) {
        o.epochs = 1;
        o.decay = 0.5f;
    });
    // Only the first four weights come from the inputs. The two to the output do get a gradient,
    // so the plain factor does not hold for them. The first 0.5 is the default step and the second
    // the decay: a weight of 0.4 must end at 0.3, within rounding.
    for (int k = 0; k < 4; k++) EXPECT_NEAR(decayed[k], kept[k] * (1 - 0.5f * 0.5f), 1e-7) << "weight " << k;
}

TEST(c_api, codes_without_a_call_have_texts_too) {
    EXPECT_STREQ(qvr_error_text(QVR_OK), "no error");
    EXPECT_STREQ(qvr_error_text(QVR_ERR_INTERNAL), "an unexpected failure inside the library");
    // This relies on QVR_ERR_PATIENCE being the highest code; a code added above it has to take
    // its place here.
    EXPECT_STREQ(qvr_error_text(QVR_ERR_PATIENCE + 1), "an unknown error code");
    EXPECT_STREQ(qvr_error_text(-1), "an unknown error code");
}

// The callback sees every epoch that runs, numbered from 0, with the error of the
// one before (1 before the first); the epoch that meets the limit or the cap is
// reported to the caller only.
TEST(c_api, the_callback_sees_each_epoch_once_and_the_caller_the_end) {
    // What the callback records, reached through the context pointer, because a function pointer
    // cannot carry captures.
    struct seen {
        std::vector<unsigned long> epochs;
        std::vector<float> errors;
        // 0 means that the callback never stops training.
        unsigned long stop_at = 0;
    };
    const struct {
        const char* name;
        // A cap of 0 sets no limit on the epochs, so the second row can end only through its
        // callback or by meeting the error limit.
        unsigned long cap, stop_at;
        int code;
        unsigned long epochs;
    } table[] = {
        {"the cap", 40, 0, QVR_ERR_EPOCH_CAP, 40},
        {"the callback", 0, 25, QVR_ERR_STOPPED, 25},
    };
    for (const auto& c : table) {
        xor_net x;
        seen s;
        s.stop_at = c.stop_at;
        qvr_train_options o;
        qvr_train_defaults(&o);
        o.epochs = c.cap;
        o.context = &s;
        o.progress = [](void* context, unsigned long epochs, float error) {
            seen& s = *static_cast<seen*>(context);
            s.epochs.push_back(epochs);
            s.errors.push_back(error);
            // With stop_at 25 the calls numbered 0 to 24 go on and call 25 stops, which makes 26
            // calls for 25 epochs run.
            return s.stop_at == 0 || epochs < s.stop_at ? 1 : 0;
        };
        unsigned long epochs = 0;
        float error = 0;
        EXPECT_EQ(qvr_train(x.net, &o, &epochs, &error), c.code) << c.name;
        EXPECT_EQ(epochs, c.epochs) << c.name;
        // Fatal, because the first recorded error is read below and an empty list has none.
        ASSERT_FALSE(s.epochs.empty()) << c.name;
        for (unsigned long k = 0; k < s.epochs.size(); k++) EXPECT_EQ(s.epochs[k], k) << c.name;
        EXPECT_EQ(s.errors[0], 1.0f) << c.name;
        // The 0 that `error` starts from fails the lower bound and the 1 reported before the first
        // epoch fails the upper one, so the value must have been measured during training.
        EXPECT_GT(error, 0.05f) << c.name;
        EXPECT_LT(error, 0.5f) << c.name;
    }
}

// The shell's saved xor.txt loads, runs to XOR's outputs and saves again byte for
// byte; two networks created one after the other draw the same weights.
TEST(c_api, a_network_file_loads_runs_and_saves_unchanged) {
    scratch_dir dir;
    std::string shell_file = std::string(QVR_SOURCE_DIR) + "/examples/xor.txt";
    qvr_net* net = nullptr;
    ASSERT_EQ(qvr_load(shell_file.c_str(), &net), QVR_OK);
    unsigned long sizes[4];
    EXPECT_EQ(qvr_sizes(net, &sizes[0], &sizes[1], &sizes[2], &sizes[3]), QVR_OK);
    EXPECT_EQ(std::vector<unsigned long>(sizes, sizes + 4), (std::vector<unsigned long>{2, 2, 1, 4}));
    for (int k = 0; k < 4; k++) {
        // Starts at -1, which rounds to neither 0 nor 1, so an output that is never written fails
        // the comparison.
        float out = -1;
        EXPECT_EQ(qvr_run(net, XOR_IN + 2 * k, &out), QVR_OK);
        EXPECT_EQ(std::lround(out), std::lround(XOR_OUT[k])) << "sample " << k;
    }
    EXPECT_EQ(qvr_save(net, (dir / "again.txt").c_str()), QVR_OK);
    // Compares the whole text, so a digit lost between loading and saving, or a change of layout,
    // fails here.
    EXPECT_EQ(read_text(dir / "again.txt"), read_text(shell_file));
    qvr_free(net);

    // Both networks exist before either is saved, and they are compared through their files.
    // trained_weights() depends on this equality to compare separate runs.
    qvr_net* first = nullptr;
    qvr_net* second = nullptr;
    ASSERT_EQ(qvr_create(3, 4, 2, &first), QVR_OK);
    ASSERT_EQ(qvr_create(3, 4, 2, &second), QVR_OK);
    EXPECT_EQ(qvr_save(first, (dir / "first.txt").c_str()), QVR_OK);
    EXPECT_EQ(qvr_save(second, (dir / "second.txt").c_str()), QVR_OK);
    EXPECT_EQ(read_text(dir / "first.txt"), read_text(dir / "second.txt"));
    qvr_free(first);
    qvr_free(second);
}

// An epoch whose every output is exact ends training with the error 0, the point
// where the shell's learn rings its bell: the library writes nothing.
TEST(c_api, training_writes_nothing_to_standard_output) {
    scratch_dir dir;
    // The output's bias of 100 gives exactly 1 (exp(-100) is lost beside 1), the target.
    write_text(dir / "exact.txt",
               "Input: 1\nHidden: 1\nOutput: 1\nSample: 1\n\nBias:\n0\n100\n\nSynapse:\n0\n0\n\n"
               "SampleInput:\n1\n\nSampleOutput:\n1\n\n");
    qvr_net* net = nullptr;
    ASSERT_EQ(qvr_load((dir / "exact.txt").c_str(), &net), QVR_OK);
    qvr_train_options o;
    qvr_train_defaults(&o);
    // 0 is the smallest limit training accepts. An error equal to the limit has to count as
    // meeting it, or this run would never end, as no epoch cap is set.
    o.error = 0;
    unsigned long epochs = 0;
    float error = -1;
    testing::internal::CaptureStdout();
    // The result is kept and checked only after the capture has ended, so that a failure report of
    // the test itself is not taken for output of the library.
    int code = qvr_train(net, &o, &epochs, &error);
    // Pushes out text still held in the stdio buffer, so that it is counted in the capture.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(code, QVR_OK);
    EXPECT_EQ(epochs, 1u);
    EXPECT_EQ(error, 0.0f);
    qvr_free(net);
}

TEST(c_api, the_version_is_the_programs) {
    EXPECT_STREQ(qvr_version(), QVR_VERSION);
    // "1.12" is 1012, read from the text.
    unsigned major = 0, minor = 0;
    ASSERT_EQ(std::sscanf(QVR_VERSION, "%u.%u", &major, &minor), 2);
    EXPECT_EQ(qvr_version_number(), (int)(major * 1000 + minor));
    // The macro is the header's number and the function gives the library's, so this fails when
    // the two do not belong together.
    EXPECT_EQ(QVR_VERSION_NUMBER, qvr_version_number());
    // The space in front keeps a longer number from matching by its end, as 1.12 would inside
    // 11.12.
    EXPECT_NE(std::string(QVR_NAME_AND_VERSION).find(std::string(" ") + QVR_VERSION), std::string::npos);
}

}  // namespace
