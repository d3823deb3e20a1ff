#include "features.h"

std::vector<const data::column_encoding*> features_of(const data::encoding& enc) {
    std::vector<const data::column_encoding*> f;
    for (const data::column_encoding& c : enc.columns)
        if (c.kind == data::COLUMN_NUMERIC || c.kind == data::COLUMN_CATEGORICAL) f.push_back(&c);
    return f;
}
