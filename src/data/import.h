// Turning a CSV file of labelled rows into a network's training and held-out samples
// and the encoding that made them.
//
// The file is read in passes rather than held in memory, so that what stays is the
// samples as floats: the first pass checks every record and learns the column kinds
// and each row's class (or target value), the split in three (training, validation,
// test) follows from the classes (or the quantiles of the target) alone, a second pass
// (only when there are categorical columns) lists the categories of the training
// rows, and the last one writes the samples.
//
// A column is numeric when each of its values that is not missing is a number; one
// whose values are numbers but for a few (at most 5%) is refused as a likely typo or
// unlisted missing-value text, and a categorical one with more distinct values than
// half its training rows as a likely identifier, unless the options name it
// categorical. A numeric column of whole numbers that count the rows or are nearly
// all distinct is refused as an identifier too (column_checks.h), unless the options
// name it numeric. A row whose target is missing is left out, and counted.
// A column whose every value is a date (date_field.h) is of dates, whatever the
// number of its distinct values.
#ifndef QVR_DATA_IMPORT_H
#define QVR_DATA_IMPORT_H

#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "encoding.h"

namespace data {

// An option that does not fit the file (a column it does not have).
struct bad_option : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Whether the target is a class label or a number to predict (a regression).
enum target_kind {
    TARGET_AUTO,        // a regression when every value is a number and there are more than 20 of them
    TARGET_REGRESSION,  // every value must be a number
    TARGET_CLASSES,     // even where most classes have one row
};

// More distinct numbers than this in the target make a regression by default.
const size_t MOST_NUMERIC_CLASSES = 20;

struct import_options {
    std::string target;                // a column's name, or its number from 1; empty: the last
    std::vector<std::string> ignored;  // the same
    std::vector<std::string> categorical;  // the same: taken as categories whatever their values
    std::vector<std::string> numeric;      // the same: numeric inputs, even where they look like an identifier
    char separator = 0;                // as csv_format has it; 0: detected from the file
    bool decimal_comma = false;        // as well as with ';' as the separator
    std::vector<std::string> missing{std::begin(DEFAULT_MISSING), std::end(DEFAULT_MISSING)};
    target_kind target_is = TARGET_AUTO;
    bool no_header = false;            // the first row is a row too; the columns are named 1 to N
    bool keep_missing_target = false;  // a row whose target is missing is refused rather than left out
    unsigned long hidden = 0;          // hidden neurons; 0: default_hidden()
    std::string output_dir;            // where the files go, for the check of the free disk; empty: none
    double test_fraction = 0.2;        // of each class's rows, held out for the test
    double validation_fraction = 0.1;  // of each class's rows, held out for early stopping
    unsigned long long seed = 1;       // of the shuffle that picks them
    number_form numbers = NUMBERS_PIECEWISE;  // how numeric columns give their values
    unsigned long intervals = 0;       // between a form's points; 0: default_intervals()
    unsigned long rare = 0;            // categories of fewer training rows share a place; 0: none
    // Told now and then how far the reading is: the pass (1 to 3), the rows read in it
    // and the rows of the file (0 while the first pass counts them).
    std::function<void(int pass, unsigned long rows, unsigned long of)> progress;
};

struct sample_set {
    unsigned long n = 0;
    std::unique_ptr<float[]> in;   // n * inputs, sample after sample
    std::unique_ptr<float[]> out;  // n * outputs
};

// What the summary says of a column beyond its encoding.
struct column_report {
    unsigned long missing = 0;   // rows with a missing value, of all rows
    unsigned long distinct = 0;  // of the training rows' values (for a categorical column, its categories)
    // Categorical: the most frequent categories of the training rows (their places in
    // the encoding's categories), with their rows.
    std::vector<std::pair<size_t, unsigned long>> top;
};

// The rows left out because their target is missing.
struct left_out_rows {
    unsigned long rows = 0;
    unsigned long first_line = 0;  // of the first of them
    std::string first_text;        // its target's text, one of the missing-value texts
};

struct imported {
    encoding enc;
    bool separator_detected = false;
    std::vector<column_report> report;      // per column
    unsigned long rows = 0;                 // those taken, not those left out
    left_out_rows missing_target;
    std::vector<unsigned long> class_rows;  // rows of each class, in class order; none for a regression
    sample_set train, valid, test;          // each in file order
    size_t numeric = 0, categorical = 0, ignored = 0, dates = 0;  // columns of each kind
    unsigned long hidden = 0;                          // of the network to write
    bool numbers_as_classes = false;  // a numeric target that the rule of few values made classes, not --classes
};

// Reads and encodes the file; bad_data naming the file, line and column, or
// bad_option, when it cannot. A network that would not fit (import_size.h) is refused
// before its samples take memory.
imported import_csv(const std::string& path, const import_options& options);

// The rows of a regression fall into quantiles of the target that the split treats
// as classes: this many (at most ten) for n rows, so that each has 20 rows or more.
unsigned long quantile_count(unsigned long n);

// The intervals between the points of a form by default: 100 for the quantiles, 8
// bins for the piecewise form, fewer where the `numeric` columns would give more than
// MOST_DEFAULT_BIN_INPUTS inputs (as many as fit, at least one: a single bin between
// the least and the greatest training value is the min-max input), so that a wide file
// does not grow a network several times its size; and fewer where the `rows` for
// training times those inputs would pass MOST_DEFAULT_BIN_VALUES, so that a long
// file's samples stay near the size of its min-max ones: many rows are what the bins
// help least, and every bin is a value of every row in each file the import writes.
const unsigned long MOST_INTERVALS = 1000, MOST_DEFAULT_BIN_INPUTS = 256, MOST_DEFAULT_BIN_VALUES = 8000000;
unsigned long default_intervals(number_form form, size_t numeric, unsigned long rows);

// The held-out rows of a class of n rows: n * fraction rounded to nearest, for the
// test and for validation alike.
unsigned long held_out_count(unsigned long n, double fraction);

}  // namespace data

#endif
