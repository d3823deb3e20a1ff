// The learning-rate schedule of a tool's training: the factor by which each epoch's
// updates scale the step (momentum's step size, Adam's rate), one function that the
// neuron loop, the engine's host and the tests all call, so that no two of them can
// compute an epoch's step differently.
#ifndef QVR_STEP_SCHEDULE_H
#define QVR_STEP_SCHEDULE_H

enum schedule_kind { SCHEDULE_CONSTANT, SCHEDULE_COSINE, SCHEDULE_STEP };

struct step_schedule {
    schedule_kind kind = SCHEDULE_CONSTANT;
    unsigned long epochs = 0;  // cosine: the epochs it falls over; step: the epochs between drops
    float drop = 1;            // step: the factor of each drop
};

// The factor of epoch e (0 for the first epoch of a training state):
//   constant: 1;
//   cosine:   for e < E, the schedule's epochs, (float)(0.5 * (1.0 + cos(pi * (double)e /
//             (double)E))), each step in double as written (the product with pi, then
//             the quotient, the sum, the product with 0.5; cos the C library's) and
//             rounded to float once: 1 at the first epoch, falling towards 0; from
//             epoch E on, 0, where cos(pi) would end it;
//   step:     drop to the power n = floor(e / K), K the schedule's epochs (0: no drop):
//             in double, by squaring (p = drop; for each bit of n from the lowest,
//             f = f * p where the bit is set, then p = p * p), from f = 1, and rounded
//             to float once.
float schedule_factor(const step_schedule& s, unsigned long epoch);

// The step of epoch e: `step` itself with the constant schedule, else the float
// product step * schedule_factor(s, e).
float scheduled_step(const step_schedule& s, float step, unsigned long epoch);

#endif
