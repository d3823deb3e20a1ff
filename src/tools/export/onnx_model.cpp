/*
 * Fills an ONNX protobuf message with the version fields, the metadata and a graph of two layers,
 * then has it checked and serialised to a string. The graph is held together by names: a node
 * reads a tensor by repeating the string under which another node, an initializer or the graph
 * input provides it. The helpers therefore build names from a layer's prefix, and a name changed
 * in one place must change wherever it is read. Nodes are appended in the order in which they
 * compute.
 */
#include "onnx_model.h"

#include <onnx/checker.h>
#include <onnx/onnx_pb.h>

#include "tool_cli.h"
#include "version.h"

namespace {

// The first opset whose Gemm takes a bias of shape [outputs] and whose Sigmoid has
// its present form; every current runtime runs it.
const int OPSET = 13;

// The values are stored flat with the last dimension running fastest, so their number must be the
// product of `dims`.
void add_tensor(onnx::GraphProto& g, const std::string& name, const std::vector<float>& values,
                std::vector<long> dims) {
    onnx::TensorProto* t = g.add_initializer();
    t->set_name(name);
    t->set_data_type(onnx::TensorProto::FLOAT);
    for (long d : dims) t->add_dims(d);
    t->mutable_float_data()->Add(values.begin(), values.end());
}

// The row count is the symbol N for both input and output, which leaves the batch size open and
// marks it as the same on both sides.
void set_matrix_type(onnx::ValueInfoProto* v, const std::string& name, unsigned long columns) {
    v->set_name(name);
    onnx::TypeProto_Tensor* t = v->mutable_type()->mutable_tensor_type();
    t->set_elem_type(onnx::TensorProto::FLOAT);
    t->mutable_shape()->add_dim()->set_dim_param("N");
    t->mutable_shape()->add_dim()->set_dim_value(static_cast<long>(columns));
}

// The order of `in` matters, since operators tell their inputs apart by position. The node takes
// its output's name, so distinct outputs give distinct node names.
void add_node(onnx::GraphProto& g, const char* op, std::vector<std::string> in, const std::string& out) {
    onnx::NodeProto* n = g.add_node();
    n->set_op_type(op);
    n->set_name(out);
    for (const std::string& i : in) n->add_input(i);
    n->add_output(out);
}

// sigmoid(in * weight^T + bias): weight is stored as the network holds it, one row
// per neuron, so Gemm takes it transposed.
void add_layer(onnx::GraphProto& g, const dense_layer& l, const std::string& in, const std::string& name,
               const std::string& out) {
    // With 4 inputs and 3 neurons the weight is [3, 4]; transposed it is [4, 3], so an input of
    // [N, 4] gives sums of [N, 3], and the bias of [3] is added to each row.
    add_tensor(g, name + "_weight", l.weight, {static_cast<long>(l.outputs), static_cast<long>(l.inputs)});
    add_tensor(g, name + "_bias", l.bias, {static_cast<long>(l.outputs)});
    add_node(g, "Gemm", {in, name + "_weight", name + "_bias"}, name + "_sum");
    // This picks the node added last, so it must stay between adding the Gemm and adding the
    // Sigmoid.
    onnx::AttributeProto* trans_b = g.mutable_node(g.node_size() - 1)->add_attribute();
    trans_b->set_name("transB");
    // The type has to be set beside the value, as it tells readers which field of the attribute
    // holds it.
    trans_b->set_type(onnx::AttributeProto::INT);
    trans_b->set_i(1);
    add_node(g, "Sigmoid", {name + "_sum"}, out);
}

void add_metadata(onnx::ModelProto& m, const std::string& key, const std::string& value) {
    onnx::StringStringEntryProto* e = m.add_metadata_props();
    e->set_key(key);
    e->set_value(value);
}

}  // namespace

std::string onnx_model(const layers& net, const std::string& name, const metadata& extra) {
    onnx::ModelProto m;
    // The IR version is that of the ONNX library this is built with, whose checker is also the one
    // that examines the model.
    m.set_ir_version(onnx::IR_VERSION);
    m.set_producer_name("qvr-export");
    m.set_producer_version(QVR_NAME_AND_VERSION);
    onnx::OperatorSetIdProto* opset = m.add_opset_import();
    opset->set_domain("");
    opset->set_version(OPSET);
    add_metadata(m, "inputs", std::to_string(net.hidden.inputs));
    add_metadata(m, "hidden", std::to_string(net.hidden.outputs));
    add_metadata(m, "outputs", std::to_string(net.output.outputs));
    for (const auto& e : extra) add_metadata(m, e.first, e.second);

    onnx::GraphProto& g = *m.mutable_graph();
    g.set_name(name);
    set_matrix_type(g.add_input(), "input", net.hidden.inputs);
    set_matrix_type(g.add_output(), "output", net.output.outputs);
    // ONNX wants nodes sorted so that each comes after those it reads from, hence the hidden layer
    // first.
    add_layer(g, net.hidden, "input", "hidden", "hidden_output");
    // The last argument must match the graph output's name declared above. The prefix is the same
    // word, but its tensors get suffixes and do not clash with it.
    add_layer(g, net.output, "hidden_output", "output", "output");
    try {
        onnx::checker::check_model(m);
    } catch (const std::exception& e) {
        throw tool::data_error(tool::format("the ONNX checker refuses the model: %s", e.what()));
    }
    std::string bytes;
    if (!m.SerializeToString(&bytes)) throw tool::data_error("the ONNX model cannot be serialised");
    return bytes;
}
