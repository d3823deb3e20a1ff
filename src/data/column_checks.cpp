#include "column_checks.h"

#include "encoding.h"

#include <cctype>
#include <string>

namespace data {

namespace {

// Digits past this many may not fit the count.
const size_t MOST_COUNTED_DIGITS = 18;

bool digits_only(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A text of digits alone as a number; false where it is none or too long to count.
bool counted_value(std::string_view s, std::uint64_t& value) {
    if (!digits_only(s) || s.size() > MOST_COUNTED_DIGITS) return false;
    value = 0;
    for (char c : s) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return true;
}

}  // namespace

void whole_number_tally::add(std::string_view field) {
    if (!whole_) return;
    std::uint64_t v = 0;
    if (!counted_value(field, v)) {
        whole_ = digits_only(field);
        counts_ = false;
        return;
    }
    if (values_ == 0) first_ = v;
    else if (v != last_ + 1) counts_ = false;
    last_ = v;
    values_++;
}

bool whole_number_tally::counts_rows(unsigned long rows) const {
    return whole_ && counts_ && rows >= LEAST_ROWS && values_ == rows;
}

bool named_as_identifier(std::string_view name) {
    static const char* const WORDS[] = {"id", "ids", "obs", "index", "idx", "key", "no", "nr", "row", "rowid",
                                        "rownum", "serial", "record"};
    size_t end = name.size();
    while (end > 0 && !std::isalnum(static_cast<unsigned char>(name[end - 1]))) end--;
    size_t start = end;
    while (start > 0 && std::isalnum(static_cast<unsigned char>(name[start - 1]))) start--;
    std::string_view last = name.substr(start, end - start);
    if (last.empty()) return name.find_first_not_of(" \t") == std::string_view::npos;
    std::string lower;
    for (char c : last) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* w : WORDS)
        if (lower == w) return true;
    // "customerID", "PatientId": a word that ends in an identifier's capital
    return last.size() > 2 && (last.substr(last.size() - 2) == "ID" || last.substr(last.size() - 2) == "Id") &&
           std::islower(static_cast<unsigned char>(last[last.size() - 3]));
}

bool identifier_like(unsigned long distinct, unsigned long values, double min, double max, std::string_view name) {
    if (values < LEAST_ROWS) return false;
    bool all_distinct = distinct == values;
    bool gapless = max - min + 1 <= distinct + distinct / 10.0;
    return (named_as_identifier(name) && distinct * 10 >= values * 9) || (all_distinct && gapless);
}

unsigned long single_row_classes(const std::vector<unsigned long>& class_rows) {
    unsigned long single = 0;
    for (unsigned long n : class_rows) single += n == 1;
    return single;
}

bool mostly_single_rows(const std::vector<unsigned long>& class_rows, unsigned long rows) {
    return rows >= LEAST_ROWS && single_row_classes(class_rows) * 2 > class_rows.size();
}

bool names_are_values(const std::vector<std::string_view>& numeric_names, bool decimal_comma) {
    if (numeric_names.empty()) return false;
    bool counting = numeric_names.size() > 1;
    std::uint64_t before = 0;
    for (size_t k = 0; k < numeric_names.size(); k++) {
        std::string_view name = numeric_names[k];
        if (kind_of_number(name, decimal_comma) == NOT_A_NUMBER) return false;
        std::uint64_t v = 0;
        counting = counting && counted_value(name, v) && (k == 0 || v == before + 1);
        before = v;
    }
    return !counting;
}

}  // namespace data
