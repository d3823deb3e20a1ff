// The public C interface (include/qvr.h): a thin layer over net_c that turns its
// results into error codes and messages and keeps every exception on this side of
// the boundary.
#include "qvr.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/evaluation.h"
#include "core/net.h"
#include "core/train_options.h"
#include "call_failure.h"
#include "net_handle.h"

namespace qvr_api {

// The last failure of any call in this thread.
thread_local char thread_message[MESSAGE_BYTES] = "";

// Records the failure `code`, with the detail that `format` makes (none where it is
// empty), as this thread's last and, where the call changed it, as the network's.
int failed(qvr_net* changed, int code, const char* format, ...) {
    char detail[MESSAGE_BYTES];
    va_list values;
    va_start(values, format);
    std::vsnprintf(detail, sizeof detail, format, values);
    va_end(values);
    int saved = errno;
    std::snprintf(thread_message, MESSAGE_BYTES, detail[0] != '\0' ? "%s: %s" : "%s", qvr_error_text(code), detail);
    if (changed != nullptr) std::memcpy(changed->message, thread_message, MESSAGE_BYTES);
    errno = saved;
    return code;
}

int null_argument(qvr_net* changed, const char* name) { return failed(changed, QVR_ERR_NULL, "%s", name); }

}  // namespace qvr_api

using namespace qvr_api;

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
    "the file is not an encoding file, or not the network's",
    "a field does not fit its column",
};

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

int file_failed(const char* path, const file_error& why) {
    int code = code_of(why);
    return failed(nullptr, code, "%s: %s", path, file_error_text(why).c_str());
}

// The first value of n that is not finite, or n.
unsigned long first_not_finite(const float* v, unsigned long n) {
    unsigned long k = 0;
    while (k < n && std::isfinite(v[k])) k++;
    return k;
}

int bad_sample(qvr_net* changed, const char* kind, unsigned long k, unsigned long per_sample, float value) {
    return failed(changed, QVR_ERR_SAMPLE, "%s %lu of sample %lu is %g", kind, k % per_sample + 1, k / per_sample + 1,
                  (double)value);
}

// ---------------------------------------------------------------- options

// The options as the first libqvr.so.1 laid them out, before `size` and `threads`:
// what the programs built against it hand over.
struct options_1_0 {
    float step, alpha;
    unsigned long batch;
    int optimizer, loss, balance;
    unsigned long seed;
    float error;
    unsigned long epochs;
    qvr_progress progress;
    void* context;
};

// The smallest options that carry a size: those up to `threads`. A later version
// adds its fields at the end, each starting past the size before it, so that the
// fields of an older program's options are the first `size` bytes of today's.
const unsigned long SIZED_OPTIONS = offsetof(qvr_train_options, threads) + sizeof(unsigned long);

void fill_defaults(qvr_train_options& o) {
    train_options core;
    o.size = sizeof o;
    o.step = core.step;
    o.alpha = core.alpha;
    o.batch = core.batch;
    o.optimizer = QVR_MOMENTUM;
    o.loss = QVR_SQUARED;
    o.balance = 0;
    o.seed = (unsigned long)core.seed;
    o.error = 0.05f;
    o.epochs = 0;
    o.progress = nullptr;
    o.context = nullptr;
    o.threads = core.threads;
    o.decay = core.decay;
    o.schedule = QVR_SCHEDULE_CONSTANT;
    o.schedule_epochs = 0;
    o.drop = 0.5f;
}

// The decay and the schedule of the options, as qvr-train takes them.
int read_decay_and_schedule(qvr_net* net, const qvr_train_options& o) {
    if (!std::isfinite(o.decay) || o.decay < 0)
        return failed(net, QVR_ERR_OPTION, "decay is %g, where it must be a finite number of at least 0",
                      (double)o.decay);
    switch (o.schedule) {
    case QVR_SCHEDULE_CONSTANT: return QVR_OK;
    case QVR_SCHEDULE_COSINE:
        if (o.schedule_epochs == 0 && o.epochs == 0)
            return failed(net, QVR_ERR_OPTION, "schedule is QVR_SCHEDULE_COSINE, where schedule_epochs or epochs "
                                               "must say over how many epochs it falls");
        return QVR_OK;
    case QVR_SCHEDULE_STEP:
        if (o.schedule_epochs == 0)
            return failed(net, QVR_ERR_OPTION, "schedule is QVR_SCHEDULE_STEP, where schedule_epochs must say "
                                               "the epochs between drops");
        if (!(o.drop > 0 && o.drop <= 1))
            return failed(net, QVR_ERR_OPTION, "drop is %g, where it must be above 0 and at most 1", (double)o.drop);
        return QVR_OK;
    default:
        return failed(net, QVR_ERR_OPTION, "schedule is %d, where it must be QVR_SCHEDULE_CONSTANT, "
                                           "QVR_SCHEDULE_COSINE or QVR_SCHEDULE_STEP", o.schedule);
    }
}

step_schedule schedule_of(const qvr_train_options& o) {
    switch (o.schedule) {
    case QVR_SCHEDULE_COSINE: return step_schedule{SCHEDULE_COSINE, o.schedule_epochs ? o.schedule_epochs : o.epochs};
    case QVR_SCHEDULE_STEP: return step_schedule{SCHEDULE_STEP, o.schedule_epochs, o.drop};
    default: return step_schedule{};
    }
}

// The caller's options over the defaults, as far as its size reaches; the first
// option out of range named in the network's message.
int read_options(qvr_net* net, const qvr_train_options& given, qvr_train_options& o) {
    if (given.size < SIZED_OPTIONS || given.size > sizeof o)
        return failed(net, QVR_ERR_OPTION, "size is %lu, where this library takes %lu to %lu: qvr_train_defaults sets it",
                      given.size, SIZED_OPTIONS, (unsigned long)sizeof o);
    fill_defaults(o);
    std::memcpy(&o, &given, given.size);
    if (!std::isfinite(o.step) || o.step <= 0)
        return failed(net, QVR_ERR_OPTION, "step is %g, where it must be a finite number above 0", (double)o.step);
    if (!std::isfinite(o.alpha) || o.alpha < 0)
        return failed(net, QVR_ERR_OPTION, "alpha is %g, where it must be a finite number of at least 0",
                      (double)o.alpha);
    if (!(o.error >= 0))
        return failed(net, QVR_ERR_OPTION, "error is %g, where it must be a number of at least 0", (double)o.error);
    if (o.optimizer != QVR_MOMENTUM && o.optimizer != QVR_ADAM)
        return failed(net, QVR_ERR_OPTION, "optimizer is %d, where it must be QVR_MOMENTUM or QVR_ADAM", o.optimizer);
    if (o.loss != QVR_SQUARED && o.loss != QVR_CROSS_ENTROPY)
        return failed(net, QVR_ERR_OPTION, "loss is %d, where it must be QVR_SQUARED or QVR_CROSS_ENTROPY", o.loss);
    return read_decay_and_schedule(net, o);
}

// ---------------------------------------------------------------- training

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
    c.threads = o.threads < UINT_MAX ? (unsigned)o.threads : UINT_MAX;
    c.decay = o.decay;
    c.schedule = schedule_of(o);
    c.report = report;
    c.context = &t;
    return c;
}

int training_ended(qvr_net* net, const training& t) {
    switch (t.result) {
    case QVR_OK: return QVR_OK;
    case QVR_ERR_EPOCH_CAP:
        return failed(net, t.result, "the largest sample error was %g after %lu epochs", (double)t.error, t.epochs);
    default: return failed(net, t.result, "after %lu epochs", t.epochs);
    }
}

int train(qvr_net* net, const qvr_train_options* options, unsigned long* epochs, float* error) {
    training t;
    int code = guarded(net, [&] {
        if (net == nullptr) return null_argument(nullptr, "net");
        if (options == nullptr) return null_argument(net, "options");
        qvr_train_options o;
        int read = read_options(net, *options, o);
        if (read != QVR_OK) return read;
        if (net->net.n_sample == 0) return failed(net, QVR_ERR_NO_SAMPLES, "%s", "");
        t.options = &o;
        train_options core = core_options(o, t);
        train_state state;
        net->net.set_sample_values(false);  // no report reads the neurons
        net->net.learn(o.error, core, state);
        t.error = state.error;
        return training_ended(net, t);
    });
    if (epochs != nullptr) *epochs = t.epochs;
    if (error != nullptr) *error = t.error;
    return code;
}

}  // namespace

extern "C" {

const char* qvr_error_text(int code) {
    if (code < 0 || code >= (int)(sizeof ERROR_TEXTS / sizeof ERROR_TEXTS[0])) return "an unknown error code";
    return ERROR_TEXTS[code];
}

const char* qvr_error_message(const qvr_net* net) {
    const char* m = net != nullptr ? net->message : thread_message;
    return m[0] != '\0' ? m : ERROR_TEXTS[QVR_OK];
}

const char* qvr_error_detail(const qvr_net* net) {
    const char* m = qvr_error_message(net);
    for (const char* text : ERROR_TEXTS) {
        size_t n = std::strlen(text);
        if (std::strncmp(m, text, n) == 0 && std::strncmp(m + n, ": ", 2) == 0) return m + n + 2;
    }
    return "";
}

const char* qvr_version(void) { return QVR_VERSION; }

int qvr_version_number(void) { return QVR_VERSION_NUMBER; }

int qvr_create(unsigned long inputs, unsigned long hidden, unsigned long outputs, qvr_net** net) {
    if (net == nullptr) return null_argument(nullptr, "net");
    *net = nullptr;
    const char* empty = inputs == 0 ? "inputs" : hidden == 0 ? "hidden" : outputs == 0 ? "outputs" : nullptr;
    if (empty != nullptr) return failed(nullptr, QVR_ERR_SIZE, "%s is 0", empty);
    auto too_large = [&] { return failed(nullptr, QVR_ERR_MEMORY, "%lu-%lu-%lu", inputs, hidden, outputs); };
    if (!net_c::can_hold(inputs, hidden, outputs, 0)) return too_large();
    return guarded(nullptr, [&] {
        std::unique_ptr<qvr_net> made(new qvr_net);
        rand16_c random;  // as a freshly started shell's, for its `net` weights
        made->net.set(inputs, hidden, outputs, random);
        if (made->net.n_neu == 0) return too_large();
        *net = made.release();
        return QVR_OK;
    });
}

int qvr_load(const char* path, qvr_net** net) {
    if (net == nullptr) return null_argument(nullptr, "net");
    *net = nullptr;
    if (path == nullptr) return null_argument(nullptr, "path");
    return guarded(nullptr, [&] {
        std::unique_ptr<qvr_net> made(new qvr_net);
        file_error why;
        if (made->net.load_net(path, why) != 0) return file_failed(path, why);
        const net_c& n = made->net;
        const char* empty = n.n_in == 0 ? "Input" : n.n_hid == 0 ? "Hidden" : n.n_out == 0 ? "Output" : nullptr;
        if (empty != nullptr) return failed(nullptr, QVR_ERR_SIZE, "%s: %s: 0", path, empty);
        *net = made.release();
        return QVR_OK;
    });
}

int qvr_save(const qvr_net* net, const char* path) {
    if (net == nullptr) return null_argument(nullptr, "net");
    if (path == nullptr) return null_argument(nullptr, "path");
    return guarded(nullptr, [&] {
        file_error why;
        return net->net.save_net(path, why) == 0 ? QVR_OK : file_failed(path, why);
    });
}

void qvr_free(qvr_net* net) { delete net; }

int qvr_sizes(const qvr_net* net, unsigned long* inputs, unsigned long* hidden, unsigned long* outputs,
              unsigned long* samples) {
    if (net == nullptr) return null_argument(nullptr, "net");
    if (inputs != nullptr) *inputs = net->net.n_in;
    if (hidden != nullptr) *hidden = net->net.n_hid;
    if (outputs != nullptr) *outputs = net->net.n_out;
    if (samples != nullptr) *samples = net->net.n_sample;
    return QVR_OK;
}

int qvr_set_samples(qvr_net* net, unsigned long count, const float* inputs, const float* outputs) {
    if (net == nullptr) return null_argument(nullptr, "net");
    if (count > 0 && inputs == nullptr) return null_argument(net, "inputs");
    if (count > 0 && outputs == nullptr) return null_argument(net, "outputs");
    net_c& n = net->net;
    if (!net_c::can_hold(n.n_in, n.n_hid, n.n_out, count)) return failed(net, QVR_ERR_MEMORY, "%lu samples", count);
    unsigned long n_inputs = count * n.n_in, n_outputs = count * n.n_out;
    unsigned long k = first_not_finite(inputs, n_inputs);
    if (k < n_inputs) return bad_sample(net, "input", k, n.n_in, inputs[k]);
    if ((k = first_not_finite(outputs, n_outputs)) < n_outputs) return bad_sample(net, "output", k, n.n_out, outputs[k]);
    return guarded(net, [&] {
        std::unique_ptr<float[]> in(new float[n_inputs]), out(new float[n_outputs]);
        std::copy(inputs, inputs + n_inputs, in.get());
        std::copy(outputs, outputs + n_outputs, out.get());
        n.set_sample(count, in.release(), out.release());
        return QVR_OK;
    });
}

void qvr_train_init(qvr_train_options* options, unsigned long size) {
    if (options == nullptr) return;
    qvr_train_options o;
    fill_defaults(o);
    std::memcpy(options, &o, std::min(size, (unsigned long)sizeof o));
    if (size >= sizeof o.size) options->size = size;
}

// qvr_train as the options carry their size, the default for programs built now.
int train_sized(qvr_net* net, const qvr_train_options* options, unsigned long* epochs, float* error) {
    return train(net, options, epochs, error);
}
__asm__(".symver train_sized, qvr_train@@QVR_1.1");

// qvr_train and qvr_train_defaults as the first libqvr.so.1 had them, for the
// programs built against it: the options of the first layout, the rest defaults.
int train_first_layout(qvr_net* net, const options_1_0* old, unsigned long* epochs, float* error) {
    qvr_train_options o;
    fill_defaults(o);
    if (old != nullptr) {
        o.step = old->step, o.alpha = old->alpha, o.batch = old->batch;
        o.optimizer = old->optimizer, o.loss = old->loss, o.balance = old->balance, o.seed = old->seed;
        o.error = old->error, o.epochs = old->epochs, o.progress = old->progress, o.context = old->context;
    }
    return train(net, old != nullptr ? &o : nullptr, epochs, error);
}
__asm__(".symver train_first_layout, qvr_train@QVR_1.0");

#undef qvr_train_defaults
void qvr_train_defaults(options_1_0* options) {
    if (options == nullptr) return;
    qvr_train_options o;
    fill_defaults(o);
    *options = options_1_0{o.step, o.alpha, o.batch, o.optimizer, o.loss, o.balance, o.seed, o.error,
                           o.epochs, o.progress, o.context};
}

int qvr_run(const qvr_net* net, const float* input, float* output) { return qvr_run_batch(net, 1, input, output); }

int qvr_run_batch(const qvr_net* net, unsigned long count, const float* inputs, float* outputs) {
    if (net == nullptr) return null_argument(nullptr, "net");
    if (count > 0 && inputs == nullptr) return null_argument(nullptr, "inputs");
    if (count > 0 && outputs == nullptr) return null_argument(nullptr, "outputs");
    return guarded(nullptr, [&] {
        // Its own buffers and a copy of the weights: nothing of the network is written.
        if (count > 0) forward_pass(net->net, count).run(inputs, count, outputs);
        return QVR_OK;
    });
}

}  // extern "C"
