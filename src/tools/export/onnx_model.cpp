#include "onnx_model.h"

#include <onnx/checker.h>
#include <onnx/onnx_pb.h>

#include <limits>

#include "features.h"
#include "onnx_graph.h"
#include "onnx_raw_inputs.h"
#include "tools/tool_cli.h"
#include "core/version.h"

namespace {

// The first opset whose Gemm takes a bias of shape [outputs] and whose Sigmoid has
// its present form; every current runtime runs it.
const int OPSET = 13;

void set_type(onnx::ValueInfoProto* v, const std::string& name, int type, long columns) {
    v->set_name(name);
    onnx::TypeProto_Tensor* t = v->mutable_type()->mutable_tensor_type();
    t->set_elem_type(type);
    t->mutable_shape()->add_dim()->set_dim_param("N");
    if (columns >= 0) t->mutable_shape()->add_dim()->set_dim_value(columns);
}

void set_matrix_type(onnx::ValueInfoProto* v, const std::string& name, unsigned long columns) {
    set_type(v, name, onnx::TensorProto::FLOAT, static_cast<long>(columns));
}

// "class" [N] from "output", as qvr-eval reads it (evaluation.h): with one output 1
// from 0.5 up, else 0; with several the first largest, a NaN never the largest
// (made -infinity, below every output) and all NaN class 0 (ArgMax's first).
void add_class(onnx::GraphProto& g, unsigned long outputs) {
    if (outputs == 1) {
        add_scalar(g, "half", 0.5f);
        add_int64s(g, "class_axis", {1});
        add_node(g, "GreaterOrEqual", {"output", "half"}, "class_is_1");
        add_int_attribute(add_node(g, "Cast", {"class_is_1"}, "class_column"), "to", onnx::TensorProto::INT64);
        add_node(g, "Squeeze", {"class_column", "class_axis"}, "class");
    } else {
        add_scalar(g, "minus_infinity", -std::numeric_limits<float>::infinity());
        add_node(g, "IsNaN", {"output"}, "class_nan");
        add_node(g, "Where", {"class_nan", "minus_infinity", "output"}, "class_scores");
        onnx::NodeProto* n = add_node(g, "ArgMax", {"class_scores"}, "class");
        add_int_attribute(n, "axis", 1);
        add_int_attribute(n, "keepdims", 0);
        add_int_attribute(n, "select_last_index", 0);
    }
    set_type(g.add_output(), "class", onnx::TensorProto::INT64, -1);
}

// "output" in the target's units from the network's output, as the import scales a
// regression's target back (features.h): MIN for a constant target, else
// (half_min + (out - LOW) / SPAN * half_range) * 2, in float.
void add_unscaling(onnx::GraphProto& g, const data::encoding& enc, const std::string& in) {
    target_unscaling u = unscaling_of(enc);
    if (u.constant) {
        add_scalar(g, "target_min", u.min);
        add_node(g, "Mul", {in, "zero"}, "target_zero");
        add_node(g, "Add", {"target_zero", "target_min"}, "output");
        return;
    }
    add_scalar(g, "target_low", TARGET_LOW);
    add_scalar(g, "target_span", TARGET_SPAN);
    add_scalar(g, "target_half_min", u.half_min);
    add_scalar(g, "target_half_range", u.half_range);
    add_scalar(g, "two", 2.0f);
    add_node(g, "Sub", {in, "target_low"}, "target_shifted");
    add_node(g, "Div", {"target_shifted", "target_span"}, "target_share");
    add_node(g, "Mul", {"target_share", "target_half_range"}, "target_half_offset");
    add_node(g, "Add", {"target_half_min", "target_half_offset"}, "target_half");
    add_node(g, "Mul", {"target_half", "two"}, "output");
}

std::string json_string(const std::string& s) {
    std::string text = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') text += '\\', text += static_cast<char>(c);
        else if (c < 0x20) text += tool::format("\\u%04x", c);
        else text += static_cast<char>(c);
    }
    return text + "\"";
}

std::string json_names(const std::vector<std::string>& names) {
    std::string text = "[";
    for (size_t k = 0; k < names.size(); k++) text += (k > 0 ? ", " : "") + json_string(names[k]);
    return text + "]";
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

// The model's outputs `out` from the network's inputs `in`: one network's two layers,
// or each member's, then the mean of their outputs as core/ensemble.h defines it:
// Add nodes in member order, the first member's outputs and the second's, that sum
// and the third's, and so on, then a Div by the number of members (ReduceMean would
// leave the order of its sum to the runtime).
void add_model_layers(onnx::GraphProto& g, const exported_model& model, const std::string& in,
                      const std::string& out) {
    if (!model.is_ensemble()) {
        add_layer(g, model.members[0].hidden, in, "hidden", "hidden_output");
        add_layer(g, model.members[0].output, "hidden_output", "output", out);
        return;
    }
    std::string sum;
    for (size_t m = 0; m < model.members.size(); m++) {
        std::string member = "member" + std::to_string(m + 1);
        add_layer(g, model.members[m].hidden, in, member + "_hidden", member + "_hidden_output");
        add_layer(g, model.members[m].output, member + "_hidden_output", member + "_output", member + "_outputs");
        if (m == 0) {
            sum = member + "_outputs";
            continue;
        }
        add_node(g, "Add", {sum, member + "_outputs"}, "members_sum_" + std::to_string(m + 1));
        sum = "members_sum_" + std::to_string(m + 1);
    }
    add_scalar(g, "members", static_cast<float>(model.members.size()));
    add_node(g, "Div", {sum, "members"}, out);
}

// "5", or for an ensemble each member's hidden size in member order: "5 7 5".
std::string hidden_sizes(const exported_model& model) {
    std::string text;
    for (const layers& net : model.members) text += (text.empty() ? "" : " ") + std::to_string(net.hidden.outputs);
    return text;
}

void add_metadata(onnx::ModelProto& m, const std::string& key, const std::string& value) {
    onnx::StringStringEntryProto* e = m.add_metadata_props();
    e->set_key(key);
    e->set_value(value);
}

// The names of the classes and features, each feature's categories (null for a
// numeric one) and what the input and the outputs mean.
void add_encoding_metadata(onnx::ModelProto& m, const data::encoding& enc) {
    std::vector<const data::column_encoding*> features = features_of(enc);
    std::vector<std::string> names;
    std::string categories = "[";
    for (const data::column_encoding* c : features) {
        names.push_back(c->name);
        categories += (categories.size() > 1 ? ", " : "") +
                      (c->kind != data::COLUMN_CATEGORICAL ? std::string("null") : json_names(c->categories));
    }
    if (!enc.regression) add_metadata(m, "class_names", json_names(enc.classes));
    add_metadata(m, "feature_names", json_names(names));
    add_metadata(m, "feature_categories", categories + "]");
    add_metadata(m, "input", "one raw row per sample, a value per feature in feature_names: a numeric feature's "
                             "number as in the CSV, a categorical one's category by its index in feature_categories; "
                             "NaN for a missing value, which takes a numeric feature's median or a categorical one's "
                             "category of missing values (the empty name), where it has one" +
                             std::string(has_dates(enc) ? "; a date feature's day count, (float)days + (float)seconds "
                                                          "/ 86400 from the days since 1970-01-01 and the seconds since "
                                                          "midnight"
                                                        : ""));
    if (enc.regression) {
        const std::string& target = enc.columns[enc.target_column()].name;
        add_metadata(m, "target_name", target);
        add_metadata(m, "output", "the predicted value of " + json_string(target) + " in its own units");
        return;
    }
    add_metadata(m, "output",
                 enc.n_outputs() == 1
                     ? "the probability of class " + json_string(enc.classes[1]) + " (class 1) against class " +
                           json_string(enc.classes[0]) + " (class 0); class 1 from 0.5 up"
                     : std::string("one output per class, in the order of class_names; the class is the largest"));
    add_metadata(m, "class", "the index in class_names of the class that qvr-eval reads off the outputs");
}

}  // namespace

std::string onnx_model(const exported_model& net, const std::string& name, const data::encoding* enc) {
    onnx::ModelProto m;
    m.set_ir_version(onnx::IR_VERSION);
    m.set_producer_name("qvr-export");
    m.set_producer_version(QVR_NAME_AND_VERSION);
    onnx::OperatorSetIdProto* opset = m.add_opset_import();
    opset->set_domain("");
    opset->set_version(OPSET);
    add_metadata(m, "inputs", std::to_string(net.inputs()));
    add_metadata(m, "hidden", hidden_sizes(net));
    add_metadata(m, "outputs", std::to_string(net.outputs()));
    if (net.is_ensemble()) add_metadata(m, "members", std::to_string(net.members.size()));
    if (enc != nullptr) add_encoding_metadata(m, *enc);

    onnx::GraphProto& g = *m.mutable_graph();
    g.set_name(name);
    set_matrix_type(g.add_input(), "input", enc != nullptr ? features_of(*enc).size() : net.inputs());
    set_matrix_type(g.add_output(), "output", net.outputs());
    bool regression = enc != nullptr && enc->regression;
    if (enc != nullptr) add_raw_inputs(g, *enc, "network_input");
    add_model_layers(g, net, enc != nullptr ? "network_input" : "input", regression ? "network_output" : "output");
    if (regression) add_unscaling(g, *enc, "network_output");
    else if (enc != nullptr) add_class(g, net.outputs());
    try {
        onnx::checker::check_model(m);
    } catch (const std::exception& e) {
        throw tool::data_error(tool::format("the ONNX checker refuses the model: %s", e.what()));
    }
    std::string bytes;
    if (!m.SerializeToString(&bytes)) throw tool::data_error("the ONNX model cannot be serialised");
    return bytes;
}
