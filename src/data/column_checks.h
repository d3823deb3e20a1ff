// The signs that a file's columns are not what they seem, which the import refuses
// rather than train on: whole numbers that count the rows or are nearly all distinct
// (an identifier, not a measurement), a target whose classes are mostly one row each
// (an identifier again, or a name), and a header whose numeric columns are named by
// numbers (most likely the first row of a file without one).
//
// Below LEAST_ROWS values nearly all distinct is what any measurement shows, and a
// class of one row what a small file has: those files are taken as they are.
#ifndef QVR_DATA_COLUMN_CHECKS_H
#define QVR_DATA_COLUMN_CHECKS_H

#include <cstdint>
#include <string_view>
#include <vector>

namespace data {

const unsigned long LEAST_ROWS = 20;

// Whether every value of a column, read in file order, is a whole number written in
// digits alone, and whether each is the one before plus 1, as a row number is. A
// missing value breaks the count but not the whole numbers.
class whole_number_tally {
public:
    void add(std::string_view field);
    void add_missing() { counts_ = false; }

    bool whole() const { return whole_; }
    // From first() to last(), one a row, over `rows` rows (LEAST_ROWS at least).
    bool counts_rows(unsigned long rows) const;
    std::uint64_t first() const { return first_; }
    std::uint64_t last() const { return last_; }

private:
    bool whole_ = true, counts_ = true;
    unsigned long values_ = 0;
    std::uint64_t first_ = 0, last_ = 0;
};

// Whole numbers with `distinct` values among `values`: nearly all distinct (nine in
// ten at least, as an identifier's are where a few rows repeat one).
bool identifier_like(unsigned long distinct, unsigned long values);

// Of the classes' rows, how many classes have one row only.
unsigned long single_row_classes(const std::vector<unsigned long>& class_rows);
// Whether most classes (more than half) have one row, in a file of `rows` rows.
bool mostly_single_rows(const std::vector<unsigned long>& class_rows, unsigned long rows);

// Whether the names of a header's numeric columns (one at least) are all numbers,
// and not the whole numbers that count up by one from left to right, as numbered
// columns (0, 1, 2 ...) or years are named.
bool names_are_values(const std::vector<std::string_view>& numeric_names, bool decimal_comma);

}  // namespace data

#endif
