#include "c_header.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "c_classify.h"
#include "c_name.h"
#include "tools/tool_cli.h"
#include "core/version.h"

namespace {

// Values per line in the weight tables.
const unsigned long PER_LINE = 6;

// Neurons summed side by side in the header's layer loop, and so the width of a
// block of its weight tables.
const unsigned long LANES = 8;

// What the header promises, how to include it in one file or in several, and which
// compiler modes keep its bits.
const char* const USAGE =
    " * @P@_run(in, out) computes what qvr's `run` computes, bit for bit: each\n"
    " * neuron sums in float, its bias first and then its inputs in order, and its\n"
    " * output is 1 / (e + 1) with e = exp(-sum) computed in double and rounded to\n"
    " * float. @P@_selftest() returns 0 when a few stored inputs give their stored\n"
    " * outputs: a check of the compiler's flags and of the C library's exp.\n"
    " *\n"
    " * It keeps every bit under gcc and clang (C89 to C17, C++98 to C++17, any -O,\n"
    " * -march=native and other targets that fuse a multiply and an add): the layer\n"
    " * loop turns contraction off itself (an optimize attribute for gcc, the STDC\n"
    " * FP_CONTRACT pragma for clang). It stops the build where it cannot keep them,\n"
    " * under -ffast-math or -ffinite-math-only and where float is computed in a\n"
    " * wider type (FLT_EVAL_METHOD not 0, as on the x87 unit), unless\n"
    " * @U@_ALLOW_INEXACT is defined. exp may set errno to ERANGE for a sum below\n"
    " * about -709.8 or above 745.1; -fno-math-errno leaves errno alone and keeps\n"
    " * every bit.\n"
    " *\n"
    " * In one file, include it as it is: its tables and functions are static. In a\n"
    " * program of several files, define @U@_IMPLEMENTATION before including it in\n"
    " * one of them, which then holds the one copy of the tables and the functions,\n"
    " * and @U@_EXTERN in the others, which then see their declarations only.\n"
    " * It allocates nothing and has no state: any number of threads may call it.\n";

// The checks that stop a build which would give other bits, and the storage of the
// tables and functions in the three forms of inclusion.
const char* const PREAMBLE =
    "#if !defined(@U@_ALLOW_INEXACT)\n"
    "#if defined(__FAST_MATH__)\n"
    "#error \"@P@.h: -ffast-math lets the compiler reorder and fuse the sums, so the outputs would not be the network's (compile without it, or define @U@_ALLOW_INEXACT)\"\n"
    "#endif\n"
    "#if defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__\n"
    "#error \"@P@.h: -ffinite-math-only lets the compiler take a NaN output for a number, so the class of such outputs would not be qvr's (compile without it, or define @U@_ALLOW_INEXACT)\"\n"
    "#endif\n"
    "#if (defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0) || \\\n"
    "    (!defined(FLT_EVAL_METHOD) && defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0)\n"
    "#error \"@P@.h: this target computes float in a wider type (FLT_EVAL_METHOD is not 0), which rounds the sums otherwise (compile for SSE or another float unit, or define @U@_ALLOW_INEXACT)\"\n"
    "#endif\n"
    "#endif\n"
    "\n"
    "#if defined(@U@_IMPLEMENTATION) && defined(@U@_EXTERN)\n"
    "#error \"@P@.h: define @U@_IMPLEMENTATION in one file and @U@_EXTERN in the others, not both in one\"\n"
    "#endif\n"
    "#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)\n"
    "#define @U@_INLINE_ inline\n"
    "#elif defined(__GNUC__)\n"
    "#define @U@_INLINE_ __inline__\n"
    "#else\n"
    "#define @U@_INLINE_\n"
    "#endif\n"
    "#if defined(@U@_IMPLEMENTATION) || defined(@U@_EXTERN)\n"
    "#define @U@_TABLE_ const\n"
    "#define @U@_API_\n"
    "#else\n"
    "#define @U@_TABLE_ static const\n"
    "#define @U@_API_ static @U@_INLINE_\n"
    "#endif\n"
    "#define @U@_LOCAL_ static @U@_INLINE_\n"
    "#if defined(__cplusplus)\n"
    "#define @U@_CAST_(type, value) static_cast<type>(value)\n"
    "#else\n"
    "#define @U@_CAST_(type, value) ((type)(value))\n"
    "#endif\n"
    "/* gcc contracts a * b + c in its GNU modes and in C++, and keeps to no pragma:\n"
    "   the attribute turns that off for the one function that multiplies and adds.\n"
    "   Where it optimizes at all, it compiles that function as at -O2, whose choice\n"
    "   of vectors for the loop is two to four times as fast as that of -O1, -Os and\n"
    "   -O3; -O0 is left as it is, for the debugger. */\n"
    "#if defined(__GNUC__) && !defined(__clang__) && defined(__OPTIMIZE__)\n"
    "#define @U@_EXACT_ __attribute__((optimize(\"O2\", \"fp-contract=off\")))\n"
    "#elif defined(__GNUC__) && !defined(__clang__)\n"
    "#define @U@_EXACT_ __attribute__((optimize(\"fp-contract=off\")))\n"
    "#else\n"
    "#define @U@_EXACT_\n"
    "#endif\n";

const char* const MACROS_UNDONE =
    "#undef @U@_INLINE_\n#undef @U@_TABLE_\n#undef @U@_API_\n#undef @U@_LOCAL_\n#undef @U@_CAST_\n#undef @U@_EXACT_\n";

// Unrolled, clang keeps the eight sums in registers at -O1 and -Os too (for gcc
// the unrolled form is the slower one: its -O2 then vectorizes the outer loop).
#define UNROLL                  \
    "#if defined(__clang__)\n"  \
    "#pragma clang loop unroll(full)\n" \
    "#endif\n"

// The functions, with @P@ and @U@ for the prefix and its capitals. The neuron starts
// its sum at 0 and adds the bias; starting at the bias differs only in the sign of a
// zero sum, and exp(-sum) is 1 for both. clang contracts a * b + c unless told not
// to: the pragma tells it so in the loop's block alone, leaving the includer's code
// as it is (gcc ignores the pragma, and warns about it, so it does not see it).
const char* const LAYER_FUNCTIONS =
    "/* The logistic of a sum, rounded as qvr rounds it. */\n"
    "@U@_LOCAL_ float @P@_logistic(float sum) {\n"
    "    double e = exp(-@U@_CAST_(double, sum));\n"
    "    return 1.0f / (@U@_CAST_(float, e) + 1.0f);\n"
    "}\n"
    "\n"
    "/* out[k] = logistic(bias[k] + in[0] * w[k][0] + in[1] * w[k][1] + ...), added\n"
    "   from left to right, for the `outputs` neurons of a layer. The neurons are\n"
    "   summed eight side by side, from weight's blocks (neuron k's weight of input j\n"
    "   at [k / 8][j][k % 8]): each lane is one neuron's own sum in its own order, so\n"
    "   this changes no bit and only lets the compiler use vector registers. */\n"
    "@U@_LOCAL_ @U@_EXACT_ void @P@_layer(int inputs, int outputs, const float* in, const float* bias,\n"
    "        const float* weight, float* out) {\n"
    "#if defined(__clang__)\n"
    "#pragma STDC FP_CONTRACT OFF\n"
    "#endif\n"
    "    int k, j, i;\n"
    "    for (k = 0; k < outputs; k += 8) {\n"
    "        const float* block = weight + @U@_CAST_(long, k) * inputs;\n"
    "        float sum[8];\n"
    UNROLL
    "        for (i = 0; i < 8; i++) sum[i] = bias[k + i];\n"
    "        for (j = 0; j < inputs; j++) {\n"
    "            const float* w = block + @U@_CAST_(long, j) * 8;\n"
    "            float x = in[j];\n"
    UNROLL
    "            for (i = 0; i < 8; i++) sum[i] = sum[i] + x * w[i];\n"
    "        }\n"
    "        for (i = 0; i < 8 && k + i < outputs; i++) out[k + i] = @P@_logistic(sum[i]);\n"
    "    }\n"
    "}\n"
    "\n";

// The run of one network.
const char* const RUN =
    "/* The network's outputs for the inputs `in`. */\n"
    "@U@_API_ void @P@_run(const float in[@U@_INPUTS], float out[@U@_OUTPUTS]) {\n"
    "    float hidden[@U@_HIDDEN];\n"
    "    @P@_layer(@U@_INPUTS, @U@_HIDDEN, in, @P@_hidden_bias, &@P@_hidden_weight[0][0][0], hidden);\n"
    "    @P@_layer(@U@_HIDDEN, @U@_OUTPUTS, hidden, @P@_output_bias, &@P@_output_weight[0][0][0], out);\n"
    "}\n"
    "\n";

const char* const SAME =
    "/* Whether two outputs are the same value (both NaN counts as the same), without\n"
    "   comparing floats for equality, which compilers warn of. */\n"
    "@U@_LOCAL_ int @P@_same(float a, float b) {\n"
    "    if (a >= b && a <= b) return 1;\n"
    "    return !(a >= a) && !(b >= b);\n"
    "}\n";

const char* const DECLARATIONS =
    "void @P@_run(const float in[@U@_INPUTS], float out[@U@_OUTPUTS]);\n"
    "int @P@_selftest(void);\n";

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

unsigned long blocks_of(unsigned long neurons) { return (neurons + LANES - 1) / LANES; }

// The table declarators of one layer: PREFIX_<name>_bias[blocks * 8] and
// PREFIX_<name>_weight[blocks][inputs][8].
std::string bias_declarator(const std::string& prefix, const char* name) {
    std::string up = upper_case(prefix), layer = upper_case(name);
    return tool::format("%s_%s_bias[8 * %s_%s_BLOCKS]", prefix.c_str(), name, up.c_str(), layer.c_str());
}
std::string weight_declarator(const std::string& prefix, const char* name, const char* in_size) {
    std::string up = upper_case(prefix), layer = upper_case(name);
    return tool::format("%s_%s_weight[%s_%s_BLOCKS][%s_%s][8]", prefix.c_str(), name, up.c_str(), layer.c_str(),
                        up.c_str(), in_size);
}

// The bias vector and the weight blocks of one layer, the neurons past the last one
// (up to a whole block) with zero weights, whose sums the layer loop drops.
std::string layer_tables(const dense_layer& l, const std::string& prefix, const char* name, const char* in_size) {
    std::string up = upper_case(prefix);
    unsigned long blocks = blocks_of(l.outputs);
    std::vector<float> bias(l.bias);
    bias.resize(blocks * LANES, 0.0f);
    std::string text = up + "_TABLE_ float " + bias_declarator(prefix, name) + " = {\n";
    text += value_lines(bias.data(), bias.size(), "    ") + "};\n";
    text += up + "_TABLE_ float " + weight_declarator(prefix, name, in_size) + " = {\n";
    std::vector<float> lanes(LANES);
    for (unsigned long b = 0; b < blocks; b++) {
        text += "    {\n";
        for (unsigned long j = 0; j < l.inputs; j++) {
            for (unsigned long i = 0; i < LANES; i++) {
                unsigned long k = b * LANES + i;
                lanes[i] = k < l.outputs ? l.weight[k * l.inputs + j] : 0.0f;
            }
            text += "        { ";
            for (unsigned long i = 0; i < LANES; i++) text += c_float(lanes[i]) + (i + 1 < LANES ? ", " : " }");
            text += j + 1 < l.inputs ? ",\n" : "\n";
        }
        text += b + 1 < blocks ? "    },\n" : "    }\n";
    }
    return text + "};\n";
}

// The tables of one network, or of an ensemble's member whose names begin with `tag`
// ("member1_"); its hidden size is then PREFIX_MEMBER1_HIDDEN.
std::string table_declarations(const std::string& prefix, const std::string& tag = "") {
    std::string hidden = tag + "hidden", output = tag + "output", hidden_size = upper_case(tag) + "HIDDEN";
    return "extern const float " + bias_declarator(prefix, hidden.c_str()) + ";\n" +
           "extern const float " + weight_declarator(prefix, hidden.c_str(), "INPUTS") + ";\n" +
           "extern const float " + bias_declarator(prefix, output.c_str()) + ";\n" +
           "extern const float " + weight_declarator(prefix, output.c_str(), hidden_size.c_str()) + ";\n";
}

// `count` rows of `width` values as the rows of a two-dimensional initializer.
std::string rows_of(const std::vector<float>& v, unsigned long width) {
    std::string text;
    for (unsigned long r = 0; r * width < v.size(); r++) {
        std::string values = value_lines(&v[r * width], width, "            ");
        if (width <= PER_LINE) text += "        { " + values.substr(12, values.size() - 13) + " }";
        else text += "        {\n" + values + "        }";
        text += (r + 1) * width < v.size() ? ",\n" : "\n";
    }
    return text;
}

// PREFIX_selftest: the probe inputs of the model and the outputs that the
// program's own run gives them, stored as exact constants.
std::string selftest(const exported_model& net, const std::string& prefix) {
    std::string up = upper_case(prefix);
    unsigned long rows = net.probe_inputs.size() / net.inputs();
    std::string text = tool::format(
        "/* The number of stored inputs whose outputs are not the stored ones, which\n"
        "   qvr's run gives them: 0 where the build keeps every bit. */\n"
        "%s_API_ int %s_selftest(void) {\n"
        "    static const float in[%lu][%s_INPUTS] = {\n",
        up.c_str(), prefix.c_str(), rows, up.c_str());
    text += rows_of(net.probe_inputs, net.inputs()) + "    };\n";
    text += tool::format("    static const float want[%lu][%s_OUTPUTS] = {\n", rows, up.c_str());
    text += rows_of(net.probe_outputs, net.outputs()) + "    };\n";
    text += tool::format("    float out[%s_OUTPUTS];\n"
                         "    int s, k, wrong = 0;\n"
                         "    for (s = 0; s < %lu; s++) {\n"
                         "        %s_run(in[s], out);\n"
                         "        for (k = 0; k < %s_OUTPUTS; k++)\n"
                         "            if (!%s_same(out[k], want[s][k])) {\n"
                         "                wrong++;\n"
                         "                break;\n"
                         "            }\n"
                         "    }\n"
                         "    return wrong;\n"
                         "}\n",
                         up.c_str(), rows, prefix.c_str(), up.c_str(), prefix.c_str());
    return text;
}

void check_size(unsigned long n, const std::string& origin) {
    if (n > static_cast<unsigned long>(INT_MAX) / LANES / 2)
        throw tool::data_error(tool::format("%s: a layer of %lu neurons is too large for C", origin.c_str(), n));
}

// FNV-1a over the text that describes the network, for the include guard: two
// different networks under one prefix get different guards.
unsigned long long text_hash(const std::string& text) {
    unsigned long long h = 14695981039346656037ULL;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
    return h;
}

// The parts of a header that tell one network from an ensemble: its opening
// lines, its sizes, its tables, the functions that run it (after the layer
// function) and the declarations of its tables.
struct model_parts {
    std::string title, sizes, tables, runs, table_declarations;
};

model_parts network_parts(const layers& net, const std::string& prefix, const std::string& origin) {
    std::string up = upper_case(prefix);
    model_parts parts;
    parts.title = tool::format("/* %s.h: the %lu-%lu-%lu network of %s as one C function,\n"
                               " * written by qvr-export (%s).\n *\n",
                               prefix.c_str(), net.hidden.inputs, net.hidden.outputs, net.output.outputs,
                               origin.c_str(), QVR_NAME_AND_VERSION);
    parts.sizes = tool::format("enum { %s_INPUTS = %lu, %s_HIDDEN = %lu, %s_OUTPUTS = %lu,\n"
                               "       %s_HIDDEN_BLOCKS = %lu, %s_OUTPUT_BLOCKS = %lu };\n",
                               up.c_str(), net.hidden.inputs, up.c_str(), net.hidden.outputs, up.c_str(),
                               net.output.outputs, up.c_str(), blocks_of(net.hidden.outputs), up.c_str(),
                               blocks_of(net.output.outputs));
    parts.tables = "/* Hidden neuron k: its bias at [k], and the weight of input j at [k / 8][j][k % 8]. */\n";
    parts.tables += layer_tables(net.hidden, prefix, "hidden", "INPUTS") + "\n";
    parts.tables += "/* Output neuron k: its bias at [k], and the weight of hidden neuron j at\n"
                    "   [k / 8][j][k % 8]. */\n";
    parts.tables += layer_tables(net.output, prefix, "output", "HIDDEN") + "\n";
    parts.runs = with_prefix(RUN, prefix);
    parts.table_declarations = table_declarations(prefix);
    return parts;
}

// The run of an ensemble's member, with @M@ for its tag ("member1") and @N@ for its
// capitals.
const char* const MEMBER_RUN =
    "/* Member @M@'s outputs for the inputs `in`. */\n"
    "@U@_LOCAL_ void @P@_@M@_run(const float in[@U@_INPUTS], float out[@U@_OUTPUTS]) {\n"
    "    float hidden[@U@_@N@_HIDDEN];\n"
    "    @P@_layer(@U@_INPUTS, @U@_@N@_HIDDEN, in, @P@_@M@_hidden_bias, &@P@_@M@_hidden_weight[0][0][0], hidden);\n"
    "    @P@_layer(@U@_@N@_HIDDEN, @U@_OUTPUTS, hidden, @P@_@M@_output_bias, &@P@_@M@_output_weight[0][0][0], out);\n"
    "}\n"
    "\n";

// What the header says of an ensemble before what it says of every network.
const char* const ENSEMBLE_USAGE =
    " * @P@_run computes the mean of the members' outputs as qvr-eval computes it:\n"
    " * it takes the first member's outputs, adds each next member's in member\n"
    " * order, one member at a time, in float, and divides the sum by @U@_MEMBERS in\n"
    " * float. Each member's outputs are computed as follows.\n"
    " *\n";

// `text` with every `from` made `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A file name as the text of a comment, which it cannot end.
std::string in_comment(const std::string& name) { return replaced(name, "*/", "* /"); }

// `words` as the lines of the header's opening comment, each " * " and at most 80
// columns where the words allow.
std::string comment_lines(const std::vector<std::string>& words) {
    std::string text, line;
    for (const std::string& w : words) {
        if (!line.empty() && line.size() + 1 + w.size() > 80) text += line + "\n", line.clear();
        line += (line.empty() ? " *" : "") + (" " + w);
    }
    return text + line + "\n";
}

// The ensemble's run: the mean of the members' outputs, in the order of ensemble.h.
std::string ensemble_run(unsigned long members, const std::string& prefix) {
    std::string text = "/* The model's outputs for the inputs `in`: the mean of its members' outputs. */\n"
                       "@U@_API_ void @P@_run(const float in[@U@_INPUTS], float out[@U@_OUTPUTS]) {\n"
                       "    float member[@U@_OUTPUTS];\n"
                       "    int k;\n"
                       "    @P@_member1_run(in, out);\n";
    for (unsigned long m = 2; m <= members; m++)
        text += tool::format("    @P@_member%lu_run(in, member);\n"
                             "    for (k = 0; k < @U@_OUTPUTS; k++) out[k] = out[k] + member[k];\n",
                             m);
    text += "    for (k = 0; k < @U@_OUTPUTS; k++) out[k] = out[k] / @U@_CAST_(float, @U@_MEMBERS);\n}\n\n";
    return with_prefix(text, prefix);
}

model_parts ensemble_parts(const exported_model& model, const std::string& prefix, const std::string& origin) {
    std::string up = upper_case(prefix);
    std::vector<std::string> about = {"Its", std::to_string(model.members.size()), "members:"};
    model_parts parts;
    parts.sizes = tool::format("enum { %s_INPUTS = %lu, %s_OUTPUTS = %lu, %s_MEMBERS = %zu };\n", up.c_str(),
                               model.inputs(), up.c_str(), model.outputs(), up.c_str(), model.members.size());
    for (size_t m = 0; m < model.members.size(); m++) {
        const layers& net = model.members[m];
        std::string tag = tool::format("member%zu", m + 1), upper_tag = upper_case(tag);
        about.push_back(tool::format("%lu-%lu-%lu", net.hidden.inputs, net.hidden.outputs, net.output.outputs));
        about.push_back(in_comment(model.names[m]) + (m + 1 < model.members.size() ? "," : "."));
        std::string member = up + "_" + upper_tag;
        parts.sizes += tool::format("enum { %s_HIDDEN = %lu, %s_HIDDEN_BLOCKS = %lu, %s_OUTPUT_BLOCKS = %lu };\n",
                                    member.c_str(), net.hidden.outputs, member.c_str(), blocks_of(net.hidden.outputs),
                                    member.c_str(), blocks_of(net.output.outputs));
        parts.tables += tool::format("/* Member %zu, %s: its hidden and output neurons, as the tables of one network\n"
                                     "   hold them. */\n",
                                     m + 1, in_comment(model.names[m]).c_str());
        parts.tables += layer_tables(net.hidden, prefix, (tag + "_hidden").c_str(), "INPUTS") + "\n";
        parts.tables +=
            layer_tables(net.output, prefix, (tag + "_output").c_str(), (upper_tag + "_HIDDEN").c_str()) + "\n";
        parts.runs += with_prefix(replaced(replaced(MEMBER_RUN, "@M@", tag), "@N@", upper_tag), prefix);
        parts.table_declarations += table_declarations(prefix, tag + "_");
    }
    parts.runs += ensemble_run(model.members.size(), prefix);
    parts.title = tool::format("/* %s.h: the ensemble %s as one C function,\n"
                               " * written by qvr-export (%s).\n *\n",
                               prefix.c_str(), in_comment(origin).c_str(), QVR_NAME_AND_VERSION);
    parts.title += comment_lines(about) + " *\n" + with_prefix(ENSEMBLE_USAGE, prefix);
    return parts;
}

}  // namespace

std::string c_float(float v) {
    // C89's <math.h> has HUGE_VAL, infinite on every IEEE target, but no NAN; a NaN
    // from infinity less infinity has no sign that the C standard fixes, and none
    // that matters, since a NaN weight makes every sum it meets NaN.
    if (std::isnan(v)) return "(float)(HUGE_VAL - HUGE_VAL)";
    if (std::isinf(v)) return v < 0 ? "(-(float)HUGE_VAL)" : "(float)HUGE_VAL";
    // Nine significant digits name every float exactly, and every compiler reads a
    // decimal constant (C89 has no hexadecimal ones).
    std::string text = tool::format("%.9g", static_cast<double>(v));
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text + "f";
}

std::string c_header(const exported_model& model, const std::string& prefix, const std::string& origin,
                     const data::encoding* enc) {
    for (const layers& net : model.members) {
        check_size(net.hidden.inputs, origin);
        check_size(net.hidden.outputs, origin);
        check_size(net.output.outputs, origin);
    }
    std::string up = upper_case(prefix);
    model_parts parts = model.is_ensemble() ? ensemble_parts(model, prefix, origin)
                                            : network_parts(model.members[0], prefix, origin);
    c_classify_text classify;
    if (enc != nullptr) classify = c_classify(*enc, prefix);
    std::string body = parts.tables + with_prefix(LAYER_FUNCTIONS, prefix) + parts.runs + with_prefix(SAME, prefix) +
                       "\n" + selftest(model, prefix);
    if (enc != nullptr) body += "\n" + classify.definitions;

    std::string guard = tool::format("%s_H_%016llX", up.c_str(), text_hash(parts.sizes + body));
    std::string text = parts.title + with_prefix(USAGE, prefix) + " */\n";
    text += tool::format("#ifndef %s\n#define %s\n", guard.c_str(), guard.c_str());
    // Every network of the prefix defines the same marker, which no other header
    // would: a second one with another guard finds it.
    text += tool::format("#if defined(%s_EXPORTED_NETWORK)\n"
                         "#error \"%s.h: another network with the prefix %s is included already (export one of the "
                         "two with another --name)\"\n"
                         "#endif\n#define %s_EXPORTED_NETWORK\n\n",
                         up.c_str(), prefix.c_str(), prefix.c_str(), up.c_str());
    text += "#include <float.h>\n#include <math.h>\n\n" + with_prefix(PREAMBLE, prefix) + "\n" + parts.sizes;
    if (enc != nullptr) text += classify.sizes;
    text += "\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n";
    text += tool::format("#if defined(%s_IMPLEMENTATION) || defined(%s_EXTERN)\n", up.c_str(), up.c_str());
    text += parts.table_declarations + with_prefix(DECLARATIONS, prefix);
    if (enc != nullptr) text += classify.declarations;
    text += tool::format("#endif\n\n#if !defined(%s_EXTERN)\n", up.c_str());
    text += body + "#endif\n\n#ifdef __cplusplus\n}\n#endif\n\n" + with_prefix(MACROS_UNDONE, prefix);
    return text + tool::format("\n#endif /* %s */\n", guard.c_str());
}
