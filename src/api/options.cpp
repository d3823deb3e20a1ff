/*
 * Turns a caller's training options into the core's, in two steps. read_options lays the caller's
 * bytes over a full set of defaults and refuses the first field out of range, recording the
 * failure on the network. core_options then translates the result into the core's enums and types
 * without checking it again, so it needs options that passed read_options.
 */
#include "options.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "call_failure.h"
#include "net_handle.h"

namespace qvr_api {

namespace {

// The smallest options that carry a size: those up to `threads`. A later version
// adds its fields at the end, each starting past the size before it, so that the
// fields of an older program's options are the first `size` bytes of today's.
const unsigned long SIZED_OPTIONS = offsetof(qvr_train_options, threads) + sizeof(unsigned long);

}  // namespace

// The step, alpha, batch, seed, threads and decay come from a default-constructed train_options,
// so a change of the core's defaults reaches callers too. A field new to the struct needs a value
// here, since read_options leaves it so for a program built with a shorter struct.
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
    o.border = 0;
    o.check = 0;
    o.log = nullptr;
    o.log_failed = nullptr;
    o.validation = nullptr;
    o.encoding = nullptr;
    o.report = 100;
    o.report_batches = 0;
    o.patience = 0;
}

namespace {

// The decay and the schedule of the options, as qvr-train takes them.
int read_decay_and_schedule(qvr_net* net, const qvr_train_options& o) {
    // A NaN compares false with 0, so only isfinite catches it.
    if (!std::isfinite(o.decay) || o.decay < 0)
        return failed(net, QVR_ERR_OPTION, "decay is %g, where it must be a finite number of at least 0",
                      (double)o.decay);
    switch (o.schedule) {
    case QVR_SCHEDULE_CONSTANT: return QVR_OK;
    case QVR_SCHEDULE_COSINE:
        // With schedule_epochs 0 and epochs 200 this passes, and schedule_of lets the cosine fall
        // over 200 epochs.
        if (o.schedule_epochs == 0 && o.epochs == 0)
            return failed(net, QVR_ERR_OPTION, "schedule is QVR_SCHEDULE_COSINE, where schedule_epochs or epochs "
                                               "must say over how many epochs it falls");
        return QVR_OK;
    case QVR_SCHEDULE_STEP:
        if (o.schedule_epochs == 0)
            return failed(net, QVR_ERR_OPTION, "schedule is QVR_SCHEDULE_STEP, where schedule_epochs must say "
                                               "the epochs between drops");
        // Written as a negated range so that a NaN, which fails both comparisons, is refused as
        // well.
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

}  // namespace

int read_options(qvr_net* net, const qvr_train_options& given, qvr_train_options& o) {
    // Checked before the copy: a larger size would make memcpy write past the end of o.
    if (given.size < SIZED_OPTIONS || given.size > sizeof o)
        return failed(net, QVR_ERR_OPTION, "size is %lu, where this library takes %lu to %lu: qvr_train_defaults sets it",
                      given.size, SIZED_OPTIONS, (unsigned long)sizeof o);
    fill_defaults(o);
    // Fields beyond given.size keep their defaults. The copy also replaces o.size with the
    // caller's size.
    std::memcpy(&o, &given, given.size);
    if (!std::isfinite(o.step) || o.step <= 0)
        return failed(net, QVR_ERR_OPTION, "step is %g, where it must be a finite number above 0", (double)o.step);
    if (!std::isfinite(o.alpha) || o.alpha < 0)
        return failed(net, QVR_ERR_OPTION, "alpha is %g, where it must be a finite number of at least 0",
                      (double)o.alpha);
    // Refuses a NaN but lets infinity through, unlike the checks of step and alpha.
    if (!(o.error >= 0))
        return failed(net, QVR_ERR_OPTION, "error is %g, where it must be a number of at least 0", (double)o.error);
    if (o.optimizer != QVR_MOMENTUM && o.optimizer != QVR_ADAM)
        return failed(net, QVR_ERR_OPTION, "optimizer is %d, where it must be QVR_MOMENTUM or QVR_ADAM", o.optimizer);
    if (o.loss != QVR_SQUARED && o.loss != QVR_CROSS_ENTROPY)
        return failed(net, QVR_ERR_OPTION, "loss is %d, where it must be QVR_SQUARED or QVR_CROSS_ENTROPY", o.loss);
    if (!(o.border >= 0))
        return failed(net, QVR_ERR_OPTION, "border is %g, where it must be a number of at least 0", (double)o.border);
    return read_decay_and_schedule(net, o);
}

train_options core_options(const qvr_train_options& o) {
    train_options c;
    c.step = o.step;
    c.alpha = o.alpha;
    c.batch = o.batch;
    // Whatever is not QVR_ADAM becomes momentum here, and the loss works alike, so an unknown
    // value must have been refused earlier.
    c.optimizer = o.optimizer == QVR_ADAM ? OPTIMIZER_ADAM : OPTIMIZER_MOMENTUM;
    c.loss = o.loss == QVR_CROSS_ENTROPY ? LOSS_CROSS_ENTROPY : LOSS_SQUARED;
    c.balance = o.balance != 0;
    c.seed = o.seed;
    // Clamped rather than cast, since a cast wraps: with a 32-bit unsigned, 4294967297 threads
    // would become 1.
    c.threads = o.threads < UINT_MAX ? (unsigned)o.threads : UINT_MAX;
    c.decay = o.decay;
    c.schedule = schedule_of(o);
    return c;
}

}  // namespace qvr_api
