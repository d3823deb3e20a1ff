// How the columns of a CSV file become a network's inputs and outputs, and the text
// file BASE.encoding that records it, so that later rows are encoded exactly as the
// imported ones were.
//
// A field that is one of the missing-value texts is missing; another empty field is
// refused. A numeric column gives one input, scale_number(x) of its value x read by
// strtof (with a decimal comma read as a point), a missing value taking the MEDIAN
// in x's place; and with `missing` one more input after it: 0 for a value, 1 for a
// missing one. (The import takes as MEDIAN the middle training value, or of the two
// middle ones a * 0.5 + b * 0.5 in float; readers take it as written.) A categorical column gives one
// input per category: 1 for the row's category, 0 for the others (a category never
// seen in training gives the category `rare` where the column has it, else all
// zeros); a missing value is the category `missing` where
// the column has it, else all zeros. A date column (date_field.h) gives five inputs
// and, as a numeric one, the input saying "was missing" with `missing`: the day count
// x scaled as a number is, then the four calendar inputs of x; MIN, MAX and MEDIAN
// are day counts. The target column gives the outputs: one output
// (0 or 1) for two classes, else one output per class (one-hot); or, for a
// regression, one output, the number scaled from the training rows' range [MIN, MAX]
// into [0.125, 0.875], inside the logistic's range with room on either side for
// values beyond the training rows' (see scale_target()).
//
// The scaling, in float arithmetic, clamped to [0, 1], 0 when MIN equals MAX:
//   (x - MIN) / (MAX - MIN)                               when MAX - MIN is finite,
//   (x * 0.5 - MIN * 0.5) / (MAX * 0.5 - MIN * 0.5)       when it overflows,
// so that a column of values near -3e38 and 3e38 keeps its information; the first
// form is that of version 1, whose files keep their bits.
//
// The file, one item a line:
//   qvr-encoding 2
//   separator ","                   (",", ";", "\t", "|", or " " for runs of blanks)
//   decimal-comma                   (only when numbers may be written 3,14)
//   missing "" "?" "NA" ...         (the missing-value texts; the line may list none)
//   numeric "NAME" MIN MAX MEDIAN           (as %.9g, so they read back the same;
//   numeric "NAME" MIN MAX MEDIAN missing    MEDIAN of the training rows' values)
//   numeric "NAME" MIN MAX MEDIAN [missing] quantile P0 P1 ... PK
//   numeric "NAME" MIN MAX MEDIAN [missing] piecewise P0 P1 ... PK
//                                   (the other forms with their points, number_forms.h:
//                                    one input, or K inputs, in place of the scaled one)
//   date "NAME" MIN MAX MEDIAN [missing]     (as numeric, of day counts)
//   categorical "NAME" "CAT" missing "CAT" ... rare  (in input order; the bare words
//                                     are the category of missing values and the one
//                                     of rare and unseen ones)
//   target "NAME"                   (classes)
//   target "NAME" MIN MAX MEAN      (a regression: the training rows' range and mean)
//   ignored "NAME"
//   class "NAME"                    (after the columns, in output order; none for a
//                                    regression)
// with a line per CSV column in file order; the three lines of how the file is read
// come first, in this order, each optional. Texts are quoted; a quote, a backslash
// and control bytes inside are written as \" \\ \n \r \t and \xHH.
//
// Version 1 files are read too: no separator, decimal-comma or missing lines (so a
// comma, decimal points and no missing values), no MEDIAN and no regression.
#ifndef QVR_DATA_ENCODING_H
#define QVR_DATA_ENCODING_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "csv_record.h"
#include "number_forms.h"

namespace data {

enum column_kind { COLUMN_NUMERIC, COLUMN_CATEGORICAL, COLUMN_TARGET, COLUMN_IGNORED, COLUMN_DATE };

struct column_encoding {
    column_kind kind = COLUMN_IGNORED;
    std::string name;                     // the header's text
    float min = 0, max = 0;               // numeric, and a regression's target: over the training rows
    std::vector<std::string> categories;  // categorical: in input order
    float median = 0;                     // numeric: of the training rows, for a missing value
    bool missing_input = false;           // numeric: the extra input saying "was missing"
    // Categorical: the place of the category of missing values in `categories`
    // (whose text there is unused), or -1.
    long missing_category = -1;
    // Categorical: the place of the category that the rare ones of the training rows
    // share, and any never seen there, or -1 (a category never seen gives all zeros).
    long rare_category = -1;
    float mean = 0;                       // a regression's target: over the training rows
    // Numeric: min-max scaling, or a form from the training values' points (number_forms.h).
    number_form form = NUMBERS_MIN_MAX;
    std::vector<float> points{};

    unsigned long n_inputs() const;
    // A column that feeds the network: numeric, categorical or of dates.
    bool is_feature() const { return kind == COLUMN_NUMERIC || kind == COLUMN_CATEGORICAL || kind == COLUMN_DATE; }
    // The inputs of a numeric or date column for its value x (the median in place of
    // a missing one), and after them the input that says "was missing", where the
    // column has it; returns the input after them.
    float* encode_value(float x, bool absent, float* in) const;
};

// What a field is as a number: the whole field a decimal number (digits, sign, a
// point or with decimal_comma a comma, exponent; no spaces, no hexadecimal, no inf
// or nan), and whether strtof reads it as a finite float.
enum number_kind { NOT_A_NUMBER, A_NUMBER, BEYOND_FLOAT_RANGE };
// Decided from the text alone where that is enough, without the cost of strtof.
number_kind kind_of_number(std::string_view field, bool decimal_comma = false);
// The value of a field of kind A_NUMBER; false for the other kinds.
bool parse_number(std::string_view field, float& value, bool decimal_comma = false);

// The input of a numeric column for x, as the comment at the top says.
float scale_number(float x, float min, float max);

// The texts that mean a missing value when none are given.
extern const char* const DEFAULT_MISSING[10];

class encoding {
public:
    csv_format format;                     // how the file's fields are read
    std::vector<std::string> missing;      // the texts of a missing value
    std::vector<column_encoding> columns;  // one per CSV column, in file order
    std::vector<std::string> classes;      // in output order; none for a regression
    bool regression = false;               // the target is a number, not a class

    bool is_missing(std::string_view field) const;

    unsigned long n_inputs() const;
    unsigned long n_outputs() const;  // 1 for two classes or a regression, else one per class
    // The position of the target among the columns; columns.size() when there is none.
    size_t target_column() const;

    // Builds the lookups from a category or a class to its position, once the columns
    // and the classes are complete (load() calls it), so that encoding a row takes
    // time in proportion to its inputs. Without them, each is found by a scan.
    void index();

    // Writes the inputs of one CSV row (one field per column) to in[0 .. n_inputs()).
    // bad_data, naming the file, the line and the column, for a row with another
    // number of fields, an empty value that is not a missing one, or a numeric
    // column's value that is no number or beyond the float range.
    void encode_inputs(const csv_record& row, const std::string& path, float* in) const;
    // The same inputs from one float per feature (the numeric, categorical and date
    // columns, in file order), NaN for a missing value: a numeric value as read, a
    // date's day count (date_field.h), a categorical one's place among its categories
    // (which counts the unnamed ones), any other value than such a place being an
    // unseen category. As the exported models take a raw row.
    void encode_values(const float* values, float* in) const;
    // The class of a target field; -1 when it is none of the classes.
    long class_of(std::string_view field) const;
    // Writes the outputs of class c to out[0 .. n_outputs()).
    void encode_class(long c, float* out) const;
    // The outputs of a row's target field, class or number: bad_data naming the file,
    // the line and the column when it is none of the classes or not a number.
    void encode_target(const csv_record& row, const std::string& path, float* out) const;

    // A regression's target as the output learns it, in float: 0.125 + 0.75 * (y - MIN)
    // / (MAX - MIN); 0.5 when MIN equals MAX. The differences are taken of halves, so
    // that a range wider than the float range does not overflow.
    float scale_target(float y) const;
    // The way back, in float: MIN + (out - 0.125) / 0.75 * (MAX - MIN), likewise; MIN
    // when MIN equals MAX.
    float unscale_target(float out) const;

    // Writes the file, whole or not at all; false (with errno) when it cannot.
    bool save(const std::string& path) const;
    // The file's text into an open file; false (with errno) when a write fails.
    bool write(std::FILE* f) const;
    // Reads a file that save() wrote; bad_data naming the file and the line. A word
    // (a name, a category, a number) over 1 MiB, as no CSV field is, is bad data too, so
    // that an endless line ends at once.
    static encoding load(const std::string& path);

private:
    using positions = std::unordered_map<std::string, std::uint32_t>;
    std::vector<positions> category_at_;  // per column, when indexed
    positions class_at_;

    long category_of(size_t column, std::string_view field) const;
};

// The encoding that the import wrote beside a network file: NET with its extension,
// where it has one, made .encoding (BASE.encoding beside BASE.net).
std::string encoding_beside(const std::string& net_path);

}  // namespace data

#endif
