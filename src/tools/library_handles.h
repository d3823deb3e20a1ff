// The C library's handles owned as the tools over it hold them: each freed by its own
// call of qvr.h when its owner goes, on every path out, errors included.
#ifndef QVR_TOOLS_LIBRARY_HANDLES_H
#define QVR_TOOLS_LIBRARY_HANDLES_H

#include <memory>

#include "qvr.h"

namespace tool {

template <class T, void (*Free)(T*)>
struct library_free {
    void operator()(T* handle) const { Free(handle); }
};

using net_handle = std::unique_ptr<qvr_net, library_free<qvr_net, qvr_free>>;
using encoding_handle = std::unique_ptr<qvr_encoding, library_free<qvr_encoding, qvr_encoding_free>>;
using training_handle = std::unique_ptr<qvr_training, library_free<qvr_training, qvr_training_free>>;
using model_handle = std::unique_ptr<qvr_model, library_free<qvr_model, qvr_model_free>>;
using columns_handle = std::unique_ptr<qvr_columns, library_free<qvr_columns, qvr_columns_free>>;
using evaluation_handle = std::unique_ptr<qvr_evaluation, library_free<qvr_evaluation, qvr_evaluation_free>>;

}  // namespace tool

#endif
