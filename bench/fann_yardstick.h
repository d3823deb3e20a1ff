// FANN 2.2 set up to train exactly what net_c::learn trains, so that its speed is a
// fair yardstick: the same weights and samples, the logistic in both layers (FANN's
// sigmoid at steepness 0.5), the linear error (target - out) and batch updates with
// our step and momentum.
#ifndef QVR_BENCH_FANN_YARDSTICK_H
#define QVR_BENCH_FANN_YARDSTICK_H

#include <floatfann.h>

#include <string>

#include "core/net.h"

// A FANN network with the sizes, weights and settings of `net`; on a weight that does
// not read back as written, null and the reason in `why`.
fann* fann_like(const net_c& net, std::string& why);

// The samples of `net` as FANN's training data.
fann_train_data* fann_samples_of(const net_c& net);

#endif
