// The pieces of an ONNX graph that the exported model is built of: constant tensors
// (initializers) and nodes, each named by the caller.
#ifndef QVR_EXPORT_ONNX_GRAPH_H
#define QVR_EXPORT_ONNX_GRAPH_H

#include <onnx/onnx_pb.h>

#include <string>
#include <vector>

onnx::TensorProto* add_initializer(onnx::GraphProto& g, const std::string& name, int type, std::vector<long> dims);
void add_tensor(onnx::GraphProto& g, const std::string& name, const std::vector<float>& values, std::vector<long> dims);
void add_vector(onnx::GraphProto& g, const std::string& name, const std::vector<float>& values);
void add_scalar(onnx::GraphProto& g, const std::string& name, float value);
void add_int64s(onnx::GraphProto& g, const std::string& name, const std::vector<long>& values);
void add_bools(onnx::GraphProto& g, const std::string& name, const std::vector<bool>& values);

// A node of operator `op` from the inputs `in` to the one output `out`, which names it.
onnx::NodeProto* add_node(onnx::GraphProto& g, const char* op, std::vector<std::string> in, const std::string& out);
void add_int_attribute(onnx::NodeProto* n, const char* name, long value);

#endif
