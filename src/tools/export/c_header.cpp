#include "c_header.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "c_classify.h"
#include "c_name.h"
#include "tool_cli.h"
#include "version.h"

namespace {

// Values per line in the weight tables.
const unsigned long PER_LINE = 6;

// How to compile the header so that it keeps every bit, and what it promises.
const char* const EXACTNESS =
    " * @P@_run(in, out) computes what qvr's `run` computes, bit for bit: each\n"
    " * neuron sums in float, its bias first and then its inputs in order, and its\n"
    " * output is 1 / (e + 1) with e = exp(-sum) computed in double and rounded to\n"
    " * float. To keep every bit, compile it\n"
    " *   - without -ffast-math (or any of the flags it implies),\n"
    " *   - with -ffp-contract=off, so that no a * b + c becomes a fused multiply-add\n"
    " *     (clang also keeps to the #pragma STDC FP_CONTRACT OFF inside; gcc needs\n"
    " *     the flag in its GNU modes, while -std=c99 and the like imply it),\n"
    " *   - for a target that computes float in float (FLT_EVAL_METHOD 0: x86-64 with\n"
    " *     SSE, AArch64; not the x87 unit).\n"
    " * It allocates nothing and has no state: any number of threads may call it at\n"
    " * once.\n";

// `count` values from `v` as the lines of an initializer, each line indented by `indent`.
std::string value_lines(const float* v, unsigned long count, const char* indent) {
    std::string text;
    for (unsigned long i = 0; i < count; i++) {
        if (i % PER_LINE == 0) text += indent;
        text += c_float(v[i]);
        if (i + 1 < count) text += i % PER_LINE == PER_LINE - 1 ? ",\n" : ", ";
    }
    return text + "\n";
}

// The bias vector and the weight matrix of one layer, named PREFIX_<name>_bias and
// PREFIX_<name>_weight.
std::string layer_tables(const dense_layer& l, const std::string& prefix, const char* name, const char* in_size,
                         const char* out_size) {
    std::string p = prefix + "_" + name;
    std::string up = upper_case(prefix);
    std::string text = tool::format("static const float %s_bias[%s_%s] = {\n", p.c_str(), up.c_str(), out_size);
    text += value_lines(l.bias.data(), l.outputs, "    ") + "};\n";
    text += tool::format("static const float %s_weight[%s_%s][%s_%s] = {\n", p.c_str(), up.c_str(), out_size,
                         up.c_str(), in_size);
    for (unsigned long k = 0; k < l.outputs; k++) {
        text += "    {\n" + value_lines(l.weight.data() + k * l.inputs, l.inputs, "        ");
        text += k + 1 < l.outputs ? "    },\n" : "    }\n";
    }
    return text + "};\n";
}

// The functions, with @P@ and @U@ for the prefix and its capitals. The layer loop
// is the neuron's forward step: the bias, then the inputs in order, one rounded
// float operation at a time. The neuron starts its sum at 0 and adds the bias;
// starting at the bias differs only in the sign of a zero sum, and exp(-sum) is 1
// for both. clang contracts a * b + c unless told not to: the pragma tells it so in
// the loop's block alone, leaving the includer's code as it is (gcc ignores the
// pragma, and warns about it, so it does not see it).
const char* const FUNCTIONS =
    "/* The logistic of a sum, rounded as qvr rounds it. */\n"
    "static inline float @P@_logistic(float sum) {\n"
    "    float e = (float)exp(-(double)sum);\n"
    "    return 1.0f / (e + 1.0f);\n"
    "}\n"
    "\n"
    "/* out[k] = logistic(bias[k] + in[0] * weight[k][0] + in[1] * weight[k][1] + ...),\n"
    "   added from left to right; weight holds `outputs` rows of `inputs` values. */\n"
    "static inline void @P@_layer(int inputs, int outputs, const float* in, const float* bias,\n"
    "        const float* weight, float* out) {\n"
    "#if defined(__clang__)\n"
    "#pragma STDC FP_CONTRACT OFF\n"
    "#endif\n"
    "    int k, j;\n"
    "    for (k = 0; k < outputs; k++) {\n"
    "        const float* row = weight + (long)k * inputs;\n"
    "        float sum = bias[k];\n"
    "        for (j = 0; j < inputs; j++) sum = sum + in[j] * row[j];\n"
    "        out[k] = @P@_logistic(sum);\n"
    "    }\n"
    "}\n"
    "\n"
    "/* The network's outputs for the inputs `in`. */\n"
    "static inline void @P@_run(const float in[@U@_INPUTS], float out[@U@_OUTPUTS]) {\n"
    "    float hidden[@U@_HIDDEN];\n"
    "    @P@_layer(@U@_INPUTS, @U@_HIDDEN, in, @P@_hidden_bias, &@P@_hidden_weight[0][0], hidden);\n"
    "    @P@_layer(@U@_HIDDEN, @U@_OUTPUTS, hidden, @P@_output_bias, &@P@_output_weight[0][0], out);\n"
    "}\n";

void check_size(unsigned long n, const std::string& origin) {
    if (n > static_cast<unsigned long>(INT_MAX))
        throw tool::data_error(tool::format("%s: a layer of %lu neurons is too large for C", origin.c_str(), n));
}

}  // namespace

std::string c_float(float v) {
    if (std::isnan(v)) return std::signbit(v) ? "(-NAN)" : "NAN";
    if (std::isinf(v)) return v < 0 ? "(-INFINITY)" : "INFINITY";
    return tool::format("%af", static_cast<double>(v));
}

std::string c_header(const layers& net, const std::string& prefix, const std::string& origin,
                     const data::encoding* enc) {
    check_size(net.hidden.inputs, origin);
    check_size(net.hidden.outputs, origin);
    check_size(net.output.outputs, origin);
    std::string up = upper_case(prefix);
    std::string text = tool::format("/* %s.h: the %lu-%lu-%lu network of %s as one C function,\n"
                                    " * written by qvr-export (%s).\n *\n",
                                    prefix.c_str(), net.hidden.inputs, net.hidden.outputs, net.output.outputs,
                                    origin.c_str(), QVR_NAME_AND_VERSION);
    text += with_prefix(EXACTNESS, prefix) + " */\n";
    text += tool::format("#ifndef %s_H\n#define %s_H\n\n#include <math.h>\n\n", up.c_str(), up.c_str());
    text += tool::format("enum { %s_INPUTS = %lu, %s_HIDDEN = %lu, %s_OUTPUTS = %lu };\n\n", up.c_str(),
                         net.hidden.inputs, up.c_str(), net.hidden.outputs, up.c_str(), net.output.outputs);
    text += "/* Hidden neuron k: its bias, and the weight of input j at [k][j]. */\n";
    text += layer_tables(net.hidden, prefix, "hidden", "INPUTS", "HIDDEN") + "\n";
    text += "/* Output neuron k: its bias, and the weight of hidden neuron j at [k][j]. */\n";
    text += layer_tables(net.output, prefix, "output", "HIDDEN", "OUTPUTS") + "\n";
    text += with_prefix(FUNCTIONS, prefix);
    if (enc != nullptr) text += "\n" + c_classify(*enc, prefix);
    return text + tool::format("\n#endif /* %s_H */\n", up.c_str());
}
