// What early stopping and the final reports of qvr-train measure on held-out samples:
// for classes the accuracy, as qvr-eval measures it, or where training weighs the
// classes alike (--balance) the balanced accuracy, by which a rare class counts as
// much as a common one, as it did in training; for a regression network (as the
// encoding beside it says) the mean squared error in the target's own units, since
// the accuracy of a single output read as two classes says nothing of a number.
#ifndef QVR_TOOLS_HELD_OUT_SCORE_H
#define QVR_TOOLS_HELD_OUT_SCORE_H

#include <string>

#include "data/encoding.h"
#include "core/net.h"

struct held_out_score {
    double value = 0;  // higher is better: the samples right, the balanced accuracy, or minus the squared error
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
    // What the score is: "accuracy", "balanced accuracy" or "mean squared error".
    const char* what() const {
        return regression_ != nullptr ? "mean squared error" : balanced_ ? "balanced accuracy" : "accuracy";
    }
    // Whether `a` is better than `b`: a NaN never is.
    static bool better(const held_out_score& a, const held_out_score& b) { return a.value > b.value; }

private:
    const data::encoding* regression_;
    bool balanced_;
};

#endif
