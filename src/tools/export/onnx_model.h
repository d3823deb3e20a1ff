// A network as an ONNX model, built with the ONNX project's own library and passed
// through its checker: input "input" [N, inputs], output "output" [N, outputs], two
// Gemm and Sigmoid pairs, opset 13. With the import's encoding, the input is a raw
// row [N, features] that the graph scales, clamps and one-hots as the import does,
// a second output "class" [N] (int64) is the class as qvr-eval reads it (for a
// regression, "output" is the target's value in its units instead), and the
// metadata names the classes, the features, their categories and the outputs. An
// ensemble's model holds every member's layers and averages their outputs.
#ifndef QVR_EXPORT_ONNX_MODEL_H
#define QVR_EXPORT_ONNX_MODEL_H

#include <string>

#include "data/encoding.h"
#include "layers.h"

// The serialised model. `name` names the graph; `enc` may be null. Throws
// tool::data_error when the checker refuses the model.
std::string onnx_model(const exported_model& net, const std::string& name, const data::encoding* enc);

#endif
