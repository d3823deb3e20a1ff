#include "number_forms.h"

#include <algorithm>

#include "encoding.h"

namespace data {

const char* const NUMBER_FORM_WORDS[3] = {"min-max", "quantile", "piecewise"};

std::vector<float> training_points(const sorted_floats& values, unsigned long intervals) {
    std::vector<float> points(intervals + 1, 0.0f);
    unsigned long long n = values.size();
    if (n == 0) return points;
    for (unsigned long k = 0; k <= intervals; k++) points[k] = values[k * (n - 1) / intervals];
    return points;
}

std::vector<float> bin_points(const std::vector<float>& points) {
    std::vector<float> bins(points.begin(), points.end());
    bins.erase(std::unique(bins.begin(), bins.end()), bins.end());
    if (bins.size() == 1) bins.push_back(bins[0]);
    return bins;
}

float quantile_input(float x, const std::vector<float>& points) {
    size_t intervals = points.size() - 1;
    if (!(x >= points[0])) return 0.0f;
    // The points after the first at or below x, found by halving: they are in order.
    // The exported header counts them one by one, and its tests compare the two.
    size_t j = static_cast<size_t>(std::upper_bound(points.begin() + 1, points.end(), x) - (points.begin() + 1));
    if (j == intervals) return 1.0f;
    return (static_cast<float>(j) + scale_number(x, points[j], points[j + 1])) / static_cast<float>(intervals);
}

void piecewise_inputs(float x, const std::vector<float>& points, float* in) {
    for (size_t t = 1; t < points.size(); t++) *in++ = scale_number(x, points[t - 1], points[t]);
}

}  // namespace data
