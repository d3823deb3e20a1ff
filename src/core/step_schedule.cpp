#include "step_schedule.h"

#include <cmath>

namespace {

const double PI = 3.141592653589793;  // the double nearest to pi

}  // namespace

float schedule_factor(const step_schedule& s, unsigned long epoch) {
    if (s.kind == SCHEDULE_CONSTANT) return 1.0f;
    if (epoch >= s.epochs) return 0.0f;  // the end of the fall, as cos(pi) gives it
    double e = (double)epoch;
    return (float)(0.5 * (1.0 + std::cos(PI * e / (double)s.epochs)));
}

float scheduled_step(const step_schedule& s, float step, unsigned long epoch) {
    if (s.kind == SCHEDULE_CONSTANT) return step;
    return step * schedule_factor(s, epoch);
}
