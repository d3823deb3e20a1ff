/*
 * Turns answers on a set of samples into a score that can be ranked, for class and regression
 * networks alike. Measuring a network runs it over the samples and scores its outputs; the
 * baseline scores a rule blind to the inputs, and both end in the same two builders, so their
 * results compare directly. The comparisons then order scores with NaN at the bottom. Two scores
 * compare meaningfully only when the same measure took them on the same samples, since plain
 * accuracy is kept as a count.
 */
#include "held_out_score.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "core/evaluation.h"

namespace {

// printf into a std::string: a score's texts are short.
__attribute__((format(printf, 1, 2))) std::string text_of(const char* format, ...) {
    // vsnprintf cuts a longer text at 127 characters and its ending null.
    char text[128];
    va_list values;
    va_start(values, format);
    std::vsnprintf(text, sizeof text, format, values);
    va_end(values);
    return text;
}

// 1 when a is the higher, -1 when b is, 0 when they are equal; a NaN is the lowest.
int higher(double a, double b) {
    // Two NaNs rank alike and give 0; a NaN against 3.0 gives -1, and 3.0 against a NaN gives 1.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) == std::isnan(b) ? 0 : std::isnan(a) ? -1 : 1;
    return a > b ? 1 : a < b ? -1 : 0;
}

// The confusion of a rule that answers `answer` whatever the inputs.
evaluation always(unsigned long answer, const net_c& samples) {
    evaluation e;
    unsigned long classes = class_count(samples.n_out);
    e.samples = samples.n_sample;
    e.confusion.assign(classes * classes, 0);
    for (unsigned long s = 0; s < samples.n_sample; s++) {
        unsigned long want = class_of(samples.sample_out + s * samples.n_out, samples.n_out);
        // Rows are the wanted class and columns the answer: with 3 classes, a sample of class 2
        // answered 0 counts in cell 2 * 3 + 0 = 6.
        e.confusion[want * classes + answer]++;
        if (want == answer) e.right++;
    }
    return e;
}

}  // namespace

held_out_score held_out_measure::regression_score(double mse) const {
    held_out_score s;
    // Negated so that higher is better here too: an error of 0.25 gives value -0.25, which ranks
    // above -0.5.
    s.value = -mse;
    s.error = mse;
    s.text = text_of("%.6g", mse);
    s.brief = "MSE " + s.text;
    return s;
}

held_out_score held_out_measure::classes_score(const evaluation& e) const {
    held_out_score s;
    s.error = e.mean_error;
    // No samples give 0% instead of a division by zero; 29 right of 30 give 96.67.
    double percent = e.samples > 0 ? 100.0 * e.right / e.samples : 0.0;
    if (balanced_) {
        double balanced = 100.0 * balanced_accuracy(class_scores(e));
        s.value = balanced;
        s.text = text_of("%.2f%% (accuracy %.2f%%, %lu/%lu)", balanced, percent, e.right, e.samples);
        s.brief = text_of("bal %.2f%%", balanced);
        return s;
    }
    s.value = (double)e.right;
    s.text = text_of("%.2f%% (%lu/%lu)", percent, e.right, e.samples);
    s.brief = text_of("%.2f%%", percent);
    return s;
}

held_out_score held_out_measure::score(const net_c& net, const net_c& samples) const {
    std::vector<float> out(samples.n_sample * net.n_out);
    if (net.n_out > 0) forward_pass(net).run(samples.sample_in, samples.n_sample, out.data());
    return score_of_outputs(out.data(), net.n_out, samples);
}

held_out_score held_out_measure::score_of_outputs(const float* out, unsigned long n_out, const net_c& samples) const {
    if (regression_ == nullptr) return classes_score(evaluate_outputs(out, samples.sample_out, samples.n_sample, n_out));
    const data::encoding& e = *regression_;
    regression_evaluation r =
        evaluate_regression_outputs(out, samples.sample_out, samples.n_sample,
                                    [&e](float v) { return e.unscale_target(v); }, e.columns[e.target_column()].mean);
    // Squaring the root gives back the mean squared error, in the target's units because the
    // outputs were unscaled first.
    return regression_score(r.network.rmse * r.network.rmse);
}

held_out_score held_out_measure::baseline(const net_c& training, const net_c& samples) const {
    if (regression_ == nullptr)
        return classes_score(always(majority_class(training.sample_out, training.n_sample, training.n_out), samples));
    const data::encoding& e = *regression_;
    regression_evaluation r =
        evaluate_regression(training, samples.sample_in, samples.sample_out, samples.n_sample,
                            [&e](float v) { return e.unscale_target(v); }, e.columns[e.target_column()].mean);
    return regression_score(r.baseline.rmse * r.baseline.rmse);
}

int held_out_measure::compare(const held_out_score& a, const held_out_score& b) {
    int by_value = higher(a.value, b.value);
    // Errors are negated so that the lower one ranks higher: at equal values, 0.10 against 0.12
    // gives 1. A negated NaN is still NaN and stays lowest.
    return by_value != 0 ? by_value : higher(-a.error, -b.error);
}

bool held_out_measure::dominates(const held_out_score& a, const held_out_score& b) {
    // Values 29 and 28 with errors 0.10 and 0.08 give 1 and -1, so neither score dominates the
    // other.
    int by_value = higher(a.value, b.value), by_error = higher(-a.error, -b.error);
    return by_value >= 0 && by_error >= 0 && (by_value > 0 || by_error > 0);
}

bool held_out_measure::no_better(const held_out_score& a, const held_out_score& b) { return higher(a.value, b.value) <= 0; }
