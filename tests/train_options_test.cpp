// The training options' parts against values worked out by hand: the shuffle's
// generator and order, the class weights, and the neuron loop's updates with each
// loss, optimizer and batch size on a network whose one neuron is an output with a
// bias (out = logistic(bias)).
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

}  // namespace
