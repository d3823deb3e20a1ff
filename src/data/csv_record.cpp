/*
 * Builds the messages about a place in a CSV file and the escaped form of a text. Column messages
 * are built on line messages, so both share one prefix, and the field count check throws its
 * message as bad_data.
 */
#include "csv_record.h"

#include <cstdio>

namespace data {

std::string quote_text(std::string_view s) {
    std::string q = "\"";
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, are not negative and pass unescaped.
    for (unsigned char c : s) {
        switch (c) {
            case '"': q += "\\\""; break;
            case '\\': q += "\\\\"; break;
            case '\n': q += "\\n"; break;
            case '\r': q += "\\r"; break;
            case '\t': q += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    // Backslash, x, two digits and the '\0': byte 0x1b becomes \x1b. The
                    // encoding's reader takes exactly two digits, hence the zero padding.
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "\\x%02x", c);
                    q += hex;
                } else {
                    q += static_cast<char>(c);
                }
        }
    }
    return q + "\"";
}

std::string line_message(const std::string& path, unsigned long line, const std::string& what) {
    return path + ":" + std::to_string(line) + ": " + what;
}

std::string column_message(const std::string& path, unsigned long line, size_t column, std::string_view name,
                           const std::string& what) {
    // Index 2 is shown as column 3.
    return line_message(path, line, "column " + std::to_string(column + 1) + " (" + std::string(name) + "): " + what);
}

namespace {

std::string fields(size_t n) { return std::to_string(n) + (n == 1 ? " field" : " fields"); }

}  // namespace

std::string separator_name(char separator) {
    if (separator == '\t') return "tabs";
    if (separator == ' ') return "spaces";
    return std::string("'") + separator + "'";
}

void check_field_count(const csv_record& record, const std::string& path, size_t n, char separator) {
    // encode_inputs relies on this before it indexes the fields by column.
    if (record.fields.size() != n)
        throw bad_data(line_message(path, record.line, fields(record.fields.size()) + " where the header has " +
                                                           std::to_string(n) + " (separated by " +
                                                           separator_name(separator) + ")"));
}

}  // namespace data
