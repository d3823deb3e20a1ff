/*
 * Maps the names typed for --optimizer, --loss and --schedule to the library's constants, and
 * fills in the schedule's fields of its options. A name must match exactly, case included, or
 * usage_error is thrown. set_schedule() calls check_schedule() before it writes, so a refused
 * combination leaves the options untouched.
 */
#include "train_option_names.h"

#include "tool_cli.h"

namespace tool {

int optimizer_named(const std::string& name) {
    if (name == "momentum") return QVR_MOMENTUM;
    if (name == "adam") return QVR_ADAM;
    throw usage_error("option --optimizer: '" + name + "' is neither momentum nor adam");
}

int loss_named(const std::string& name) {
    if (name == "squared") return QVR_SQUARED;
    if (name == "cross-entropy") return QVR_CROSS_ENTROPY;
    throw usage_error("option --loss: '" + name + "' is neither squared nor cross-entropy");
}

int schedule_named(const std::string& name) {
    if (name == "constant") return QVR_SCHEDULE_CONSTANT;
    if (name == "cosine") return QVR_SCHEDULE_COSINE;
    if (name == "step") return QVR_SCHEDULE_STEP;
    throw usage_error("option --schedule: '" + name + "' is none of constant, cosine and step");
}

void check_schedule(const schedule_choice& c, unsigned long epochs) {
    bool step = c.kind == QVR_SCHEDULE_STEP;
    if (c.kind == QVR_SCHEDULE_COSINE && epochs == 0) throw usage_error("--schedule cosine needs --epochs");
    if (step && c.drop_every == 0) throw usage_error("--schedule step needs --drop-every");
    // drop alone cannot tell whether it was typed, since 0.5 is also its default; hence
    // drop_given.
    if (!step && (c.drop_every != 0 || c.drop_given))
        throw usage_error("--drop-every and --drop go with --schedule step");
}

void set_schedule(const schedule_choice& c, unsigned long epochs, qvr_train_options& o) {
    check_schedule(c, epochs);
    o.schedule = c.kind;
    // One field serves two schedules: step puts drop_every here, cosine the length of the whole
    // training. A constant schedule gets 0 whatever epochs is.
    o.schedule_epochs = c.kind == QVR_SCHEDULE_STEP ? c.drop_every : c.kind == QVR_SCHEDULE_COSINE ? epochs : 0;
    o.drop = c.kind == QVR_SCHEDULE_STEP ? c.drop : 0.5f;
}

}  // namespace tool
