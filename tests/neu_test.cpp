// Synapses, neurons and the random weight source.
#include <gtest/gtest.h>

#include "core_support.h"
#include "core/neu.h"

namespace {

using Neuron = core_test;

TEST_F(Neuron, FirstDrawsAfterStartUp) {
    const unsigned draws[] = {32422, 45287, 58516};
    const std::uint32_t states[] = {1103527590u, 2524885223u, 662824084u};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(random.next(), draws[i]);
        EXPECT_EQ(random.state, states[i]);
    }
    random = rand16_c();
    EXPECT_EQ(random.random_weight(), -0.005279541015625f);
    EXPECT_EQ(random.random_weight(), 0.1910247802734375f);
    EXPECT_EQ(random.random_weight(), 0.39288330078125f);
}

// Skipping n draws leaves the state that n draws leave, from any state: the counts
// cross the bits of the jump (one, two and many set, a power of two, beyond 2^32).
TEST_F(Neuron, SkippingDrawsLandsWhereDrawingThemDoes) {
    const unsigned long long counts[] = {0, 1, 2, 3, 5, 7, 8, 255, 1000, 65536, 100003};
    for (std::uint32_t seed : {1u, 0u, 0xdeadbeefu, 0xffffffffu}) {
        for (unsigned long long n : counts) {
            rand16_c drawn, skipped;
            drawn.state = skipped.state = seed;
            for (unsigned long long i = 0; i < n; i++) drawn.next();
            skipped.skip(n);
            EXPECT_EQ(skipped.state, drawn.state) << "seed " << seed << ", " << n << " draws";
        }
    }
    // The generator's period is 2^32: a skip of 2^32 draws comes back to where it was,
    // and one of 2^32 + 3 lands where three draws do.
    rand16_c around, three;
    around.skip(1ULL << 32);
    EXPECT_EQ(around.state, RAND16_START);
    for (int i = 0; i < 3; i++) three.next();
    around.skip((1ULL << 32) + 3);
    EXPECT_EQ(around.state, three.state);
}

TEST_F(Neuron, FreshNeuronHoldsOnlyItsBias) {
    neu_c n;
    EXPECT_EQ(n.type, NEU_HIDDEN);
    ASSERT_EQ(n.incoming_count(), 1u);
    EXPECT_EQ(n.outgoing_count(), 0u);
    syn_c* b = n.bias();
    EXPECT_EQ(b->type, SYN_BIAS);
    EXPECT_EQ(b->D, &n);
    EXPECT_EQ(b->W, 0.0f) << "the network draws the weights, not the neuron";
    EXPECT_EQ(b->dW, 0.0f);
    EXPECT_EQ(b->grad, 0.0f);
    EXPECT_EQ(n.out, 0.0f);
    EXPECT_EQ(n.err, 0.0f);
    EXPECT_EQ(n.delta, 0.0f);
    EXPECT_EQ(n.target, 0.0f);

    neu_c out(NEU_OUTPUT);
    EXPECT_EQ(out.type, NEU_OUTPUT);
    EXPECT_EQ(out.bias()->W, 0.0f);
}

// The expected outputs were worked out apart: exp in double, rounded to float, then
// e + 1 and 1 / (e + 1) each rounded to float. For the bias 0x1.8009b2p+0 an exp in
// single precision gives an output one unit in the last place lower.
TEST_F(Neuron, BiasOnlyOutputIsTheLogisticOfTheBias) {
    struct {
        float bias, out;
    } cases[] = {{0.0f, 0.5f}, {0.25f, 0x1.1fd59ap-1f}, {-2.0f, 0x1.e84152p-4f}, {0x1.8009b2p+0f, 0x1.a29c04p-1f}};
    for (const auto& c : cases) {
        neu_c n;
        n.set_bias(c.bias);
        n.calc_output();
        EXPECT_EQ(n.out, c.out) << "bias " << c.bias;
    }
}

TEST_F(Neuron, WeightSynapseJoinsBothLists) {
    neu_c a(NEU_INPUT), d;
    syn_c* s = new syn_c(&a, &d);
    EXPECT_EQ(s->W, 0.0f) << "the network draws the weights, not the synapse";
    EXPECT_EQ(s->type, SYN_WEIGHT);
    ASSERT_EQ(a.outgoing_count(), 1u);
    ASSERT_EQ(d.incoming_count(), 2u);
    EXPECT_EQ(a.outgoing(0), s);
    EXPECT_EQ(d.incoming(1), s);

    // Destroying it unlists it from both neurons and leaves the biases alone.
    delete s;
    EXPECT_EQ(a.outgoing_count(), 0u);
    ASSERT_EQ(d.incoming_count(), 1u);
    EXPECT_EQ(d.bias()->type, SYN_BIAS);
}

// input i -> hidden h -> output o, each weight 0.5, every value a short binary fraction.
struct chain {
    neu_c i{NEU_INPUT}, h, o{NEU_OUTPUT};
    syn_c* ih = new syn_c(&i, &h);
    syn_c* ho = new syn_c(&h, &o);
    chain() {
        ih->set_W(0.5f);
        ho->set_W(0.5f);
        i.out = 1.0f;
        h.out = 0.5f;
        o.out = 0.5f;
        o.target = 1.0f;
    }
    ~chain() {
        delete ho;
        delete ih;
    }
};

TEST_F(Neuron, OutputAndHiddenErrorAndDelta) {
    chain c;
    c.o.calc_error();
    EXPECT_EQ(c.o.err, 0.5f);
    EXPECT_EQ(c.o.delta, 0.125f);
    EXPECT_EQ(c.o.bias()->grad, 0.125f);
    EXPECT_EQ(c.ho->grad, 0.0625f) << "source out 0.5 times delta";

    c.h.calc_error();
    EXPECT_EQ(c.h.err, 0.0625f) << "delta of the fed neuron times the weight";
    EXPECT_EQ(c.h.delta, 0.015625f);
    EXPECT_EQ(c.ih->grad, 0.015625f);
}

TEST_F(Neuron, SecondErrorWithoutUpdateDoublesTheGradient) {
    chain c;
    c.o.calc_error();
    c.o.calc_error();
    EXPECT_EQ(c.o.bias()->grad, 0.25f);
    EXPECT_EQ(c.ho->grad, 0.125f);
}

TEST_F(Neuron, UpdateAddsStepAndMomentum) {
    chain c;
    syn_c* b = c.h.bias();
    b->set_W(1.0f);
    b->dW = 0.2f;
    b->grad = 0.1f;
    c.ih->dW = 0.0f;
    c.ih->grad = 0.25f;
    c.h.update_W(0.5f, 0.5f);
    EXPECT_FLOAT_EQ(b->dW, 0.15f);
    EXPECT_FLOAT_EQ(b->W, 1.15f);
    EXPECT_EQ(b->W, 1.0f + b->dW);
    EXPECT_EQ(b->grad, 0.0f);
    EXPECT_EQ(c.ih->dW, 0.125f);
    EXPECT_EQ(c.ih->W, 0.625f);
    EXPECT_EQ(c.ih->grad, 0.0f);

    // The step and momentum are those of each update.
    c.ih->grad = 0.5f;
    c.h.update_W(1.0f, 0.0f);
    EXPECT_EQ(c.ih->dW, 0.5f);
    EXPECT_EQ(c.ih->W, 1.125f);
}

}  // namespace
