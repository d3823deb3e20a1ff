// Which field of a later CSV file's rows holds each of the encoding's columns, so
// that rows written by other programs are encoded as the import encoded its own.
//
// The header names the encoding's columns in their order; it may leave out the
// columns that the import ignored and, where the rows are new ones to predict, the
// target. A first column with an empty name holds row names, as R's write.csv
// writes them ("" over "1", "2", ...) and pandas' to_csv (an empty name over 0, 1,
// ...), and is skipped; so is the first field of rows one field longer than the
// header, as R's write.table leaves the header one name short.
#ifndef QVR_DATA_COLUMN_MAP_H
#define QVR_DATA_COLUMN_MAP_H

#include <string>
#include <vector>

#include "csv_record.h"
#include "encoding.h"

namespace data {

class column_map {
public:
    // By the header's names; bad_data naming the header's line and the column where
    // the names differ from the encoding's, and the name expected there.
    static column_map of_header(const csv_record& header, const encoding& e, const std::string& path,
                                bool target_optional);
    // A file without a header: its rows have every column, or all but the target
    // where it is optional, as the first row's fields tell.
    static column_map of_bare_row(const csv_record& first, const encoding& e, bool target_optional);

    // Checks the first row: where it has one field more than the header, that first
    // field is a row name and every column is one field further on.
    void fit_first_row(const csv_record& row);

    // The row's fields in the encoding's columns, an empty field for a column that the
    // file leaves out, into `out`; bad_data where the row has another number of fields.
    void arrange(const csv_record& row, const std::string& path, char separator, csv_record& out) const;

private:
    std::vector<long> field_of_;  // per column of the encoding, or -1 where the file has none
    size_t fields_ = 0;           // of every row
    size_t header_fields_ = 0;
    bool header_ = false;
};

}  // namespace data

#endif
