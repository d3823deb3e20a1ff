// The figures of a model on samples (include/qvr.h), as qvr-eval reports them
// (core/evaluation.h).
#include <cmath>
#include <memory>
#include <vector>

#include "call_failure.h"
#include "core/evaluation.h"
#include "model_handle.h"
#include "qvr.h"

using namespace qvr_api;

// Runs a model over samples once, keeps the figures and lets the accessors read them without
// another pass. qvr_model_evaluate fills the class figures for every model, and the regression
// figures only where the model's encoding is a regression's. The flag records which case holds,
// and qvr_evaluation_regression checks it before giving numbers. The accessors change nothing in
// the handle, which lives until qvr_evaluation_free.
struct qvr_evaluation {
    evaluation classes;
    std::vector<class_score> scores;
    bool regression = false;
    regression_evaluation numbers;
};

namespace {

void evaluate_numbers(const data::encoding& e, const float* outputs, const float* targets, unsigned long count,
                      qvr_evaluation& made) {
    // Hands over the encoding's own unscaling, so that outputs and targets can be measured in the
    // target column's units instead of the network's. The column's mean goes along as the
    // reference for the baseline figures.
    auto unscale = [&e](float v) { return e.unscale_target(v); };
    made.numbers = evaluate_regression_outputs(outputs, targets, count, unscale, e.columns[e.target_column()].mean);
    made.regression = true;
}

}  // namespace

extern "C" {

int qvr_encoding_target(const qvr_encoding* encoding, unsigned long* column, float* min, float* max, float* mean) {
    if (encoding == nullptr) return null_argument(nullptr, "encoding");
    const data::encoding& e = encoding->encoding;
    const data::column_encoding& t = e.columns[e.target_column()];  // every encoding read has one
    bool numbers = e.regression;
    if (column != nullptr) *column = e.target_column();
    // The range and mean are given only for a regression. For classes they are 0, while the column
    // index is filled in either way.
    if (min != nullptr) *min = numbers ? t.min : 0;
    if (max != nullptr) *max = numbers ? t.max : 0;
    if (mean != nullptr) *mean = numbers ? t.mean : 0;
    return QVR_OK;
}

int qvr_model_evaluate(const qvr_model* model, unsigned long count, const float* inputs, const float* targets,
                       qvr_evaluation** evaluation) {
    // This pointer is checked and cleared first, so every later refusal leaves the caller with
    // null and not an old handle.
    if (evaluation == nullptr) return null_argument(nullptr, "evaluation");
    *evaluation = nullptr;
    if (model == nullptr) return null_argument(nullptr, "model");
    if (count > 0 && inputs == nullptr) return null_argument(nullptr, "inputs");
    if (count > 0 && targets == nullptr) return null_argument(nullptr, "targets");
    return guarded(nullptr, [&] {
        unsigned long n_out = model->networks.n_out();
        // One row of n_out floats for each sample: 3 samples with 2 outputs take 6.
        std::vector<float> outputs(count * n_out);
        // With no samples the pass is skipped, since inputs may then be null.
        if (count > 0) ensemble_pass(model->networks).run(inputs, count, outputs.data());
        std::unique_ptr<qvr_evaluation> made(new qvr_evaluation);
        made->classes = evaluate_outputs(outputs.data(), targets, count, n_out);
        made->scores = class_scores(made->classes);
        // A model may have no encoding. It then keeps the class figures alone, and regression
        // stays false.
        if (model->encoding && model->encoding->encoding.regression)
            evaluate_numbers(model->encoding->encoding, outputs.data(), targets, count, *made);
        *evaluation = made.release();
        return QVR_OK;
    });
}

void qvr_evaluation_free(qvr_evaluation* evaluation) { delete evaluation; }

int qvr_evaluation_accuracy(const qvr_evaluation* evaluation, unsigned long* samples, unsigned long* right,
                            unsigned long* classes) {
    if (evaluation == nullptr) return null_argument(nullptr, "evaluation");
    if (samples != nullptr) *samples = evaluation->classes.samples;
    if (right != nullptr) *right = evaluation->classes.right;
    if (classes != nullptr) *classes = evaluation->scores.size();
    return QVR_OK;
}

unsigned long qvr_evaluation_confusion(const qvr_evaluation* evaluation, unsigned long target, unsigned long chosen) {
    if (evaluation == nullptr) return 0;
    unsigned long classes = evaluation->scores.size();
    // The matrix is stored row by row, by target: target 1 chosen as 2 among 3 classes is at 1 * 3
    // + 2 = 5. Both indices are checked, because target 0 with chosen 3 would otherwise read the
    // entry of target 1, chosen 0. Out of range gives 0, which looks the same as a pair that never
    // occurred.
    return target < classes && chosen < classes ? evaluation->classes.confusion[target * classes + chosen] : 0;
}

int qvr_evaluation_class(const qvr_evaluation* evaluation, unsigned long k, unsigned long* samples,
                         unsigned long* chosen, double* precision, double* recall, double* f1) {
    if (evaluation == nullptr) return null_argument(nullptr, "evaluation");
    // Unlike the confusion count, a class out of range is an error here, and none of the results
    // is written.
    if (k >= evaluation->scores.size())
        return failed(nullptr, QVR_ERR_SIZE, "class %lu of %lu", k, (unsigned long)evaluation->scores.size());
    const class_score& c = evaluation->scores[k];
    if (samples != nullptr) *samples = c.samples;
    if (chosen != nullptr) *chosen = c.chosen;
    if (precision != nullptr) *precision = c.precision;
    if (recall != nullptr) *recall = c.recall;
    if (f1 != nullptr) *f1 = c.f1;
    return QVR_OK;
}

double qvr_evaluation_balanced_accuracy(const qvr_evaluation* evaluation) {
    // There is no error code to return, so a null handle gives NAN, which cannot be mistaken for a
    // score.
    return evaluation != nullptr ? balanced_accuracy(evaluation->scores) : NAN;
}

int qvr_evaluation_errors(const qvr_evaluation* evaluation, float* largest, double* mean) {
    if (evaluation == nullptr) return null_argument(nullptr, "evaluation");
    // These errors come from the class evaluation, so they are there for regression models and
    // others alike.
    if (largest != nullptr) *largest = evaluation->classes.largest_error;
    if (mean != nullptr) *mean = evaluation->classes.mean_error;
    return QVR_OK;
}

int qvr_evaluation_regression(const qvr_evaluation* evaluation, int baseline, double* mae, double* rmse, double* r2) {
    if (evaluation == nullptr) return null_argument(nullptr, "evaluation");
    // Also the answer for a model that had no encoding when it was evaluated.
    if (!evaluation->regression) return failed(nullptr, QVR_ERR_ENCODING, "the model's encoding is no regression's");
    // Any non-zero baseline selects the baseline's figures, and 0 the network's own.
    const regression_figures& f = baseline != 0 ? evaluation->numbers.baseline : evaluation->numbers.network;
    if (mae != nullptr) *mae = f.mae;
    if (rmse != nullptr) *rmse = f.rmse;
    if (r2 != nullptr) *r2 = f.r2;
    return QVR_OK;
}

unsigned long qvr_majority_class(unsigned long count, const float* targets, unsigned long outputs) {
    // The 0 returned here is also a valid class index, so a caller that must tell them apart has
    // to check its arguments first.
    if (targets == nullptr || outputs == 0) return 0;
    return majority_class(targets, count, outputs);
}

}  // extern "C"
