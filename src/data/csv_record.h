// A record of a CSV file as the encoding takes it, the way its fields are written,
// and the messages about a place in such a file: what the encoding of rows needs,
// apart from the reading of files (csv_reader.h), so that the C library encodes rows
// without the CSV parser.
#ifndef QVR_DATA_CSV_RECORD_H
#define QVR_DATA_CSV_RECORD_H

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace data {

// Input that cannot be used: the message names the file, and the line and the
// column where there is one.
struct bad_data : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "PATH:LINE: what" and "PATH:LINE: column N (NAME): what", the forms of every
// message about a place in a CSV file; N counts from 1.
std::string line_message(const std::string& path, unsigned long line, const std::string& what);
std::string column_message(const std::string& path, unsigned long line, size_t column, std::string_view name,
                           const std::string& what);

// The text of `s` quoted as the encoding file writes it and the messages show a
// field: in double quotes, a quote, a backslash and control bytes inside written as
// \" \\ \n \r \t and \xHH.
std::string quote_text(std::string_view s);

// How the fields of a file are separated and its numbers written.
struct csv_format {
    // ',', ';', '\t' or '|'; or ' ' for runs of blanks (spaces and tabs), as in files
    // whose columns are aligned with spaces, blanks at either end of a line ignored.
    char separator = ',';
    bool decimal_comma = false;  // a number may be written 3,14 as well as 3.14
};

// The separator as messages name it: "','", "';'", "'|'", "tabs" or "spaces".
std::string separator_name(char separator);

struct csv_record {
    unsigned long line = 0;                // where the record starts, counting from 1
    std::vector<std::string_view> fields;  // valid during the call; each is followed by a '\0'
};

// bad_data "PATH:LINE: K fields where the header has N (separated by S)" unless the
// record has n fields.
void check_field_count(const csv_record& record, const std::string& path, size_t n, char separator);

}  // namespace data

#endif
