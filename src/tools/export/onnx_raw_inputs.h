// The part of the exported ONNX model that encodes raw rows as the import encodes
// them, bit for bit: the network's inputs from the input "input" [N, features].
#ifndef QVR_EXPORT_ONNX_RAW_INPUTS_H
#define QVR_EXPORT_ONNX_RAW_INPUTS_H

#include <onnx/onnx_pb.h>

#include <string>

#include "data/encoding.h"

// The nodes that make `out` [N, inputs] from "input"; they also define the scalars
// "zero" and "one", which later nodes may use.
void add_raw_inputs(onnx::GraphProto& g, const data::encoding& enc, const std::string& out);

#endif
