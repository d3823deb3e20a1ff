#include "format.h"

#include <cmath>
#include <limits>

double printable(float v) { return std::isnan(v) ? std::numeric_limits<double>::quiet_NaN() : v; }
