#include "onnx_raw_inputs.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "data/date_field.h"
#include "features.h"
#include "onnx_graph.h"

namespace {

// The network's inputs from a raw row "input" [N, features], as the import encodes
// a row (data::encoding::encode_inputs; features.h): input i takes feature f(i),
// x = f(i)'s value or, where it is NaN (missing), its fill (a numeric column's
// median, a categorical one's category of missing values or -1 for none). A numeric
// input is v = (x * factor - low) / range in float, factor 1 or 0.5 for a column
// whose range overflows (x * 1 is x), 0 unless v > 0 (NaN included), then 1 unless
// v < 1, and 0 for a constant column; the input after it that says "was missing" is
// 1 where the value is NaN; a categorical input is 1 where x is its category's number.
// A date feature's inputs are the numeric one of its day count x, then its calendar
// inputs (add_calendar), then the one that says "was missing".
struct raw_constants {
    std::vector<long> feature;
    std::vector<float> fill, factor, low, range, category;
    std::vector<bool> is_category, is_constant, is_flag;
    // Per input, for the calendar: whether it is one, whether of the weekday, and
    // its place in the pair of calendar_table()'s sine and cosine, and for the
    // weekday past the days of the year.
    std::vector<bool> is_calendar, is_week;
    std::vector<long> calendar_place;
    // Per input, whether it is a categorical feature's place of rare categories, and
    // the number of that feature's categories.
    std::vector<bool> is_rare;
    std::vector<float> category_count;
    // The inputs of the quantile form, in input order, and their features' points.
    std::vector<long> quantile_input;
    std::vector<const std::vector<float>*> quantile_points;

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
        is_calendar.push_back(false);
        is_week.push_back(false);
        calendar_place.push_back(0);
        is_rare.push_back(false);
        category_count.push_back(0.0f);
    }

    void add_scaled(long f, float fill_with, const numeric_scaling& s) {
        add(f, fill_with, false, false);
        factor.back() = s.halves ? 0.5f : 1.0f;
        low.back() = s.low;
        range.back() = s.range;
        is_constant.back() = s.constant;
    }

    void add_calendar(long f, float fill_with) {
        for (unsigned long k = 0; k < data::CALENDAR_INPUTS; k++) {
            add(f, fill_with, false, false);
            is_calendar.back() = true;
            is_week.back() = k >= 2;
            calendar_place.back() = static_cast<long>(k % 2) + (k >= 2 ? 2 * data::YEAR_DAYS : 0);
        }
    }
};

raw_constants raw_constants_of(const data::encoding& enc) {
    raw_constants k;
    std::vector<const data::column_encoding*> features = features_of(enc);
    for (size_t f = 0; f < features.size(); f++) {
        const data::column_encoding& c = *features[f];
        long at = static_cast<long>(f);
        if (c.kind != data::COLUMN_CATEGORICAL) {
            if (c.form == data::NUMBERS_QUANTILE) {
                k.quantile_input.push_back(static_cast<long>(k.feature.size()));
                k.quantile_points.push_back(&c.points);
            }
            if (c.form == data::NUMBERS_PIECEWISE) {
                for (size_t t = 1; t < c.points.size(); t++)
                    k.add_scaled(at, c.median, scaling_between(c.points[t - 1], c.points[t]));
            } else {
                k.add_scaled(at, c.median, scaling_of(c));  // a quantile's input replaced by add_quantiles
            }
            if (c.kind == data::COLUMN_DATE) k.add_calendar(at, c.median);
            if (c.missing_input) k.add(at, 0.0f, false, true);
        } else {
            for (size_t j = 0; j < c.categories.size(); j++) {
                k.add(at, static_cast<float>(c.missing_category), true, false);
                k.category.back() = static_cast<float>(j);
                k.is_rare.back() = static_cast<long>(j) == c.rare_category;
                k.category_count.back() = static_cast<float>(c.categories.size());
            }
        }
    }
    return k;
}

// `out` is `in` clamped as data::scale_number clamps: 0 unless above 0 (NaN included),
// then 1 unless below 1; the steps are named after `stage`.
void add_clamp(onnx::GraphProto& g, const std::string& in, const std::string& stage, const std::string& out) {
    add_node(g, "Greater", {in, "zero"}, stage + "_above_0");
    add_node(g, "Where", {stage + "_above_0", in, "zero"}, stage + "_from_0");
    add_node(g, "Less", {stage + "_from_0", "one"}, stage + "_below_1");
    add_node(g, "Where", {stage + "_below_1", stage + "_from_0", "one"}, out);
}

void add_int64_scalar(onnx::GraphProto& g, const std::string& name, long value) { add_int64s(g, name, {value}); }

// The calendar inputs of a date from its day count x ("raw_x"), as
// data::calendar_inputs computes them: the day floor(x) within the years 0000 to
// 9999 as an int64, then date_field.cpp's steps of the calendar, whose operands are
// never negative where Div truncates (Mod, as there, takes the divisor's sign), and
// the sine or cosine read from calendar_table(); `out` is the calendar value where
// the input is one, else `before`.
void add_calendar(onnx::GraphProto& g, const raw_constants& k, const std::string& before, const std::string& out) {
    add_bools(g, "date_is_calendar", k.is_calendar);
    add_bools(g, "date_is_week", k.is_week);
    add_int64s(g, "date_place", k.calendar_place);
    add_vector(g, "date_table", calendar_table());
    add_scalar(g, "date_first", static_cast<float>(data::FIRST_DAY));
    add_scalar(g, "date_last", static_cast<float>(data::LAST_DAY));
    for (long v : {0L, 2L, 3L, 4L, 7L, 59L, 100L, 306L, 365L, 1460L, 36524L, 146096L, 146097L, 719468L})
        add_int64_scalar(g, "date_" + std::to_string(v), v);
    auto op = [&g](const char* name, const std::string& a, const std::string& b, const std::string& to) {
        add_node(g, name, {a, b}, to);
    };
    add_node(g, "Floor", {"raw_x"}, "date_floor");
    add_node(g, "Clip", {"date_floor", "date_first", "date_last"}, "date_whole");
    add_int_attribute(add_node(g, "Cast", {"date_whole"}, "date_day"), "to", onnx::TensorProto::INT64);
    op("Add", "date_day", "date_719468", "date_from_origin");
    op("Mod", "date_from_origin", "date_146097", "date_era_day");
    op("Div", "date_era_day", "date_1460", "date_era_4");
    op("Div", "date_era_day", "date_36524", "date_era_100");
    op("Div", "date_era_day", "date_146096", "date_era_400");
    op("Sub", "date_era_day", "date_era_4", "date_less_4");
    op("Add", "date_less_4", "date_era_100", "date_plus_100");
    op("Sub", "date_plus_100", "date_era_400", "date_less_400");
    op("Div", "date_less_400", "date_365", "date_year");
    op("Mul", "date_year", "date_365", "date_year_days");
    op("Div", "date_year", "date_4", "date_year_4");
    op("Div", "date_year", "date_100", "date_year_100");
    op("Add", "date_year_days", "date_year_4", "date_plus_leaps");
    op("Sub", "date_plus_leaps", "date_year_100", "date_year_start");
    op("Sub", "date_era_day", "date_year_start", "date_from_march");
    op("Mod", "date_year", "date_4", "date_mod_4");
    op("Equal", "date_mod_4", "date_0", "date_by_4");
    op("Mod", "date_year", "date_100", "date_mod_100");
    op("Equal", "date_mod_100", "date_0", "date_by_100");
    add_node(g, "Not", {"date_by_100"}, "date_not_by_100");
    op("Equal", "date_year", "date_0", "date_by_400");
    op("Or", "date_not_by_100", "date_by_400", "date_century_leap");
    op("And", "date_by_4", "date_century_leap", "date_leap_year");
    add_int_attribute(add_node(g, "Cast", {"date_leap_year"}, "date_leap"), "to", onnx::TensorProto::INT64);
    op("GreaterOrEqual", "date_from_march", "date_306", "date_in_january");
    op("Sub", "date_from_march", "date_306", "date_from_january");
    op("Add", "date_from_march", "date_59", "date_march_on");
    op("Add", "date_march_on", "date_leap", "date_before_january");
    add_node(g, "Where", {"date_in_january", "date_from_january", "date_before_january"}, "date_of_year");
    op("Add", "date_day", "date_3", "date_from_monday");
    op("Mod", "date_from_monday", "date_7", "date_weekday");
    add_node(g, "Where", {"date_is_week", "date_weekday", "date_of_year"}, "date_circle_day");
    op("Mul", "date_circle_day", "date_2", "date_pair");
    op("Add", "date_pair", "date_place", "date_index");
    add_int_attribute(add_node(g, "Gather", {"date_table", "date_index"}, "date_calendar"), "axis", 0);
    add_node(g, "Where", {"date_is_calendar", "date_calendar", before}, out);
}

// The inputs of the quantile form from their features' values x (in "raw_x"), as
// data::quantile_input computes them: the points of each such input in a row of a
// table, padded with infinity to the longest; j the number of points after the
// first at or below x (an integer sum, in any order the same), at most K; 0 below
// the first point, 1 at j = K, else (j + scale_number(x, p[j], p[j + 1])) / K in
// float, with halves where p[j + 1] - p[j] overflows. `out` is `before` with those
// inputs replaced, gathered from the two side by side.
void add_quantiles(onnx::GraphProto& g, const raw_constants& k, const std::string& before, const std::string& out) {
    size_t width = 0;
    for (const std::vector<float>* p : k.quantile_points) width = std::max(width, p->size());
    std::vector<float> table, first, intervals_float;
    std::vector<long> intervals, row_start, gather;
    for (size_t q = 0; q < k.quantile_points.size(); q++) {
        const std::vector<float>& p = *k.quantile_points[q];
        row_start.push_back(static_cast<long>(q * width));
        for (size_t t = 0; t < width; t++) table.push_back(t < p.size() ? p[t] : std::numeric_limits<float>::infinity());
        first.push_back(p[0]);
        intervals.push_back(static_cast<long>(p.size() - 1));
        intervals_float.push_back(static_cast<float>(p.size() - 1));
    }
    std::vector<float> tail;  // the points after the first, [Q, width - 1]
    for (size_t q = 0; q < k.quantile_points.size(); q++)
        tail.insert(tail.end(), table.begin() + q * width + 1, table.begin() + (q + 1) * width);
    long inputs = static_cast<long>(k.feature.size());
    for (long i = 0, q = 0; i < inputs; i++) {
        bool replaced = q < static_cast<long>(k.quantile_input.size()) && k.quantile_input[q] == i;
        gather.push_back(replaced ? inputs + q++ : i);
    }
    long n = static_cast<long>(k.quantile_points.size());
    add_int64s(g, "quantile_of", k.quantile_input);
    add_tensor(g, "quantile_tail", tail, {n, static_cast<long>(width) - 1});
    add_vector(g, "quantile_table", table);
    add_vector(g, "quantile_first", first);
    add_int64s(g, "quantile_k", intervals);
    add_int64s(g, "quantile_last_interval", [&] {
        std::vector<long> last(intervals);
        for (long& v : last) v -= 1;
        return last;
    }());
    add_vector(g, "quantile_k_float", intervals_float);
    add_int64s(g, "quantile_row", row_start);
    add_int64s(g, "quantile_axis", {2});
    add_int64s(g, "quantile_one", {1});
    add_int64s(g, "quantile_gather", gather);
    add_scalar(g, "quantile_half", 0.5f);
    add_int_attribute(add_node(g, "Gather", {"raw_x", "quantile_of"}, "quantile_x"), "axis", 1);
    add_node(g, "Unsqueeze", {"quantile_x", "quantile_axis"}, "quantile_x3");
    add_node(g, "LessOrEqual", {"quantile_tail", "quantile_x3"}, "quantile_at_or_below");
    add_int_attribute(add_node(g, "Cast", {"quantile_at_or_below"}, "quantile_counted"), "to", onnx::TensorProto::INT64);
    add_int_attribute(add_node(g, "ReduceSum", {"quantile_counted", "quantile_axis"}, "quantile_count"), "keepdims", 0);
    add_node(g, "Min", {"quantile_count", "quantile_k"}, "quantile_j");
    add_node(g, "Min", {"quantile_j", "quantile_last_interval"}, "quantile_bin");
    add_node(g, "Add", {"quantile_bin", "quantile_row"}, "quantile_low_at");
    add_node(g, "Add", {"quantile_low_at", "quantile_one"}, "quantile_high_at");
    add_int_attribute(add_node(g, "Gather", {"quantile_table", "quantile_low_at"}, "quantile_low"), "axis", 0);
    add_int_attribute(add_node(g, "Gather", {"quantile_table", "quantile_high_at"}, "quantile_high"), "axis", 0);
    add_node(g, "Sub", {"quantile_high", "quantile_low"}, "quantile_range");
    add_node(g, "IsInf", {"quantile_range"}, "quantile_halves");
    add_node(g, "Where", {"quantile_halves", "quantile_half", "one"}, "quantile_factor");
    add_node(g, "Mul", {"quantile_x", "quantile_factor"}, "quantile_x_part");
    add_node(g, "Mul", {"quantile_low", "quantile_factor"}, "quantile_low_part");
    add_node(g, "Mul", {"quantile_high", "quantile_factor"}, "quantile_high_part");
    add_node(g, "Sub", {"quantile_x_part", "quantile_low_part"}, "quantile_above_low");
    add_node(g, "Sub", {"quantile_high_part", "quantile_low_part"}, "quantile_width");
    add_node(g, "Div", {"quantile_above_low", "quantile_width"}, "quantile_share");
    add_clamp(g, "quantile_share", "quantile", "quantile_clamped");
    add_int_attribute(add_node(g, "Cast", {"quantile_bin"}, "quantile_bin_float"), "to", onnx::TensorProto::FLOAT);
    add_node(g, "Add", {"quantile_bin_float", "quantile_clamped"}, "quantile_place");
    add_node(g, "Div", {"quantile_place", "quantile_k_float"}, "quantile_inside");
    add_node(g, "Equal", {"quantile_j", "quantile_k"}, "quantile_at_top");
    add_node(g, "Where", {"quantile_at_top", "one", "quantile_inside"}, "quantile_from_first");
    add_node(g, "Less", {"quantile_x", "quantile_first"}, "quantile_below_first");
    add_node(g, "Where", {"quantile_below_first", "zero", "quantile_from_first"}, "quantile_value");
    onnx::NodeProto* beside = add_node(g, "Concat", {before, "quantile_value"}, "quantile_beside");
    add_int_attribute(beside, "axis", 1);
    add_int_attribute(add_node(g, "Gather", {"quantile_beside", "quantile_gather"}, out), "axis", 1);
}

// The place of rare categories (qvr-import --rare) as the header's PREFIX_rare gives
// it: 1 where the raw value is that place's number, or is no NaN and names none of
// the feature's categories (not a whole number from 0 to below their count); `out` is
// `before` with those inputs replaced.
void add_rare(onnx::GraphProto& g, const raw_constants& k, const std::string& before, const std::string& out) {
    add_bools(g, "rare_is", k.is_rare);
    add_vector(g, "rare_count", k.category_count);
    add_node(g, "GreaterOrEqual", {"raw_value", "zero"}, "rare_from_0");
    add_node(g, "Less", {"raw_value", "rare_count"}, "rare_below_count");
    add_node(g, "Floor", {"raw_value"}, "rare_whole");
    add_node(g, "Equal", {"rare_whole", "raw_value"}, "rare_is_whole");
    add_node(g, "And", {"rare_from_0", "rare_below_count"}, "rare_in_range");
    add_node(g, "And", {"rare_in_range", "rare_is_whole"}, "rare_named");
    add_node(g, "Or", {"rare_named", "raw_missing"}, "rare_named_or_missing");
    add_node(g, "Not", {"rare_named_or_missing"}, "rare_unnamed");
    add_node(g, "Or", {"raw_is_it", "rare_unnamed"}, "rare_taken");
    add_int_attribute(add_node(g, "Cast", {"rare_taken"}, "rare_value"), "to", onnx::TensorProto::FLOAT);
    add_node(g, "Where", {"rare_is", "rare_value", before}, out);
}

}  // namespace

void add_raw_inputs(onnx::GraphProto& g, const data::encoding& enc, const std::string& out) {
    raw_constants k = raw_constants_of(enc);
    bool dates = has_dates(enc);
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
    add_clamp(g, "raw_scaled", "raw", "raw_clamped");
    add_node(g, "Where", {"raw_is_constant", "zero", "raw_clamped"}, "raw_numeric");
    add_int_attribute(add_node(g, "Cast", {"raw_missing"}, "raw_flag"), "to", onnx::TensorProto::FLOAT);
    add_node(g, "Where", {"raw_is_flag", "raw_flag", "raw_numeric"}, "raw_numbers");
    add_node(g, "Equal", {"raw_x", "raw_category"}, "raw_is_it");
    add_int_attribute(add_node(g, "Cast", {"raw_is_it"}, "raw_one_hot"), "to", onnx::TensorProto::FLOAT);
    bool quantiles = !k.quantile_input.empty();
    bool rare = std::find(k.is_rare.begin(), k.is_rare.end(), true) != k.is_rare.end();
    // Each stage that the encoding needs takes the inputs so far and passes them on.
    std::vector<std::pair<std::string, std::function<void(const std::string&, const std::string&)>>> stages;
    if (rare) stages.push_back({"raw_rare", [&](const std::string& a, const std::string& b) { add_rare(g, k, a, b); }});
    if (dates)
        stages.push_back({"raw_dated", [&](const std::string& a, const std::string& b) { add_calendar(g, k, a, b); }});
    if (quantiles)
        stages.push_back({"raw_quantiles",
                          [&](const std::string& a, const std::string& b) { add_quantiles(g, k, a, b); }});
    std::string so_far = stages.empty() ? out : "raw_encoded";
    add_node(g, "Where", {"raw_is_category", "raw_one_hot", "raw_numbers"}, so_far);
    for (size_t s = 0; s < stages.size(); s++) {
        std::string next = s + 1 < stages.size() ? stages[s].first : out;
        stages[s].second(so_far, next);
        so_far = next;
    }
}
