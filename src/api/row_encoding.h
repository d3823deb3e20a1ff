// A raw row's encoding and its outputs' reading, which the encoding's calls and the
// model's share.
#ifndef QVR_API_ROW_ENCODING_H
#define QVR_API_ROW_ENCODING_H

#include "data/encoding.h"
#include "qvr.h"

namespace qvr_api {

// The inputs of `count` text fields, one per column; QVR_ERR_ROW (recorded) for a
// field that does not fit, named at SOURCE:LINE.
int encode_fields(const data::encoding& e, unsigned long count, const char* const* fields, const char* source,
                  unsigned long line, float* inputs);

// The class or the number of a network's outputs.
void read_outputs(const data::encoding& e, const float* outputs, qvr_prediction& p);

}  // namespace qvr_api

#endif
