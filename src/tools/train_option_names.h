// The training tools' options that take names, and those that go together: --optimizer,
// --loss, and --schedule with --drop-every and --drop, as the library's constants.
#ifndef QVR_TOOLS_TRAIN_OPTION_NAMES_H
#define QVR_TOOLS_TRAIN_OPTION_NAMES_H

#include <string>

#include "qvr.h"

namespace tool {

// QVR_MOMENTUM or QVR_ADAM, QVR_SQUARED or QVR_CROSS_ENTROPY, QVR_SCHEDULE_CONSTANT,
// _COSINE or _STEP; usage_error for a name that is none of the values.
int optimizer_named(const std::string& name);
int loss_named(const std::string& name);
int schedule_named(const std::string& name);

// --schedule and the options of its step form, as given.
struct schedule_choice {
    int kind = QVR_SCHEDULE_CONSTANT;
    unsigned long drop_every = 0;  // 0: not given
    float drop = 0.5f;
    bool drop_given = false;
};

// usage_error where the options do not go together for a training of `epochs`
// epochs at most (0: no cap), which cosine needs.
void check_schedule(const schedule_choice& c, unsigned long epochs);

// The schedule's fields of the library's options, for a training of `epochs` epochs.
void set_schedule(const schedule_choice& c, unsigned long epochs, qvr_train_options& o);

}  // namespace tool

#endif
