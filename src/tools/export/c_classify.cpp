#include "c_classify.h"

#include <cstdio>
#include <vector>

#include "c_calendar.h"
#include "c_header.h"
#include "c_name.h"
#include "data/date_field.h"
#include "features.h"
#include "tools/tool_cli.h"

namespace {

// The helpers, with @P@ for the prefix and @U@ for its capitals. The scaling is the
// import's, operation by operation; the class is read off the outputs as qvr-eval
// reads it.
// The helpers, with @P@ for the prefix and @U@ for its capitals. The scaling is the
// import's, operation by operation (features.h); a NaN raw value is a missing one.
const char* const HELPERS =
    "/* x, or `fill` where x is NaN (a missing value); x >= x fails for NaN alone. */\n"
    "@U@_LOCAL_ float @P@_known(float x, float fill) {\n"
    "    return x >= x ? x : fill;\n"
    "}\n"
    "\n"
    "/* The input that says a numeric feature was missing: 1 for NaN, else 0. */\n"
    "@U@_LOCAL_ float @P@_missing(float x) {\n"
    "    return x >= x ? 0.0f : 1.0f;\n"
    "}\n"
    "\n"
    "/* A scaled value clamped to [0, 1]: 0 unless it is above 0 (NaN included). */\n"
    "@U@_LOCAL_ float @P@_clamp(float v) {\n"
    "    if (!(v > 0.0f)) return 0.0f;\n"
    "    return v < 1.0f ? v : 1.0f;\n"
    "}\n"
    "\n"
    "/* A numeric feature as the import scaled it: (x - min) / range, with range =\n"
    "   max - min as the import computed it in float. */\n"
    "@U@_LOCAL_ float @P@_scale(float x, float min, float range) {\n"
    "    return @P@_clamp((x - min) / range);\n"
    "}\n"
    "\n"
    "/* A categorical feature: one input per category, 1 for the given category's\n"
    "   number and 0 for the others (all 0 for any other value). The test for\n"
    "   equality is written so that no compiler warns of comparing floats. */\n"
    "@U@_LOCAL_ void @P@_one_hot(float category, int count, float* in) {\n"
    "    int c;\n"
    "    for (c = 0; c < count; c++) in[c] = category >= @U@_CAST_(float, c) && category <= @U@_CAST_(float, c) ? 1.0f : 0.0f;\n"
    "}\n"
    "\n";

// Only for a column whose MAX - MIN overflows float: x * 0.5 - low is a multiply and
// an add, so contraction is kept off as in the layer loop.
const char* const HALVES =
    "/* A numeric feature whose range overflows float, as the import scaled it:\n"
    "   (x * 0.5 - half_min) / half_range, with half_min = min * 0.5 and half_range =\n"
    "   max * 0.5 - min * 0.5 as the import computed them in float. */\n"
    "@U@_LOCAL_ @U@_EXACT_ float @P@_scale_halves(float x, float half_min, float half_range) {\n"
    "#if defined(__clang__)\n"
    "#pragma STDC FP_CONTRACT OFF\n"
    "#endif\n"
    "    return @P@_clamp((x * 0.5f - half_min) / half_range);\n"
    "}\n"
    "\n";

// Only for a column of the quantile form (data/number_forms.h), whose points are
// PREFIX_points_F: the share of x between two points is scale_number's, halves and
// all, in one function whose contraction is kept off.
const char* const QUANTILE =
    "/* A numeric feature's quantile as the import took it: 0 below p[0], 1 from\n"
    "   p[count] on, else with j the last point at or below x, (j + the share of x\n"
    "   between p[j] and p[j + 1]) / count, that share computed from halves where\n"
    "   p[j + 1] - p[j] overflows float. */\n"
    "@U@_LOCAL_ @U@_EXACT_ float @P@_quantile(float x, const float* p, int count) {\n"
    "#if defined(__clang__)\n"
    "#pragma STDC FP_CONTRACT OFF\n"
    "#endif\n"
    "    int j = 0;\n"
    "    float range, share;\n"
    "    if (!(x >= p[0])) return 0.0f;\n"
    "    while (j < count && p[j + 1] <= x) j++;\n"
    "    if (j == count) return 1.0f;\n"
    "    range = p[j + 1] - p[j];\n"
    "    if (range <= FLT_MAX) share = (x - p[j]) / range;\n"
    "    else share = (x * 0.5f - p[j] * 0.5f) / (p[j + 1] * 0.5f - p[j] * 0.5f);\n"
    "    return (@U@_CAST_(float, j) + @P@_clamp(share)) / @U@_CAST_(float, count);\n"
    "}\n"
    "\n";

// Only for a categorical column with a category of rare ones (qvr-import --rare).
const char* const RARE =
    "/* The input of a category that training saw too rarely or never: 1 for a number\n"
    "   that names none of the column's categories (NaN, a missing value, aside). */\n"
    "@U@_LOCAL_ void @P@_rare(float category, int count, int rare, float* in) {\n"
    "    int c;\n"
    "    if (!(category >= category)) return;\n"
    "    for (c = 0; c < count; c++)\n"
    "        if (category >= @U@_CAST_(float, c) && category <= @U@_CAST_(float, c)) return;\n"
    "    in[rare] = 1.0f;\n"
    "}\n"
    "\n";

// The class of the outputs as qvr-eval reads it (evaluation.h).
const char* const CLASS_OF_ONE =
    "/* The class of the output: 1 from 0.5 up, else 0 (NaN included). */\n"
    "@U@_LOCAL_ int @P@_class_of(const float out[@U@_OUTPUTS]) {\n"
    "    return out[0] >= 0.5f ? 1 : 0;\n"
    "}\n";
const char* const CLASS_OF_SEVERAL =
    "/* The class of the outputs: the largest output's index, the first of equal ones;\n"
    "   a NaN is never the largest (x >= x fails for NaN alone), all NaN is class 0. */\n"
    "@U@_LOCAL_ int @P@_class_of(const float out[@U@_OUTPUTS]) {\n"
    "    int k, best = -1;\n"
    "    for (k = 0; k < @U@_OUTPUTS; k++)\n"
    "        if (out[k] >= out[k] && (best < 0 || out[k] > out[best])) best = k;\n"
    "    return best < 0 ? 0 : best;\n"
    "}\n";

std::string string_table(const std::string& prefix, const std::string& name, const std::string& size,
                         const std::vector<std::string>& items) {
    std::string text = upper_case(prefix) + "_TABLE_ char* const " + name + "[" + size + "] = {\n";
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

// in[input] from `known`, the value of raw[f] or its fill, scaled by s.
std::string scaled_line(const numeric_scaling& s, const std::string& known, size_t f, const std::string& prefix,
                        unsigned long input, const char* constant = "a constant column") {
    if (s.constant) return tool::format("    in[%lu] = 0.0f; /* raw[%zu]: %s */\n", input, f, constant);
    return tool::format("    in[%lu] = %s_scale%s(%s, %s, %s);\n", input, prefix.c_str(), s.halves ? "_halves" : "",
                        known.c_str(), c_float(s.low).c_str(), c_float(s.range).c_str());
}

// Whether a column's scaling takes halves somewhere, where a range overflows float.
bool needs_halves(const data::column_encoding& c) {
    if (c.form == data::NUMBERS_QUANTILE) return false;
    if (c.form == data::NUMBERS_MIN_MAX) return scaling_of(c).halves;
    for (size_t t = 1; t < c.points.size(); t++)
        if (scaling_between(c.points[t - 1], c.points[t]).halves) return true;
    return false;
}

// The points of each feature of the quantile form, as PREFIX_points_F.
std::string point_tables(const std::vector<const data::column_encoding*>& features, const std::string& prefix) {
    std::string text;
    for (size_t f = 0; f < features.size(); f++) {
        if (features[f]->form != data::NUMBERS_QUANTILE) continue;
        const std::vector<float>& points = features[f]->points;
        text += tool::format("static const float %s_points_%zu[%zu] = {", prefix.c_str(), f, points.size());
        for (size_t k = 0; k < points.size(); k++)
            text += (k % 6 == 0 ? "\n    " : " ") + c_float(points[k]) + (k + 1 < points.size() ? "," : "\n");
        text += "};\n";
    }
    return text;
}

// The statements that fill the inputs of a numeric or date feature f from raw[f], as
// data::column_encoding::encode_value does; `input` moves past them.
std::string value_lines(const data::column_encoding& c, size_t f, const std::string& prefix, unsigned long& input) {
    const char* p = prefix.c_str();
    std::string text;
    std::string known = tool::format("%s_known(raw[%zu], %s)", p, f, c_float(c.median).c_str());
    if (c.form == data::NUMBERS_QUANTILE) {
        text += tool::format("    in[%lu] = %s_quantile(%s, %s_points_%zu, %zu);\n", input++, p, known.c_str(), p, f,
                             c.points.size() - 1);
    } else if (c.form == data::NUMBERS_PIECEWISE) {
        for (size_t t = 1; t < c.points.size(); t++)
            text += scaled_line(scaling_between(c.points[t - 1], c.points[t]), known, f, prefix, input++,
                                "a bin between equal points");
    } else {
        text += scaled_line(scaling_of(c), known, f, prefix, input++);
    }
    if (c.kind == data::COLUMN_DATE) {
        text += tool::format("    %s_calendar(%s, &in[%lu]);\n", p, known.c_str(), input);
        input += data::CALENDAR_INPUTS;
    }
    if (c.missing_input) text += tool::format("    in[%lu] = %s_missing(raw[%zu]);\n", input++, p, f);
    return text;
}

// The statements of PREFIX_classify that fill in[] from raw[], one input a line, as
// data::encoding::encode_inputs does: a missing (NaN) numeric value or date takes the
// median and sets the input that says so, where the column has one; a missing
// categorical value is the category of missing values, where the column has one,
// else none.
std::string scaling_lines(const std::vector<const data::column_encoding*>& features, const std::string& prefix) {
    const char* p = prefix.c_str();
    std::string text;
    unsigned long input = 0;
    for (size_t f = 0; f < features.size(); f++) {
        const data::column_encoding& c = *features[f];
        if (c.kind != data::COLUMN_CATEGORICAL) {
            text += value_lines(c, f, prefix, input);
        } else {
            std::string category = tool::format("raw[%zu]", f);
            if (c.missing_category >= 0) category = tool::format("%s_known(raw[%zu], %ld.0f)", p, f, c.missing_category);
            text += tool::format("    %s_one_hot(%s, %zu, &in[%lu]);\n", p, category.c_str(), c.categories.size(), input);
            if (c.rare_category >= 0)
                text += tool::format("    %s_rare(raw[%zu], %zu, %ld, &in[%lu]);\n", p, f, c.categories.size(),
                                     c.rare_category, input);
            input += c.categories.size();
        }
    }
    return text;
}

// What raw[f] of one feature is, and what a NaN there means.
std::string feature_line(const data::column_encoding& c, size_t f, const std::string& prefix) {
    std::string text = tool::format("     raw[%zu]: %s, ", f, in_comment(c_string(c.name)).c_str());
    if (c.kind == data::COLUMN_NUMERIC)
        return text + tool::format("the number as it stands in the CSV; NaN: missing (the median, %s)\n",
                                   c_float(c.median).c_str());
    if (c.kind == data::COLUMN_DATE)
        return text + tool::format("the date's day count, (float)days + (float)seconds / 86400.0f\n"
                                   "       from the days since 1970-01-01 and the seconds since midnight;\n"
                                   "       NaN: missing (the median, %s)\n",
                                   c_float(c.median).c_str());
    text += tool::format("the number of its category in %s_categories_%zu; NaN: missing", prefix.c_str(), f);
    if (c.missing_category >= 0) text += tool::format(" (category %ld, the empty name)", c.missing_category);
    else text += " (no category)";
    if (c.rare_category >= 0)
        text += tool::format(";\n       category %ld, an empty name too, stands for the rare ones and any other number",
                             c.rare_category);
    return text + "\n";
}

// The comment that says what each raw value is.
std::string feature_comment(const data::encoding& enc, const std::vector<const data::column_encoding*>& features,
                            const std::string& prefix) {
    std::string text = tool::format("/* %s_%s(raw): the %s of one row of raw feature values, raw[f] for\n"
                                    "   feature f (the CSV's columns less the target and the ignored ones):\n",
                                    prefix.c_str(), enc.regression ? "predict" : "classify",
                                    enc.regression ? "target's value" : "class");
    for (size_t f = 0; f < features.size(); f++) text += feature_line(*features[f], f, prefix);
    if (enc.regression)
        return text + "   The result is " + in_comment(c_string(enc.columns[enc.target_column()].name)) +
               " in its own units. */\n";
    return text + "   The result is an index into " + prefix + "_class_names. */\n";
}

// A regression's output in the target's units (features.h); a multiply and an add,
// so contraction is kept off as in the layer loop.
std::string unscale_function(const data::encoding& enc, const std::string& prefix) {
    target_unscaling u = unscaling_of(enc);
    std::string up = upper_case(prefix);
    std::string text = "/* The output in the target's units, as the import scaled the target into\n"
                       "   [0.125, 0.875]: min + (out - 0.125) / 0.75 * (max - min), from halves. */\n";
    text += tool::format("%s_LOCAL_ %s_EXACT_ float %s_unscale(float out) {\n", up.c_str(), up.c_str(), prefix.c_str());
    if (u.constant)
        return text + tool::format("    (void)out;\n    return %s; /* a constant target */\n}\n", c_float(u.min).c_str());
    text += "#if defined(__clang__)\n#pragma STDC FP_CONTRACT OFF\n#endif\n";
    return text + tool::format("    return (%s + (out - %s) / %s * %s) * 2.0f;\n}\n", c_float(u.half_min).c_str(),
                               c_float(TARGET_LOW).c_str(), c_float(TARGET_SPAN).c_str(), c_float(u.half_range).c_str());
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

c_classify_text c_classify(const data::encoding& enc, const std::string& prefix) {
    std::string up = upper_case(prefix);
    const char* p = prefix.c_str();
    std::vector<const data::column_encoding*> features = features_of(enc);
    std::vector<std::string> names;
    for (const data::column_encoding* c : features) names.push_back(c->name);
    c_classify_text t;
    std::string& text = t.definitions;
    t.sizes = tool::format("enum { %s_FEATURES = %zu };\n", up.c_str(), features.size());
    if (!enc.regression) {
        t.sizes = tool::format("enum { %s_FEATURES = %zu, %s_CLASSES = %zu };\n", up.c_str(), features.size(),
                               up.c_str(), enc.classes.size());
        t.declarations = tool::format("extern const char* const %s_class_names[%s_CLASSES];\n", p, up.c_str());
        text += string_table(prefix, prefix + "_class_names", up + "_CLASSES", enc.classes);
    }
    t.declarations += tool::format("extern const char* const %s_feature_names[%s_FEATURES];\n", p, up.c_str());
    text += string_table(prefix, prefix + "_feature_names", up + "_FEATURES", names);
    for (size_t f = 0; f < features.size(); f++)
        if (features[f]->kind == data::COLUMN_CATEGORICAL && !features[f]->categories.empty()) {
            std::string name = tool::format("%s_categories_%zu", p, f);
            std::string size = std::to_string(features[f]->categories.size());
            t.declarations += "extern const char* const " + name + "[" + size + "];\n";
            text += string_table(prefix, name, size, features[f]->categories);
        }
    text += "\n" + with_prefix(HELPERS, prefix);
    bool halves = false, quantiles = false;
    for (const data::column_encoding* c : features) {
        if (c->kind != data::COLUMN_CATEGORICAL && needs_halves(*c)) halves = true;
        quantiles = quantiles || c->form == data::NUMBERS_QUANTILE;
    }
    if (halves) text += with_prefix(HALVES, prefix);
    if (quantiles) text += point_tables(features, prefix) + "\n" + with_prefix(QUANTILE, prefix);
    bool rare = false;
    for (const data::column_encoding* c : features) rare = rare || c->rare_category >= 0;
    if (rare) text += with_prefix(RARE, prefix);
    if (has_dates(enc)) text += c_calendar(prefix);
    if (enc.regression) text += unscale_function(enc, prefix);
    else text += with_prefix(enc.n_outputs() == 1 ? CLASS_OF_ONE : CLASS_OF_SEVERAL, prefix);
    text += "\n" + feature_comment(enc, features, prefix);
    std::string signature = enc.regression ? tool::format("float %s_predict(const float raw[%s_FEATURES])", p, up.c_str())
                                           : tool::format("int %s_classify(const float raw[%s_FEATURES])", p, up.c_str());
    t.declarations += signature + ";\n";
    text += tool::format("%s_API_ %s {\n    float in[%s_INPUTS];\n    float out[%s_OUTPUTS];\n", up.c_str(),
                         signature.c_str(), up.c_str(), up.c_str());
    text += scaling_lines(features, prefix);
    text += tool::format("    %s_run(in, out);\n    return %s_%s(out%s);\n}\n", p, p,
                         enc.regression ? "unscale" : "class_of", enc.regression ? "[0]" : "");
    return t;
}
