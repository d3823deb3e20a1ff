/*
 * Writes the C text that turns one row of raw feature values into a class number. The numeric and
 * categorical columns of the encoding are first gathered into one list, and a feature's position
 * in it is its number everywhere: in raw[], in the name table and in the category tables. A second
 * count, the network input, runs ahead of it because a categorical feature fills several inputs.
 * The result relies on the size constants and PREFIX_run, which must stand earlier in the same
 * header.
 */
#include "c_classify.h"

#include <cstdio>
#include <vector>

#include "c_header.h"
#include "c_name.h"
#include "tool_cli.h"

namespace {

// The helpers, with @P@ for the prefix and @U@ for its capitals. The scaling is the
// import's, operation by operation; the class is read off the outputs as qvr-eval
// reads it.
const char* const HELPERS =
    "/* A numeric feature as the import scaled it: (x - min) / (max - min), clamped to\n"
    "   [0, 1]; 0 for a column that was constant. */\n"
    "static inline float @P@_scale(float x, float min, float max) {\n"
    "    float range, v;\n"
    "    if (min == max) return 0.0f;\n"
    "    range = max - min;\n"
    "    v = (x - min) / range;\n"
    "    if (!(v > 0.0f)) return 0.0f;\n"
    "    return v < 1.0f ? v : 1.0f;\n"
    "}\n"
    "\n"
    "/* A categorical feature: one input per category, 1 for the given category's\n"
    "   number and 0 for the others (all 0 for any other value). */\n"
    "static inline void @P@_one_hot(float category, int count, float* in) {\n"
    "    int c;\n"
    "    for (c = 0; c < count; c++) in[c] = category == (float)c ? 1.0f : 0.0f;\n"
    "}\n"
    "\n"
    "/* The class of the outputs: with one output, 1 from 0.5 up and else 0; with\n"
    "   several, the largest output's index, the first of equal ones. */\n"
    "static inline int @P@_class_of(const float out[@U@_OUTPUTS]) {\n"
    "    int k, best = 0;\n"
    "    if (@U@_OUTPUTS == 1) return out[0] >= 0.5f ? 1 : 0;\n"
    "    for (k = 1; k < @U@_OUTPUTS; k++)\n"
    "        if (out[k] > out[best]) best = k;\n"
    "    return best;\n"
    "}\n";

// The size is text, so a caller can pass either an enum constant's name or a plain number. The
// items go through c_string(), so any bytes in them stay inside their literals.
std::string string_table(const std::string& name, const std::string& size, const std::vector<std::string>& items) {
    std::string text = "static const char* const " + name + "[" + size + "] = {\n";
    for (size_t k = 0; k < items.size(); k++) text += "    " + c_string(items[k]) + (k + 1 < items.size() ? ",\n" : "\n");
    return text + "};\n";
}

// A name may hold "*/", which would end the comment that quotes it.
std::string in_comment(std::string text) {
    // The search resumes at the place just changed, where "* /" no longer matches, so each pass
    // moves on and the loop ends.
    for (std::string::size_type at = text.find("*/"); at != std::string::npos; at = text.find("*/", at))
        text.replace(at, 2, "* /");
    return text;
}

// The pointers lead into enc.columns, so the encoding must outlive the list and its columns must
// not be moved meanwhile. Columns of other kinds are left out and take no number.
std::vector<const data::column_encoding*> features_of(const data::encoding& enc) {
    std::vector<const data::column_encoding*> f;
    for (const data::column_encoding& c : enc.columns)
        if (c.kind == data::COLUMN_NUMERIC || c.kind == data::COLUMN_CATEGORICAL) f.push_back(&c);
    return f;
}

// The statements of PREFIX_classify that fill in[] from raw[], one feature a line.
std::string scaling_lines(const std::vector<const data::column_encoding*>& features, const std::string& prefix) {
    std::string text;
    // The next free element of in[]. For a numeric feature, one with three categories and another
    // numeric one, the lines fill in[0], in[1] to in[3] and in[4], from raw[0], raw[1] and raw[2].
    unsigned long input = 0;
    for (size_t f = 0; f < features.size(); f++) {
        const data::column_encoding& c = *features[f];
        if (c.kind == data::COLUMN_NUMERIC) {
            // Finite bounds are written as hexadecimal literals, so no decimal rounding shifts the
            // scale. With bounds 5 and 10 a raw 7.5 becomes 0.5, and 12 is clamped to 1.
            text += tool::format("    in[%lu] = %s_scale(raw[%zu], %s, %s);\n", input, prefix.c_str(), f,
                                 c_float(c.min).c_str(), c_float(c.max).c_str());
            input += 1;
        } else {
            text += tool::format("    %s_one_hot(raw[%zu], %zu, &in[%lu]);\n", prefix.c_str(), f, c.categories.size(),
                                 input);
            // This step must equal the count given to the one_hot call above, or every later
            // feature would land in the wrong inputs. With no categories it is 0: the feature
            // keeps its raw[] place but feeds no input.
            input += c.categories.size();
        }
    }
    return text;
}

// The comment that says what each raw value is.
std::string feature_comment(const std::vector<const data::column_encoding*>& features, const std::string& prefix) {
    std::string text = tool::format("/* %s_classify(raw): the class of one row of raw feature values, raw[f] for\n"
                                    "   feature f (the CSV's columns less the target and the ignored ones):\n",
                                    prefix.c_str());
    for (size_t f = 0; f < features.size(); f++) {
        const data::column_encoding& c = *features[f];
        // c_string() comes first and turns a line break in the name into an octal escape, which
        // keeps the entry on one line; in_comment() then breaks up any comment end that is left.
        text += tool::format("     raw[%zu]: %s, ", f, in_comment(c_string(c.name)).c_str());
        text += c.kind == data::COLUMN_NUMERIC
                    ? std::string("the number as it stands in the CSV\n")
                    : tool::format("the number of its category in %s_categories_%zu\n", prefix.c_str(), f);
    }
    return text + "   The result is an index into " + prefix + "_class_names. */\n";
}

}  // namespace

std::string c_string(const std::string& s) {
    std::string q = "\"";
    // The bytes are taken as unsigned so that those from 0x80 up print as three octal digits
    // instead of a sign-extended number. C ends an octal escape after three digits, so a digit
    // that follows is not swallowed: byte 0xE9 and then '1' give \3511.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\' || c == '?') q += '\\', q += static_cast<char>(c);
        else if (c >= 0x20 && c < 0x7f) q += static_cast<char>(c);
        else q += tool::format("\\%03o", c);
    }
    return q + "\"";
}

std::string c_classify(const data::encoding& enc, const std::string& prefix) {
    std::string up = upper_case(prefix);
    std::vector<const data::column_encoding*> features = features_of(enc);
    std::vector<std::string> names;
    for (const data::column_encoding* c : features) names.push_back(c->name);
    // An enum, because C does not accept a const int as the size of an array at file scope. It
    // comes first since the tables below use both constants.
    std::string text = tool::format("enum { %s_FEATURES = %zu, %s_CLASSES = %zu };\n\n", up.c_str(), features.size(),
                                    up.c_str(), enc.classes.size());
    text += string_table(prefix + "_class_names", up + "_CLASSES", enc.classes);
    text += string_table(prefix + "_feature_names", up + "_FEATURES", names);
    // A feature without categories gets no table, as C has no arrays of length zero. The number in
    // a table's name is the feature's, so the numbers skip the numeric features.
    for (size_t f = 0; f < features.size(); f++)
        if (features[f]->kind == data::COLUMN_CATEGORICAL && !features[f]->categories.empty())
            text += string_table(tool::format("%s_categories_%zu", prefix.c_str(), f),
                                 std::to_string(features[f]->categories.size()), features[f]->categories);
    // Only the fixed helper text passes through with_prefix(); the feature comment is added
    // afterwards, so a column name that happens to hold "@P@" is left as it is.
    text += "\n" + with_prefix(HELPERS, prefix) + "\n" + feature_comment(features, prefix);
    // The generated in[] has as many elements as the network has inputs, so the features' inputs
    // must add up to that number. They are not compared here.
    text += tool::format("static inline int %s_classify(const float raw[%s_FEATURES]) {\n"
                         "    float in[%s_INPUTS];\n    float out[%s_OUTPUTS];\n",
                         prefix.c_str(), up.c_str(), up.c_str(), up.c_str());
    text += scaling_lines(features, prefix);
    return text + tool::format("    %s_run(in, out);\n    return %s_class_of(out);\n}\n", prefix.c_str(),
                               prefix.c_str());
}
