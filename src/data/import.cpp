#include "import.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "column_checks.h"
#include "csv_reader.h"
#include "date_field.h"
#include "float_sort.h"
#include "import_files.h"
#include "import_size.h"
#include "separator.h"
#include "shell_word.h"

namespace data {

unsigned long quantile_count(unsigned long n) {
    const unsigned long most = 10, least_rows = 20;
    return std::max(1ul, std::min(most, n / least_rows));
}

unsigned long default_intervals(number_form form, size_t numeric, unsigned long rows) {
    if (form == NUMBERS_QUANTILE) return 100;
    const unsigned long bins = 8;
    unsigned long inputs = std::min(MOST_DEFAULT_BIN_INPUTS, MOST_DEFAULT_BIN_VALUES / std::max(1ul, rows));
    return std::max(1ul, std::min(bins, inputs / std::max<size_t>(1, numeric)));
}

// Halves go up. At 0.2 a class of 2 rows holds out none (0.4 + 0.5 floors to 0), while one of 3
// rows holds out 1 (1.1 floors to 1).
unsigned long held_out_count(unsigned long n, double fraction) {
    return static_cast<unsigned long>(std::floor(static_cast<double>(n) * fraction + 0.5));
}

namespace {

// The shuffle's random source (splitmix64): fixed here rather than taken from the
// standard library, whose distributions differ between implementations, so that a
// seed picks the same rows everywhere.
class shuffle_source {
public:
    explicit shuffle_source(unsigned long long seed) : state_(seed) {}
    // Unsigned arithmetic wraps modulo 2^64, which the mixing relies on. Changing a constant or a
    // shift changes the rows that a given seed holds out.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t state_;
};

std::string changed_message(const std::string& path) { return path + ": changed while being read"; }

// Rows between two calls of the progress function: a call costs a look at the clock.
const unsigned long PROGRESS_ROWS = 4096;

// Categories shown in a column's report.
const size_t TOP_CATEGORIES = 3;

csv_format format_of(const std::string& path, const import_options& options, bool& detected) {
    csv_format f;
    detected = options.separator == 0;
    f.separator = detected ? detect_separator_of(path) : options.separator;
    f.decimal_comma = options.decimal_comma || f.separator == ';';
    return f;
}

// A place in the file: the line, and the field's text there.
struct place {
    unsigned long line = 0;  // 0: none yet
    std::string text;
    void note(unsigned long at, std::string_view field) {
        if (line != 0) return;
        line = at;
        text = field;
    }
};

// Whether a number written with a comma could be thousands in groups of three, as
// 1,195 or -12,000,000 (no first group of 0, which a decimal comma alone can have).
bool thousands_grouped(std::string_view field) {
    size_t k = field[0] == '-' || field[0] == '+' ? 1 : 0;
    size_t comma = field.find(',');
    if (comma == std::string_view::npos || comma == k || comma - k > 3 || field[k] == '0') return false;
    for (size_t at = comma; at < field.size(); at += 4) {
        if (field[at] != ',' || field.size() - at < 4) return false;
        for (size_t d = at + 1; d < at + 4; d++)
            if (field[d] < '0' || field[d] > '9') return false;
    }
    return true;
}

// The text with its decimal comma made a point.
std::string with_point(std::string text) {
    for (char& c : text)
        if (c == ',') c = '.';
    return text;
}

// Whether a field is a number but for a unit before or after it (45%, $3.50, 3.50 €),
// which the import does not read.
bool number_with_unit(std::string_view field, bool decimal_comma) {
    for (std::string_view unit : {"%", "$", "\xE2\x82\xAC", "\xC2\xA3", "\xC2\xA5"}) {
        std::string_view rest = field;
        if (rest.size() > unit.size() && rest.substr(0, unit.size()) == unit)
            rest.remove_prefix(unit.size());
        else if (rest.size() > unit.size() && rest.substr(rest.size() - unit.size()) == unit)
            rest.remove_suffix(unit.size());
        else
            continue;
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
        if (!rest.empty() && kind_of_number(rest, decimal_comma) != NOT_A_NUMBER) return true;
    }
    return false;
}

// What the first pass learns of a column's values.
struct column_tally {
    unsigned long values = 0;        // not missing
    unsigned long non_numbers = 0;   // of them
    unsigned long comma_numbers = 0;  // of those, numbers written with a decimal comma
    unsigned long grouped = 0;        // of those, as many that could be thousands in groups (1,195)
    unsigned long dates = 0;          // of the values that are not numbers, the dates
    place first_non_number, first_beyond_range, first_non_date;
    whole_number_tally whole;
};

class importer {
public:
    importer(const std::string& path, const import_options& options)
        : path_(path), options_(options), format_(format_of(path, options, detected_)),
          reader_(path, format_.separator) {}
    imported run();

private:
    const std::string& path_;
    const import_options& options_;
    bool detected_ = false;
    csv_format format_;
    csv_reader reader_;
    std::vector<std::string> names_;
    size_t target_ = 0;
    std::vector<char> used_;     // a feature column: neither the target nor ignored
    std::vector<char> forced_;   // categorical whatever its values
    std::vector<char> kept_numeric_;  // numeric even where it looks like an identifier
    unsigned long header_line_ = 0;
    // Decided after the first pass: 0 categories, NUMBERS or DATES.
    enum : char { NUMBERS = 1, DATES = 2 };
    std::vector<char> numeric_;
    std::vector<column_tally> tally_;
    std::uint64_t missing_lengths_ = 0;  // bit L: a missing-value text of L bytes (63: or more)
    std::unordered_map<std::string, std::uint32_t> class_index_;
    std::vector<std::uint32_t> row_class_;
    bool target_numeric_ = true;          // every target value so far a number
    std::vector<float> row_value_;        // while it is, each row's target value
    unsigned long first_non_number_ = 0;  // the line of the first target value that is not, 0 before one
    std::string non_number_;              // and the value
    enum row_role : char { ROLE_TRAIN, ROLE_VALID, ROLE_TEST };
    std::vector<row_role> role_;  // per row
    std::vector<std::unordered_map<std::string, std::uint32_t>> category_index_;  // per column
    std::vector<std::vector<unsigned long>> category_rows_;  // per column, the training rows of each category
    std::vector<size_t> first_input_;  // per column, its first input
    imported result_;
    int pass_ = 0;

    // False for most fields that are no missing value, at the cost of a shift.
    bool may_be_missing(std::string_view field) const {
        return (missing_lengths_ >> (field.size() < 63 ? field.size() : 63)) & 1;
    }

    // Counts start at 1, so a file of fewer than 4096 rows never triggers a call.
    void report(unsigned long rows) const {
        if (options_.progress && rows % PROGRESS_ROWS == 0) options_.progress(pass_, rows, result_.rows);
    }

    // Whether a row is left out: its target is missing, and that is not refused.
    bool left_out(const csv_record& row) const {
        std::string_view target = row.fields[target_];
        return !options_.keep_missing_target && may_be_missing(target) && result_.enc.is_missing(target);
    }

    std::string whole_column_message(size_t k, const std::string& what) const {
        return path_ + ": column " + std::to_string(k + 1) + " (" + names_[k] + "): " + what;
    }
    std::string identifier_hint(size_t k) const {
        std::string name = shell_word(names_[k]);
        return "--ignore " + name + " leaves the column out, --numeric " + name + " keeps it as an input";
    }

    size_t column_of(const std::string& ref) const;
    std::vector<char> columns_given(const std::vector<std::string>& refs, const char* option) const;
    void take_header(const csv_record& header, size_t row_fields);
    void check_row(const csv_record& row);
    void first_pass();
    void decide_kinds();
    void check_header_names() const;
    void check_counting_columns() const;
    void check_class_rows() const;
    char dates_or_categories(size_t k) const;
    void count_category(size_t k, std::string_view field, unsigned long line, bool absent);
    void read_rows_again(const std::function<void(const csv_record&, unsigned long)>& each);
    void choose_target_kind();
    std::vector<std::vector<unsigned long>> strata() const;
    std::string stratum_name(size_t s) const;
    void split();
    void describe_target();
    void list_categories();
    void share_rare(size_t k);
    void plan_columns();
    void fill_samples();
    void encode_row(const csv_record& row, float* in, bool training, std::vector<float>& min, std::vector<float>& max);
    void finish_numeric(size_t k, float min, float max, unsigned long inputs);
    void close_up_inputs(unsigned long planned);
    unsigned long hidden_size() const;
    void report_categories();
};

// "columns 2 and 5", "columns 2, 5 and 7", counting from 1.
std::string column_list(const std::vector<size_t>& columns) {
    std::string list = "columns";
    for (size_t k = 0; k < columns.size(); k++)
        list += (k == 0 ? " " : k + 1 < columns.size() ? ", " : " and ") + std::to_string(columns[k] + 1);
    return list;
}

// A name from the header, or else a number counting from 1. A name that columns
// share names none of them.
size_t importer::column_of(const std::string& ref) const {
    std::vector<size_t> named;
    for (size_t k = 0; k < names_.size(); k++)
        if (names_[k] == ref) named.push_back(k);
    if (named.size() > 1)
        throw bad_option(path_ + ": " + column_list(named) + " share the name " + quote_text(ref) +
                         "; give the number of the one meant");
    if (named.size() == 1) return named[0];
    if (!ref.empty() && ref.find_first_not_of("0123456789") == std::string::npos && ref.size() < 10) {
        size_t n = std::stoul(ref);
        if (n >= 1 && n <= names_.size()) return n - 1;
    }
    throw bad_option(path_ + ": no column " + quote_text(ref) + " (neither a name in the header nor a number from 1 to " +
                     std::to_string(names_.size()) + ")");
}

// The columns that an option names, each an input: neither the target nor ignored.
std::vector<char> importer::columns_given(const std::vector<std::string>& refs, const char* option) const {
    std::vector<char> given(names_.size(), 0);
    for (const std::string& ref : refs) {
        size_t k = column_of(ref);
        if (k == target_ || !used_[k])
            throw bad_option("the column " + quote_text(names_[k]) + " given to " + option + " is " +
                             (k == target_ ? "the target" : "ignored"));
        given[k] = 1;
    }
    return given;
}

// Column names, or with --no-header the numbers 1 to N. A header of numbers only is
// most likely the first row of a file without one. A header one name short of the
// rows (row_fields), or whose first name is empty, as files written with row names
// have it: their first column is the row names, ignored. A last name that is empty,
// as where every line ends in a separator, names no column: it is ignored, and the
// target is by default the one before it.
void importer::take_header(const csv_record& header, size_t row_fields) {
    names_.clear();
    bool short_one = !options_.no_header && row_fields == header.fields.size() + 1;
    bool row_names = short_one || (!options_.no_header && header.fields.size() > 1 && header.fields[0].empty());
    if (short_one) names_.emplace_back();
    bool numbers_only = true;
    for (size_t k = 0; k < header.fields.size(); k++) {
        names_.push_back(options_.no_header ? std::to_string(k + 1) : std::string(header.fields[k]));
        numbers_only = numbers_only && kind_of_number(header.fields[k]) != NOT_A_NUMBER;
    }
    if (numbers_only && !options_.no_header)
        throw bad_data(line_message(path_, header.line,
                                    "the header row is numbers only; for a file without one, give --no-header"));
    bool unnamed_last = !options_.no_header && names_.size() > 2 && names_.back().empty();
    target_ = options_.target.empty() ? names_.size() - (unnamed_last ? 2 : 1) : column_of(options_.target);
    used_.assign(names_.size(), 1);
    used_[target_] = 0;
    if (row_names && target_ != 0) used_[0] = 0;
    if (unnamed_last && target_ != names_.size() - 1) used_.back() = 0;
    for (const std::string& ref : options_.ignored) {
        size_t k = column_of(ref);
        if (k == target_) throw bad_option("the target column " + quote_text(names_[k]) + " cannot be ignored");
        used_[k] = 0;
    }
    forced_ = columns_given(options_.categorical, "--categorical");
    kept_numeric_ = columns_given(options_.numeric, "--numeric");
    for (size_t k = 0; k < names_.size(); k++)
        if (forced_[k] && kept_numeric_[k])
            throw bad_option("the column " + quote_text(names_[k]) + " is given to both --categorical and --numeric");
    header_line_ = header.line;
    tally_.assign(names_.size(), column_tally());
    result_.report.assign(names_.size(), column_report());
    result_.enc.format = format_;
    result_.enc.missing = options_.missing;
    for (const std::string& m : options_.missing) missing_lengths_ |= std::uint64_t(1) << (m.size() < 63 ? m.size() : 63);
    result_.separator_detected = detected_;
}

void importer::check_row(const csv_record& row) {
    const encoding& e = result_.enc;
    check_field_count(row, path_, names_.size(), format_.separator);
    if (left_out(row)) {
        left_out_rows& left = result_.missing_target;
        if (left.rows++ == 0) {
            left.first_line = row.line;
            left.first_text = row.fields[target_];
        }
        return;
    }
    for (size_t k = 0; k < names_.size(); k++) {
        if (!used_[k] && k != target_) continue;
        std::string_view field = row.fields[k];
        if (may_be_missing(field) && e.is_missing(field)) {
            if (k == target_)
                throw bad_data(column_message(path_, row.line, k, names_[k],
                                              "the target is missing (" + quote_text(field) +
                                                  "); --missing names the texts of missing values"));
            result_.report[k].missing++;
            tally_[k].whole.add_missing();
            continue;
        }
        if (field.empty()) throw bad_data(column_message(path_, row.line, k, names_[k], "empty value"));
        if (k == target_ || forced_[k]) continue;
        column_tally& t = tally_[k];
        t.values++;
        t.whole.add(field);
        number_kind kind = kind_of_number(field, format_.decimal_comma);
        if (kind == NOT_A_NUMBER) {
            t.non_numbers++;
            t.first_non_number.note(row.line, field);
            float day_count;
            if (read_date(field, day_count)) t.dates++;
            else t.first_non_date.note(row.line, field);
            if (!format_.decimal_comma && field.find(',') != std::string_view::npos &&
                kind_of_number(field, true) != NOT_A_NUMBER) {
                t.comma_numbers++;
                t.grouped += thousands_grouped(field);
            }
        } else {
            t.first_non_date.note(row.line, field);
            if (kind == BEYOND_FLOAT_RANGE) t.first_beyond_range.note(row.line, field);
        }
    }
    std::string_view target = row.fields[target_];
    float value;
    if (target_numeric_ && parse_number(target, value, format_.decimal_comma)) {
        row_value_.push_back(value);
    } else if (target_numeric_) {
        target_numeric_ = false;
        first_non_number_ = row.line;
        non_number_ = target;
        row_value_.clear();
        row_value_.shrink_to_fit();
    }
    auto found = class_index_.emplace(std::string(target), class_index_.size());
    if (found.second) result_.enc.classes.push_back(found.first->first);
    row_class_.push_back(found.first->second);
}

// The header is taken at the first row, whose fields tell whether the header is
// one short; with --no-header at once.
void importer::first_pass() {
    bool header = true;
    csv_record header_record;
    std::vector<std::string> header_text;
    pass_ = 1;
    auto take_header_of = [&](size_t row_fields) {
        header_record.fields.assign(header_text.begin(), header_text.end());
        take_header(header_record, row_fields);
    };
    reader_.read_all([&](const csv_record& record) {
        if (header) {
            header = false;
            header_record.line = record.line;
            header_text.assign(record.fields.begin(), record.fields.end());
            if (!options_.no_header) return;
            take_header_of(record.fields.size());
        }
        if (names_.empty()) take_header_of(record.fields.size());
        check_row(record);
        report(row_class_.size());
    });
    if (header) throw bad_data(path_ + ": empty file");
    if (names_.empty()) take_header_of(header_text.size());
    result_.rows = row_class_.size();
    if (result_.rows == 0 && result_.missing_target.rows > 0)
        throw bad_data(whole_column_message(target_, "the target is missing in every row (" +
                                                         std::to_string(result_.missing_target.rows) + ")"));
    if (result_.rows == 0) throw bad_data(path_ + ": a header and no rows");
    choose_target_kind();
    if (!result_.enc.regression && result_.enc.classes.size() < 2)
        throw bad_data(whole_column_message(target_, "the target has one class only, " +
                                                         quote_text(result_.enc.classes[0])));
    decide_kinds();
    check_header_names();
    check_counting_columns();
    check_class_rows();
}

// A header whose numeric columns all have numbers for names is most likely a row.
void importer::check_header_names() const {
    if (options_.no_header) return;
    std::vector<std::string_view> names;
    for (size_t k = 0; k < names_.size(); k++)
        if (numeric_[k] == NUMBERS) names.push_back(names_[k]);
    if (!names_are_values(names, format_.decimal_comma)) return;
    const size_t shown = 3;
    std::string list;
    for (size_t k = 0; k < names.size() && k < shown; k++) list += (k > 0 ? ", " : "") + quote_text(names[k]);
    if (names.size() > shown) list += ", ...";
    throw bad_data(line_message(path_, header_line_,
                                "the numeric columns are named by numbers (" + list +
                                    "), as a row's values would be; for a file without a header, give --no-header"));
}

// A row number is no measurement, and where the file is sorted by class it tells the class.
void importer::check_counting_columns() const {
    for (size_t k = 0; k < names_.size(); k++) {
        const whole_number_tally& w = tally_[k].whole;
        if (!numeric_[k] || kept_numeric_[k] || !w.counts_rows(result_.rows)) continue;
        throw bad_data(whole_column_message(k, "the values count the rows, " + std::to_string(w.first()) + " to " +
                                                   std::to_string(w.last()) + ", as a row number does; " +
                                                   identifier_hint(k)));
    }
}

// Classes of one row each are names or identifiers: none can be learnt, or tested.
// --classes says they are classes all the same.
void importer::check_class_rows() const {
    if (result_.enc.regression || options_.target_is == TARGET_CLASSES) return;
    std::vector<unsigned long> rows(result_.enc.classes.size(), 0);
    for (std::uint32_t c : row_class_) rows[c]++;
    if (!mostly_single_rows(rows, result_.rows)) return;
    throw bad_data(whole_column_message(
        target_, std::to_string(rows.size()) + " classes in " + std::to_string(result_.rows) + " rows, " +
                     std::to_string(single_row_classes(rows)) +
                     " of them with one row, as in an identifier or a name: too few rows to learn a class from; "
                     "--target names the column to predict" +
                     (target_numeric_ ? ", --regression predicts it as a number" : "") +
                     ", --classes keeps these classes"));
}

// Numeric where every value is a number; a few values that are not, or a number
// beyond the float range, are refused rather than guessed at.
void importer::decide_kinds() {
    numeric_.assign(names_.size(), 0);
    for (size_t k = 0; k < names_.size(); k++) {
        if (!used_[k] || forced_[k]) continue;
        const column_tally& t = tally_[k];
        const place& odd = t.first_non_number;
        if (t.non_numbers > 0 && t.comma_numbers == t.non_numbers && t.grouped == t.non_numbers)
            throw bad_data(column_message(
                path_, odd.line, k, names_[k],
                "'" + odd.text + "' is a number with a thousands separator or a decimal comma, as are all " +
                    std::to_string(t.non_numbers) + " values that are not numbers otherwise; thousands separators "
                    "must be taken out of the file, --decimal-comma reads them as decimal commas (" + odd.text +
                    " as " + with_point(odd.text) + "), --categorical " + shell_word(names_[k]) +
                    " takes the column as categories"));
        if (t.non_numbers > 0 && t.comma_numbers == t.non_numbers)
            throw bad_data(column_message(path_, odd.line, k, names_[k],
                                          "'" + odd.text + "' is a number with a decimal comma, as are all " +
                                              std::to_string(t.non_numbers) + " values that are not numbers otherwise; "
                                              "--decimal-comma reads them as numbers, --categorical " +
                                              shell_word(names_[k]) + " takes the column as categories"));
        if (t.non_numbers > 0 && t.non_numbers * 20 <= t.values)
            throw bad_data(column_message(
                path_, odd.line, k, names_[k],
                "'" + odd.text + "' is not a number, but " + std::to_string(t.values - t.non_numbers) + " of the " +
                    std::to_string(t.values) + " values are; --categorical " + shell_word(names_[k]) +
                    " takes the column as categories, --missing names the texts of missing values"));
        if (t.non_numbers > 0 && kept_numeric_[k])
            throw bad_data(column_message(path_, odd.line, k, names_[k],
                                          "'" + odd.text + "' is not a number, and the column is given to --numeric"));
        if (t.non_numbers > 0) {
            numeric_[k] = dates_or_categories(k);
            continue;
        }
        if (t.first_beyond_range.line != 0)
            throw bad_data(column_message(path_, t.first_beyond_range.line, k, names_[k],
                                          t.first_beyond_range.text + " is beyond the float range"));
        numeric_[k] = NUMBERS;
    }
}

// A column of values that are not all numbers: of dates where every value is one (a
// number among them included); a few that are not are refused, as for numbers.
char importer::dates_or_categories(size_t k) const {
    const column_tally& t = tally_[k];
    unsigned long non_dates = t.values - t.dates;
    if (t.dates == 0 || non_dates * 20 > t.values) return 0;
    if (non_dates > 0) {
        const place& odd = t.first_non_date;
        throw bad_data(column_message(
            path_, odd.line, k, names_[k],
            quote_text(odd.text) + " is not a date (as 2012-01-31 or 2012-01-31T10:00), but " +
                std::to_string(t.dates) + " of the " + std::to_string(t.values) + " values are; --categorical " +
                shell_word(names_[k]) + " takes the column as categories, --missing names the texts of missing values"));
    }
    return DATES;
}

// A regression when asked for, or by default for a numeric target of many values.
void importer::choose_target_kind() {
    target_kind kind = options_.target_is;
    size_t distinct = result_.enc.classes.size();
    result_.report[target_].distinct = distinct;
    if (kind == TARGET_REGRESSION && !target_numeric_)
        throw bad_data(column_message(path_, first_non_number_, target_, names_[target_],
                                      quote_text(non_number_) + " is not a number, and a regression needs numbers"));
    if (kind == TARGET_CLASSES || !target_numeric_ || (kind == TARGET_AUTO && distinct <= MOST_NUMERIC_CLASSES)) {
        result_.numbers_as_classes = kind == TARGET_AUTO && target_numeric_;
        row_value_.clear();
        row_value_.shrink_to_fit();
        return;
    }
    result_.enc.regression = true;
    result_.enc.classes.clear();
    class_index_.clear();
    row_class_.clear();
    row_class_.shrink_to_fit();
}

// The groups that the split holds out from alike, each in file order: the rows of
// each class in class order; for a regression, the quantiles of the target, taking
// the rows in the order of their values (ties in file order) in runs of equal size
// (the first ones one row shorter where the rows do not divide evenly).
std::vector<std::vector<unsigned long>> importer::strata() const {
    unsigned long n = result_.rows;
    if (!result_.enc.regression) {
        std::vector<std::vector<unsigned long>> rows(result_.enc.classes.size());
        for (unsigned long r = 0; r < n; r++) rows[row_class_[r]].push_back(r);
        return rows;
    }
    std::vector<unsigned long> order(n);
    for (unsigned long r = 0; r < n; r++) order[r] = r;
    std::stable_sort(order.begin(), order.end(),
                     [this](unsigned long a, unsigned long b) { return row_value_[a] < row_value_[b]; });
    unsigned long count = quantile_count(n);
    std::vector<std::vector<unsigned long>> rows(count);
    for (unsigned long q = 0; q < count; q++) {
        rows[q].assign(order.begin() + q * n / count, order.begin() + (q + 1) * n / count);
        std::sort(rows[q].begin(), rows[q].end());
    }
    return rows;
}

std::string importer::stratum_name(size_t s) const {
    if (!result_.enc.regression) return "class " + quote_text(result_.enc.classes[s]);
    return "quantile " + std::to_string(s + 1) + " of " + std::to_string(quantile_count(result_.rows)) +
           " of the target";
}

// Per class in class order (or per quantile), a shuffle of its rows: the first ones
// are held out for the test, the next ones for validation, and the rest are for
// training. The test takes the same rows whatever the validation fraction.
void importer::split() {
    std::vector<std::vector<unsigned long>> rows = strata();
    role_.assign(result_.rows, ROLE_TRAIN);
    shuffle_source source(options_.seed);
    for (size_t c = 0; c < rows.size(); c++) {
        std::vector<unsigned long>& list = rows[c];
        for (size_t i = list.size(); i > 1; i--) std::swap(list[i - 1], list[source.next() % i]);
        unsigned long test = held_out_count(list.size(), options_.test_fraction);
        unsigned long valid = held_out_count(list.size(), options_.validation_fraction);
        if (test + valid >= list.size())
            throw bad_data(path_ + ": " + stratum_name(c) + " has no training row (all " +
                           std::to_string(list.size()) + " of its rows held out)");
        for (unsigned long k = 0; k < test + valid; k++) role_[list[k]] = k < test ? ROLE_TEST : ROLE_VALID;
        if (!result_.enc.regression) result_.class_rows.push_back(list.size());
        result_.test.n += test;
        result_.valid.n += valid;
    }
    result_.train.n = result_.rows - result_.test.n - result_.valid.n;
}

// A regression's target: the range and the mean of the training rows.
void importer::describe_target() {
    column_encoding& t = result_.enc.columns[target_];
    float min = INFINITY, max = -INFINITY;
    double sum = 0;
    for (unsigned long r = 0; r < result_.rows; r++) {
        if (role_[r] != ROLE_TRAIN) continue;
        min = std::min(min, row_value_[r]);
        max = std::max(max, row_value_[r]);
        sum += row_value_[r];
    }
    t.min = min;
    t.max = max;
    t.mean = static_cast<float>(sum / result_.train.n);
}

// The rows after the header once more, with their numbers from 0; the first pass
// checked them, so a row that differs now means the file changed meanwhile.
void importer::read_rows_again(const std::function<void(const csv_record&, unsigned long)>& each) {
    unsigned long r = 0;
    bool header = !options_.no_header;
    pass_++;
    reader_.read_all([&](const csv_record& row) {
        if (header) {
            header = false;
            return;
        }
        if (row.fields.size() != names_.size()) throw bad_data(changed_message(path_));
        if (left_out(row)) return;
        if (r >= result_.rows) throw bad_data(changed_message(path_));
        each(row, r++);
        report(r);
    });
    if (r != result_.rows) throw bad_data(changed_message(path_));
}

// A training row's category (or the missing one, in its place among the others),
// counted; a column with more distinct values than half the training rows is
// refused where it passes that, unless named categorical.
void importer::count_category(size_t k, std::string_view field, unsigned long line, bool absent) {
    column_encoding& c = result_.enc.columns[k];
    std::vector<unsigned long>& rows = category_rows_[k];
    if (absent) {
        if (c.missing_category < 0) {
            c.missing_category = static_cast<long>(c.categories.size());
            c.categories.emplace_back();
            rows.push_back(0);
        }
        rows[c.missing_category]++;
        return;
    }
    auto found = category_index_[k].emplace(std::string(field), c.categories.size());
    if (found.second) {
        c.categories.push_back(found.first->first);
        rows.push_back(0);
        unsigned long distinct = category_index_[k].size();
        if (!forced_[k] && distinct * 2 > result_.train.n)
            throw bad_data(column_message(
                path_, line, k, names_[k],
                quote_text(field) + " makes " + std::to_string(distinct) + " distinct values in " +
                    std::to_string(result_.train.n) + " training rows" +
                    (number_with_unit(field, format_.decimal_comma)
                         ? ": a number with a unit, which is not read (write the numbers without it); "
                         : ", as in an identifier; ") +
                    "--ignore " + shell_word(names_[k]) + " leaves the column out, --categorical " +
                    shell_word(names_[k]) + " keeps it as categories"));
    }
    rows[found.first->second]++;
}

// Categories in the order the training rows first show them.
void importer::list_categories() {
    category_index_.resize(names_.size());
    category_rows_.resize(names_.size());
    result_.enc.columns.resize(names_.size());
    read_rows_again([&](const csv_record& row, unsigned long r) {
        if (role_[r] != ROLE_TRAIN) return;
        for (size_t k = 0; k < names_.size(); k++) {
            if (!used_[k] || numeric_[k]) continue;
            count_category(k, row.fields[k], row.line, result_.enc.is_missing(row.fields[k]));
        }
    });
    for (size_t k = 0; k < names_.size() && options_.rare > 0; k++)
        if (used_[k] && !numeric_[k]) share_rare(k);
    report_categories();
}

// With --rare N, the categories of fewer than N training rows give way to one place
// after the others that they share, and that a category never seen takes too; the
// category of missing values keeps its place among the others.
void importer::share_rare(size_t k) {
    column_encoding& c = result_.enc.columns[k];
    std::vector<unsigned long>& rows = category_rows_[k];
    std::vector<std::string> kept;
    std::vector<unsigned long> kept_rows;
    std::vector<long> place(c.categories.size(), -1);
    long missing = -1;
    unsigned long rare_rows = 0;
    for (size_t j = 0; j < c.categories.size(); j++) {
        bool is_missing = static_cast<long>(j) == c.missing_category;
        if (!is_missing && rows[j] < options_.rare) {
            rare_rows += rows[j];
            continue;
        }
        if (is_missing) missing = static_cast<long>(kept.size());
        place[j] = static_cast<long>(kept.size());
        kept.push_back(c.categories[j]);
        kept_rows.push_back(rows[j]);
    }
    long rare = static_cast<long>(kept.size());
    kept.emplace_back();
    kept_rows.push_back(rare_rows);
    for (auto& entry : category_index_[k])
        entry.second = static_cast<std::uint32_t>(place[entry.second] >= 0 ? place[entry.second] : rare);
    c.categories.swap(kept);
    rows.swap(kept_rows);
    c.missing_category = missing;
    c.rare_category = rare;
}

// The most frequent categories of each column, the earlier first of equal ones.
void importer::report_categories() {
    for (size_t k = 0; k < names_.size(); k++) {
        if (!used_[k] || numeric_[k]) continue;
        const column_encoding& c = result_.enc.columns[k];
        std::vector<size_t> order(c.categories.size());
        for (size_t j = 0; j < order.size(); j++) order[j] = j;
        const std::vector<unsigned long>& rows = category_rows_[k];
        size_t shown = std::min(order.size(), TOP_CATEGORIES);
        std::partial_sort(order.begin(), order.begin() + shown, order.end(), [&](size_t a, size_t b) {
            return rows[a] != rows[b] ? rows[a] > rows[b] : a < b;
        });
        column_report& report = result_.report[k];
        report.distinct = category_index_[k].size();
        for (size_t j = 0; j < shown; j++)
            report.top.emplace_back(order[j], rows[order[j]]);
    }
}

void importer::plan_columns() {
    result_.enc.columns.resize(names_.size());
    size_t numeric = 0;
    for (size_t k = 0; k < names_.size(); k++) numeric += k != target_ && used_[k] && numeric_[k] == NUMBERS;
    unsigned long intervals = options_.intervals != 0 ? options_.intervals
                                                     : default_intervals(options_.numbers, numeric, result_.train.n);
    size_t input = 0;
    for (size_t k = 0; k < names_.size(); k++) {
        column_encoding& c = result_.enc.columns[k];
        c.name = names_[k];
        first_input_.push_back(input);
        if (k == target_) {
            c.kind = COLUMN_TARGET;
        } else if (!used_[k]) {
            c.kind = COLUMN_IGNORED;
            result_.ignored++;
        } else if (numeric_[k]) {
            c.kind = numeric_[k] == DATES ? COLUMN_DATE : COLUMN_NUMERIC;
            c.missing_input = result_.report[k].missing > 0;
            if (c.kind == COLUMN_NUMERIC && options_.numbers != NUMBERS_MIN_MAX) {
                c.form = options_.numbers;
                // Their values come with the training values; their number sets the inputs now.
                c.points.assign(intervals + 1, 0.0f);
            }
            (numeric_[k] == DATES ? result_.dates : result_.numeric)++;
        } else {
            c.kind = COLUMN_CATEGORICAL;
            result_.categorical++;
        }
        input += c.n_inputs();
    }
}

// A row's numeric inputs as read (scaled once the training range is known) and its
// categories one-hot; the training rows widen each numeric column's range.
void importer::encode_row(const csv_record& row, float* in, bool training, std::vector<float>& min,
                          std::vector<float>& max) {
    const encoding& e = result_.enc;
    for (size_t k = 0; k < names_.size(); k++) {
        const column_encoding& c = e.columns[k];
        float* at = in + first_input_[k];
        std::string_view field = row.fields[k];
        // The first pass found the columns without a missing value.
        bool absent = result_.report[k].missing > 0 && e.is_missing(field);
        if (c.kind == COLUMN_NUMERIC || c.kind == COLUMN_DATE) {
            float x = NAN;  // until the median is known; a missing text may read as a number ("0")
            if (!absent && !(c.kind == COLUMN_DATE ? read_date(field, x) : parse_number(field, x, format_.decimal_comma)))
                throw bad_data(changed_message(path_));
            *at = x;
            if (training && !absent) {
                if (x < min[k]) min[k] = x;
                if (x > max[k]) max[k] = x;
            }
        } else if (c.kind == COLUMN_CATEGORICAL) {
            for (size_t j = 0; j < c.categories.size(); j++) at[j] = 0.0f;
            if (absent) {
                if (c.missing_category >= 0) at[c.missing_category] = 1.0f;
                continue;
            }
            auto found = category_index_[k].find(std::string(field));
            if (found != category_index_[k].end()) at[found->second] = 1.0f;
            else if (c.rare_category >= 0) at[c.rare_category] = 1.0f;
        }
    }
}

// A numeric column's range, median and distinct values from its training values,
// then every value scaled, a missing one as the median. `inputs`, a row's length,
// is counted once by the caller: counting it per column made the import quadratic.
void importer::finish_numeric(size_t k, float min, float max, unsigned long inputs) {
    column_encoding& c = result_.enc.columns[k];
    sorted_floats values;
    values.reserve(result_.train.n);
    const float* v = result_.train.in.get() + first_input_[k];
    for (unsigned long r = 0; r < result_.train.n; r++, v += inputs)
        if (!std::isnan(*v)) values.add(*v);
    bool any = values.size() > 0;
    c.min = any ? min : 0.0f;
    c.max = any ? max : 0.0f;
    values.sort();
    c.median = values.median();
    if (c.form != NUMBERS_MIN_MAX) c.points = training_points(values, c.points.size() - 1);
    // Equal points make bins of no width, inputs that are always 0: a 0/1 flag had 7 of 8.
    if (c.form == NUMBERS_PIECEWISE) c.points = bin_points(c.points);
    result_.report[k].distinct = values.distinct();
    if (!kept_numeric_[k] && tally_[k].whole.whole() && identifier_like(values.distinct(), values.size(), min, max, names_[k]))
        throw bad_data(whole_column_message(
            k, std::to_string(values.distinct()) + " distinct whole numbers in " + std::to_string(values.size()) +
                   " training rows" + (values.size() < result_.train.n ? " with a value" : "") +
                   ", as in an identifier; " + identifier_hint(k)));
    for (sample_set* s : {&result_.train, &result_.valid, &result_.test}) {
        float* x = s->in.get() + first_input_[k];
        for (unsigned long r = 0; r < s->n; r++, x += inputs) {
            bool absent = std::isnan(*x);
            c.encode_value(absent ? c.median : *x, absent, x);
        }
    }
}

void importer::fill_samples() {
    const encoding& e = result_.enc;
    unsigned long inputs = e.n_inputs(), outputs = e.n_outputs();
    sample_set* sets[] = {&result_.train, &result_.valid, &result_.test};  // in role order
    for (sample_set* s : sets) {
        s->in.reset(new float[s->n * inputs]);
        s->out.reset(new float[s->n * outputs]);
    }
    std::vector<float> min(names_.size(), INFINITY), max(names_.size(), -INFINITY);
    unsigned long filled[3] = {0, 0, 0};  // per role
    read_rows_again([&](const csv_record& row, unsigned long r) {
        bool training = role_[r] == ROLE_TRAIN;
        unsigned long at = filled[role_[r]]++;
        sample_set& s = *sets[role_[r]];
        encode_row(row, s.in.get() + at * inputs, training, min, max);
        float* out = s.out.get() + at * outputs;
        if (e.regression)
            out[0] = e.scale_target(row_value_[r]);
        else
            e.encode_class(row_class_[r], out);
    });
    // Their memory serves the sorting of the columns' values.
    std::vector<std::uint32_t>().swap(row_class_);
    std::vector<row_role>().swap(role_);
    std::vector<float>().swap(row_value_);
    for (size_t k = 0; k < names_.size(); k++)
        if (result_.enc.columns[k].kind == COLUMN_NUMERIC || result_.enc.columns[k].kind == COLUMN_DATE)
            finish_numeric(k, min[k], max[k], inputs);
    close_up_inputs(inputs);
}

// The rows were laid out for the planned bins; a column whose points merged has
// written fewer inputs at the start of its place, so each row moves up over the
// gaps. Every input moves to a place at or before its own, so in order, in place.
void importer::close_up_inputs(unsigned long planned) {
    const encoding& e = result_.enc;
    unsigned long inputs = e.n_inputs();
    if (inputs == planned) return;
    std::vector<size_t> first(names_.size());
    for (size_t k = 0, at = 0; k < names_.size(); at += e.columns[k++].n_inputs()) first[k] = at;
    for (sample_set* s : {&result_.train, &result_.valid, &result_.test}) {
        float* in = s->in.get();
        for (unsigned long r = 0; r < s->n; r++)
            for (size_t k = 0; k < names_.size(); k++)
                std::memmove(in + r * inputs + first[k], in + r * planned + first_input_[k],
                             e.columns[k].n_inputs() * sizeof(float));
    }
    first_input_ = first;
}

unsigned long importer::hidden_size() const {
    return options_.hidden != 0 ? options_.hidden : default_hidden(result_.enc.n_inputs(), result_.enc.n_outputs());
}

imported importer::run() {
    first_pass();
    split();
    bool any_categorical = false;
    for (size_t k = 0; k < names_.size(); k++) any_categorical |= used_[k] && !numeric_[k];
    if (any_categorical) list_categories();
    plan_columns();
    if (result_.enc.regression) describe_target();
    if (result_.enc.n_inputs() == 0)
        throw bad_data(path_ + ": no column left for the inputs (" + std::to_string(names_.size()) +
                       (names_.size() == 1 ? " column" : " columns") + ", fields separated by " +
                       separator_name(format_.separator) + ")");
    result_.hidden = hidden_size();
    check_size(path_, result_.enc, result_.hidden, result_.rows, options_.output_dir);
    fill_samples();
    // Merged bins leave fewer inputs than planned, and the network follows them.
    result_.hidden = hidden_size();
    result_.enc.index();
    return std::move(result_);
}

}  // namespace

imported import_csv(const std::string& path, const import_options& options) {
    importer i(path, options);
    return i.run();
}

}  // namespace data
