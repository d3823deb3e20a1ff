#include "train_option_names.h"

#include "tool_cli.h"

namespace tool {

optimizer_kind optimizer_named(const std::string& name) {
    if (name == "momentum") return OPTIMIZER_MOMENTUM;
    if (name == "adam") return OPTIMIZER_ADAM;
    throw usage_error("option --optimizer: '" + name + "' is neither momentum nor adam");
}

loss_kind loss_named(const std::string& name) {
    if (name == "squared") return LOSS_SQUARED;
    if (name == "cross-entropy") return LOSS_CROSS_ENTROPY;
    throw usage_error("option --loss: '" + name + "' is neither squared nor cross-entropy");
}

schedule_kind schedule_named(const std::string& name) {
    if (name == "constant") return SCHEDULE_CONSTANT;
    if (name == "cosine") return SCHEDULE_COSINE;
    if (name == "step") return SCHEDULE_STEP;
    throw usage_error("option --schedule: '" + name + "' is none of constant, cosine and step");
}

step_schedule schedule_of(const schedule_choice& c, unsigned long epochs) {
    bool step = c.kind == SCHEDULE_STEP;
    if (c.kind == SCHEDULE_COSINE && epochs == 0) throw usage_error("--schedule cosine needs --epochs");
    if (step && c.drop_every == 0) throw usage_error("--schedule step needs --drop-every");
    if (!step && (c.drop_every != 0 || c.drop_given))
        throw usage_error("--drop-every and --drop go with --schedule step");
    if (step) return step_schedule{SCHEDULE_STEP, c.drop_every, c.drop};
    return step_schedule{c.kind, epochs};
}

}  // namespace tool
