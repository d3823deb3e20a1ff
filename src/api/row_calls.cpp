// Raw rows through an encoding (include/qvr.h): a row's fields or values into the
// network's inputs, and the outputs back into a class or a number.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "call_failure.h"
#include "core/evaluation.h"
#include "encoding_handle.h"
#include "qvr.h"
#include "row_encoding.h"

using namespace qvr_api;

namespace qvr_api {

// Builds a CSV record from the caller's strings, so that rows from memory take the same path
// through the encoding as parsed ones. Only bad_data is turned into a code here; other exceptions,
// such as a failed allocation, are left to the caller's guarded.
int encode_fields(const data::encoding& e, unsigned long count, const char* const* fields, const char* source,
                  unsigned long line, float* inputs) {
    data::csv_record row;
    row.line = line;
    for (unsigned long k = 0; k < count; k++) {
        // A null field is accepted only in a column that is no feature. Fields past the last
        // column count as read: with 3 columns, a null fourth field fails as "field 4".
        bool read = k >= e.columns.size() || e.columns[k].is_feature();
        if (fields[k] == nullptr && read) return failed(nullptr, QVR_ERR_NULL, "field %lu", k + 1);
        // An empty string stands in for a null field, which keeps the later fields at their own
        // columns' positions.
        row.fields.emplace_back(fields[k] != nullptr ? fields[k] : "");
    }
    try {
        e.encode_inputs(row, source != nullptr ? source : "row", inputs);
    } catch (const data::bad_data& why) {
        return failed(nullptr, QVR_ERR_ROW, "%s", why.what());
    }
    return QVR_OK;
}

// Looks at the target's field alone; the others become empty strings, so the caller may leave them
// null. Unlike encode_fields it has no fallback for a null source, which qvr_encode_target
// replaces with "row".
int encode_target(const data::encoding& e, unsigned long count, const char* const* fields, const char* source,
                  unsigned long line, float* outputs) {
    size_t target = e.target_column();
    // The count is tested first, since a short row has no pointer at the target's position.
    if (target < count && fields[target] == nullptr)
        return failed(nullptr, QVR_ERR_NULL, "field %lu", (unsigned long)target + 1);
    data::csv_record row;
    row.line = line;
    row.fields.assign(count, "");
    if (target < count) row.fields[target] = fields[target];
    try {
        // Comes before encode_target because a row that ends short of the target has no field
        // there to encode.
        data::check_field_count(row, source, e.columns.size(), e.format.separator);
        e.encode_target(row, source, outputs);
    } catch (const data::bad_data& why) {
        return failed(nullptr, QVR_ERR_ROW, "%s", why.what());
    }
    return QVR_OK;
}

// Fills the half that does not apply with marks a caller can test: index -1 and a null name for a
// regression, a NaN value for a class.
void read_outputs(const data::encoding& e, const float* outputs, qvr_prediction& p) {
    if (e.regression) {
        p.class_index = -1;
        p.class_name = nullptr;
        p.value = e.unscale_target(outputs[0]);
        return;
    }
    unsigned long c = class_of(outputs, e.n_outputs());
    p.class_index = static_cast<long>(c);
    // Points into the encoding's own string, so the prediction's name is valid only as long as the
    // encoding is.
    p.class_name = e.classes[c].c_str();
    p.value = std::numeric_limits<float>::quiet_NaN();
}

}  // namespace qvr_api

extern "C" {

// The '\0' for a null encoding cannot be mistaken for a separator set by
// qvr_encoding_set_separator, which refuses it.
char qvr_encoding_separator(const qvr_encoding* encoding) {
    return encoding != nullptr ? encoding->encoding.format.separator : '\0';
}

int qvr_encoding_set_separator(qvr_encoding* encoding, char separator) {
    if (encoding == nullptr) return null_argument(nullptr, "encoding");
    // strchr also finds the terminating '\0' of its string, so that value needs a test of its own.
    // The message prints the character's code, so 'x' shows as 120.
    if (separator == '\0' || std::strchr(",;\t| ", separator) == nullptr)
        return failed(nullptr, QVR_ERR_OPTION, "separator is %d, where it must be ',', ';', '\\t', '|' or ' '",
                      separator);
    encoding->encoding.format.separator = separator;
    return QVR_OK;
}

unsigned long qvr_encoding_feature_count(const qvr_encoding* encoding) {
    unsigned long n = 0;
    if (encoding != nullptr)
        for (const data::column_encoding& c : encoding->encoding.columns) n += c.is_feature();
    // is_feature counts as 0 or 1.
    return n;
}

// Returns null for a column that is not categorical and for k past its last category, so a caller
// can count k up from 0 until null. The place is then left unwritten.
const char* qvr_encoding_category(const qvr_encoding* encoding, unsigned long column, unsigned long k, int* place) {
    if (encoding == nullptr || column >= encoding->encoding.columns.size()) return nullptr;
    const data::column_encoding& c = encoding->encoding.columns[column];
    if (c.kind != data::COLUMN_CATEGORICAL || k >= c.categories.size()) return nullptr;
    long at = static_cast<long>(k);
    // Missing is tested before rare, so a category that is both is reported as missing.
    if (place != nullptr)
        *place = at == c.missing_category ? QVR_CATEGORY_MISSING : at == c.rare_category ? QVR_CATEGORY_RARE
                                                                                         : QVR_CATEGORY_NAMED;
    return c.categories[k].c_str();
}

int qvr_encode_fields(const qvr_encoding* encoding, unsigned long count, const char* const* fields,
                      const char* source, unsigned long line, float* inputs) {
    if (encoding == nullptr) return null_argument(nullptr, "encoding");
    if (count > 0 && fields == nullptr) return null_argument(nullptr, "fields");
    if (inputs == nullptr) return null_argument(nullptr, "inputs");
    return guarded(nullptr, [&] { return encode_fields(encoding->encoding, count, fields, source, line, inputs); });
}

int qvr_encode_target(const qvr_encoding* encoding, unsigned long count, const char* const* fields,
                      const char* source, unsigned long line, float* outputs) {
    if (encoding == nullptr) return null_argument(nullptr, "encoding");
    if (count > 0 && fields == nullptr) return null_argument(nullptr, "fields");
    if (outputs == nullptr) return null_argument(nullptr, "outputs");
    return guarded(nullptr, [&] {
        return encode_target(encoding->encoding, count, fields, source != nullptr ? source : "row", line, outputs);
    });
}

int qvr_encode_values(const qvr_encoding* encoding, const float* values, float* inputs) {
    if (encoding == nullptr) return null_argument(nullptr, "encoding");
    if (values == nullptr && qvr_encoding_feature_count(encoding) > 0) return null_argument(nullptr, "values");
    if (inputs == nullptr) return null_argument(nullptr, "inputs");
    encoding->encoding.encode_values(values, inputs);
    return QVR_OK;
}

int qvr_read_outputs(const qvr_encoding* encoding, const float* outputs, qvr_prediction* prediction) {
    if (encoding == nullptr) return null_argument(nullptr, "encoding");
    if (outputs == nullptr) return null_argument(nullptr, "outputs");
    if (prediction == nullptr) return null_argument(nullptr, "prediction");
    read_outputs(encoding->encoding, outputs, *prediction);
    return QVR_OK;
}

int qvr_class_probabilities(const qvr_encoding* encoding, const float* outputs, float* probabilities) {
    if (encoding == nullptr) return null_argument(nullptr, "encoding");
    if (outputs == nullptr) return null_argument(nullptr, "outputs");
    if (probabilities == nullptr) return null_argument(nullptr, "probabilities");
    const data::encoding& e = encoding->encoding;
    if (e.regression) return failed(nullptr, QVR_ERR_ENCODING, "%s: a regression has no classes", encoding->path.c_str());
    unsigned long n = e.n_outputs();
    // One output stands for two classes and is read as the share of the second: 0.8 gives 0.2 and
    // 0.8. The caller's array therefore needs two places here, and n otherwise.
    if (n == 1) {
        probabilities[0] = 1.0f - outputs[0];
        probabilities[1] = outputs[0];
        return QVR_OK;
    }
    float sum = 0.0f;
    for (unsigned long k = 0; k < n; k++) sum = sum + outputs[k];
    // Scales the outputs to add up to 1: 0.5, 1.0 and 0.5 have the sum 2 and become 0.25, 0.5 and
    // 0.25.
    for (unsigned long k = 0; k < n; k++) probabilities[k] = outputs[k] / sum;
    return QVR_OK;
}

}  // extern "C"
