#include "features.h"

#include <cmath>

std::vector<const data::column_encoding*> features_of(const data::encoding& enc) {
    std::vector<const data::column_encoding*> f;
    for (const data::column_encoding& c : enc.columns)
        if (c.kind == data::COLUMN_NUMERIC || c.kind == data::COLUMN_CATEGORICAL) f.push_back(&c);
    return f;
}

numeric_scaling scaling_of(const data::column_encoding& c) {
    numeric_scaling s;
    s.constant = c.min == c.max;
    if (s.constant) return s;
    float range = c.max - c.min;
    s.halves = !std::isfinite(range);
    s.low = s.halves ? c.min * 0.5f : c.min;
    s.range = s.halves ? c.max * 0.5f - c.min * 0.5f : range;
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
