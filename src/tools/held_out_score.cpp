/*
 * Runs a network over held-out samples and reduces the outcome to one number to compare and two
 * texts to print.
 */
#include "held_out_score.h"

#include "core/evaluation.h"
#include "tool_cli.h"

held_out_score held_out_measure::score(const net_c& net, const net_c& samples) const {
    held_out_score s;
    if (regression_ != nullptr) {
        const data::encoding& e = *regression_;
        regression_evaluation r =
            evaluate_regression(net, samples.sample_in, samples.sample_out, samples.n_sample,
                                [&e](float v) { return e.unscale_target(v); }, e.columns[e.target_column()].mean);
        double mse = r.network.rmse * r.network.rmse;
        // Negated so that the smaller error wins: an RMSE of 0.5 gives -0.25, while the text shows
        // 0.25.
        s.value = -mse;
        s.text = tool::format("%.6g", mse);
        s.brief = "MSE " + s.text;
        return s;
    }
    evaluation e = evaluate(net, samples.sample_in, samples.sample_out, samples.n_sample);
    // With no samples the percentage is 0, not a division by zero.
    double percent = e.samples > 0 ? 100.0 * e.right / e.samples : 0.0;
    if (balanced_) {
        double balanced = 100.0 * balanced_accuracy(class_scores(e));
        s.value = balanced;
        s.text = tool::format("%.2f%% (accuracy %.2f%%, %lu/%lu)", balanced, percent, e.right, e.samples);
        s.brief = tool::format("bal %.2f%%", balanced);
        return s;
    }
    // The count, not the percentage: 29 right of 30 gives 29, so two scores compare fairly only
    // over equally many samples.
    s.value = (double)e.right;
    s.text = tool::format("%.2f%% (%lu/%lu)", percent, e.right, e.samples);
    s.brief = tool::format("%.2f%%", percent);
    return s;
}
