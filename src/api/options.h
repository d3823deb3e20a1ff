// The options of a training as the caller gives them, read over the defaults as far
// as their size reaches and checked, and the core's options that they make.
#ifndef QVR_API_OPTIONS_H
#define QVR_API_OPTIONS_H

#include "qvr.h"
#include "core/train_options.h"

namespace qvr_api {

void fill_defaults(qvr_train_options& o);
// The caller's options over the defaults, as far as its size reaches; the first
// option out of range named in the network's message.
int read_options(qvr_net* net, const qvr_train_options& given, qvr_train_options& o);
// The core's options of checked ones, without a report.
train_options core_options(const qvr_train_options& o);

}  // namespace qvr_api

#endif
