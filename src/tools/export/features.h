// The features of an encoding as the exported forms take them: the columns that feed
// the network (numeric and categorical), in the CSV's order, which is the order of a
// raw row's values, with a missing value given as NaN; and a numeric column's scaling
// with its constants worked out in float, as data::scale_number computes it.
#ifndef QVR_EXPORT_FEATURES_H
#define QVR_EXPORT_FEATURES_H

#include <vector>

#include "data/encoding.h"

std::vector<const data::column_encoding*> features_of(const data::encoding& enc);

// Whether a feature is of dates, whose calendar inputs the exported forms read from
// a table of the values that data::calendar_inputs computes: for each day of the
// year its sine and cosine, then for each weekday its sine and cosine.
bool has_dates(const data::encoding& enc);
std::vector<float> calendar_table();

// scale_number(x) of a column: 0 where `constant`; else v = (x - low) / range with
// low = MIN and range = MAX - MIN, or, where MAX - MIN overflows (`halves`),
// v = (x * 0.5 - low) / range with low = MIN * 0.5 and range = MAX * 0.5 - MIN * 0.5;
// then 0 unless v > 0 (NaN included), and 1 unless v < 1.
struct numeric_scaling {
    bool constant = false;
    bool halves = false;
    float low = 0, range = 1;
};
numeric_scaling scaling_of(const data::column_encoding& c);
// The same between two values: a bin of the piecewise form, from p[t - 1] to p[t].
numeric_scaling scaling_between(float min, float max);

// A regression's output in the target's units, as data::encoding::unscale_target
// computes it in float: MIN where `constant`, else
// (half_min + (out - LOW) / SPAN * half_range) * 2 with half_min = MIN / 2 and
// half_range = MAX / 2 - MIN / 2.
struct target_unscaling {
    bool constant = false;
    float min = 0, half_min = 0, half_range = 0;
};
const float TARGET_LOW = 0.125f, TARGET_SPAN = 0.75f;
target_unscaling unscaling_of(const data::encoding& enc);

#endif
