#include "step_schedule.h"

#include <cmath>

namespace {

const double PI = 3.141592653589793;  // the double nearest to pi

float cosine_factor(unsigned long epoch, unsigned long epochs) {
    if (epoch >= epochs) return 0.0f;  // the end of the fall, as cos(pi) gives it
    return (float)(0.5 * (1.0 + std::cos(PI * (double)epoch / (double)epochs)));
}

// By squaring, so that a late epoch costs a few products and not one a drop.
float drop_factor(unsigned long epoch, unsigned long every, float drop) {
    double f = 1.0, p = drop;
    for (unsigned long n = every == 0 ? 0 : epoch / every; n != 0; n >>= 1) {
        if (n & 1) f = f * p;
        p = p * p;
    }
    return (float)f;
}

}  // namespace

float schedule_factor(const step_schedule& s, unsigned long epoch) {
    switch (s.kind) {
    case SCHEDULE_COSINE: return cosine_factor(epoch, s.epochs);
    case SCHEDULE_STEP: return drop_factor(epoch, s.epochs, s.drop);
    default: return 1.0f;
    }
}

float scheduled_step(const step_schedule& s, float step, unsigned long epoch) {
    if (s.kind == SCHEDULE_CONSTANT) return step;
    return step * schedule_factor(s, epoch);
}
