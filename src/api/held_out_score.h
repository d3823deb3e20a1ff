// What early stopping and the final reports of qvr-train measure on held-out samples:
// for classes the accuracy, as qvr-eval measures it, or where training weighs the
// classes alike (--balance) the balanced accuracy, by which a rare class counts as
// much as a common one, as it did in training; for a regression network (as its
// encoding says) the mean squared error in the target's own units, since the
// accuracy of a single output read as two classes says nothing of a number. Beside
// the score, the mean sample error, which tells apart reports of equal accuracy.
#ifndef QVR_API_HELD_OUT_SCORE_H
#define QVR_API_HELD_OUT_SCORE_H

#include <string>

#include "data/encoding.h"
#include "core/net.h"

struct evaluation;

struct held_out_score {
    double value = 0;  // higher is better: the samples right, the balanced accuracy, or minus the squared error
    double error = 0;  // lower is better: the mean sample error, or a regression's mean squared error
    std::string text;  // "96.67% (29/30)", "62.50% (accuracy 98.17%, 3927/4000)", or the mean squared error
    std::string brief;  // for the progress line: "96.67%", "bal 62.50%", or "MSE" and the error
};

class held_out_measure {
public:
    // `regression`: the encoding of a regression network, or null for classes. It
    // must outlive the measure. `balanced`: classes measured by the balanced accuracy.
    explicit held_out_measure(const data::encoding* regression, bool balanced = false)
        : regression_(regression), balanced_(balanced) {}
    held_out_score score(const net_c& net, const net_c& samples) const;
    // The same of outputs already computed for `samples` (by an ensemble, say), laid
    // out as its targets are, `n_out` a sample: a set of samples alone, as a fold's,
    // has no layers to tell.
    held_out_score score_of_outputs(const float* out, unsigned long n_out, const net_c& samples) const;
    // The score of the rule that knows nothing of the inputs: always the most frequent
    // class of `training`'s samples, or for a regression the training mean (its
    // error is not measured).
    held_out_score baseline(const net_c& training, const net_c& samples) const;
    // What the score is: "accuracy", "balanced accuracy" or "mean squared error".
    const char* what() const {
        return regression_ != nullptr ? "mean squared error" : balanced_ ? "balanced accuracy" : "accuracy";
    }
    bool regression() const { return regression_ != nullptr; }
    bool balanced() const { return balanced_; }
    // 1 when `a` ranks above `b`, -1 below, 0 alike: by the score, then by the lower
    // error; NaN ranks below any number.
    static int compare(const held_out_score& a, const held_out_score& b);
    // Whether `a` is as good as `b` by the score and by the error, and better by one of them.
    static bool dominates(const held_out_score& a, const held_out_score& b);
    // Whether `a`'s score is no higher than `b`'s (a NaN never is higher).
    static bool no_better(const held_out_score& a, const held_out_score& b);

private:
    const data::encoding* regression_;
    bool balanced_;
    held_out_score classes_score(const evaluation& e) const;
    held_out_score regression_score(double mse) const;
};

#endif
