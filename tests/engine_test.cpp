// The training engine against the neuron-by-neuron loop, bit for bit: every value a
// later command can see, the callback's calls, the log's neuron values and the
// saved file, on a table of topologies, for several thread counts and on every vector
// path the processor has.
#include <gtest/gtest.h>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core_support.h"
#include "report_script.h"
#include "engine/engine.h"
#include "core/net.h"
#include "engine/tile.h"
#include "engine/vector_paths.h"
#include "core/train_options.h"
#include "engine/workers.h"

namespace {

// The script of the run in progress, which every test's options report to.
report_script current;
rand16_c pushes;  // the source of the scripted pushes

// Starts the script of a run of `n` into `r`.
void script_run(net_c& n, run_record& r, int stop_at, int push_at, bool log, int stop_updates_at = 0) {
    current = report_script{};
    current.net = &n;
    current.pushes = &pushes;
    current.record = &r;
    current.stop_at = stop_at;
    current.push_at = push_at;
    current.log = log;
    current.stop_updates_at = stop_updates_at;
}

// The shell's learn with this step and momentum, its reports going to the script.
train_options shell_learn(float step = 0.5f, float alpha = 0.5f) {
    train_options o;
    o.step = step;
    o.alpha = alpha;
    return reporting_to(o, current);
}

learn_end learn_with(net_c& n, bool reference, const train_options& o, int stop_at, int push_at, bool log,
                     run_record& r, float limit = 0.0f) {
    script_run(n, r, stop_at, push_at, log);
    n.set_sample_values(log);
    ::testing::internal::CaptureStdout();
    learn_end end = reference ? n.learn_reference(limit, o) : n.learn_engine(limit, o);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    return end;
}

// The same learn on the reference network and on the engine's, from the same state
// of the weight source; both must leave it alike and end alike.
learn_end learn_both(net_c& want, net_c& got, const train_options& o, int stop_at, int push_at, bool log,
                     run_record& r, run_record& e, float limit = 0.0f) {
    std::uint32_t start = pushes.state;
    learn_end reference_end = learn_with(want, true, o, stop_at, push_at, log, r, limit);
    std::uint32_t after_reference = pushes.state;
    pushes.state = start;
    learn_end engine_end = learn_with(got, false, o, stop_at, push_at, log, e, limit);
    EXPECT_EQ(pushes.state, after_reference) << "the same draws";
    EXPECT_EQ(engine_end, reference_end) << "how learn ended";
    return reference_end;
}

// Every neuron's out, err, delta and target and every synapse's W, dW and grad, in
// neuron order and then slot order.
std::vector<float> values_of(const net_c& n) {
    std::vector<float> v;
    for (unsigned long k = 0; k < n.n_neu; k++) {
        const neu_c* c = n.neuron(k);
        v.insert(v.end(), {c->out, c->err, c->delta, c->target});
        for (unsigned long i = 0; i < c->incoming_count(); i++) v.insert(v.end(), {c->incoming(i)->W, c->incoming(i)->dW, c->incoming(i)->grad});
    }
    return v;
}

// The first place where two value lists differ, or "" when they agree bit for bit.
std::string first_difference(const std::vector<float>& want, const std::vector<float>& got) {
    if (want.size() != got.size())
        return "sizes " + std::to_string(want.size()) + " and " + std::to_string(got.size());
    for (size_t i = 0; i < want.size(); i++) {
        if (same_bits(want[i], got[i])) continue;
        std::ostringstream s;
        s.precision(9);
        s << "value " << i << ": reference " << want[i] << ", engine " << got[i];
        return s.str();
    }
    return "";
}

void expect_same_run(const run_record& want, const run_record& got, const char* what) {
    ASSERT_EQ(want.calls.size(), got.calls.size()) << what << ": callback calls";
    for (size_t i = 0; i < want.calls.size(); i++) {
        EXPECT_EQ(want.calls[i].first, got.calls[i].first) << what << ": kind of call " << i;
        EXPECT_TRUE(same_bits(want.calls[i].second, got.calls[i].second))
            << what << ": call " << i << " reference " << want.calls[i].second << ", engine " << got.calls[i].second;
    }
    EXPECT_EQ(first_difference(want.log, got.log), "") << what << ": logged neuron values";
}

void expect_same_network(const net_c& want, const net_c& got, const scratch_dir& dir, const char* what) {
    EXPECT_EQ(first_difference(values_of(want), values_of(got)), "") << what;
    if (want.n_neu == 0) return;  // nothing to save
    ASSERT_EQ(want.save_net((dir / "reference.net").c_str()), 0);
    ASSERT_EQ(got.save_net((dir / "engine.net").c_str()), 0);
    EXPECT_EQ(read_text(dir / "reference.net"), read_text(dir / "engine.net")) << what << ": saved files";
}

struct topology {
    unsigned long in, hid, out, samples;
};

void PrintTo(const topology& t, std::ostream* os) {
    *os << t.in << "-" << t.hid << "-" << t.out << " x " << t.samples;
}

// A network with the generator's first weights and fixed random 0/1 samples.
void build(net_c& n, const topology& t) {
    rand16_c random;
    n.set(t.in, t.hid, t.out, random);
    std::mt19937 bits(7);
    float* in = new float[t.samples * t.in];
    float* out = new float[t.samples * t.out];
    for (unsigned long k = 0; k < t.samples * t.in; k++) in[k] = (float)(bits() & 1);
    for (unsigned long k = 0; k < t.samples * t.out; k++) out[k] = (float)(bits() & 1);
    n.set_sample(t.samples, in, out);
}

using thread_count = unsigned;
const thread_count ALL = 0;  // as many as the process may use

class EngineTest : public core_test {
protected:
    void TearDown() override {
        workers_force_count(0);
        vector_force_path(VECTOR_PATHS);
        tile_force_tiny_steps(TINY_STEPS_TRIED);
        engine_force_update_sweep(SWEEP_WHERE_SMALL);
        core_test::TearDown();
    }
    void use_threads(thread_count t) { workers_force_count(t == ALL ? usable_cpus() : t); }
    // False (and the test skipped) where the processor lacks the path.
    bool use_path(vector_path path) {
        if (!vector_path_available(path)) return false;
        vector_force_path(path);
        return true;
    }
};

// Two learn commands in a row, as a user types them: the first with the log open, a
// push from the border test at its third report and a stop at its fifth; the second
// goes on from the momentum that the first left, without a log, and is stopped at
// the report that pushes, whose weights it must keep.
void expect_two_learns_match(const topology& t) {
    train_options o = shell_learn(0.7f, 0.9f);
    scratch_dir dir;
    net_c want, got;
    build(want, t);
    build(got, t);
    // Gradients that a run command left are part of the first update.
    for (net_c* n : {&want, &got})
        for (unsigned long k = n->n_neu; k-- > n->n_in;) n->neuron(k)->calc_error();

    run_record r1, e1;
    learn_both(want, got, o, 5, 3, true, r1, e1);
    expect_same_run(r1, e1, "first learn");
    expect_same_network(want, got, dir, "after the first learn");

    run_record r2, e2;
    learn_both(want, got, o, 4, 4, false, r2, e2);
    expect_same_run(r2, e2, "second learn");
    expect_same_network(want, got, dir, "after the second learn");
}

const char* const path_names[VECTOR_PATHS] = {"plain", "avx2", "avx512"};

class Topologies : public EngineTest,
                   public ::testing::WithParamInterface<std::tuple<topology, thread_count, vector_path>> {};

TEST_P(Topologies, MatchTheReferenceBitForBit) {
    if (!use_path(std::get<2>(GetParam()))) GTEST_SKIP() << "the processor lacks this vector path";
    use_threads(std::get<1>(GetParam()));
    expect_two_learns_match(std::get<0>(GetParam()));
}

// Sizes that are not whole tiles, one sample and passes of several chunks.
INSTANTIATE_TEST_SUITE_P(Table, Topologies,
                         ::testing::Combine(::testing::Values(topology{1, 1, 1, 1}, topology{2, 2, 1, 4},
                                                              topology{3, 5, 2, 7}, topology{13, 37, 11, 23},
                                                              topology{9, 17, 33, 40}, topology{70, 300, 90, 190},
                                                              // Sums longer than one go of terms: an input sum over
                                                              // 300 inputs, an error sum over 300 outputs, and
                                                              // gradients over a pass of 700 samples.
                                                              topology{300, 5, 2, 9}, topology{3, 5, 300, 9},
                                                              topology{2, 3, 2, 700},
                                                              // Weights too many for every thread to read
                                                              // them for each few samples: with threads, the
                                                              // stages of a pass run as jobs of their own.
                                                              topology{90, 400, 91, 37}),
                                            ::testing::Values(1u, 2u, 3u, 7u, ALL),
                                            ::testing::Values(VECTOR_PLAIN, VECTOR_AVX2, VECTOR_AVX512)),
                         [](const ::testing::TestParamInfo<std::tuple<topology, thread_count, vector_path>>& info) {
                             const topology& t = std::get<0>(info.param);
                             thread_count n = std::get<1>(info.param);
                             return std::to_string(t.in) + "_" + std::to_string(t.hid) + "_" + std::to_string(t.out) +
                                    "_x" + std::to_string(t.samples) + "_threads_" +
                                    (n == ALL ? std::string("all") : std::to_string(n)) + "_" +
                                    path_names[std::get<2>(info.param)];
                         });

// ---------------------------------------------------------------- a tool's options

// The training of a tool: batch size, optimizer, loss, balance, decay and schedule.
struct option_case {
    unsigned long batch;  // 0: all the samples
    optimizer_kind optimizer;
    loss_kind loss;
    bool balance;
    unsigned long every = 0;  // updates per kind 2 report
    float decay = 0;
    schedule_kind schedule = SCHEDULE_CONSTANT;  // cosine over 6 epochs, which the two learn calls run
                                                 // past; a drop by 0.7 after every 2
};

step_schedule schedule_of(schedule_kind kind) {
    if (kind == SCHEDULE_STEP) return step_schedule{SCHEDULE_STEP, 2, 0.7f};
    return step_schedule{kind, 6};
}

const char* const SCHEDULE_NAMES[] = {"", "cosine", "drops"};

void PrintTo(const option_case& c, std::ostream* os) {
    *os << "batch " << c.batch << (c.optimizer == OPTIMIZER_ADAM ? " adam" : " momentum")
        << (c.loss == LOSS_CROSS_ENTROPY ? " cross-entropy" : " squared") << (c.balance ? " balanced" : "")
        << (c.decay != 0 ? " decay " : " ") << SCHEDULE_NAMES[c.schedule];
}

train_options options_of(const option_case& c) {
    train_options o;
    o.step = c.optimizer == OPTIMIZER_ADAM ? 0.01f : 0.3f;
    o.alpha = 0.8f;
    o.batch = c.batch;
    o.optimizer = c.optimizer;
    o.loss = c.loss;
    o.balance = c.balance;
    o.seed = 12345;
    o.updates_per_report = c.every;
    o.decay = c.decay;
    o.schedule = schedule_of(c.schedule);
    return reporting_to(o, current);
}

// Two learn calls as qvr-train makes them around a held-out report, each network
// with its own state carried from the first call to the second: a log, a push and a
// stop in the first, a push at the stop of the second.
void expect_options_match(const topology& t, const option_case& c) {
    scratch_dir dir;
    net_c want, got;
    build(want, t);
    build(got, t);
    train_options o = options_of(c);
    train_state want_state, got_state;
    struct call {
        int stop_at, push_at;
        bool log;
        int stop_updates_at;  // with kind 2 reports, the one that stops the call
    };
    for (call k : {call{5, 3, true, 11}, call{4, 4, false, 0}}) {
        run_record r, e;
        std::uint32_t start = pushes.state;
        for (bool reference : {true, false}) {
            net_c& n = reference ? want : got;
            if (!reference) pushes.state = start;
            script_run(n, reference ? r : e, k.stop_at, k.push_at, k.log, k.stop_updates_at);
            n.set_sample_values(k.log);
            ::testing::internal::CaptureStdout();
            if (reference)
                n.learn_reference(0.0f, o, want_state);
            else
                n.learn_engine(0.0f, o, got_state);
            ::testing::internal::GetCapturedStdout();
        }
        expect_same_run(r, e, k.log ? "first learn" : "second learn");
        expect_same_network(want, got, dir, k.log ? "after the first learn" : "after the second learn");
        EXPECT_EQ(first_difference(want_state.m, got_state.m), "") << "Adam's first moments";
        EXPECT_EQ(first_difference(want_state.v, got_state.v), "") << "Adam's second moments";
    }
}

const option_case OPTION_CASES[] = {
    {1, OPTIMIZER_MOMENTUM, LOSS_SQUARED, false},      {7, OPTIMIZER_ADAM, LOSS_CROSS_ENTROPY, false},
    {64, OPTIMIZER_MOMENTUM, LOSS_CROSS_ENTROPY, true}, {0, OPTIMIZER_ADAM, LOSS_SQUARED, true},
    {1, OPTIMIZER_ADAM, LOSS_CROSS_ENTROPY, true},      {7, OPTIMIZER_MOMENTUM, LOSS_SQUARED, true},
    {64, OPTIMIZER_ADAM, LOSS_SQUARED, false},          {0, OPTIMIZER_MOMENTUM, LOSS_CROSS_ENTROPY, false},
    // Kind 2 reports after every 3 updates, and after every update; the 11th stops
    // the first learn call within an epoch.
    {7, OPTIMIZER_ADAM, LOSS_CROSS_ENTROPY, true, 3},   {1, OPTIMIZER_MOMENTUM, LOSS_SQUARED, false, 1},
    {0, OPTIMIZER_ADAM, LOSS_SQUARED, false, 1},
    // Decay and the schedules, each alone and together, with both optimizers.
    {0, OPTIMIZER_MOMENTUM, LOSS_SQUARED, false, 0, 0.05f},
    {7, OPTIMIZER_ADAM, LOSS_CROSS_ENTROPY, true, 0, 0.01f},
    {0, OPTIMIZER_MOMENTUM, LOSS_SQUARED, false, 0, 0, SCHEDULE_COSINE},
    {64, OPTIMIZER_ADAM, LOSS_SQUARED, false, 0, 0, SCHEDULE_COSINE},
    {1, OPTIMIZER_MOMENTUM, LOSS_CROSS_ENTROPY, false, 0, 0.01f, SCHEDULE_COSINE},
    {7, OPTIMIZER_ADAM, LOSS_CROSS_ENTROPY, true, 3, 0.001f, SCHEDULE_COSINE},
    {7, OPTIMIZER_MOMENTUM, LOSS_SQUARED, true, 0, 0, SCHEDULE_STEP},
    {0, OPTIMIZER_ADAM, LOSS_CROSS_ENTROPY, false, 0, 0.02f, SCHEDULE_STEP},
};

class Options : public EngineTest,
                public ::testing::WithParamInterface<std::tuple<option_case, thread_count, vector_path>> {};

// Batches of one sample, of a few, of more than a tile and of all; a pass of more
// samples than one batch and of fewer; weights large enough for the split stages.
TEST_P(Options, MatchTheReferenceBitForBit) {
    if (!use_path(std::get<2>(GetParam()))) GTEST_SKIP() << "the processor lacks this vector path";
    use_threads(std::get<1>(GetParam()));
    for (topology t : {topology{3, 5, 2, 7}, topology{9, 17, 33, 150}, topology{90, 400, 91, 37}})
        expect_options_match(t, std::get<0>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Table, Options,
                         ::testing::Combine(::testing::ValuesIn(OPTION_CASES), ::testing::Values(1u, 3u, ALL),
                                            ::testing::Values(VECTOR_PLAIN, VECTOR_AVX2, VECTOR_AVX512)),
                         [](const ::testing::TestParamInfo<std::tuple<option_case, thread_count, vector_path>>& info) {
                             const option_case& c = std::get<0>(info.param);
                             thread_count n = std::get<1>(info.param);
                             return "batch_" + std::to_string(c.batch) +
                                    (c.every ? "_reports_" + std::to_string(c.every) : std::string()) +
                                    (c.optimizer == OPTIMIZER_ADAM ? "_adam" : "_momentum") +
                                    (c.loss == LOSS_CROSS_ENTROPY ? "_cross_entropy" : "_squared") +
                                    (c.balance ? "_balanced" : "") + (c.decay != 0 ? "_decay" : "") +
                                    (c.schedule != SCHEDULE_CONSTANT ? "_" : "") + SCHEDULE_NAMES[c.schedule] +
                                    "_threads_" +
                                    (n == ALL ? std::string("all") : std::to_string(n)) + "_" +
                                    path_names[std::get<2>(info.param)];
                         });

// A batch spread over several passes (the pass cut to two tiles) updates once, at
// its last pass.
TEST_F(EngineTest, BatchesOfSeveralPassesMatchTheReference) {
    engine_limit_pass(16);
    for (thread_count threads : {1u, 3u}) {
        use_threads(threads);
        for (unsigned long batch : {40ul, 64ul, 0ul})
            expect_options_match(topology{9, 17, 33, 150}, option_case{batch, OPTIMIZER_ADAM, LOSS_CROSS_ENTROPY, true});
    }
    engine_limit_pass(0);
}

// The update as each gradient tile completes (the threads' and the large networks'
// way) and in a sweep of each layer after them (one thread's on a small network),
// each forced on every size and number of threads: a layer whose vectors cover its
// rows' slack (3 inputs) and one whose rows have slack beyond (20 hidden), with
// Adam and with momentum, both decaying.
TEST_F(EngineTest, UpdatesInTilesAndInSweepsMatchTheReference) {
    for (update_sweep choice : {SWEEP_NEVER, SWEEP_ALWAYS})
        for (thread_count threads : {1u, 3u}) {
            engine_force_update_sweep(choice);
            use_threads(threads);
            for (topology t : {topology{3, 20, 2, 40}, topology{13, 37, 11, 23}})
                for (option_case c : {option_case{7, OPTIMIZER_ADAM, LOSS_CROSS_ENTROPY, true, 3, 0.01f},
                                      option_case{0, OPTIMIZER_MOMENTUM, LOSS_SQUARED, false, 0, 0.05f}}) {
                    SCOPED_TRACE(std::string(choice == SWEEP_NEVER ? "tiles" : "sweeps") + ", threads " +
                                 std::to_string(threads) + ", " + std::to_string(t.in) + "-" +
                                 std::to_string(t.hid) + "-" + std::to_string(t.out));
                    expect_options_match(t, c);
                }
        }
}

// learn, which picks the engine for a network of this size, trains as the neuron
// loop does with the same options.
TEST_F(EngineTest, LearnTrainsAsTheReference) {
    train_options o = shell_learn(0.3f, 0.8f);
    train_state state;
    net_c want, got;
    for (net_c* n : {&want, &got}) build(*n, topology{13, 37, 11, 23});
    run_record r, e;
    std::uint32_t start = pushes.state;
    learn_with(want, true, o, 5, 3, true, r);
    pushes.state = start;
    script_run(got, e, 5, 3, true);
    got.set_sample_values(true);
    ::testing::internal::CaptureStdout();
    got.learn(0.0f, o, state);
    ::testing::internal::GetCapturedStdout();
    expect_same_run(r, e, "default options");
    expect_same_network(want, got, scratch_dir(), "default options");
}

// A network file may give any layer, or all of them, no neurons.
TEST_F(EngineTest, EmptyLayersFromAFileMatchTheReference) {
    const char* files[] = {
        "Input: 0\nHidden: 3\nOutput: 2\nSample: 2\nBias:\n0.1\n-0.2\n0.3\n0.4\n-0.5\nSynapse:\n0.1\n0.2\n0.3\n0.4\n0.5\n0.6\n"
        "SampleInput:\nSampleOutput:\n1\n0\n0\n1\n",
        "Input: 2\nHidden: 0\nOutput: 2\nSample: 2\nBias:\n0.25\n-0.25\nSynapse:\nSampleInput:\n1\n0\n0\n1\n"
        "SampleOutput:\n1\n1\n0\n0\n",
        "Input: 2\nHidden: 3\nOutput: 0\nSample: 2\nBias:\n0.1\n0.2\n0.3\nSynapse:\n0.1\n-0.2\n0.3\n-0.4\n0.5\n-0.6\n"
        "SampleInput:\n1\n0\n0\n1\nSampleOutput:\n",
        "Input: 0\nHidden: 0\nOutput: 0\nSample: 3\nBias:\nSynapse:\nSampleInput:\nSampleOutput:\n",
        // No samples: an epoch is the update alone.
        "Input: 1\nHidden: 1\nOutput: 1\nSample: 0\nBias:\n0.1\n0.2\nSynapse:\n0.3\n0.4\nSampleInput:\nSampleOutput:\n",
    };
    for (thread_count threads : {1u, 3u})
        for (vector_path path : {VECTOR_PLAIN, VECTOR_AVX2, VECTOR_AVX512}) {
            if (!use_path(path)) continue;
            use_threads(threads);
            for (const char* file : files) {
                scratch_dir dir;
                write_text(dir / "given.net", file);
                net_c want, got;
                ASSERT_EQ(want.load_net((dir / "given.net").c_str()), 0) << file;
                ASSERT_EQ(got.load_net((dir / "given.net").c_str()), 0) << file;
                run_record r, e;
                learn_both(want, got, shell_learn(), 4, 2, true, r, e);
                expect_same_run(r, e, file);
                expect_same_network(want, got, dir, file);
            }
        }
}

// Training that ends by reaching its limit leaves the same network.
TEST_F(EngineTest, ConvergenceMatchesTheReference) {
    scratch_dir dir;
    net_c want, got;
    build(want, topology{2, 3, 1, 4});
    build(got, topology{2, 3, 1, 4});
    run_record r, e;
    learn_both(want, got, shell_learn(), 100000, 0, false, r, e, 0.2f);
    ASSERT_LT(current.reports, 100000) << "the limit was reached";
    expect_same_run(r, e, "converged");
    expect_same_network(want, got, dir, "converged");
}

// Weights that overflow turn the outputs NaN: the NaN error is reported once, and
// then training ends as diverged, leaving the same network.
TEST_F(EngineTest, DivergenceMatchesTheReference) {
    scratch_dir dir;
    net_c want, got;
    build(want, topology{13, 37, 11, 23});
    build(got, topology{13, 37, 11, 23});
    run_record r, e;
    EXPECT_EQ(learn_both(want, got, shell_learn(1e30f, 1e30f), 100000, 0, false, r, e), LEARN_DIVERGED);
    ASSERT_LT(current.reports, 100000) << "training ended by itself";
    EXPECT_TRUE(std::isnan(r.calls.back().second)) << "the last report carries the NaN error";
    expect_same_run(r, e, "diverged");
    expect_same_network(want, got, dir, "diverged");
}

// Whether a sample's hidden outputs or output deltas, as the network's own forward
// step gives them, hold a subnormal value.
bool has_subnormal_values(net_c& n) {
    for (unsigned long s = 0; s < n.n_sample; s++) {
        for (unsigned long i = 0; i < n.n_in; i++) n.neuron(i)->out = n.sample_in[s * n.n_in + i];
        n.calc_outputs();
        for (unsigned long k = n.n_in; k < n.n_neu; k++) {
            float out = n.neuron(k)->out, v = out;
            if (k >= n.n_neu - n.n_out) v = local_gradient(out, n.sample_out[s * n.n_out + k - (n.n_neu - n.n_out)] - out);
            if (std::fpclassify(v) == FP_SUBNORMAL) return true;
        }
    }
    return false;
}

// Long enough training drives outputs, deltas and products below the normal floats,
// where the 512-bit tile may take its steps for such operands: with them and
// without, on one thread and on all, the same bits as the neuron loop.
TEST_F(EngineTest, SubnormalValuesMatchTheReferenceWithAndWithoutTinySteps) {
    if (!use_path(VECTOR_AVX512)) GTEST_SKIP() << "the processor lacks the 512-bit tile";
    const topology t{64, 128, 64, 64};
    const int epochs = 60;
    scratch_dir dir;
    net_c want;
    build(want, t);
    run_record r;
    learn_with(want, true, shell_learn(), epochs, 0, false, r);
    for (tiny_steps choice : {TINY_STEPS_NEVER, TINY_STEPS_ALWAYS})
        for (thread_count threads : {1u, ALL}) {
            tile_force_tiny_steps(choice);
            use_threads(threads);
            net_c got;
            build(got, t);
            run_record e;
            learn_with(got, false, shell_learn(), epochs, 0, false, e);
            std::string what = std::string(choice == TINY_STEPS_ALWAYS ? "with" : "without") + " tiny steps, " +
                               (threads == ALL ? "all threads" : "one thread");
            expect_same_run(r, e, what.c_str());
            expect_same_network(want, got, dir, what.c_str());
        }
    // Last, as it runs the samples through the reference network.
    EXPECT_TRUE(has_subnormal_values(want)) << "the fixture reaches subnormal values";
}

// The prompt blocks these signals while it tests its flags and lets ppoll unblock
// them, so that one coming in between ends the wait. That holds only while the
// training threads, which outlive learn, never take them in the main thread's stead.
volatile sig_atomic_t signals_taken = 0;
void count_signal(int) {
    int saved = errno;
    signals_taken = signals_taken + 1;
    errno = saved;
}

TEST_F(EngineTest, SignalsBlockedAtThePromptStayForTheMainThread) {
    use_threads(4);
    net_c n;
    build(n, topology{3, 4, 2, 8});
    run_record r;
    learn_with(n, false, shell_learn(), 2, 0, false, r);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    for (int sig : {SIGINT, SIGTSTP, SIGWINCH}) {
        struct sigaction counting = {}, old_action;
        counting.sa_handler = count_signal;
        sigemptyset(&counting.sa_mask);
        ASSERT_EQ(sigaction(sig, &counting, &old_action), 0);
        sigset_t block, old_mask;
        sigemptyset(&block);
        sigaddset(&block, sig);
        ASSERT_EQ(sigprocmask(SIG_BLOCK, &block, &old_mask), 0);
        signals_taken = 0;
        // From another process, as the terminal sends it.
        pid_t child = fork();
        if (child == 0) _exit(kill(getppid(), sig) == 0 ? 0 : 1);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        struct pollfd p = {pipe_ends[0], POLLIN, 0};
        struct timespec wait = {2, 0};
        int polled = ppoll(&p, 1, &wait, &old_mask);
        int error = errno;
        sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        sigaction(sig, &old_action, nullptr);
        EXPECT_TRUE(polled < 0 && error == EINTR) << "signal " << sig << " did not end ppoll";
        EXPECT_EQ(signals_taken, 1) << "signal " << sig;
    }
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

}  // namespace
