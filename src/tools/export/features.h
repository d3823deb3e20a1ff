// The features of an encoding: the columns that feed the network (numeric and
// categorical), in the CSV's order, which is the order of a raw row's values.
#ifndef QVR_EXPORT_FEATURES_H
#define QVR_EXPORT_FEATURES_H

#include <vector>

#include "encoding.h"

std::vector<const data::column_encoding*> features_of(const data::encoding& enc);

#endif
