// The training tools' options that take names, and those that go together: --optimizer,
// --loss, and --schedule with --drop-every and --drop.
#ifndef QVR_TOOLS_TRAIN_OPTION_NAMES_H
#define QVR_TOOLS_TRAIN_OPTION_NAMES_H

#include <string>

#include "core/step_schedule.h"
#include "core/train_options.h"

namespace tool {

// usage_error for a name that is none of the values.
optimizer_kind optimizer_named(const std::string& name);
loss_kind loss_named(const std::string& name);
schedule_kind schedule_named(const std::string& name);

// --schedule and the options of its step form, as given.
struct schedule_choice {
    schedule_kind kind = SCHEDULE_CONSTANT;
    unsigned long drop_every = 0;  // 0: not given
    float drop = 0.5f;
    bool drop_given = false;
};

// The schedule of a training of `epochs` epochs at most (0: no cap), which cosine
// needs; usage_error where the options do not go together.
step_schedule schedule_of(const schedule_choice& c, unsigned long epochs);

}  // namespace tool

#endif
