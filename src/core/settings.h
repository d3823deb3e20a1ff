// The two settings that the weight update reads: changed by the shell's `set`
// command or by a tool's options, read by the neurons and the engine at each update.
#ifndef QVR_SETTINGS_H
#define QVR_SETTINGS_H

#include "train_options.h"

extern float stp;  // step size of the weight update
extern float alp;  // momentum

#endif
