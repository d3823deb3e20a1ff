#include "training.h"

#include <cmath>
#include <memory>

#include "core/train_options.h"
#include "call_failure.h"
#include "net_handle.h"
#include "options.h"

struct qvr_training {
    qvr_net* net;
    qvr_train_options options;  // read and checked
    train_options core;
    train_state state;
    // The samples the state was made for: another set needs a training of its own.
    const float* samples_in;
    unsigned long samples;
    unsigned long epochs = 0;  // over every run
    unsigned long run_end = 0;  // the epochs at which the run in progress stops; 0 for none
    int result = QVR_OK;        // why the run in progress stopped
};

using namespace qvr_api;

namespace {

// The progress callback of the training loop, which itself ends training at the
// limit: the caps and the caller's callback are tested here.
int report(void* context, int kind, float value) {
    qvr_training& t = *static_cast<qvr_training*>(context);
    if (kind != REPORT_EPOCH) return 1;
    const qvr_train_options& o = t.options;
    if (std::isnan(value))
        t.result = QVR_ERR_DIVERGED;
    else if ((o.epochs > 0 && t.epochs >= o.epochs) || (t.run_end > 0 && t.epochs >= t.run_end))
        t.result = QVR_ERR_EPOCH_CAP;
    else if (o.progress != nullptr && o.progress(o.context, t.epochs, value) == 0)
        t.result = QVR_ERR_STOPPED;
    else {
        t.epochs++;
        return 1;
    }
    return 0;
}

int run_ended(const qvr_training& t) {
    switch (t.result) {
    case QVR_OK: return QVR_OK;
    case QVR_ERR_EPOCH_CAP:
        return failed(t.net, t.result, "the largest sample error was %g after %lu epochs", (double)t.state.error,
                      t.epochs);
    default: return failed(t.net, t.result, "after %lu epochs", t.epochs);
    }
}

// A training of NET by OPTIONS, or a failure's code.
int make(qvr_net* net, const qvr_train_options* options, std::unique_ptr<qvr_training>& made) {
    if (net == nullptr) return null_argument(nullptr, "net");
    if (options == nullptr) return null_argument(net, "options");
    qvr_train_options o;
    int read = read_options(net, *options, o);
    if (read != QVR_OK) return read;
    if (net->net.n_sample == 0) return failed(net, QVR_ERR_NO_SAMPLES, "%s", "");
    made.reset(new qvr_training);
    qvr_training& t = *made;
    t.net = net;
    t.options = o;
    t.core = core_options(o);
    t.core.report = report;
    t.core.context = &t;
    t.samples_in = net->net.sample_in;
    t.samples = net->net.n_sample;
    return QVR_OK;
}

int run(qvr_training& t, unsigned long epochs) {
    net_c& net = t.net->net;
    if (net.sample_in != t.samples_in || net.n_sample != t.samples)
        return failed(t.net, QVR_ERR_SAMPLE, "the network's samples changed after the training was made: "
                                             "a new training takes the new ones");
    t.result = QVR_OK;
    t.run_end = epochs > 0 ? t.epochs + epochs : 0;
    net.set_sample_values(false);  // no report reads the neurons
    net.learn(t.options.error, t.core, t.state);
    return run_ended(t);
}

void tell(const qvr_training* t, unsigned long* epochs, float* error) {
    if (epochs != nullptr) *epochs = t != nullptr ? t->epochs : 0;
    if (error != nullptr) *error = t != nullptr ? t->state.error : 1.0f;
}

}  // namespace

namespace qvr_api {

int train_once(qvr_net* net, const qvr_train_options* options, unsigned long* epochs, float* error) {
    std::unique_ptr<qvr_training> t;
    int code = guarded(net, [&] {
        int made = make(net, options, t);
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
        int made = make(net, options, t);
        if (made == QVR_OK) *training = t.release();
        return made;
    });
}

int qvr_training_run(qvr_training* training, unsigned long epochs, unsigned long* trained, float* error) {
    if (training == nullptr) {
        tell(nullptr, trained, error);
        return null_argument(nullptr, "training");
    }
    int code = guarded(training->net, [&] { return run(*training, epochs); });
    tell(training, trained, error);
    return code;
}

void qvr_training_free(qvr_training* training) { delete training; }

}  // extern "C"
