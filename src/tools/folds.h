// The folds of a cross-validation over a network's samples: sample r falls in fold
// r mod K, so that every sample is held out exactly once and, in a file sorted by
// class or by target, each fold takes its share of every part of it.
#ifndef QVR_TOOLS_FOLDS_H
#define QVR_TOOLS_FOLDS_H

#include "core/net.h"

namespace tool {

// Gives `to` (a network's sample holder) the samples of `from` that fold `fold` of
// `folds` holds out, or with `held_out` false all the others, in their order.
void take_fold(net_c& to, const net_c& from, unsigned long folds, unsigned long fold, bool held_out);
// Every sample of `from`: the one fold of one.
void take_all(net_c& to, const net_c& from);
// Gives `to` its samples followed by those of `more`, which has its inputs and outputs:
// the rows that folds are cut from when the validation rows join them.
void append_samples(net_c& to, const net_c& more);

}  // namespace tool

#endif
