// A training that goes on over calls: the core's training state (the shuffle and its
// order, Adam's moments and powers, the epochs of the schedule) and the epochs
// trained, kept between runs, so that runs one after another train as one.
#ifndef QVR_API_TRAINING_H
#define QVR_API_TRAINING_H

#include "qvr.h"

namespace qvr_api {

// qvr_train: one run of a fresh training.
int train_once(qvr_net* net, const qvr_train_options* options, unsigned long* epochs, float* error);

}  // namespace qvr_api

#endif
