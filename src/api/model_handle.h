// What a qvr_model handle holds: a network or an ensemble's networks, and the
// encoding of its rows where it has one.
#ifndef QVR_API_MODEL_HANDLE_H
#define QVR_API_MODEL_HANDLE_H

#include <memory>
#include <string>

#include "core/ensemble.h"
#include "encoding_handle.h"

struct qvr_model {
    std::string file;  // the network or ensemble file
    ensemble networks;
    std::unique_ptr<qvr_encoding> encoding;  // null where the model has none
};

#endif
