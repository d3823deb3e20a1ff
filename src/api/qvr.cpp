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
#include "call_failure.h"
#include "net_handle.h"
#include "options.h"
#include "training.h"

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
    "the held-out score had not risen for the patience's reports",
};

namespace {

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

}  // namespace

int file_failed(const char* path, const file_error& why) {
    int code = code_of(why);
    return failed(nullptr, code, "%s: %s", path, file_error_text(why).c_str());
}

}  // namespace qvr_api

using namespace qvr_api;

namespace {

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
    return train_once(net, options, epochs, error);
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
    return train_once(net, old != nullptr ? &o : nullptr, epochs, error);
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
