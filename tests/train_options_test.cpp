// The training options' parts against values worked out by hand: the shuffle's
// generator and order, the class weights, the schedule's factors, and the neuron
// loop's updates with each loss, optimizer, batch size and schedule on a network
// whose one neuron is an output with a bias (out = logistic(bias)); the decay on a
// 1-1-1 network whose gradients are 0.
#include "core/train_options.h"

#include <gtest/gtest.h>

#include <vector>

#include "core_support.h"
#include "core/net.h"

namespace {

class TrainOptions : public core_test {};

// The published first values of splitmix64 from the seed 0.
TEST_F(TrainOptions, ShuffleSourceIsSplitmix64) {
    shuffle_source s(0);
    EXPECT_EQ(s.next(), 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(s.next(), 0x6E789E6AA1B965F4ULL);
    EXPECT_EQ(s.next(), 0x06C45D188009454FULL);
    for (std::uint64_t n : {1ULL, 2ULL, 7ULL, 1ULL << 40})
        for (int k = 0; k < 100; k++) EXPECT_LT(s.below(n), n);
    // Fisher-Yates from the last place down, j = (next() * (i + 1)) >> 64.
    std::vector<unsigned long> order = {0, 1, 2, 3, 4};
    shuffle_source(7).shuffle(order);
    EXPECT_EQ(order, (std::vector<unsigned long>{3, 4, 2, 0, 1}));
}

TEST_F(TrainOptions, ClassWeightsAreInverseToTheClassFrequency) {
    const float one_output[] = {1, 0, 0, 0};  // class 1 once, class 0 three times
    EXPECT_EQ(balanced_weights(one_output, 4, 1), (std::vector<float>{2.0f, 2.0f / 3, 2.0f / 3, 2.0f / 3}));
    // Three classes, the last absent: 3 / (2 * 2) and 3 / (2 * 1).
    const float one_hot[] = {1, 0, 0, 1, 0, 0, 0, 1, 0};
    EXPECT_EQ(balanced_weights(one_hot, 3, 3), (std::vector<float>{0.75f, 0.75f, 1.5f}));
}

// A 0-0-1 network with bias b and samples of the given targets.
void bias_only(net_c& n, float b, const std::vector<float>& targets) {
    rand16_c random;
    n.set(0, 0, 1, random);
    n.neuron(0)->set_bias(b);
    float* out = new float[targets.size()];
    for (size_t k = 0; k < targets.size(); k++) out[k] = targets[k];
    n.set_sample(targets.size(), new float[1], out);
}

struct seen {
    int reports = 0, epochs = 0;
    std::vector<float> targets;  // of every kind 1 report
    std::vector<float> errors;   // of every kind 0 report
    net_c* net = nullptr;
};

int epochs_of(void* context, int kind, float value) {
    seen& s = *static_cast<seen*>(context);
    if (kind == REPORT_SAMPLE) {
        s.targets.push_back(s.net->neuron(0)->target);
        return 1;
    }
    s.errors.push_back(value);
    return s.reports++ < s.epochs;
}

// The bias after `epochs` epochs of the neuron loop, and what the reports saw.
float trained_bias(net_c& n, train_options o, int epochs, seen& s, train_state* kept = nullptr) {
    s.epochs = epochs;
    s.net = &n;
    o.report = epochs_of;
    o.context = &s;
    train_state state;
    n.learn_reference(0.0f, o, kept != nullptr ? *kept : state);
    return n.bias_of(0)->W;
}

// out = 0.5 at bias 0, err = 1 - 0.5: squared delta 0.25 * 0.5, cross-entropy 0.5;
// with step 0.5 and no earlier change the bias moves by half of that.
TEST_F(TrainOptions, CrossEntropyTakesTheErrorForTheDelta) {
    for (loss_kind loss : {LOSS_SQUARED, LOSS_CROSS_ENTROPY}) {
        net_c n;
        bias_only(n, 0.0f, {1.0f});
        train_options o;
        o.loss = loss;
        seen s;
        EXPECT_EQ(trained_bias(n, o, 1, s), loss == LOSS_SQUARED ? 0.0625f : 0.25f);
        EXPECT_EQ(n.neuron(0)->delta, loss == LOSS_SQUARED ? 0.125f : 0.5f);
    }
}

// Targets 1, 0, 0 at out 0.5: cross-entropy deltas 0.5, -0.5, -0.5, summing to -0.5;
// weighted 1.5, 0.75, 0.75 they cancel.
TEST_F(TrainOptions, BalanceWeighsTheClassesAlike) {
    for (bool balance : {false, true}) {
        net_c n;
        bias_only(n, 0.0f, {1.0f, 0.0f, 0.0f});
        train_options o;
        o.loss = LOSS_CROSS_ENTROPY;
        o.balance = balance;
        seen s;
        EXPECT_EQ(trained_bias(n, o, 1, s), balance ? 0.0f : -0.25f);
    }
}

// Adam's first step is about its rate whatever the gradient's size: m = 0.1 g,
// v = 0.001 g^2, and m / 0.1 over sqrt(v / 0.001) is 1 (up to the float bias
// corrections and epsilon).
TEST_F(TrainOptions, AdamStepsByItsRate) {
    net_c n;
    bias_only(n, 0.0f, {1.0f});
    train_options o;
    o.optimizer = OPTIMIZER_ADAM;
    o.loss = LOSS_CROSS_ENTROPY;
    o.step = 0.01f;
    train_state state;
    seen s;
    EXPECT_NEAR(trained_bias(n, o, 1, s, &state), 0.01f, 1e-6);
    EXPECT_EQ(state.m[0], 0.05f);
    EXPECT_EQ(state.v[0], 0.001f * (0.5f * 0.5f));
    EXPECT_NEAR(n.bias_of(0)->dW, 0.01f, 1e-6) << "the change made";
    EXPECT_EQ(n.bias_of(0)->grad, 0.0f);
}

// Five samples in batches of two take the order of seed 7 (3 4 2 0 1, as above).
TEST_F(TrainOptions, MinibatchesTakeTheShuffledOrder) {
    net_c n;
    bias_only(n, 0.0f, {0.5f, 0.625f, 0.75f, 0.875f, 1.0f});
    train_options o;
    o.batch = 2;
    o.seed = 7;
    seen s;
    trained_bias(n, o, 1, s);
    EXPECT_EQ(s.targets, (std::vector<float>{0.875f, 1.0f, 0.75f, 0.5f, 0.625f}));
}

// Four samples of target 1 at out about 0.5 give each sample's gradient about 0.5.
// Batches of two: two updates with equal gradients, each about Adam's rate. Batches
// of three: the second update's gradient is a third of the first's, so its step is
// m / 0.19 over sqrt(v / 0.001999) with m = 0.09 g + 0.1 g / 3, v = 0.000999 g^2 +
// 0.001 g^2 / 9: 0.871 of the rate. One batch: a single step.
TEST_F(TrainOptions, MinibatchesUpdateAfterEachBatch) {
    for (auto batch_bias : {std::pair<unsigned long, float>{2, 0.002f}, {3, 0.001871f}, {0, 0.001f}}) {
        net_c n;
        bias_only(n, 0.0f, {1.0f, 1.0f, 1.0f, 1.0f});
        train_options o;
        o.optimizer = OPTIMIZER_ADAM;
        o.step = 0.001f;
        o.batch = batch_bias.first;
        seen s;
        EXPECT_NEAR(trained_bias(n, o, 1, s), batch_bias.second, 2e-6) << "batches of " << batch_bias.first;
    }
}

// Target 1 at bias 0: out 0.5, err 0.5, the epoch's error 0.5^2 / 2 = 0.125, and
// the first update moves the bias by 0.5 * 0.25 * 0.5 = 0.0625 (to an error below
// 0.125). A call that the report stopped leaves in its state the error of that report,
// with which the next call on the state opens; a fresh state opens with 1.0; a call
// that reaches the limit leaves the error that reached it.
TEST_F(TrainOptions, TheStateCarriesTheErrorFromCallToCall) {
    net_c n;
    bias_only(n, 0.0f, {1.0f});
    train_options o;
    train_state state;
    seen first;
    trained_bias(n, o, 1, first, &state);
    EXPECT_EQ(first.errors, (std::vector<float>{1.0f, 0.125f}));
    EXPECT_EQ(state.error, 0.125f);
    seen again;
    trained_bias(n, o, 0, again, &state);
    EXPECT_EQ(again.errors, (std::vector<float>{0.125f})) << "the next call goes on where the stop left it";
    seen fresh;
    trained_bias(n, o, 0, fresh);
    EXPECT_EQ(fresh.errors, (std::vector<float>{1.0f}));

    net_c m;
    bias_only(m, 0.0f, {1.0f});
    train_state converged;
    o.report = epochs_of;
    seen s;
    s.epochs = 10;
    s.net = &m;
    o.context = &s;
    EXPECT_EQ(m.learn_reference(0.2f, o, converged), LEARN_CONVERGED);
    EXPECT_EQ(s.errors, (std::vector<float>{1.0f})) << "the error that reaches the limit is not reported";
    EXPECT_EQ(converged.error, 0.125f);
}

// cos(pi / 4) = 0.70710678118654757 and cos(3 pi / 4) = -0.70710678118654746 in
// double; cos(pi / 2) = 6.1e-17, which 1 + cos absorbs.
TEST_F(TrainOptions, CosineFallsFromOneToZeroOverItsEpochs) {
    const step_schedule cosine{SCHEDULE_COSINE, 4};
    const float want[] = {1.0f, (float)0.85355339059327379, 0.5f, (float)0.14644660940672627, 0.0f, 0.0f};
    for (unsigned long e = 0; e < 6; e++) EXPECT_EQ(schedule_factor(cosine, e), want[e]) << "epoch " << e;
    EXPECT_EQ(scheduled_step(cosine, 0.5f, 1), 0.5f * (float)0.85355339059327379);
    for (unsigned long e : {0ul, 7ul, 1000000ul}) {
        EXPECT_EQ(schedule_factor(step_schedule{}, e), 1.0f);
        EXPECT_EQ(scheduled_step(step_schedule{}, 0.3f, e), 0.3f);
    }
    EXPECT_EQ(schedule_factor(step_schedule{SCHEDULE_COSINE, 0}, 0), 0.0f) << "a fall over no epochs has ended";
}

// Halving every 3 epochs; 0.1f squared in double and rounded once; drops so many
// that the factor is below the floats.
TEST_F(TrainOptions, StepDropsByItsFactorEveryFewEpochs) {
    const step_schedule halving{SCHEDULE_STEP, 3, 0.5f};
    const float want[] = {1, 1, 1, 0.5f, 0.5f, 0.5f, 0.25f};
    for (unsigned long e = 0; e < 7; e++) EXPECT_EQ(schedule_factor(halving, e), want[e]) << "epoch " << e;
    EXPECT_EQ(schedule_factor(halving, 30), 1.0f / 1024);
    EXPECT_EQ(schedule_factor(halving, 3 * 11 + 2), 1.0f / 2048) << "11 drops: 1 + 2 + 8";
    EXPECT_EQ(schedule_factor(halving, 3 * 200), 0.0f);
    EXPECT_EQ(schedule_factor(step_schedule{SCHEDULE_STEP, 1, 0.1f}, 2), (float)((double)0.1f * (double)0.1f));
    EXPECT_EQ(scheduled_step(halving, 0.3f, 4), 0.15f);
}

// Cross-entropy at bias 0 and target 1: delta 0.5, and the first epoch's step 0.5
// moves the bias to 0.25. Over 2 epochs the third has the step 0, which without
// momentum leaves the bias where the second left it, also in a later learn call of
// the same state; a fresh state starts the fall again.
TEST_F(TrainOptions, TheScheduleCountsTheEpochsOfTheState) {
    net_c n;
    bias_only(n, 0.0f, {1.0f});
    train_options o;
    o.loss = LOSS_CROSS_ENTROPY;
    o.alpha = 0.0f;
    o.schedule = step_schedule{SCHEDULE_COSINE, 2};
    train_state state;
    seen first;
    EXPECT_EQ(trained_bias(n, o, 1, first, &state), 0.25f);
    seen second;
    float after_two = trained_bias(n, o, 1, second, &state);
    seen third;
    EXPECT_EQ(trained_bias(n, o, 1, third, &state), after_two) << "the step 0 of epoch 2";
    seen fresh;
    EXPECT_GT(trained_bias(n, o, 1, fresh), after_two) << "a fresh state steps by 0.5 again";
}

// A 1-1-1 network whose hidden-to-output weight is 0: the hidden error, and with it
// the gradients of the input weight and of the hidden bias, is 0. The decay alone
// moves the input weight (0.5 by step 0.5 * decay 0.1 * 0.5, the first change having
// no momentum to add) and leaves the hidden bias; Adam's first change is its rate
// against the decayed gradient's sign. The engine as the loop.
TEST_F(TrainOptions, DecayShrinksTheWeightsAndSparesTheBiases) {
    for (bool engine : {false, true})
        for (optimizer_kind optimizer : {OPTIMIZER_MOMENTUM, OPTIMIZER_ADAM}) {
            net_c n;
            n.set(1, 1, 1, random);
            float* in = new float[1]{1.0f};
            n.set_sample(1, in, new float[1]{1.0f});
            n.weight(0)->set_W(0.5f);
            n.weight(1)->set_W(0.0f);
            float hidden_bias = n.bias_of(1)->W;
            train_options o;
            o.optimizer = optimizer;
            o.step = optimizer == OPTIMIZER_ADAM ? 0.01f : 0.5f;
            o.decay = 0.1f;
            stopping_after one(1);
            o.report = stopping_after::report;
            o.context = &one;
            train_state state;
            if (engine)
                n.learn_engine(0.0f, o, state);
            else
                n.learn_reference(0.0f, o, state);
            const char* what = engine ? "engine" : "neuron loop";
            if (optimizer == OPTIMIZER_MOMENTUM)
                EXPECT_EQ(n.weight(0)->W, 0.475f) << what;
            else
                EXPECT_NEAR(n.weight(0)->W, 0.49f, 1e-6) << what;
            EXPECT_EQ(n.bias_of(1)->W, hidden_bias) << what << ": biases do not decay";
        }
}

}  // namespace
