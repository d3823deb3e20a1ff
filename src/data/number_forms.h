// The ways beside min-max scaling that a numeric column may give a network its value,
// both from points of the training rows' values: with K + 1 points p[0..K], p[k] the
// value at place floor(k * (n - 1) / K) of the n training values in ascending order
// (so p[0] is the least, p[K] the greatest; equal values may repeat a point).
//
// quantile: one input, the share of the training values at or below x, read off the
// points: 0 below p[0], 1 from p[K] on, and elsewhere, j the last point with p[j] <= x,
//   ((float)j + scale_number(x, p[j], p[j + 1])) / (float)K     in float.
// piecewise: one input per bin between two points (Gorishniy et al. 2022), input t
// (from 1) scale_number(x, p[t - 1], p[t]): 0 below the bin, 1 above it, its share
// within. The import writes each point once (bin_points), so a column of few values
// gets few bins; a bin of two equal points, as encodings written before may hold, is
// always 0. The quantile form keeps its repeated points: they carry the share of the
// training values at a repeated value.
#ifndef QVR_DATA_NUMBER_FORMS_H
#define QVR_DATA_NUMBER_FORMS_H

#include <vector>

#include "float_sort.h"

namespace data {

enum number_form { NUMBERS_MIN_MAX, NUMBERS_QUANTILE, NUMBERS_PIECEWISE };

// The words of the forms in the encoding and on the command line.
extern const char* const NUMBER_FORM_WORDS[3];

// The K + 1 points of sorted training values; all 0 where there are none.
std::vector<float> training_points(const sorted_floats& values, unsigned long intervals);

// The points of the piecewise form: each of `points` once, so that every bin has
// width; two equal points (one bin, always 0) where all of them are equal.
std::vector<float> bin_points(const std::vector<float>& points);

float quantile_input(float x, const std::vector<float>& points);
void piecewise_inputs(float x, const std::vector<float>& points, float* in);

}  // namespace data

#endif
