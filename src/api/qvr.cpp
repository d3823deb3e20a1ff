// The public C interface (include/qvr.h): a thin layer over net_c that turns its
// results into error codes and keeps every exception on this side of the boundary.
#include "qvr.h"

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "core/net.h"
#include "core/train_options.h"

struct qvr_net {
    net_c net;
};

namespace {

const char* const ERROR_TEXTS[] = {
    "no error",
    "a pointer argument is null",
    "a layer size is 0",
    "the network or its samples do not fit in memory",
    "a sample value is not a finite number",
    "a training option is out of range",
    "the network has no samples to train on",
    "the file could not be opened, read or written",
    "the file is not a network file",
    "the progress callback stopped training",
    "the error was still above the limit at the epoch cap",
    "the error is not a number: the weights have overflowed",
    "an unexpected failure inside the library",
};

// A call's body, with any exception as its code: the core throws only bad_alloc.
template <class Body>
int guarded(Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return QVR_ERR_MEMORY;
    } catch (...) {
        return QVR_ERR_INTERNAL;
    }
}

int code_of(const file_error& why) {
    switch (why.cause) {
    case file_error::NONE: return QVR_OK;
    case file_error::SYSTEM: errno = why.system_errno; return QVR_ERR_SYSTEM;
    case file_error::NO_MEMORY: return QVR_ERR_MEMORY;
    case file_error::END_OF_FILE:
    case file_error::NOT_A_NUMBER:
    case file_error::WORD_TOO_LONG:
    case file_error::TOO_SHORT: return QVR_ERR_FORMAT;
    default: return QVR_ERR_INTERNAL;  // no watcher is set and every handle holds a network
    }
}

bool all_finite(const float* v, unsigned long n) {
    for (unsigned long k = 0; k < n; k++)
        if (!std::isfinite(v[k])) return false;
    return true;
}

bool options_valid(const qvr_train_options& o) {
    return std::isfinite(o.step) && o.step > 0 && std::isfinite(o.alpha) && o.alpha >= 0 && o.error >= 0 &&
           (o.optimizer == QVR_MOMENTUM || o.optimizer == QVR_ADAM) &&
           (o.loss == QVR_SQUARED || o.loss == QVR_CROSS_ENTROPY);
}

// The progress callback of the training loop, which itself ends training at the limit:
// the cap and the caller's callback are tested here.
struct training {
    const qvr_train_options* options;
    unsigned long epochs = 0;
    float error = 1.0f;
    int result = QVR_OK;
};

int report(void* context, int kind, float value) {
    training& t = *static_cast<training*>(context);
    if (kind != REPORT_EPOCH) return 1;
    const qvr_train_options& o = *t.options;
    if (std::isnan(value))
        t.result = QVR_ERR_DIVERGED;
    else if (o.epochs > 0 && t.epochs >= o.epochs)
        t.result = QVR_ERR_EPOCH_CAP;
    else if (o.progress != nullptr && o.progress(o.context, t.epochs, value) == 0)
        t.result = QVR_ERR_STOPPED;
    else {
        t.epochs++;
        return 1;
    }
    return 0;
}

train_options core_options(const qvr_train_options& o, training& t) {
    train_options c;
    c.step = o.step;
    c.alpha = o.alpha;
    c.batch = o.batch;
    c.optimizer = o.optimizer == QVR_ADAM ? OPTIMIZER_ADAM : OPTIMIZER_MOMENTUM;
    c.loss = o.loss == QVR_CROSS_ENTROPY ? LOSS_CROSS_ENTROPY : LOSS_SQUARED;
    c.balance = o.balance != 0;
    c.seed = o.seed;
    c.report = report;
    c.context = &t;
    return c;
}

}  // namespace

extern "C" {

const char* qvr_error_text(int code) {
    if (code < 0 || code >= (int)(sizeof ERROR_TEXTS / sizeof ERROR_TEXTS[0])) return "an unknown error code";
    return ERROR_TEXTS[code];
}

const char* qvr_version(void) { return QVR_VERSION; }

int qvr_create(unsigned long inputs, unsigned long hidden, unsigned long outputs, qvr_net** net) {
    if (net == nullptr) return QVR_ERR_NULL;
    *net = nullptr;
    if (inputs == 0 || hidden == 0 || outputs == 0) return QVR_ERR_SIZE;
    if (!net_c::can_hold(inputs, hidden, outputs, 0)) return QVR_ERR_MEMORY;
    return guarded([&] {
        qvr_net* made = new qvr_net;
        rand16_c random;  // as a freshly started shell's, for its `net` weights
        made->net.set(inputs, hidden, outputs, random);
        if (made->net.n_neu == 0) {
            delete made;
            return QVR_ERR_MEMORY;
        }
        *net = made;
        return QVR_OK;
    });
}

int qvr_load(const char* path, qvr_net** net) {
    if (net == nullptr) return QVR_ERR_NULL;
    *net = nullptr;
    if (path == nullptr) return QVR_ERR_NULL;
    return guarded([&] {
        qvr_net* made = new qvr_net;
        file_error why;
        int code = made->net.load_net(path, why) == 0 ? QVR_OK : code_of(why);
        const net_c& n = made->net;
        if (code == QVR_OK && (n.n_in == 0 || n.n_hid == 0 || n.n_out == 0)) code = QVR_ERR_SIZE;
        if (code != QVR_OK) {
            int saved = errno;
            delete made;
            errno = saved;
            return code;
        }
        *net = made;
        return QVR_OK;
    });
}

int qvr_save(const qvr_net* net, const char* path) {
    if (net == nullptr || path == nullptr) return QVR_ERR_NULL;
    return guarded([&] {
        file_error why;
        return net->net.save_net(path, why) == 0 ? QVR_OK : code_of(why);
    });
}

void qvr_free(qvr_net* net) { delete net; }

int qvr_sizes(const qvr_net* net, unsigned long* inputs, unsigned long* hidden, unsigned long* outputs,
              unsigned long* samples) {
    if (net == nullptr) return QVR_ERR_NULL;
    if (inputs != nullptr) *inputs = net->net.n_in;
    if (hidden != nullptr) *hidden = net->net.n_hid;
    if (outputs != nullptr) *outputs = net->net.n_out;
    if (samples != nullptr) *samples = net->net.n_sample;
    return QVR_OK;
}

int qvr_set_samples(qvr_net* net, unsigned long count, const float* inputs, const float* outputs) {
    if (net == nullptr || (count > 0 && (inputs == nullptr || outputs == nullptr))) return QVR_ERR_NULL;
    net_c& n = net->net;
    if (!net_c::can_hold(n.n_in, n.n_hid, n.n_out, count)) return QVR_ERR_MEMORY;
    unsigned long n_inputs = count * n.n_in, n_outputs = count * n.n_out;
    if (!all_finite(inputs, n_inputs) || !all_finite(outputs, n_outputs)) return QVR_ERR_SAMPLE;
    return guarded([&] {
        std::unique_ptr<float[]> in(new float[n_inputs]), out(new float[n_outputs]);
        std::copy(inputs, inputs + n_inputs, in.get());
        std::copy(outputs, outputs + n_outputs, out.get());
        n.set_sample(count, in.release(), out.release());
        return QVR_OK;
    });
}

void qvr_train_defaults(qvr_train_options* options) {
    if (options == nullptr) return;
    train_options core;
    options->step = core.step;
    options->alpha = core.alpha;
    options->batch = core.batch;
    options->optimizer = QVR_MOMENTUM;
    options->loss = QVR_SQUARED;
    options->balance = 0;
    options->seed = (unsigned long)core.seed;
    options->error = 0.05f;
    options->epochs = 0;
    options->progress = nullptr;
    options->context = nullptr;
}

int qvr_train(qvr_net* net, const qvr_train_options* options, unsigned long* epochs, float* error) {
    training t;
    t.options = options;
    int code = guarded([&] {
        if (net == nullptr || options == nullptr) return QVR_ERR_NULL;
        if (!options_valid(*options)) return QVR_ERR_OPTION;
        if (net->net.n_sample == 0) return QVR_ERR_NO_SAMPLES;
        train_options core = core_options(*options, t);
        train_state state;
        net->net.set_sample_values(false);  // no report reads the neurons
        net->net.learn(options->error, core, state);
        t.error = state.error;
        return t.result;
    });
    if (epochs != nullptr) *epochs = t.epochs;
    if (error != nullptr) *error = t.error;
    return code;
}

int qvr_run(qvr_net* net, const float* input, float* output) {
    if (net == nullptr || input == nullptr || output == nullptr) return QVR_ERR_NULL;
    net_c& n = net->net;
    for (unsigned long k = 0; k < n.n_in; k++) n.neuron(k)->out = input[k];
    n.calc_outputs();
    for (unsigned long k = 0; k < n.n_out; k++) output[k] = n.output_neuron(k)->out;
    return QVR_OK;
}

}  // extern "C"
