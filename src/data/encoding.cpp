#include "encoding.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "date_field.h"
#include "io/file_replace.h"

namespace data {

namespace {

const char FIRST_LINE[] = "qvr-encoding 2";
const char FIRST_LINE_V1[] = "qvr-encoding 1";
const char MISSING_WORD[] = "missing";
const char RARE_WORD[] = "rare";
// The outputs' share of the logistic's range that a regression's targets span.
const float TARGET_LOW = 0.125f, TARGET_SPAN = 0.75f;
const char* const KIND_WORDS[] = {"numeric", "categorical", "target", "ignored", "date"};
const int KINDS = 5;
const unsigned long DATE_INPUTS = 1 + CALENDAR_INPUTS;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The shape of a decimal number as strtof reads one whole: a sign, digits with at
// most one point and at least one digit, and an exponent of a sign and digits.
struct decimal_shape {
    bool valid = false;
    bool exponent = false;
    size_t whole_digits = 0;  // before the point
};

decimal_shape shape_of(std::string_view s, bool decimal_comma) {
    decimal_shape d;
    size_t at = 0, n = s.size();
    if (at < n && (s[at] == '+' || s[at] == '-')) at++;
    while (at < n && is_digit(s[at])) at++, d.whole_digits++;
    size_t fraction_digits = 0;
    if (at < n && (s[at] == '.' || (decimal_comma && s[at] == ','))) {
        at++;
        while (at < n && is_digit(s[at])) at++, fraction_digits++;
    }
    if (d.whole_digits + fraction_digits == 0) return d;
    if (at < n && (s[at] == 'e' || s[at] == 'E')) {
        d.exponent = true;
        at++;
        if (at < n && (s[at] == '+' || s[at] == '-')) at++;
        size_t exponent_digits = 0;
        while (at < n && is_digit(s[at])) at++, exponent_digits++;
        if (exponent_digits == 0) return d;
    }
    d.valid = at == n;
    return d;
}

// Below 10^38 (38 digits at most before the point, no exponent) every value rounds
// to a finite float: the largest is about 3.4 * 10^38.
const size_t DIGITS_ALWAYS_FINITE = 38;

// Fields this long are copied to the stack for strtof, longer ones to the heap.
const size_t SHORT_FIELD = 64;

// strtof of a field of a valid shape: finite, or false.
bool read_finite(std::string_view field, bool decimal_comma, float& value) {
    char short_text[SHORT_FIELD];
    std::string long_text;
    char* text = short_text;
    if (field.size() >= SHORT_FIELD) {
        long_text.assign(field);
        text = &long_text[0];
    } else {
        std::memcpy(short_text, field.data(), field.size());  // strtof needs the '\0' that a view lacks
        short_text[field.size()] = '\0';
    }
    if (decimal_comma) {
        char* comma = std::strchr(text, ',');
        if (comma != nullptr) *comma = '.';
    }
    char* end = nullptr;
    float v = std::strtof(text, &end);
    if (end != text + field.size() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

}  // namespace

const char* const DEFAULT_MISSING[10] = {"", "?", "NA", "N/A", "NaN", "nan", "null", "NULL", "None", "-"};

number_kind kind_of_number(std::string_view field, bool decimal_comma) {
    decimal_shape d = shape_of(field, decimal_comma);
    if (!d.valid) return NOT_A_NUMBER;
    if (!d.exponent && d.whole_digits <= DIGITS_ALWAYS_FINITE) return A_NUMBER;
    float ignored;
    return read_finite(field, decimal_comma, ignored) ? A_NUMBER : BEYOND_FLOAT_RANGE;
}

bool parse_number(std::string_view field, float& value, bool decimal_comma) {
    return shape_of(field, decimal_comma).valid && read_finite(field, decimal_comma, value);
}

float scale_number(float x, float min, float max) {
    if (min == max) return 0.0f;
    float range = max - min;
    float v = std::isfinite(range) ? (x - min) / range : (x * 0.5f - min * 0.5f) / (max * 0.5f - min * 0.5f);
    if (!(v > 0.0f)) return 0.0f;
    return v < 1.0f ? v : 1.0f;
}

unsigned long column_encoding::n_inputs() const {
    if (kind == COLUMN_NUMERIC) return (form == NUMBERS_PIECEWISE ? points.size() - 1 : 1) + (missing_input ? 1 : 0);
    if (kind == COLUMN_DATE) return DATE_INPUTS + (missing_input ? 1 : 0);
    if (kind == COLUMN_CATEGORICAL) return categories.size();
    return 0;
}

bool encoding::is_missing(std::string_view field) const {
    for (const std::string& m : missing)
        if (field == m) return true;
    return false;
}

unsigned long encoding::n_inputs() const {
    unsigned long n = 0;
    for (const column_encoding& c : columns) n += c.n_inputs();
    return n;
}

unsigned long encoding::n_outputs() const { return regression || classes.size() == 2 ? 1 : classes.size(); }

// Both go through half the values, whose differences cannot overflow where the
// values span more than the float range (min near -3e38, max near 3e38). Halving is
// exact and rounding commutes with it, so wherever the plain formula does not
// overflow (nor the halves fall below the normal range) the bits are its own.
float encoding::scale_target(float y) const {
    const column_encoding& t = columns[target_column()];
    if (t.min == t.max) return TARGET_LOW + TARGET_SPAN / 2;
    return TARGET_LOW + TARGET_SPAN * ((y / 2 - t.min / 2) / (t.max / 2 - t.min / 2));
}

float encoding::unscale_target(float out) const {
    const column_encoding& t = columns[target_column()];
    if (t.min == t.max) return t.min;
    return (t.min / 2 + (out - TARGET_LOW) / TARGET_SPAN * (t.max / 2 - t.min / 2)) * 2;
}

size_t encoding::target_column() const {
    for (size_t k = 0; k < columns.size(); k++)
        if (columns[k].kind == COLUMN_TARGET) return k;
    // One past the last index means that no column is the target.
    return columns.size();
}

float* column_encoding::encode_value(float x, bool absent, float* in) const {
    if (form == NUMBERS_PIECEWISE) {
        piecewise_inputs(x, points, in);
        in += points.size() - 1;
    } else {
        *in++ = form == NUMBERS_QUANTILE ? quantile_input(x, points) : scale_number(x, min, max);
    }
    if (kind == COLUMN_DATE) {
        calendar_inputs(x, in);
        in += CALENDAR_INPUTS;
    }
    if (missing_input) *in++ = absent ? 1.0f : 0.0f;
    return in;
}

namespace {

// The inputs of a categorical column: 1 at place `at` (-1 for none: the rare
// category's place, unless the value is a missing one), 0 elsewhere; returns the
// input after them.
float* encode_category(const column_encoding& c, long at, bool absent, float* in) {
    std::fill(in, in + c.categories.size(), 0.0f);
    if (at < 0 && !absent) at = c.rare_category;
    if (at >= 0) in[at] = 1.0f;
    return in + c.categories.size();
}

}  // namespace

std::string number_problem(std::string_view field, number_kind kind) {
    if (kind == BEYOND_FLOAT_RANGE) return std::string(field) + " is beyond the float range";
    return "'" + std::string(field) + "' is not a number";
}

void encoding::encode_inputs(const csv_record& row, const std::string& path, float* in) const {
    check_field_count(row, path, columns.size(), format.separator);
    for (size_t k = 0; k < columns.size(); k++) {
        const column_encoding& c = columns[k];
        std::string_view field = row.fields[k];
        if (c.kind == COLUMN_TARGET || c.kind == COLUMN_IGNORED) continue;
        bool absent = is_missing(field);
        if (field.empty() && !absent) throw bad_data(column_message(path, row.line, k, c.name, "empty value"));
        if (c.kind == COLUMN_NUMERIC) {
            float x = c.median;
            if (!absent) {
                number_kind kind = kind_of_number(field, format.decimal_comma);
                if (kind != A_NUMBER || !parse_number(field, x, format.decimal_comma))
                    throw bad_data(column_message(path, row.line, k, c.name, number_problem(field, kind)));
            }
            in = c.encode_value(x, absent, in);
        } else if (c.kind == COLUMN_DATE) {
            float x = c.median;
            if (!absent && !read_date(field, x))
                throw bad_data(column_message(path, row.line, k, c.name,
                                              quote_text(field) + " is not a date (as 2012-01-31 or 2012-01-31T10:00)"));
            in = c.encode_value(x, absent, in);
        } else {
            in = encode_category(c, absent ? c.missing_category : category_of(k, field), absent, in);
        }
    }
}

void encoding::encode_values(const float* values, float* in) const {
    for (const column_encoding& c : columns) {
        if (!c.is_feature()) continue;
        float x = *values++;
        bool absent = std::isnan(x);
        if (c.kind != COLUMN_CATEGORICAL) {
            in = c.encode_value(absent ? c.median : x, absent, in);
            continue;
        }
        bool named = !absent && x >= 0 && x < static_cast<float>(c.categories.size()) && std::floor(x) == x;
        in = encode_category(c, absent ? c.missing_category : named ? static_cast<long>(x) : -1, absent, in);
    }
}

namespace {

// The places of a category list whose text is unused: the category of missing values
// and the one of rare and unseen ones.
struct unnamed_places {
    long missing = -1, rare = -1;
    bool has(size_t k) const { return static_cast<long>(k) == missing || static_cast<long>(k) == rare; }
    size_t count() const { return (missing >= 0 ? 1 : 0) + (rare >= 0 ? 1 : 0); }
};

unnamed_places unnamed_of(const column_encoding& c) { return {c.missing_category, c.rare_category}; }

// The position of `field` in `list`, never at an unnamed place: through the lookup
// where it is complete, else by a scan, which states what the lookup gives.
long position_in(const std::vector<std::string>& list, const std::unordered_map<std::string, std::uint32_t>* lookup,
                 std::string_view field, unnamed_places skip = {}) {
    if (lookup != nullptr && lookup->size() + skip.count() == list.size()) {
        auto found = lookup->find(std::string(field));
        return found == lookup->end() ? -1 : static_cast<long>(found->second);
    }
    for (size_t k = 0; k < list.size(); k++)
        if (!skip.has(k) && field == list[k]) return static_cast<long>(k);
    return -1;
}

// The positions of a list's texts but the unnamed places'; false when a text is there twice.
bool index_list(const std::vector<std::string>& list, std::unordered_map<std::string, std::uint32_t>& lookup,
                unnamed_places skip = {}) {
    lookup.clear();
    lookup.reserve(list.size());
    for (size_t k = 0; k < list.size(); k++)
        if (!skip.has(k) && !lookup.emplace(list[k], static_cast<std::uint32_t>(k)).second) return false;
    return true;
}

}  // namespace

void encoding::index() {
    category_at_.assign(columns.size(), positions());
    for (size_t k = 0; k < columns.size(); k++)
        index_list(columns[k].categories, category_at_[k], unnamed_of(columns[k]));
    index_list(classes, class_at_);
}

long encoding::category_of(size_t column, std::string_view field) const {
    const column_encoding& c = columns[column];
    return position_in(c.categories, column < category_at_.size() ? &category_at_[column] : nullptr, field,
                       unnamed_of(c));
}

long encoding::class_of(std::string_view field) const { return position_in(classes, &class_at_, field); }

std::string encoding_beside(const std::string& net_path) {
    std::string::size_type slash = net_path.find_last_of('/'), dot = net_path.find_last_of('.');
    bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (has_extension ? net_path.substr(0, dot) : net_path) + ".encoding";
}

void encoding::encode_class(long c, float* out) const {
    if (classes.size() == 2) {
        out[0] = c == 1 ? 1.0f : 0.0f;
        return;
    }
    // The index is cast to long so that a class of -1, class_of()'s answer for an unknown name,
    // matches nothing and gives all zeros. Of three classes, class 2 gives 0 0 1.
    for (size_t k = 0; k < classes.size(); k++) out[k] = static_cast<long>(k) == c ? 1.0f : 0.0f;
}

void encoding::encode_target(const csv_record& row, const std::string& path, float* out) const {
    size_t k = target_column();
    std::string_view field = row.fields[k];
    // A row without its target cannot be scored; saying so beats calling "" a class unknown.
    auto refuse = [&](const std::string& what) {
        std::string why = field.empty() || is_missing(field) ? "the target is missing (" + quote_text(field) + ")" : what;
        throw bad_data(column_message(path, row.line, k, columns[k].name, why));
    };
    if (regression) {
        float y;
        if (!parse_number(field, y, format.decimal_comma))
            refuse(quote_text(field) + " is not a number (the target is a regression's)");
        out[0] = scale_target(y);
        return;
    }
    long c = class_of(field);
    if (c < 0) refuse(quote_text(field) + " is not one of the classes");
    encode_class(c, out);
}

// ---------------------------------------------------------------- the file

namespace {

std::string column_line(const column_encoding& c, bool regression) {
    std::string line = std::string(KIND_WORDS[c.kind]) + " " + quote_text(c.name);
    if (c.kind == COLUMN_NUMERIC || c.kind == COLUMN_DATE) {
        char range[96];
        std::snprintf(range, sizeof range, " %.9g %.9g %.9g", static_cast<double>(c.min), static_cast<double>(c.max),
                      static_cast<double>(c.median));
        line += range;
        if (c.missing_input) line += std::string(" ") + MISSING_WORD;
        if (c.form != NUMBERS_MIN_MAX) line += std::string(" ") + NUMBER_FORM_WORDS[c.form];
        for (size_t k = 0; k < c.points.size() && c.form != NUMBERS_MIN_MAX; k++) {
            std::snprintf(range, sizeof range, " %.9g", static_cast<double>(c.points[k]));
            line += range;
        }
    }
    if (c.kind == COLUMN_TARGET && regression) {
        char range[96];
        std::snprintf(range, sizeof range, " %.9g %.9g %.9g", static_cast<double>(c.min), static_cast<double>(c.max),
                      static_cast<double>(c.mean));
        line += range;
    }
    for (size_t j = 0; j < c.categories.size(); j++)
        line += " " + (static_cast<long>(j) == c.missing_category ? std::string(MISSING_WORD)
                       : static_cast<long>(j) == c.rare_category  ? std::string(RARE_WORD)
                                                                   : quote_text(c.categories[j]));
    return line + "\n";
}

std::string format_lines(const encoding& e) {
    std::string lines = "separator " + quote_text(std::string(1, e.format.separator)) + "\n";
    if (e.format.decimal_comma) lines += "decimal-comma\n";
    lines += MISSING_WORD;
    for (const std::string& m : e.missing) lines += " " + quote_text(m);
    return lines + "\n";
}

}  // namespace

bool encoding::write(std::FILE* f) const {
    bool ok = std::fprintf(f, "%s\n%s", FIRST_LINE, format_lines(*this).c_str()) >= 0;
    for (const column_encoding& c : columns)
        if (ok) ok = std::fputs(column_line(c, regression).c_str(), f) >= 0;
    for (const std::string& name : classes)
        if (ok) ok = std::fprintf(f, "class %s\n", quote_text(name).c_str()) >= 0;
    return ok;
}

bool encoding::save(const std::string& path) const {
    file_replacement r;
    if (!file_replace_open(path.c_str(), r)) return false;
    return file_replace_commit(r, write(r.file));
}

namespace {

// The file as a stream of bytes, read one at a time, so that no line is ever held
// whole: a file without line breaks (/dev/zero, a wrong binary file) ends at its first
// word that passes TEXT_MAX instead of being read into memory without end.
class encoding_text {
public:
    encoding_text(std::FILE* f, const std::string& path) : file_(f), path_(path) {}

    // The next byte, EOF at the end of the file; a read error is bad data.
    int peek() {
        int c = get();
        if (c != EOF) ungetc(c, file_);
        return c;
    }
    int get() {
        int c = getc_unlocked(file_);
        if (c == EOF && std::ferror(file_)) throw bad_data(path_ + ": cannot be read: " + std::strerror(errno));
        return c;
    }
    bool at_line_end() {
        int c = peek();
        return c == '\n' || c == EOF;
    }
    // Past the line break that ends the current line.
    void next_line() {
        if (peek() == '\n') get();
    }
    // The first line, of which only enough is kept to tell whether it names a version.
    std::string first_line() {
        std::string line;
        while (!at_line_end() && line.size() <= sizeof FIRST_LINE) line += static_cast<char>(get());
        next_line();
        return line;
    }

private:
    std::FILE* file_;
    const std::string& path_;
};

// The longest text of a word, quoted or bare: a CSV field's limit, so that every name
// and category that an import took fits.
const size_t TEXT_MAX = 1 << 20;

// The words of one line of the file: bare words and quoted texts, one space apart.
class line_words {
public:
    line_words(const std::string& path, unsigned long number, encoding_text& text)
        : path_(path), number_(number), text_(text) {}

    bool at_end() const { return text_.at_line_end(); }
    bool at_quote() const { return text_.peek() == '"'; }
    std::string bare();
    std::string quoted();
    float number();
    [[noreturn]] void fail(const std::string& what) const { throw bad_data(line_message(path_, number_, what)); }

private:
    const std::string& path_;
    unsigned long number_;
    encoding_text& text_;

    void skip_separator();
    char escaped(char c);
    char hex_digit();
    void add(std::string& word, char c) const;
};

void line_words::skip_separator() {
    if (at_end()) return;
    if (text_.get() != ' ') fail("a space expected between words");
    if (at_end()) fail("a space at the end of the line");
}

void line_words::add(std::string& word, char c) const {
    if (word.size() == TEXT_MAX) fail("a word longer than 1 MiB");
    word += c;
}

std::string line_words::bare() {
    std::string w;
    while (!at_end() && text_.peek() != ' ') add(w, static_cast<char>(text_.get()));
    if (w.empty()) fail("a word expected");
    skip_separator();
    return w;
}

char line_words::hex_digit() {
    if (at_end() || !std::isxdigit(text_.peek())) fail("\\x needs two hexadecimal digits");
    return static_cast<char>(text_.get());
}

char line_words::escaped(char c) {
    switch (c) {
        case '"': return '"';
        case '\\': return '\\';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        case 'x': {
            char hex[3] = {hex_digit(), hex_digit(), '\0'};  // in this order: a braced list is
            return static_cast<char>(std::strtol(hex, nullptr, 16));
        }
        default: fail(std::string("unknown escape \\") + c);
    }
}

std::string line_words::quoted() {
    if (!at_quote()) fail("a quoted text expected");
    text_.get();
    std::string s;
    for (;;) {
        if (at_end()) fail("a quoted text is not closed");
        char c = static_cast<char>(text_.get());
        if (c == '"') break;
        if (c == '\\') {
            if (at_end()) fail("a quoted text is not closed");
            c = escaped(static_cast<char>(text_.get()));
        }
        add(s, c);
    }
    skip_separator();
    return s;
}

float line_words::number() {
    std::string w = bare();
    float v;
    if (!parse_number(w, v)) fail("'" + w + "' is not a number");
    return v;
}

// A numeric column's form after its numbers, and the form's points: two at least,
// none below the one before.
void read_points(column_encoding& c, const std::string& word, line_words& words) {
    if (word != NUMBER_FORM_WORDS[NUMBERS_QUANTILE] && word != NUMBER_FORM_WORDS[NUMBERS_PIECEWISE])
        words.fail("'missing' or the end of the line expected");
    c.form = word == NUMBER_FORM_WORDS[NUMBERS_QUANTILE] ? NUMBERS_QUANTILE : NUMBERS_PIECEWISE;
    while (!words.at_end()) {
        c.points.push_back(words.number());
        if (c.points.size() > 1 && !(c.points[c.points.size() - 2] <= c.points.back()))
            words.fail("a point below the one before");
    }
    if (c.points.size() < 2) words.fail("two points at least after '" + word + "'");
}

column_kind kind_of(const std::string& word, line_words& words) {
    for (int k = 0; k < KINDS; k++)
        if (word == KIND_WORDS[k]) return static_cast<column_kind>(k);
    words.fail("'" + word + "' is none of numeric, categorical, target, ignored, class");
}

void read_categories(column_encoding& c, line_words& words) {
    while (!words.at_end()) {
        if (!words.at_quote()) {
            std::string word = words.bare();
            if (word != MISSING_WORD && word != RARE_WORD) words.fail("a quoted text or 'missing' expected");
            long& place = word == MISSING_WORD ? c.missing_category : c.rare_category;
            if (place >= 0) words.fail("'" + word + "' named twice");
            place = static_cast<long>(c.categories.size());
            c.categories.emplace_back();
            continue;
        }
        c.categories.push_back(words.quoted());
    }
    std::unordered_map<std::string, std::uint32_t> seen;
    if (!index_list(c.categories, seen, unnamed_of(c))) words.fail("a category named twice");
}

// A target line with numbers after its name (version 2) is a regression's;
// `regression` says so.
column_encoding read_column(column_kind kind, line_words& words, int version, bool& regression) {
    column_encoding c;
    c.kind = kind;
    c.name = words.quoted();
    bool regression_target = kind == COLUMN_TARGET && version >= 2 && !words.at_end();
    bool scaled = kind == COLUMN_NUMERIC || kind == COLUMN_DATE;
    if (scaled || regression_target) {
        c.min = words.number();
        c.max = words.number();
        if (!(c.min <= c.max)) words.fail("the minimum is above the maximum");
    }
    if (scaled) {
        c.median = version >= 2 ? words.number() : c.min;
        std::string word = version >= 2 && !words.at_end() ? words.bare() : "";
        if (word == MISSING_WORD) {
            c.missing_input = true;
            word = words.at_end() ? "" : words.bare();
        }
        if (kind == COLUMN_NUMERIC && !word.empty()) read_points(c, word, words);
        else if (!word.empty()) words.fail("'missing' or the end of the line expected");
    }
    if (regression_target) {
        c.mean = words.number();
        regression = true;
    }
    if (kind == COLUMN_CATEGORICAL) read_categories(c, words);
    if (!words.at_end()) words.fail("more words than the line takes");
    return c;
}

// The lines before the columns that say how the file is read, each at most once
// and in order: true when `word` began one of them.
bool read_format_line(const std::string& word, line_words& words, encoding& e, int& stage) {
    const char* const order[] = {"separator", "decimal-comma", MISSING_WORD};
    int which = -1;
    for (int k = 0; k < 3; k++)
        if (word == order[k]) which = k;
    if (which < 0) return false;
    if (which < stage) words.fail("'" + word + "' out of place (separator, decimal-comma and missing come first, in this order)");
    stage = which + 1;
    if (which == 0) {
        std::string sep = words.quoted();
        if (sep.size() != 1 || std::string(",;\t| ").find(sep[0]) == std::string::npos)
            words.fail("the separator is none of \",\" \";\" \"\\t\" \"|\" \" \"");
        e.format.separator = sep[0];
    } else if (which == 1) {
        e.format.decimal_comma = true;
    } else {
        while (!words.at_end()) e.missing.push_back(words.quoted());
    }
    if (!words.at_end()) words.fail("more words than the line takes");
    return true;
}

void check_whole(const encoding& e, const std::string& path, unsigned long lines) {
    size_t targets = 0;
    for (const column_encoding& c : e.columns) targets += c.kind == COLUMN_TARGET;
    if (targets != 1) throw bad_data(line_message(path, lines, "there must be one target column"));
    if (e.regression && !e.classes.empty()) throw bad_data(line_message(path, lines, "a regression has no classes"));
    if (!e.regression && e.classes.size() < 2)
        throw bad_data(line_message(path, lines, "there must be two classes at least"));
}

}  // namespace

encoding encoding::load(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) throw bad_data(path + ": cannot be read: " + std::strerror(errno));
    encoding_text in(file.get(), path);
    if (in.peek() == EOF) throw bad_data(path + ": empty file");
    std::string first = in.first_line();
    int version = first == FIRST_LINE ? 2 : first == FIRST_LINE_V1 ? 1 : 0;
    if (version == 0) throw bad_data(line_message(path, 1, "not an encoding file (no 'qvr-encoding 2' or 'qvr-encoding 1')"));
    encoding e;
    std::unordered_set<std::string> class_names;
    unsigned long number = 1;
    int stage = 0;
    for (; in.peek() != EOF; in.next_line()) {
        number++;
        line_words words(path, number, in);
        std::string word = words.bare();
        if (word == "class") {
            std::string name = words.quoted();
            if (!words.at_end()) words.fail("more words than the line takes");
            if (!class_names.insert(name).second) words.fail("a class named twice");
            e.classes.push_back(name);
            continue;
        }
        if (!e.classes.empty()) words.fail("a column after the classes");
        if (version >= 2 && e.columns.empty() && read_format_line(word, words, e, stage)) continue;
        e.columns.push_back(read_column(kind_of(word, words), words, version, e.regression));
    }
    check_whole(e, path, number);
    e.index();
    return e;
}

}  // namespace data
