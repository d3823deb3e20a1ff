/*
 * Turns an encoding's columns into plain data for export: pointers to the features, a calendar
 * table, and the float constants that scale inputs and unscale a target.
 */
#include "features.h"

#include <cmath>

#include "data/date_field.h"

// The pointers refer into enc.columns, so enc must outlive the result.
std::vector<const data::column_encoding*> features_of(const data::encoding& enc) {
    std::vector<const data::column_encoding*> f;
    for (const data::column_encoding& c : enc.columns)
        if (c.is_feature()) f.push_back(&c);
    return f;
}

bool has_dates(const data::encoding& enc) {
    for (const data::column_encoding& c : enc.columns)
        if (c.kind == data::COLUMN_DATE) return true;
    return false;
}

std::vector<float> calendar_table() {
    std::vector<float> t;
    // Day d's pair starts at index 2 * d, weekday w's at 2 * (YEAR_DAYS + w).
    for (int d = 0; d < data::YEAR_DAYS; d++) t.insert(t.end(), {data::year_sine(d), data::year_cosine(d)});
    for (int w = 0; w < data::WEEK_DAYS; w++) t.insert(t.end(), {data::week_sine(w), data::week_cosine(w)});
    return t;
}

numeric_scaling scaling_of(const data::column_encoding& c) { return scaling_between(c.min, c.max); }

numeric_scaling scaling_between(float min, float max) {
    numeric_scaling s;
    s.constant = min == max;
    if (s.constant) return s;
    float range = max - min;
    // From -3e38 to 3e38 the difference overflows to infinity; halved first, low is -1.5e38 and
    // range 3e38.
    s.halves = !std::isfinite(range);
    s.low = s.halves ? min * 0.5f : min;
    s.range = s.halves ? max * 0.5f - min * 0.5f : range;
    return s;
}

target_unscaling unscaling_of(const data::encoding& enc) {
    const data::column_encoding& t = enc.columns[enc.target_column()];
    target_unscaling u;
    u.constant = t.min == t.max;
    u.min = t.min;
    u.half_min = t.min / 2;
    u.half_range = t.max / 2 - t.min / 2;
    return u;
}
