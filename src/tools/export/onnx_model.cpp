#include "onnx_model.h"

#include <onnx/checker.h>
#include <onnx/onnx_pb.h>

#include <limits>

#include "features.h"
#include "tools/tool_cli.h"
#include "core/version.h"

namespace {

// The first opset whose Gemm takes a bias of shape [outputs] and whose Sigmoid has
// its present form; every current runtime runs it.
const int OPSET = 13;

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

void add_scalar(onnx::GraphProto& g, const std::string& name, float value) { add_tensor(g, name, {value}, {}); }

void add_int64s(onnx::GraphProto& g, const std::string& name, const std::vector<long>& values) {
    onnx::TensorProto* t = add_initializer(g, name, onnx::TensorProto::INT64, {static_cast<long>(values.size())});
    for (long v : values) t->add_int64_data(v);
}

void add_bools(onnx::GraphProto& g, const std::string& name, const std::vector<bool>& values) {
    onnx::TensorProto* t = add_initializer(g, name, onnx::TensorProto::BOOL, {static_cast<long>(values.size())});
    for (bool v : values) t->add_int32_data(v ? 1 : 0);
}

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
    a->set_type(onnx::AttributeProto::INT);
    a->set_i(value);
}

// The network's inputs from a raw row "input" [N, features], as the import encodes
// a row (data::encoding::encode_inputs; features.h): input i takes feature f(i),
// x = f(i)'s value or, where it is NaN (missing), its fill (a numeric column's
// median, a categorical one's category of missing values or -1 for none). A numeric
// input is v = (x * factor - low) / range in float, factor 1 or 0.5 for a column
// whose range overflows (x * 1 is x), 0 unless v > 0 (NaN included), then 1 unless
// v < 1, and 0 for a constant column; the input after it that says "was missing" is
// 1 where the value is NaN; a categorical input is 1 where x is its category's number.
struct raw_constants {
    std::vector<long> feature;
    std::vector<float> fill, factor, low, range, category;
    std::vector<bool> is_category, is_constant, is_flag;

    void add(long f, float fill_with, bool category_input, bool flag) {
        feature.push_back(f);
        fill.push_back(fill_with);
        factor.push_back(1.0f);
        low.push_back(0.0f);
        range.push_back(1.0f);
        category.push_back(-1.0f);
        is_category.push_back(category_input);
        is_constant.push_back(false);
        is_flag.push_back(flag);
    }
};

raw_constants raw_constants_of(const data::encoding& enc) {
    raw_constants k;
    std::vector<const data::column_encoding*> features = features_of(enc);
    for (size_t f = 0; f < features.size(); f++) {
        const data::column_encoding& c = *features[f];
        long at = static_cast<long>(f);
        if (c.kind == data::COLUMN_NUMERIC) {
            numeric_scaling s = scaling_of(c);
            k.add(at, c.median, false, false);
            k.factor.back() = s.halves ? 0.5f : 1.0f;
            k.low.back() = s.low;
            k.range.back() = s.range;
            k.is_constant.back() = s.constant;
            if (c.missing_input) k.add(at, 0.0f, false, true);
        } else {
            for (size_t j = 0; j < c.categories.size(); j++) {
                k.add(at, static_cast<float>(c.missing_category), true, false);
                k.category.back() = static_cast<float>(j);
            }
        }
    }
    return k;
}

void add_raw_inputs(onnx::GraphProto& g, const data::encoding& enc, const std::string& out) {
    raw_constants k = raw_constants_of(enc);
    add_int64s(g, "raw_feature", k.feature);
    add_vector(g, "raw_fill", k.fill);
    add_vector(g, "raw_factor", k.factor);
    add_vector(g, "raw_low", k.low);
    add_vector(g, "raw_range", k.range);
    add_vector(g, "raw_category", k.category);
    add_bools(g, "raw_is_category", k.is_category);
    add_bools(g, "raw_is_constant", k.is_constant);
    add_bools(g, "raw_is_flag", k.is_flag);
    add_scalar(g, "zero", 0.0f);
    add_scalar(g, "one", 1.0f);
    add_int_attribute(add_node(g, "Gather", {"input", "raw_feature"}, "raw_value"), "axis", 1);
    add_node(g, "IsNaN", {"raw_value"}, "raw_missing");
    add_node(g, "Where", {"raw_missing", "raw_fill", "raw_value"}, "raw_x");
    add_node(g, "Mul", {"raw_x", "raw_factor"}, "raw_times");
    add_node(g, "Sub", {"raw_times", "raw_low"}, "raw_shifted");
    add_node(g, "Div", {"raw_shifted", "raw_range"}, "raw_scaled");
    add_node(g, "Greater", {"raw_scaled", "zero"}, "raw_above_0");
    add_node(g, "Where", {"raw_above_0", "raw_scaled", "zero"}, "raw_from_0");
    add_node(g, "Less", {"raw_from_0", "one"}, "raw_below_1");
    add_node(g, "Where", {"raw_below_1", "raw_from_0", "one"}, "raw_clamped");
    add_node(g, "Where", {"raw_is_constant", "zero", "raw_clamped"}, "raw_numeric");
    add_int_attribute(add_node(g, "Cast", {"raw_missing"}, "raw_flag"), "to", onnx::TensorProto::FLOAT);
    add_node(g, "Where", {"raw_is_flag", "raw_flag", "raw_numeric"}, "raw_numbers");
    add_node(g, "Equal", {"raw_x", "raw_category"}, "raw_is_it");
    add_int_attribute(add_node(g, "Cast", {"raw_is_it"}, "raw_one_hot"), "to", onnx::TensorProto::FLOAT);
    add_node(g, "Where", {"raw_is_category", "raw_one_hot", "raw_numbers"}, out);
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
    add_tensor(g, name + "_weight", l.weight, {static_cast<long>(l.outputs), static_cast<long>(l.inputs)});
    add_tensor(g, name + "_bias", l.bias, {static_cast<long>(l.outputs)});
    add_node(g, "Gemm", {in, name + "_weight", name + "_bias"}, name + "_sum");
    onnx::AttributeProto* trans_b = g.mutable_node(g.node_size() - 1)->add_attribute();
    trans_b->set_name("transB");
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
                      (c->kind == data::COLUMN_NUMERIC ? std::string("null") : json_names(c->categories));
    }
    if (!enc.regression) add_metadata(m, "class_names", json_names(enc.classes));
    add_metadata(m, "feature_names", json_names(names));
    add_metadata(m, "feature_categories", categories + "]");
    add_metadata(m, "input", "one raw row per sample, a value per feature in feature_names: a numeric feature's "
                             "number as in the CSV, a categorical one's category by its index in feature_categories; "
                             "NaN for a missing value, which takes a numeric feature's median or a categorical one's "
                             "category of missing values (the empty name), where it has one");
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
