// The columns of a later CSV file's rows by its header (include/qvr.h), as the
// tools map them (data/column_map.h).
#include <memory>
#include <string>

#include "call_failure.h"
#include "data/column_map.h"
#include "encoding_handle.h"
#include "qvr.h"

using namespace qvr_api;

// Puts the fields of later CSV rows into the order the encoding expects, by a map made once from a
// header or from a bare column count. Both constructors go through made, which hands out a handle
// only when the whole map was built. The handle borrows the encoding, so that must outlive it.
// Arranging writes to the handle, so two threads must not arrange with the same one at once.
struct qvr_columns {
    const data::encoding* encoding;
    data::column_map map;
    bool fitted = false;  // to the first row arranged
};

namespace {

// A null field becomes an empty one, so the column count stays as the caller gave it.
data::csv_record record_of(unsigned long count, const char* const* fields, unsigned long line) {
    data::csv_record r;
    r.line = line;
    for (unsigned long k = 0; k < count; k++) r.fields.emplace_back(fields[k] != nullptr ? fields[k] : "");
    return r;
}

const char* source_name(const char* source) { return source != nullptr ? source : "row"; }

// The columns that `map` makes, or the message of the row it refuses.
template <class Map>
int made(const qvr_encoding* encoding, qvr_columns** columns, Map map) {
    if (encoding == nullptr) return null_argument(nullptr, "encoding");
    if (columns == nullptr) return null_argument(nullptr, "columns");
    *columns = nullptr;
    return guarded(nullptr, [&] {
        std::unique_ptr<qvr_columns> m(new qvr_columns{&encoding->encoding, data::column_map()});
        // A refused row is caught here, inside guarded, which would otherwise turn it into
        // QVR_ERR_INTERNAL and lose its text. The unique_ptr frees the half-made handle and
        // *columns stays null.
        try {
            m->map = map(encoding->encoding);
        } catch (const data::bad_data& why) {
            return failed(nullptr, QVR_ERR_ROW, "%s", why.what());
        }
        *columns = m.release();
        return QVR_OK;
    });
}

}  // namespace

extern "C" {

int qvr_columns_of_header(const qvr_encoding* encoding, unsigned long count, const char* const* header,
                          const char* source, unsigned long line, int target_optional, qvr_columns** columns) {
    // Checked before made runs, so a null header leaves *columns untouched. With a count of 0 a
    // null header passes.
    if (count > 0 && header == nullptr) return null_argument(nullptr, "header");
    return made(encoding, columns, [&](const data::encoding& e) {
        return data::column_map::of_header(record_of(count, header, line), e, source_name(source), target_optional != 0);
    });
}

int qvr_columns_of_first_row(const qvr_encoding* encoding, unsigned long count, int target_optional,
                             qvr_columns** columns) {
    return made(encoding, columns, [&](const data::encoding& e) {
        data::csv_record first;
        // Without a header only the number of columns is known, so the record holds that many
        // empty fields.
        first.fields.assign(count, "");
        return data::column_map::of_bare_row(first, e, target_optional != 0);
    });
}

void qvr_columns_free(qvr_columns* columns) { delete columns; }

int qvr_columns_arrange(qvr_columns* columns, unsigned long count, const char* const* fields, const char* source,
                        unsigned long line, const char** arranged) {
    if (columns == nullptr) return null_argument(nullptr, "columns");
    if (count > 0 && fields == nullptr) return null_argument(nullptr, "fields");
    if (arranged == nullptr) return null_argument(nullptr, "arranged");
    return guarded(nullptr, [&] {
        data::csv_record row = record_of(count, fields, line), out;
        // Only the first row fits the map. The flag is set before arrange, so a first row that is
        // then refused is not fitted again.
        if (!columns->fitted) columns->map.fit_first_row(row);
        columns->fitted = true;
        try {
            columns->map.arrange(row, source_name(source), columns->encoding->format.separator, out);
        } catch (const data::bad_data& why) {
            return failed(nullptr, QVR_ERR_ROW, "%s", why.what());
        }
        // The caller's array needs room for as many pointers as the arranged row has fields, which
        // need not be count.
        for (size_t k = 0; k < out.fields.size(); k++) arranged[k] = out.fields[k].data();
        return QVR_OK;
    });
}

}  // extern "C"
