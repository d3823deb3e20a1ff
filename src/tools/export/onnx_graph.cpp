/*
 * Appends constants and nodes to a graph that owns them; the returned pointers only let the caller
 * fill in more. Nodes are joined by name alone, so a name must be unique and a node must be added
 * after those whose outputs it reads.
 */
#include "onnx_graph.h"

// Sets name, type and shape only; the caller must add as many values as the product of `dims`.
onnx::TensorProto* add_initializer(onnx::GraphProto& g, const std::string& name, int type, std::vector<long> dims) {
    onnx::TensorProto* t = g.add_initializer();
    t->set_name(name);
    t->set_data_type(type);
    for (long d : dims) t->add_dims(d);
    return t;
}

void add_tensor(onnx::GraphProto& g, const std::string& name, const std::vector<float>& values,
                std::vector<long> dims) {
    add_initializer(g, name, onnx::TensorProto::FLOAT, dims)->mutable_float_data()->Add(values.begin(), values.end());
}

void add_vector(onnx::GraphProto& g, const std::string& name, const std::vector<float>& values) {
    add_tensor(g, name, values, {static_cast<long>(values.size())});
}

// Empty dims make a rank 0 tensor, which broadcasts against any shape.
void add_scalar(onnx::GraphProto& g, const std::string& name, float value) { add_tensor(g, name, {value}, {}); }

void add_int64s(onnx::GraphProto& g, const std::string& name, const std::vector<long>& values) {
    onnx::TensorProto* t = add_initializer(g, name, onnx::TensorProto::INT64, {static_cast<long>(values.size())});
    for (long v : values) t->add_int64_data(v);
}

void add_bools(onnx::GraphProto& g, const std::string& name, const std::vector<bool>& values) {
    onnx::TensorProto* t = add_initializer(g, name, onnx::TensorProto::BOOL, {static_cast<long>(values.size())});
    // ONNX stores BOOL values in the int32 field.
    for (bool v : values) t->add_int32_data(v ? 1 : 0);
}

onnx::NodeProto* add_node(onnx::GraphProto& g, const char* op, std::vector<std::string> in, const std::string& out) {
    onnx::NodeProto* n = g.add_node();
    n->set_op_type(op);
    n->set_name(out);
    for (const std::string& i : in) n->add_input(i);
    n->add_output(out);
    return n;
}

void add_int_attribute(onnx::NodeProto* n, const char* name, long value) {
    onnx::AttributeProto* a = n->add_attribute();
    a->set_name(name);
    // The type tells readers which value field holds the attribute.
    a->set_type(onnx::AttributeProto::INT);
    a->set_i(value);
}
