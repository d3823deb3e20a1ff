/*
 * Maps each column of an encoding to a field index in the rows of another CSV file. of_header()
 * builds the map by matching names in order, of_bare_row() from the field count of the first row.
 * fit_first_row() may then shift it, which has to happen before arrange() copies rows through it,
 * since arrange() holds every row to the one field count settled by then.
 */
#include "column_map.h"

namespace data {

namespace {

// Whether the encoding's columns are named 1 to N, as the import names those of a
// file without a header.
bool numbered_columns(const encoding& e) {
    for (size_t k = 0; k < e.columns.size(); k++)
        if (e.columns[k].name != std::to_string(k + 1)) return false;
    return true;
}

// A header of one name where more must be there: most often one read with another
// separator than the file's.
[[noreturn]] void one_name(const csv_record& header, size_t needed, const encoding& e, const std::string& path) {
    std::string what = "1 column where the encoding has " + std::to_string(e.columns.size());
    if (needed < e.columns.size()) what += ", " + std::to_string(needed) + " of them needed";
    throw bad_data(line_message(path, header.line, what + " (separated by " + separator_name(e.format.separator) + ")"));
}

// Field f of the header where the encoding has `name`.
[[noreturn]] void name_differs(const csv_record& header, size_t f, const std::string& name, const encoding& e,
                               const std::string& path) {
    throw bad_data(column_message(
        path, header.line, f, header.fields[f],
        "the encoding has " + quote_text(name) + " here" +
            (numbered_columns(e) ? "; for a file without a header, as at the import, give --no-header" : "")));
}

}  // namespace

column_map column_map::of_header(const csv_record& header, const encoding& e, const std::string& path,
                                 bool target_optional) {
    size_t target = e.target_column();
    auto optional = [&](size_t k) {
        return e.columns[k].kind == COLUMN_IGNORED || (k == target && target_optional);
    };
    const std::vector<std::string_view>& names = header.fields;
    // Where the encoding itself begins with an unnamed column, an empty first name in the header
    // is that column and is matched below, not skipped as row names.
    bool own_row_names = !e.columns.empty() && e.columns[0].name.empty();
    size_t f = names.size() > 1 && names[0].empty() && !own_row_names ? 1 : 0;
    size_t needed = 0;
    for (size_t k = 0; k < e.columns.size(); k++) needed += !optional(k);
    // An encoding that needs only one column may rightly meet a header of one name, so this
    // message is kept for those that need more.
    if (names.size() - f == 1 && needed > 1) one_name(header, needed, e, path);
    column_map m;
    m.field_of_.assign(e.columns.size(), -1);
    // k walks the encoding, while f moves on only at a match. With columns a, b, c of which b is
    // ignored, the header a, c gives the map 0, -1, 1.
    for (size_t k = 0; k < e.columns.size(); k++) {
        const std::string& name = e.columns[k].name;
        if (f < names.size() && names[f] == name) {
            m.field_of_[k] = static_cast<long>(f++);
        } else if (optional(k)) {
            continue;
        } else if (f == names.size()) {
            throw bad_data(line_message(path, header.line, "the header ends where the encoding has " + quote_text(name) +
                                                               " next"));
        } else {
            name_differs(header, f, name, e, path);
        }
    }
    if (f < names.size())
        throw bad_data(column_message(path, header.line, f, names[f],
                                      "a column after the encoding's last, " + quote_text(e.columns.back().name)));
    // A skipped row-name field still counts here, because the rows carry it too.
    m.fields_ = m.header_fields_ = names.size();
    m.header_ = true;
    return m;
}

column_map column_map::of_bare_row(const csv_record& first, const encoding& e, bool target_optional) {
    size_t target = e.target_column();
    // A row one field short is read as lacking the target: with four columns and the target
    // second, three fields give the map 0, -1, 1, 2. Any other count is left for arrange() to
    // refuse.
    bool without_target = target_optional && target < e.columns.size() && first.fields.size() + 1 == e.columns.size();
    column_map m;
    for (size_t k = 0, f = 0; k < e.columns.size(); k++)
        m.field_of_.push_back(without_target && k == target ? -1 : static_cast<long>(f++));
    m.fields_ = e.columns.size() - (without_target ? 1 : 0);
    return m;
}

// Call this once per map: header_fields_ keeps its value, so a second call with the same row would
// shift the columns again.
void column_map::fit_first_row(const csv_record& row) {
    if (!header_ || row.fields.size() != header_fields_ + 1) return;
    for (long& f : field_of_)
        if (f >= 0) f++;
    fields_ = header_fields_ + 1;
}

void column_map::arrange(const csv_record& row, const std::string& path, char separator, csv_record& out) const {
    check_field_count(row, path, fields_, separator);
    out.line = row.line;
    // The fields are views, so out borrows the text behind row and is good only as long as that
    // text is.
    out.fields.assign(field_of_.size(), std::string_view(""));
    for (size_t k = 0; k < field_of_.size(); k++)
        if (field_of_[k] >= 0) out.fields[k] = row.fields[static_cast<size_t>(field_of_[k])];
}

}  // namespace data
