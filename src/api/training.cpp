/*
 * Trains networks for the C interface and scores outputs against held-out samples. make checks the
 * options and has set_up fill a qvr_training, run hands its state to tool::train, and run_ended
 * turns the reason for the stop into an error code. train_once does all of this in one call, while
 * qvr_training_create and qvr_training_run keep the state between calls, so that a training can go
 * on in slices. The network's samples must stay the same set from the creation to the last run.
 * The scoring calls need no training: they share measure_for for the checks and score_of for the
 * result.
 */
#include "training.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "call_failure.h"
#include "core/evaluation.h"
#include "encoding_handle.h"
#include "held_out_training.h"
#include "net_handle.h"
#include "options.h"

// What a training keeps from one run to the next. The run state points at the settings beside it
// and its hooks at the whole struct, so an object must stay at its address once set_up has filled
// it. The network and the validation network are borrowed and must outlive it.
struct qvr_training {
    qvr_net* net;
    qvr_train_options options;  // read and checked
    tool::run_settings settings;
    tool::run_state run;
    std::unique_ptr<tool::held_out_samples> held_out;  // null without validation samples
    // The samples the state was made for: another set needs a training of its own.
    const float* samples_in;
    unsigned long samples;
    bool weights_checked;  // whether weights that are not finite end a run as a divergence
};

using namespace qvr_api;

namespace {

// The caller's progress callback, after the caps and the held-out reports.
int on_epoch(void* context, const tool::run_state& t) {
    const qvr_train_options& o = static_cast<qvr_training*>(context)->options;
    // Without a callback the answer is to go on; a callback stops the training by returning 0.
    return o.progress == nullptr || o.progress(o.context, t.epochs, t.error) != 0;
}

void on_log_failed(void* context, const tool::run_state& t, int error) {
    const qvr_train_options& o = static_cast<qvr_training*>(context)->options;
    // Gets the same context pointer as the progress callback.
    if (o.log_failed != nullptr) o.log_failed(o.context, t.epochs, error);
}

// The measure of the held-out samples: a regression's encoding measures by its target.
const data::encoding* regression_of(const struct qvr_encoding* e) {
    // Null stands both for no encoding and for one with classes, so the two are measured alike.
    return e != nullptr && e->encoding.regression ? &e->encoding : nullptr;
}

// The checks of the encoding hold even without validation samples, while report may be 0 as long
// as there are none.
int check_held_out(qvr_net* net, const qvr_train_options& o) {
    const net_c& n = net->net;
    // Only a regression's sizes are compared, since regression_of drops an encoding with classes
    // before it reaches the measure.
    if (o.encoding != nullptr && o.encoding->encoding.regression &&
        (o.encoding->encoding.n_inputs() != n.n_in || o.encoding->encoding.n_outputs() != n.n_out))
        return failed(net, QVR_ERR_ENCODING, "%s: %lu inputs and %lu outputs, but the network has %lu and %lu",
                      o.encoding->path.c_str(), o.encoding->encoding.n_inputs(), o.encoding->encoding.n_outputs(),
                      n.n_in, n.n_out);
    if (regression_of(o.encoding) != nullptr && o.balance)
        return failed(net, QVR_ERR_OPTION, "balance weighs classes, and the encoding is a regression's");
    if (o.validation == nullptr) return QVR_OK;
    const net_c& v = o.validation->net;
    if (v.n_in != n.n_in || v.n_out != n.n_out)
        return failed(net, QVR_ERR_SIZE, "validation: %lu inputs and %lu outputs, but the network has %lu and %lu",
                      v.n_in, v.n_out, n.n_in, n.n_out);
    if (v.n_sample == 0) return failed(net, QVR_ERR_NO_SAMPLES, "validation");
    if (o.report == 0) return failed(net, QVR_ERR_OPTION, "report is 0, where held-out reports need at least 1");
    return QVR_OK;
}

// Expects options that read_options and check_held_out have passed, and t at its final address,
// since it stores pointers into t.
void set_up(qvr_training& t, qvr_net* net, const qvr_train_options& o) {
    t.net = net;
    t.options = o;
    tool::run_settings& s = t.settings;
    s.error = o.error;
    // Without a border no error is above it.
    s.border = o.border > 0 ? o.border : INFINITY;
    // The core takes an int, so a larger count is held at INT_MAX instead of being cut to its low
    // bits.
    s.check = o.check < (unsigned long)INT_MAX ? (int)o.check : INT_MAX;
    s.training = core_options(o);
    s.epochs = o.epochs;
    s.patience = o.patience;
    s.report = o.report;
    s.report_batches = o.report_batches;
    tool::run_state& r = t.run;
    r.opt = &s;
    r.net = &net->net;
    // The run draws from the network's own generator, not from a copy.
    r.random = &net->random;
    r.log = o.log;
    r.hooks.context = &t;
    r.hooks.epoch = on_epoch;
    r.hooks.log_failed = on_log_failed;
    if (o.validation != nullptr) {
        t.held_out.reset(new tool::held_out_samples);
        t.held_out->measure = held_out_measure(regression_of(o.encoding), o.balance != 0);
        // The samples are not copied, so the validation network has to live as long as the
        // training.
        t.held_out->borrowed = &o.validation->net;
    }
    // Remembered so that run can tell whether the network was given other samples since.
    t.samples_in = net->net.sample_in;
    t.samples = net->net.n_sample;
}

// A training of NET by OPTIONS, or a failure's code.
int make(qvr_net* net, const qvr_train_options* options, bool weights_checked, std::unique_ptr<qvr_training>& made) {
    if (net == nullptr) return null_argument(nullptr, "net");
    if (options == nullptr) return null_argument(net, "options");
    qvr_train_options o;
    int read = read_options(net, *options, o);
    if (read != QVR_OK) return read;
    // The empty detail leaves the message as the code's text alone.
    if (net->net.n_sample == 0) return failed(net, QVR_ERR_NO_SAMPLES, "%s", "");
    if ((read = check_held_out(net, o)) != QVR_OK) return read;
    made.reset(new qvr_training);
    set_up(*made, net, o);
    made->weights_checked = weights_checked;
    return QVR_OK;
}

int run_ended(const qvr_training& t) {
    const tool::run_state& r = t.run;
    // Comes before the switch so that weights that are not finite outrank any other ending, even a
    // converged one. A stop as NOT_A_NUMBER is left to its own case, which returns the same code.
    if (t.weights_checked && r.stop != tool::NOT_A_NUMBER && !tool::finite_weights(*r.net))
        return failed(t.net, QVR_ERR_DIVERGED, "a bias or weight is not a finite number after %lu epochs", r.epochs);
    switch (r.stop) {
    case tool::CONVERGED: break;
    // The end of a slice shares the cap's code, so qvr_training_run returns QVR_ERR_EPOCH_CAP when
    // its epochs are used up before the error is low enough. The training can still be run on.
    case tool::CAPPED:
    case tool::RUN_ENDED:
        return failed(t.net, QVR_ERR_EPOCH_CAP, "the largest sample error was %g after %lu epochs", (double)r.error,
                      r.epochs);
    case tool::INTERRUPTED: return failed(t.net, QVR_ERR_STOPPED, "after %lu epochs", r.epochs);
    case tool::NOT_A_NUMBER: return failed(t.net, QVR_ERR_DIVERGED, "after %lu epochs", r.epochs);
    // Reads t.held_out, so this stop may only come from a run that has held-out samples.
    case tool::HELD_OUT_REPORT:
        return failed(t.net, QVR_ERR_PATIENCE, "%lu reports after the best, at epoch %lu", t.settings.patience,
                      t.held_out->best_epoch);
    }
    return QVR_OK;
}

int run(qvr_training& t, unsigned long epochs) {
    net_c& net = t.net->net;
    // Compares the array's address and the count with those set_up noted, before the core touches
    // the samples.
    if (net.sample_in != t.samples_in || net.n_sample != t.samples)
        return failed(t.net, QVR_ERR_SAMPLE, "the network's samples changed after the training was made: "
                                             "a new training takes the new ones");
    // run_end counts from the start of the training, not of this call: after 50 epochs, a call for
    // 20 more sets it to 70. With 0 epochs the slice has no end of its own.
    t.run.run_end = epochs > 0 ? t.run.epochs + epochs : 0;
    tool::train(t.run, t.held_out.get());
    return run_ended(t);
}

// Either pointer may be null. Without a training it reports 0 epochs and an error of 1.
void tell(const qvr_training* t, unsigned long* epochs, float* error) {
    if (epochs != nullptr) *epochs = t != nullptr ? t->run.epochs : 0;
    if (error != nullptr) *error = t != nullptr ? t->run.state.error : 1.0f;
}

void score_of(const held_out_measure& m, const held_out_score& s, qvr_score& out) {
    out.measure = m.what();
    out.value = s.value;
    out.error = s.error;
    // snprintf cuts a text that is too long for the fixed array and still ends it with '\0'. The
    // "%s" keeps a percent sign in the text from being read as a format.
    std::snprintf(out.text, sizeof out.text, "%s", s.text.c_str());
    std::snprintf(out.brief, sizeof out.brief, "%s", s.brief.c_str());
}

// The measure of held-out samples for NET's outputs, or a failure's code.
int measure_for(const qvr_net* net, const qvr_net* samples, const struct qvr_encoding* encoding, int balanced,
                const qvr_score* score, held_out_measure& m) {
    // These failures are recorded for the thread only, as the networks are const here. The score
    // is merely tested for null, which spares each caller the check, and m is replaced only on
    // success.
    if (net == nullptr) return null_argument(nullptr, "net");
    if (samples == nullptr) return null_argument(nullptr, "samples");
    if (score == nullptr) return null_argument(nullptr, "score");
    const net_c &n = net->net, &s = samples->net;
    if (s.n_in != n.n_in || s.n_out != n.n_out)
        return failed(nullptr, QVR_ERR_SIZE, "samples: %lu inputs and %lu outputs, but the network has %lu and %lu",
                      s.n_in, s.n_out, n.n_in, n.n_out);
    m = held_out_measure(regression_of(encoding), balanced != 0);
    return QVR_OK;
}

}  // namespace

namespace qvr_api {

// The pointer is declared outside the guarded call, so that tell can still read the epochs and
// error reached when the run fails. The weights are not checked for finite values at the end, as
// they are for a training from qvr_training_create.
int train_once(qvr_net* net, const qvr_train_options* options, unsigned long* epochs, float* error) {
    std::unique_ptr<qvr_training> t;
    int code = guarded(net, [&] {
        int made = make(net, options, false, t);
        return made != QVR_OK ? made : run(*t, 0);
    });
    tell(t.get(), epochs, error);
    return code;
}

}  // namespace qvr_api

extern "C" {

int qvr_training_create(qvr_net* net, const qvr_train_options* options, qvr_training** training) {
    if (training == nullptr) return null_argument(net, "training");
    *training = nullptr;
    std::unique_ptr<qvr_training> t;
    return guarded(net, [&] {
        int made = make(net, options, true, t);
        // Ownership passes to the caller only here; until then the unique_ptr frees the training
        // on a failure or an exception.
        if (made == QVR_OK) *training = t.release();
        return made;
    });
}

// Goes on from where the last call stopped. The count in `trained` is the training's total: two
// calls of 20 epochs that both run to their end report 20 and then 40.
int qvr_training_run(qvr_training* training, unsigned long epochs, unsigned long* trained, float* error) {
    if (training == nullptr) {
        tell(nullptr, trained, error);
        return null_argument(nullptr, "training");
    }
    int code = guarded(training->net, [&] { return run(*training, epochs); });
    tell(training, trained, error);
    return code;
}

// A null training is fine, since delete ignores it.
void qvr_training_free(qvr_training* training) { delete training; }

// Past the null checks the result is blanked first, so a training without validation samples
// leaves it empty, not with old values.
int qvr_training_held_out(const qvr_training* training, qvr_held_out* held_out) {
    if (training == nullptr) return null_argument(nullptr, "training");
    if (held_out == nullptr) return null_argument(nullptr, "held_out");
    *held_out = qvr_held_out();
    const tool::held_out_samples* h = training->held_out.get();
    if (h == nullptr) return failed(nullptr, QVR_ERR_OPTION, "validation is null: the training has no held-out samples");
    return guarded(nullptr, [&] {
        score_of(h->measure, h->best, held_out->best);
        score_of(h->measure, h->last, held_out->last);
        held_out->best_epoch = h->best_epoch;
        held_out->past_start = h->past_start;
        held_out->reports = h->reports;
        return QVR_OK;
    });
}

// Puts the weights of the best held-out report back into the network, which needs a patience above
// 0 and at least one report.
int qvr_training_keep_best(qvr_training* training) {
    if (training == nullptr) return null_argument(nullptr, "training");
    const tool::held_out_samples* h = training->held_out.get();
    if (h == nullptr || training->settings.patience == 0)
        return failed(training->net, QVR_ERR_OPTION, "patience is 0: the training keeps no best weights");
    if (h->best_weights.empty()) return failed(training->net, QVR_ERR_OPTION, "no held-out report yet");
    // All weights are checked before any is set, so a failure leaves the network as it was.
    for (float w : h->best_weights)
        if (!std::isfinite(w))
            return failed(training->net, QVR_ERR_DIVERGED, "a bias or weight of the best report, at epoch %lu, "
                                                           "is not a finite number", h->best_epoch);
    tool::set_weights(training->net->net, h->best_weights);
    return QVR_OK;
}

int qvr_score_samples(const qvr_net* net, const qvr_net* samples, const struct qvr_encoding* encoding, int balanced,
                      qvr_score* score) {
    // Only a start value, which measure_for replaces with the measure that fits the encoding.
    held_out_measure m(nullptr);
    int code = measure_for(net, samples, encoding, balanced, score, m);
    if (code != QVR_OK) return code;
    return guarded(nullptr, [&] {
        score_of(m, m.score(net->net, samples->net), *score);
        return QVR_OK;
    });
}

// Scores outputs the caller already has, n_out values per sample, without running a network. The
// samples' network is passed in both places of measure_for, since there is no other to compare
// sizes with.
int qvr_score_outputs(const float* outputs, const qvr_net* samples, const struct qvr_encoding* encoding, int balanced,
                      qvr_score* score) {
    if (outputs == nullptr) return null_argument(nullptr, "outputs");
    held_out_measure m(nullptr);
    int code = measure_for(samples, samples, encoding, balanced, score, m);
    if (code != QVR_OK) return code;
    return guarded(nullptr, [&] {
        score_of(m, m.score_of_outputs(outputs, samples->net.n_out, samples->net), *score);
        return QVR_OK;
    });
}

// Here `training` is a network whose samples supply the baseline, not a qvr_training. Both it and
// the samples' network must have the same sizes.
int qvr_score_baseline(const qvr_net* training, const qvr_net* samples, const struct qvr_encoding* encoding,
                       int balanced, qvr_score* score, double* answer) {
    held_out_measure m(nullptr);
    int code = measure_for(training, samples, encoding, balanced, score, m);
    if (code != QVR_OK) return code;
    return guarded(nullptr, [&] {
        const net_c& t = training->net;
        score_of(m, m.baseline(t, samples->net), *score);
        // The optional answer is the mean of the target's column for a regression, and otherwise
        // the index of the majority class among the training samples' outputs.
        if (answer != nullptr) {
            const data::encoding* r = regression_of(encoding);
            *answer = r != nullptr ? r->columns[r->target_column()].mean
                                   : (double)majority_class(t.sample_out, t.n_sample, t.n_out);
        }
        return QVR_OK;
    });
}

// Gives 1 where a is better, -1 where b is, and 0 where neither beats the other or a pointer is
// null. Only the values are copied over, so the scores' errors and texts play no part.
int qvr_score_higher(const qvr_score* a, const qvr_score* b) {
    if (a == nullptr || b == nullptr) return 0;
    held_out_score x, y;
    x.value = a->value;
    y.value = b->value;
    return held_out_measure::no_better(x, y) ? (held_out_measure::no_better(y, x) ? 0 : -1) : 1;
}

}  // extern "C"
