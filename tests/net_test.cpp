// The network: numbering, weight reset, the training loop and its callback.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include "core_support.h"
#include "core/net.h"

namespace {

using Network = core_test;


// The weight synapse from neuron a to neuron d, found by its ends alone.
syn_c* joining(const net_c& n, unsigned long a, unsigned long d) {
    // Compares neuron pointers, so it depends on the numbering of the neurons but not on that of
    // the weights. In a 3-2-5 network the ends 0 and 3 give weight 0. The callers use the result
    // unchecked, so they must ask for neurons in neighbouring layers, input side first.
    for (unsigned long k = 0; k < n.weight_count(); k++)
        if (n.weight(k)->A == n.neuron(a) && n.weight(k)->D == n.neuron(d)) return n.weight(k);
    return nullptr;
}

// Objects allocated while one of these lives are never reported as leaks.
struct no_leak_check {
#ifdef __SANITIZE_ADDRESS__
    // LeakSanitizer counts these calls for the current thread, so guards may nest, but each one
    // has to end on the thread that made it.
    no_leak_check() { __lsan_disable(); }
    ~no_leak_check() { __lsan_enable(); }
#else
    // The empty bodies keep the type non-trivial, so a guard that is declared and not used again
    // draws no unused-variable warning in a build without the sanitizer.
    no_leak_check() {}
    ~no_leak_check() {}
#endif
};

// Makes a new[] array. The tests pass it to set_sample and do not delete it themselves; the
// network keeps that very pointer, as NewSamplesReplaceTheOld checks.
float* floats(std::vector<float> v) {
    float* p = new float[v.size()];
    for (size_t i = 0; i < v.size(); i++) p[i] = v[i];
    return p;
}

// Every call the training loop makes to its callback; the report numbered
// `stop_at` (1 = the first) returns 0.
struct callback_log {
    struct call {
        int kind;
        float value;
    };
    std::vector<call> calls;
    // Counts the epoch reports alone; calls also holds the sample reports, so it grows faster when
    // there are samples.
    int reports = 0;
    int stop_at = 1;
} cb;

// Returns 1 to go on and 0 to stop. With stop_at 3 the epoch reports return 1, 1, 0. The test is
// for equality after counting from 1, so a stop_at of 0 would not end a run.
int record(void*, int kind, float value) {
    cb.calls.push_back({kind, value});
    if (kind != REPORT_EPOCH) return 0;  // the result of a sample report is ignored, even a 0
    return ++cb.reports != cb.stop_at;
}

// The log is one global shared by the tests. Without a fresh one before a run, the report count
// would carry on from the last run and the stop would come at the wrong report.
void reset_callback(int stop_at) { cb = callback_log(); cb.stop_at = stop_at; }

// Runs learn(x) with the step and momentum (and a tool's decay and schedule),
// returning how it ended; the bell is its caller's to ring, so it writes nothing to
// standard output.
learn_end learn_ended(net_c& n, float x, float step = 0.5f, float alpha = 0.5f, float decay = 0,
                      step_schedule schedule = {}) {
    train_options o;
    o.step = step;
    o.alpha = alpha;
    o.decay = decay;
    o.schedule = schedule;
    o.report = record;
    ::testing::internal::CaptureStdout();
    learn_end end = n.learn(x, o);
    // Fetching the text also ends the capture, so this has to happen before returning or later
    // test output would be swallowed.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    return end;
}

// Everything training may change: every synapse's W, dW and grad, biases included.
std::vector<float> state_of(const net_c& n) {
    // The neurons' own values are taken too. Each synapse comes in through the list of the neuron
    // it ends at, so walking the incoming lists alone meets it once. The results are compared as
    // floats, where a NaN would count as a change.
    std::vector<float> v;
    for (unsigned long k = 0; k < n.n_neu; k++) {
        const neu_c* c = n.neuron(k);
        v.insert(v.end(), {c->out, c->err, c->delta, c->target});
        for (unsigned long i = 0; i < c->incoming_count(); i++) {
            const syn_c* s = c->incoming(i);
            v.insert(v.end(), {s->W, s->dW, s->grad});
        }
    }
    return v;
}

// The counts follow from the sizes: 3 + 2 + 5 = 10 neurons and 3 * 2 + 2 * 5 = 16 weights. Biases
// are not among the weights; they are reached through bias_of.
TEST_F(Network, NumberingOfThreeTwoFive) {
    net_c n(3, 2, 5, random);
    EXPECT_EQ(n.n_neu, 10u);
    EXPECT_EQ(n.n_in, 3u);
    EXPECT_EQ(n.n_hid, 2u);
    EXPECT_EQ(n.n_out, 5u);
    EXPECT_EQ(n.n_sample, 0u);
    // These two are assertions because the loops below index up to neuron 9 and weight 15.
    ASSERT_EQ(n.neuron_count(), 10u);
    ASSERT_EQ(n.weight_count(), 16u);
    const int types[10] = {0, 0, 0, 1, 1, 2, 2, 2, 2, 2};
    for (unsigned long k = 0; k < 10; k++) EXPECT_EQ(n.neuron(k)->type, types[k]) << "neuron " << k;

    // Input j -> hidden k at k * 3 + j, hidden j -> output k at 6 + k * 2 + j.
    for (unsigned long k = 0; k < 2; k++)
        for (unsigned long j = 0; j < 3; j++) {
            EXPECT_EQ(n.weight(k * 3 + j)->A, n.neuron(j));
            EXPECT_EQ(n.weight(k * 3 + j)->D, n.neuron(3 + k));
            // Incoming weights start at slot 1, after the bias, while outgoing lists start at 0.
            // For k = 1 and j = 2, weight 5 joins neuron 2 to neuron 4 and is the latter's
            // incoming(3).
            EXPECT_EQ(n.neuron(3 + k)->incoming(1 + j), n.weight(k * 3 + j)) << "hidden D list in input order";
            EXPECT_EQ(n.neuron(j)->outgoing(k), n.weight(k * 3 + j)) << "input A list in hidden order";
        }
    for (unsigned long k = 0; k < 5; k++)
        for (unsigned long j = 0; j < 2; j++) {
            // The 6 skips the input-to-hidden weights. The last pair, k = 4 and j = 1, gives
            // weight 15, from neuron 4 to neuron 9.
            EXPECT_EQ(n.weight(6 + k * 2 + j)->A, n.neuron(3 + j));
            EXPECT_EQ(n.weight(6 + k * 2 + j)->D, n.neuron(5 + k));
            EXPECT_EQ(n.neuron(5 + k)->incoming(1 + j), n.weight(6 + k * 2 + j));
            EXPECT_EQ(n.neuron(3 + j)->outgoing(k), n.weight(6 + k * 2 + j));
        }
    for (unsigned long k = 0; k < 10; k++) EXPECT_EQ(n.bias_of(k)->type, SYN_BIAS);
    EXPECT_EQ(n.neuron(9)->outgoing_count(), 0u);
}

TEST_F(Network, BuildingDrawsBiasesThenSynapsesInOrder) {
    // Must come before the network is built: w replays the generator from this state, while
    // building moves random on by 10 + 16 = 26 draws.
    weight_source w(random.state);
    net_c n(3, 2, 5, random);
    for (unsigned long k = 0; k < 10; k++) EXPECT_EQ(n.bias_of(k)->W, w.next()) << "bias " << k;
    for (unsigned long k = 0; k < 16; k++) EXPECT_EQ(n.weight(k)->W, w.next()) << "synapse " << k;
    // Equal states at the end show that building drew nothing beyond the values just compared.
    EXPECT_EQ(random.state, w.state);

    std::uint32_t before = random.state;
    // A second set with other sizes is ignored while the network holds neurons, and it draws
    // nothing from the generator.
    n.set(1, 1, 1, random);
    EXPECT_EQ(n.n_neu, 10u) << "a built network is not rebuilt";
    EXPECT_EQ(n.weight_count(), 16u);
    EXPECT_EQ(random.state, before);
}

TEST_F(Network, PushDrawsHiddenAndOutputBiasesThenEveryWeight) {
    net_c n(3, 2, 5, random);
    float input_bias = n.bias_of(1)->W;
    // Non-zero marks on a weight and on an output bias, to show further down that push replaces W
    // and leaves dW and grad alone.
    n.weight(4)->dW = 0.125f;
    n.weight(4)->grad = 0.25f;
    n.bias_of(7)->dW = -0.5f;

    weight_source w(random.state);
    n.push(random);
    for (unsigned long k = 3; k < 10; k++) EXPECT_EQ(n.bias_of(k)->W, w.next()) << "bias " << k;
    for (unsigned long k = 0; k < 16; k++) EXPECT_EQ(n.weight(k)->W, w.next()) << "synapse " << k;
    EXPECT_EQ(random.state, w.state) << "7 + 16 draws, nothing else";
    EXPECT_EQ(n.bias_of(1)->W, input_bias) << "input biases are not drawn";
    EXPECT_EQ(n.weight(4)->dW, 0.125f);
    EXPECT_EQ(n.weight(4)->grad, 0.25f);
    EXPECT_EQ(n.bias_of(7)->dW, -0.5f);

    // Pushing a network without neurons has nothing to draw, so the generator must stay where it
    // is.
    net_c empty;
    std::uint32_t before = random.state;
    empty.push(random);
    EXPECT_EQ(random.state, before);
}

// Batch back-propagation of an i-h-o network written out plainly from its
// definition, one float step per statement, to check the network against; with a
// tool's L2 decay of the weights (not the biases) and the step of each epoch from
// the schedule.
struct reference_net {
    // reference_of fills these members by position, so their order up to alp has to match its
    // initialiser list.
    unsigned long ni, nh, no;
    // [hidden k][input j], [output k][hidden j]; biases of hidden then output.
    std::vector<float> w_ih, w_ho, b_h, b_o;
    // The last change of each weight and bias, laid out like the values above; apply needs it for
    // the momentum.
    std::vector<float> dw_ih, dw_ho, db_h, db_o;
    float stp, alp;
    float decay = 0;
    step_schedule schedule{};
    // Handed to scheduled_step, counting from 0. It lives across calls of epoch, so one object has
    // to follow the network from its first epoch.
    unsigned long epochs_run = 0;

    static float logistic(float x) {
        // The exponential is taken in double and rounded to float before the division. These
        // roundings are part of the result, since the comparison with the network is exact. For x
        // = 0, e is 1 and the result 0.5.
        float e = (float)std::exp(-(double)x);
        return 1.0f / (e + 1.0f);
    }

    // One epoch; returns the largest sample error, as the loop keeps it.
    float epoch(const std::vector<float>& in, const std::vector<float>& out, unsigned long samples) {
        // The gradients start at zero for each epoch and sum over its samples; the weights stay
        // put until all samples are done.
        std::vector<float> g_ih(w_ih.size(), 0.0f), g_ho(w_ho.size(), 0.0f), g_bh(nh, 0.0f), g_bo(no, 0.0f);
        float worst = 0.0f;
        for (unsigned long s = 0; s < samples; s++) {
            const float* x = &in[s * ni];
            const float* t = &out[s * no];
            std::vector<float> h(nh), y(no), dh(nh), dy(no);
            for (unsigned long k = 0; k < nh; k++) {
                float sum = 0.0f;
                // The bias goes in first, then the inputs in order. Float addition depends on its
                // order, so another order could change the last bits.
                sum = sum + b_h[k];
                for (unsigned long j = 0; j < ni; j++) sum = sum + x[j] * w_ih[k * ni + j];
                h[k] = logistic(sum);
            }
            for (unsigned long k = 0; k < no; k++) {
                float sum = 0.0f;
                sum = sum + b_o[k];
                for (unsigned long j = 0; j < nh; j++) sum = sum + h[j] * w_ho[k * nh + j];
                y[k] = logistic(sum);
            }
            // Half the sum of the squared errors, kept in double until it is stored in worst. One
            // output of 0.5 with the target 1 gives 0.5 * 0.5 / 2 = 0.125.
            double e = 0.0;
            for (unsigned long k = 0; k < no; k++) {
                // Target minus output, so the gradient points towards a smaller error and apply
                // adds it. With output 0.5 and target 1, dy is 0.5 * 0.5 * 0.5 = 0.125.
                float err = t[k] - y[k];
                dy[k] = (1.0f - y[k]) * y[k] * err;
                g_bo[k] = g_bo[k] + dy[k];
                for (unsigned long j = 0; j < nh; j++) g_ho[k * nh + j] = g_ho[k * nh + j] + h[j] * dy[k];
                e = e + (double)err * (double)err;
            }
            e = e / 2.0;
            for (unsigned long j = 0; j < nh; j++) {
                // The hidden error sums the output deltas through w_ho, which still holds the
                // weights used in the forward pass because updates wait for the end of the epoch.
                float err = 0.0f;
                for (unsigned long k = 0; k < no; k++) err = err + dy[k] * w_ho[k * nh + j];
                dh[j] = (1.0f - h[j]) * h[j] * err;
                g_bh[j] = g_bh[j] + dh[j];
                for (unsigned long i = 0; i < ni; i++) g_ih[j * ni + i] = g_ih[j * ni + i] + x[i] * dh[j];
            }
            if (e > worst) worst = (float)e;
        }
        // The counter goes up after its use, so the first epoch takes the step for index 0.
        float step = scheduled_step(schedule, stp, epochs_run++);
        apply(w_ih, dw_ih, g_ih, step, true);
        apply(w_ho, dw_ho, g_ho, step, true);
        apply(b_h, db_h, g_bh, step, false);
        apply(b_o, db_o, g_bo, step, false);
        return worst;
    }

    // Adds the new change to each value: gradient times step plus last change times momentum. With
    // g 0.25, w 0.25, decay 0.5, step 0.5, last change 0.125 and momentum 0.5, grad becomes 0.125,
    // dw 0.0625 + 0.0625 = 0.125 and w 0.375.
    void apply(std::vector<float>& w, std::vector<float>& dw, const std::vector<float>& g, float step,
               bool weights) const {
        for (size_t i = 0; i < w.size(); i++) {
            float grad = g[i];
            // Decay is subtracted because g already points downhill, and it uses w as it was
            // before this update.
            if (weights && decay != 0) grad = grad - decay * w[i];
            dw[i] = grad * step + dw[i] * alp;
            w[i] = w[i] + dw[i];
        }
    }
};

// Takes the starting weights from the network by the ends of each synapse.
reference_net reference_of(const net_c& n, float stp, float alp) {
    // The eight empty braces stand for the four value vectors and the four change vectors, filled
    // below.
    reference_net r{n.n_in, n.n_hid, n.n_out, {}, {}, {}, {}, {}, {}, {}, {}, stp, alp};
    for (unsigned long k = 0; k < n.n_hid; k++) {
        r.b_h.push_back(n.bias_of(n.n_in + k)->W);
        // Pushing input by input within each hidden neuron gives the layout [k * ni + j] that
        // epoch reads.
        for (unsigned long j = 0; j < n.n_in; j++) r.w_ih.push_back(joining(n, j, n.n_in + k)->W);
    }
    for (unsigned long k = 0; k < n.n_out; k++) {
        r.b_o.push_back(n.bias_of(n.n_in + n.n_hid + k)->W);
        for (unsigned long j = 0; j < n.n_hid; j++) r.w_ho.push_back(joining(n, n.n_in + j, n.n_in + n.n_hid + k)->W);
    }
    // The last changes start at zero instead of being read from n, so the reference has to be
    // taken before the network trains.
    r.dw_ih.assign(r.w_ih.size(), 0.0f);
    r.dw_ho.assign(r.w_ho.size(), 0.0f);
    r.db_h.assign(r.b_h.size(), 0.0f);
    r.db_o.assign(r.b_o.size(), 0.0f);
    return r;
}

// Compares values and last changes exactly, not within a tolerance. The closing loop checks that
// the gradients of the weights were cleared after the last update, ready for the next sum.
void expect_same_weights(const net_c& n, const reference_net& r) {
    unsigned long ni = n.n_in, nh = n.n_hid;
    for (unsigned long k = 0; k < nh; k++) {
        EXPECT_EQ(n.bias_of(ni + k)->W, r.b_h[k]) << "hidden bias " << k;
        EXPECT_EQ(n.bias_of(ni + k)->dW, r.db_h[k]) << "hidden bias " << k;
        for (unsigned long j = 0; j < ni; j++) {
            EXPECT_EQ(joining(n, j, ni + k)->W, r.w_ih[k * ni + j]) << "input " << j << " to hidden " << k;
            EXPECT_EQ(joining(n, j, ni + k)->dW, r.dw_ih[k * ni + j]) << "input " << j << " to hidden " << k;
        }
    }
    for (unsigned long k = 0; k < n.n_out; k++) {
        EXPECT_EQ(n.bias_of(ni + nh + k)->W, r.b_o[k]) << "output bias " << k;
        EXPECT_EQ(n.bias_of(ni + nh + k)->dW, r.db_o[k]) << "output bias " << k;
        for (unsigned long j = 0; j < nh; j++) {
            EXPECT_EQ(joining(n, ni + j, ni + nh + k)->W, r.w_ho[k * nh + j]) << "hidden " << j << " to output " << k;
            EXPECT_EQ(joining(n, ni + j, ni + nh + k)->dW, r.dw_ho[k * nh + j]) << "hidden " << j << " to output " << k;
        }
    }
    for (unsigned long k = 0; k < n.weight_count(); k++) EXPECT_EQ(n.weight(k)->grad, 0.0f);
}

struct epoch_case {
    const char* name;
    unsigned long ni, nh, no;
    // Samples one after another, ni inputs and no outputs each. Their number is not stored but
    // worked out as in.size() / ni, so four inputs with ni 2 make two samples.
    std::vector<float> in, out;
    int epochs;
    float stp, alp;
    float decay = 0;
    step_schedule schedule{};
};

// Lets GoogleTest show a failing case by its name instead of dumping its bytes.
void PrintTo(const epoch_case& c, std::ostream* os) { *os << c.name; }

class Epochs : public core_test, public ::testing::WithParamInterface<epoch_case> {};

TEST_P(Epochs, MatchTheReferenceBitForBit) {
    const epoch_case& c = GetParam();
    unsigned long samples = c.in.size() / c.ni;
    net_c n(c.ni, c.nh, c.no, random);
    n.set_sample(samples, floats(c.in), floats(c.out));
    reference_net r = reference_of(n, c.stp, c.alp);
    r.decay = c.decay;
    r.schedule = c.schedule;

    // A report comes before each epoch, so stopping at report epochs + 1 lets exactly that many
    // epochs run. With 1 epoch: report, epoch, report, stop.
    reset_callback(c.epochs + 1);
    EXPECT_EQ(learn_ended(n, 0.0f, c.stp, c.alp, c.decay, c.schedule), LEARN_STOPPED) << "stopped by the callback";

    // Report, one call per sample, report, ...: each report carries the previous epoch's error.
    std::vector<callback_log::call> want{{0, 1.0f}};
    for (int e = 0; e < c.epochs; e++) {
        for (unsigned long s = 0; s < samples; s++) want.push_back({1, 0.0f});
        // Calling r.epoch here does two things: it moves the reference on by one epoch and yields
        // the error the next report must carry.
        want.push_back({0, r.epoch(c.in, c.out, samples)});
    }
    ASSERT_EQ(cb.calls.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(cb.calls[i].kind, want[i].kind) << "call " << i;
        EXPECT_EQ(cb.calls[i].value, want[i].value) << "call " << i;
    }
    expect_same_weights(n, r);
}

INSTANTIATE_TEST_SUITE_P(Table, Epochs, ::testing::Values(
    epoch_case{"one_epoch_2_2_1", 2, 2, 1, {0, 1, 1, 1}, {1, 0}, 1, 0.5f, 0.5f},
    epoch_case{"momentum_2_2_1", 2, 2, 1, {0, 1, 1, 1}, {1, 0}, 4, 0.5f, 0.5f},
    epoch_case{"xor_other_settings", 2, 3, 1, {0, 0, 0, 1, 1, 0, 1, 1}, {0, 1, 1, 0}, 5, 0.9f, 0.3f},
    epoch_case{"two_outputs", 3, 2, 2, {1, 0, 1, 0, 1, 1, 1, 1, 0}, {1, 0, 0, 1, 0.5f, 0.25f}, 3, 0.5f, 0.5f},
    // A tool's decay and schedules: the cosine over 4 epochs of the 6 run, its last
    // two with the step 0; drops after every 2 epochs.
    epoch_case{"decay", 2, 3, 1, {0, 0, 0, 1, 1, 0, 1, 1}, {0, 1, 1, 0}, 5, 0.9f, 0.3f, 0.05f},
    epoch_case{"cosine", 3, 2, 2, {1, 0, 1, 0, 1, 1, 1, 1, 0}, {1, 0, 0, 1, 0.5f, 0.25f}, 6, 0.5f, 0.5f, 0,
               step_schedule{SCHEDULE_COSINE, 4}},
    epoch_case{"decay_and_cosine", 2, 3, 1, {0, 0, 0, 1, 1, 0, 1, 1}, {0, 1, 1, 0}, 5, 0.9f, 0.3f, 0.5f,
               step_schedule{SCHEDULE_COSINE, 5}},
    epoch_case{"decay_and_drops", 3, 2, 2, {1, 0, 1, 0, 1, 1, 1, 1, 0}, {1, 0, 0, 1, 0.5f, 0.25f}, 7, 0.5f, 0.5f,
               0.01f, step_schedule{SCHEDULE_STEP, 2, 0.3f}}),
    [](const ::testing::TestParamInfo<epoch_case>& info) { return std::string(info.param.name); });

TEST_F(Network, StopAtTheFirstReportChangesNothing) {
    net_c n(2, 2, 1, random);
    n.set_sample(1, floats({1, 0}), floats({1}));
    // A waiting gradient would move the weight if an update ran, so the comparison at the end
    // would notice one.
    n.weight(0)->grad = 0.25f;
    std::vector<float> before = state_of(n);
    reset_callback(1);
    EXPECT_EQ(learn_ended(n, 0.1f), LEARN_STOPPED);
    ASSERT_EQ(cb.calls.size(), 1u);
    EXPECT_EQ(cb.calls[0].kind, 0);
    EXPECT_EQ(cb.calls[0].value, 1.0f);
    EXPECT_EQ(state_of(n), before);
}

// The loop starts from an error of 1 and goes on while the error is above the limit, so a limit of
// 1 already ends it before the first report.
TEST_F(Network, LimitOfOneOrMoreTrainsNothing) {
    for (float x : {1.0f, 1.5f, 100.0f}) {
        net_c n(2, 2, 1, random);
        n.set_sample(1, floats({1, 0}), floats({1}));
        std::vector<float> before = state_of(n);
        reset_callback(1);
        EXPECT_EQ(learn_ended(n, x), LEARN_CONVERGED) << "limit " << x;
        EXPECT_TRUE(cb.calls.empty()) << "limit " << x;
        EXPECT_EQ(state_of(n), before) << "limit " << x;
    }
}

// With no samples the largest error is 0, which is not above even the limit 0. The single epoch
// still applies the gradient and momentum left in the synapses.
TEST_F(Network, WithoutSamplesOneEpochUpdatesThenConverges) {
    for (float x : {0.0f, 0.5f, 0.999f}) {
        net_c n(2, 2, 1, random);
        // In a 2-2-1 network neuron 4 is the output, and weight 5 is the last one, from hidden
        // neuron 3 to it.
        syn_c* out_bias = n.bias_of(4);
        syn_c* s = n.weight(5);
        out_bias->grad = 0.25f;
        s->dW = 0.125f;
        float bias_before = out_bias->W, w_before = s->W, other = n.weight(0)->W;
        reset_callback(100);  // a safety stop: one report is expected
        EXPECT_EQ(learn_ended(n, x), LEARN_CONVERGED) << "limit " << x;
        ASSERT_EQ(cb.calls.size(), 1u);
        EXPECT_EQ(cb.calls[0].value, 1.0f);
        EXPECT_EQ(out_bias->W, bias_before + 0.125f) << "grad 0.25 times step 0.5";
        EXPECT_EQ(s->W, w_before + 0.0625f) << "dW 0.125 times momentum 0.5";
        EXPECT_EQ(out_bias->grad, 0.0f);
        // This weight has neither a gradient nor a last change, so the update leaves it as it was.
        EXPECT_EQ(n.weight(0)->W, other);
    }
}

TEST_F(Network, EmptyNetworkConvergesAfterOneReport) {
    net_c n;
    reset_callback(100);  // a safety stop: one report is expected
    EXPECT_EQ(learn_ended(n, 0.5f), LEARN_CONVERGED);
    ASSERT_EQ(cb.calls.size(), 1u);
    EXPECT_EQ(cb.calls[0].value, 1.0f);
}

TEST_F(Network, ConvergesWithoutReportingTheLastError) {
    net_c n(2, 3, 1, random);
    n.set_sample(4, floats({0, 0, 0, 1, 1, 0, 1, 1}), floats({0, 1, 1, 1}));
    reset_callback(20000);  // a safety stop; OR converges long before
    const float x = 0.05f;
    EXPECT_EQ(learn_ended(n, x), LEARN_CONVERGED);
    ASSERT_LT(cb.reports, 20000);
    // The error that ends the loop is at or below x and is not reported, so the epoch reports seen
    // here, from the initial 1 on, lie above it.
    for (const auto& c : cb.calls) {
        if (c.kind == REPORT_EPOCH) {
            EXPECT_GT(c.value, x);
        }
    }
}

TEST_F(Network, NewSamplesReplaceTheOld) {
    net_c n(1, 1, 1, random);
    n.set_sample(2, floats({0, 1}), floats({1, 0}));
    float* in = floats({1, 1, 0});
    float* out = floats({0, 0, 1});
    n.set_sample(3, in, out);
    EXPECT_EQ(n.n_sample, 3u);
    // The pointers themselves are compared: the network takes over the arrays passed in, not
    // copies of them.
    EXPECT_EQ(n.sample_in, in);
    EXPECT_EQ(n.sample_out, out);
}

TEST_F(Network, SizesPastMemoryLeaveItEmpty) {
    const unsigned long huge = ~0UL, half = 1UL << 32;
    // Each row overflows a 64-bit size. In the first two the neuron sum 2^64 - 1 + 1 + 1 wraps to
    // 1; in the others the sum fits, but 2^32 * 2^32 synapses wrap to 0. A check on the wrapped
    // numbers would let them pass.
    const unsigned long sizes[][3] = {{huge, 1, 1}, {1, huge, 1}, {half, half, 0}, {0, half, half}};
    for (const auto& z : sizes) {
        std::uint32_t before = random.state;
        net_c n(z[0], z[1], z[2], random);
        EXPECT_EQ(n.n_neu, 0u) << z[0] << "-" << z[1] << "-" << z[2];
        EXPECT_EQ(n.neuron_count(), 0u);
        EXPECT_EQ(n.weight_count(), 0u);
        EXPECT_EQ(random.state, before) << "nothing drawn";
    }
}

// Whichever block request fails while building, the network ends up either whole
// or empty, never half built. A neuron list that loses its block loses the bias it
// held with it (the lists share synapses, so they cannot destroy what they drop):
// those few objects are not leak-checked here.
TEST_F(Network, BuildingThatRunsOutOfMemoryLeavesItEmpty) {
    no_leak_check guard;
    // The failing request moves on by one each round. Once k is past the number of requests a
    // build makes, nothing fails and the whole network is expected.
    for (unsigned long k = 1; k <= 40; k++) {
        array_fail_block_request(k);
        net_c n(2, 2, 1, random);
        // Turned off right after the build, so the failure cannot hit a later request.
        array_fail_block_request(0);
        if (n.n_neu == 0) {
            EXPECT_EQ(n.neuron_count(), 0u) << "request " << k;
            EXPECT_EQ(n.weight_count(), 0u) << "request " << k;
            EXPECT_EQ(n.n_in + n.n_hid + n.n_out, 0u) << "request " << k;
        } else {
            // The whole 2-2-1 network: 5 neurons and 2 * 2 + 2 * 1 = 6 weights.
            EXPECT_EQ(n.neuron_count(), 5u) << "request " << k;
            EXPECT_EQ(n.weight_count(), 6u) << "request " << k;
        }
    }
}

}  // namespace
