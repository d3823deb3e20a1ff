// A network as an ONNX model, built with the ONNX project's own library and passed
// through its checker: input "input" [N, inputs], output "output" [N, outputs], two
// Gemm and Sigmoid pairs, opset 13.
#ifndef QVR_EXPORT_ONNX_MODEL_H
#define QVR_EXPORT_ONNX_MODEL_H

#include <string>
#include <utility>
#include <vector>

#include "layers.h"

// Named texts that go into the model's metadata beside the sizes.
using metadata = std::vector<std::pair<std::string, std::string>>;

// The serialised model. `name` names the graph. Throws tool::data_error when the
// checker refuses the model.
std::string onnx_model(const layers& net, const std::string& name, const metadata& extra);

#endif
