// Reading a CSV file record by record, as RFC 4180 writes it: quoted fields may hold
// the separator, quotes and line breaks; lines end in LF or CRLF; a UTF-8 byte-order mark
// before the first field is dropped. The parsing itself is libcsv's, in strict mode
// (a stray quote is an error); spaces and tabs around an unquoted field are dropped,
// and empty lines between records are skipped. A field over 1 MiB or a record over
// 16 MiB (its fields' bytes) is bad data naming the line where its record starts.
#ifndef QVR_DATA_CSV_READER_H
#define QVR_DATA_CSV_READER_H

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "csv_record.h"

namespace data {

// A first line "sep=C" (C one of the separators, then LF or CRLF or the end), as
// spreadsheets write and read it to name the separator: its length with the line
// break, and C; 0 and 0 where the text does not begin with one.
struct separator_line {
    size_t length = 0;
    char separator = 0;
};
separator_line leading_separator_line(std::string_view start);

class csv_reader {
public:
    // Opens the file, whose fields `separator` parts; bad_data when it cannot be read.
    explicit csv_reader(const std::string& path, char separator = ',');
    ~csv_reader();

    // Calls each(record) for every record from the start of the file, the header
    // included. Called again, it reads the file again from its start (bad_data when
    // the file cannot be read twice, as a pipe). An exception from each() ends the
    // reading and passes on.
    void read_all(const std::function<void(const csv_record&)>& each);

    const std::string& path() const { return path_; }

    csv_reader(const csv_reader&) = delete;
    csv_reader& operator=(const csv_reader&) = delete;

private:
    std::string path_;
    char separator_;
    std::FILE* file_;
    bool read_before_ = false;
};

}  // namespace data

#endif
