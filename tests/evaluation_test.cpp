#include "core/evaluation.h"

#include <cmath>
#include <limits>
#include <vector>

#include "core_support.h"
#include "core/net.h"
#include "engine/vector_paths.h"

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();

class evaluation_test : public core_test {};

// A single output means class 1 from 0.5 upwards, and NaN falls to class 0. With several, the
// largest wins and the first of equals is taken; NaN is passed over wherever it stands, and if all
// are NaN the class is 0.
TEST_F(evaluation_test, ClassesOfOutputPatterns) {
    struct row {
        std::vector<float> values;
        unsigned long expected;
    } rows[] = {
        {{0.5f}, 1}, {{0.49999997f}, 0}, {{1.0f}, 1}, {{NaN}, 0}, {{INF}, 1},
        {{0.1f, 0.7f, 0.3f}, 1}, {{0.7f, 0.7f, 0.3f}, 0}, {{0.2f, 0.9f, 0.9f}, 1},
        {{NaN, 0.2f, 0.4f}, 2}, {{0.3f, NaN, 0.1f}, 0}, {{NaN, NaN}, 0}, {{-INF, 0.0f}, 1},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.expected, class_of(r.values.data(), r.values.size())) << "first value " << r.values[0];
    EXPECT_EQ(2u, class_count(1));
    EXPECT_EQ(4u, class_count(4));
}

// Each difference is rounded to float before it is squared and summed in double. The middle term
// is exact, 0.75 * 0.75 = 0.5625; the one from 0.1 is not, so the expected value takes the same
// steps in the same order.
TEST_F(evaluation_test, SampleErrorIsHalfTheSumOfSquaresInDouble) {
    const float out[] = {0.25f, 0.75f, 0.1f};
    const float target[] = {1.0f, 0.0f, 0.0f};
    double e0 = (float)(1.0f - 0.25f), e2 = (float)(0.0f - 0.1f);
    EXPECT_EQ((e0 * e0 + 0.5625 + e2 * e2) / 2, sample_error(out, target, 3));
}

struct layers {
    unsigned long in, hid, out;
};

// Weights of every size, so that sums reach both ends of the exponential and NaN.
void expect_fast_pass_matches(const layers& l, unsigned long samples, int path) {
    rand16_c random;
    net_c net(l.in, l.hid, l.out, random);
    float scale = 1;
    for (unsigned long k = 0; k < net.weight_count(); k++, scale = scale > 1000 ? 0.001f : scale * 3)
        net.weight(k)->set_W(net.weight(k)->W * scale);
    std::vector<float> in(samples * l.in);
    for (unsigned long i = 0; i < in.size(); i++) in[i] = (float)(i % 11) / 7.0f - 0.5f;
    in[3 % in.size()] = NaN;
    if (samples > 16) in[17 * l.in - 1] = INF;
    // Buffers of a whole chunk, of one panel (a sample's run) and of two.
    for (unsigned long buffered : {~0UL, 1UL, 17UL}) {
        std::vector<float> fast(samples * l.out), plain(l.out);
        forward_pass(net, buffered).run(in.data(), samples, fast.data());
        for (unsigned long s = 0; s < samples; s++) {
            forward_reference(net, &in[s * l.in], plain.data());
            for (unsigned long j = 0; j < l.out; j++)
                EXPECT_TRUE(same_bits(plain[j], fast[s * l.out + j]))
                    << l.in << "-" << l.hid << "-" << l.out << ", path " << path << ", " << samples
                    << " samples buffered by " << buffered << ", sample " << s << " output " << j << ": neurons "
                    << plain[j] << ", fast pass " << fast[s * l.out + j];
        }
    }
}

// Sample counts around a panel and a chunk of side-by-side samples, on every vector
// path that the processor has; then sums longer than the tiles take in one go (300
// inputs into a hidden neuron, 300 hidden into an output) and a layer of one neuron.
TEST_F(evaluation_test, FastForwardPassHasTheBitsOfTheNeurons) {
    for (int path = 0; path < VECTOR_PATHS; path++) {
        if (!vector_path_available((vector_path)path)) continue;
        vector_force_path((vector_path)path);
        for (unsigned long samples : {1ul, 15ul, 16ul, 17ul, 40ul, 300ul})
            expect_fast_pass_matches(layers{5, 7, 3}, samples, path);
        for (layers l : {layers{300, 9, 2}, layers{3, 300, 2}, layers{1, 1, 1}})
            for (unsigned long samples : {5ul, 33ul}) expect_fast_pass_matches(l, samples, path);
    }
    vector_force_path(VECTOR_PATHS);
}

// Three samples of a 1-1-1 network whose outputs are worked out by hand: with every
// weight 0 the output is logistic(0) = 0.5 whatever the input.
TEST_F(evaluation_test, AccuracyConfusionAndErrorsOfKnownOutputs) {
    net_c net(1, 1, 1, random);
    net.neuron(1)->set_bias(0);
    net.neuron(2)->set_bias(0);
    for (unsigned long k = 0; k < net.weight_count(); k++) net.weight(k)->set_W(0);
    const float in[] = {0.0f, 1.0f, 0.3f};
    const float target[] = {1.0f, 0.0f, 1.0f};
    evaluation e = evaluate(net, in, target, 3);
    EXPECT_EQ(3u, e.samples);
    EXPECT_EQ(2u, e.right);  // 0.5 is class 1: the two samples of class 1 are right
    EXPECT_EQ((std::vector<unsigned long>{0, 1, 0, 2}), e.confusion);
    EXPECT_EQ(0.125f, e.largest_error);
    EXPECT_EQ(0.125, e.mean_error);
}

// A NaN output makes the largest error NaN, as it makes the training loop's: it is
// never passed over for the ordinary errors beside it.
TEST_F(evaluation_test, NaNErrorIsKeptAsTheTrainingLoopKeepsIt) {
    net_c net(1, 1, 1, random);
    for (unsigned long k = 0; k < net.weight_count(); k++) net.weight(k)->set_W(0);
    net.neuron(1)->set_bias(0);
    net.neuron(2)->set_bias(0);
    const float in[] = {0.0f, NaN, 0.0f};  // 0 * NaN is NaN: the second sample's output
    const float target[] = {1.0f, 1.0f, 0.0f};
    EXPECT_TRUE(std::isnan(evaluate(net, in, target, 3).largest_error));
}

// Scores of a three-class matrix worked out by hand: rows the samples' classes.
//   2 1 0      class 0: chosen 3, 2 right of 3 samples: precision 2/3, recall 2/3
//   1 3 0      class 1: chosen 4, 3 right of 4:          3/4, 3/4
//   0 0 0      class 2: no samples, never chosen:         -, -, F1 -
TEST_F(evaluation_test, ClassScoresOfAKnownMatrix) {
    evaluation e;
    e.confusion = {2, 1, 0, 1, 3, 0, 0, 0, 0};
    std::vector<class_score> s = class_scores(e);
    ASSERT_EQ(3u, s.size());
    EXPECT_DOUBLE_EQ(2.0 / 3, s[0].precision);
    EXPECT_DOUBLE_EQ(2.0 / 3, s[0].recall);
    EXPECT_DOUBLE_EQ(2.0 / 3, s[0].f1);
    EXPECT_DOUBLE_EQ(0.75, s[1].precision);
    EXPECT_DOUBLE_EQ(0.75, s[1].f1);
    EXPECT_TRUE(std::isnan(s[2].precision) && std::isnan(s[2].recall) && std::isnan(s[2].f1));
    EXPECT_DOUBLE_EQ((2.0 / 3 + 0.75) / 2, balanced_accuracy(s));  // the class without samples left out
    e.confusion = {0, 2, 0, 3};  // class 0 never chosen: no precision, recall 0, F1 0
    s = class_scores(e);
    EXPECT_TRUE(std::isnan(s[0].precision));
    EXPECT_EQ(0.0, s[0].recall);
    EXPECT_EQ(0.0, s[0].f1);
    const float targets[] = {0, 1, 0, 0, 0, 1, 0, 1, 0};  // one-hot: classes 1, 0, 1
    EXPECT_EQ(1u, majority_class(targets, 3, 3));
}

}  // namespace
