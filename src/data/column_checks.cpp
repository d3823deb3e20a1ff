/*
 * Judges whether columns look like row numbers, identifiers or the first row of a file without a
 * header. The tally takes one field at a time and keeps just the first and last value, a count and
 * two flags, so no column has to be stored. The functions only answer; refusing is left to the
 * caller.
 */
#include "column_checks.h"

#include "encoding.h"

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
        // A number of more than 18 digits stays whole but can no longer count rows; an empty field
        // or one with another character ends both.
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

bool identifier_like(unsigned long distinct, unsigned long values) {
    // Nine tenths in integers: of 20 values, 18 distinct pass (180 >= 180) and 17 do not.
    return values >= LEAST_ROWS && distinct * 10 >= values * 9;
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
    // One number alone shows no sequence, so a single numeric column named 2020 is taken as a
    // value.
    bool counting = numeric_names.size() > 1;
    std::uint64_t before = 0;
    for (size_t k = 0; k < numeric_names.size(); k++) {
        std::string_view name = numeric_names[k];
        if (kind_of_number(name, decimal_comma) == NOT_A_NUMBER) return false;
        std::uint64_t v = 0;
        // Names 1, 2, 3 keep the count going; 1, 2, 4 end it, and so does 1.5, a number but not
        // digits alone.
        counting = counting && counted_value(name, v) && (k == 0 || v == before + 1);
        before = v;
    }
    return !counting;
}

}  // namespace data
