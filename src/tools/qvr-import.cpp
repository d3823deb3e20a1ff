// qvr-import: a CSV file of labelled rows in, a network with its training samples,
// the validation and test samples and the encoding out, and the commands to train
// and to evaluate next.
#include <cstdio>
#include <string>
#include <vector>

#include "io/file_replace.h"
#include "io/format.h"
#include "data/date_field.h"
#include "data/import_files.h"
#include "data/shell_word.h"
#include "data/import_size.h"
#include "progress_line.h"
#include "tool_cli.h"

namespace {

const tool::identity IMPORT = {
    "qvr-import",
    "Usage: qvr-import DATA.csv [-o BASE] [--target COLUMN] [--hidden N] [--test FRACTION] [--seed N] "
    "[--validation FRACTION] [--regression | --classes] [--ignore COLUMN]... [--no-header] [--categorical COLUMN]... "
    "[--separator C] [--decimal-comma] [--missing LIST] [--numeric COLUMN]... [--keep-missing-target] "
    "[--numbers FORM] [--bins N] [--rare N]\n"
    "Reads a CSV file with a header row and writes BASE.net (a network with the training\n"
    "rows as samples), BASE-valid.net (rows for early stopping), BASE-test.net (rows for\n"
    "the final evaluation only), both with the same weights, and BASE.encoding.\n"
    "\n"
    "  -o BASE            names of the files written (default: DATA without .csv, .tsv, .txt, .dat)\n"
    "  --target COLUMN    the column of class labels, a name or a number from 1 (default: the last)\n"
    "  --hidden N         hidden neurons (default: the mean of inputs and outputs, rounded up)\n"
    "  --test FRACTION    share of each class's rows for the test (default 0.2; 0 for none)\n"
    "  --validation FRACTION\n"
    "                     share of each class's rows for early stopping (default 0.1; 0 for none)\n"
    "  --seed N           seed of the shuffle that picks the held-out rows (default 1)\n"
    "  --regression       the target is a number to predict (the default for a numeric target\n"
    "                     of more than 20 distinct values)\n"
    "  --classes          the target is a class label, even when it is a number\n"
    "  --ignore COLUMN    leave a column out (may be given again)\n"
    "  --categorical COLUMN  take a column's values as categories, numbers or not (may be given again)\n"
    "  --numeric COLUMN   keep a column of whole numbers as an input where they count the rows or\n"
    "                     are nearly all distinct, as an identifier's are (may be given again)\n"
    "  --separator C      the field separator: , ; | tab or space (runs of blanks); default: detected\n"
    "  --decimal-comma    numbers may be written 3,14 (always so with ; as the separator)\n"
    "  --missing LIST     the texts of a missing value, parted by commas (default: the empty text,\n"
    "                     ?, NA, N/A, NaN, nan, null, NULL, None and -)\n"
    "  --no-header        the first row is data too; the columns are named 1 to N\n"
    "  --keep-missing-target\n"
    "                     refuse a row whose target is missing (default: leave it out, counted)\n"
    "  --numbers FORM     how numeric columns give their values: piecewise (the default: an input\n"
    "                     per bin between training quantiles), quantile (the share of training\n"
    "                     values at or below) or min-max (scaled from the least to the greatest)\n"
    "  --bins N           the intervals between the training quantiles of --numbers quantile or\n"
    "                     piecewise, 1 to 1000 (default 100 for quantile; 8 for piecewise, fewer\n"
    "                     where the numeric columns would give more than 256 inputs, or the\n"
    "                     training rows times the inputs more than 8,000,000)\n"
    "  --rare N           the categories of fewer than N training rows share one input, which a\n"
    "                     category never seen in training takes too (default: none)\n"
    "  --help             print this help and exit\n"
    "  --version          print the version and exit\n"
    "\n"
    "The files are replaced together, all or none: on a failure or a signal before the end\n"
    "every file stays as it was.\n"
    "Exit status: 0 done, 1 bad data, a file that cannot be read or written, or a summary that\n"
    "cannot be written (no file changed), 2 bad usage.\n"};

struct import_command {
    std::string data_path, base;
    data::import_options options;
};

data::number_form number_form_of(const std::string& word) {
    for (int k = 0; k < 3; k++)
        if (word == data::NUMBER_FORM_WORDS[k]) return static_cast<data::number_form>(k);
    throw tool::usage_error("--numbers: '" + word + "' is none of min-max, quantile, piecewise");
}

data::target_kind choose(data::target_kind before, data::target_kind now) {
    if (before != data::TARGET_AUTO && before != now) throw tool::usage_error("--regression and --classes exclude each other");
    return now;
}

// A list parted by commas; an empty list is the one empty text.
std::vector<std::string> texts_of(const std::string& list) {
    std::vector<std::string> texts;
    size_t at = 0;
    for (;;) {
        size_t comma = list.find(',', at);
        texts.push_back(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) return texts;
        at = comma + 1;
    }
}

import_command parse(tool::command_line& words) {
    import_command c;
    while (words.next()) {
        if (words.is("-o")) c.base = words.value();
        else if (words.is("--target")) c.options.target = words.value();
        else if (words.is("--hidden")) c.options.hidden = words.count(1, data::MOST_HIDDEN);
        else if (words.is("--test")) c.options.test_fraction = words.number(0, 1);
        else if (words.is("--validation")) c.options.validation_fraction = words.number(0, 1);
        else if (words.is("--seed")) c.options.seed = words.count(0, 2147483647);
        else if (words.is("--ignore")) c.options.ignored.push_back(words.value());
        else if (words.is("--regression")) c.options.target_is = choose(c.options.target_is, data::TARGET_REGRESSION);
        else if (words.is("--classes")) c.options.target_is = choose(c.options.target_is, data::TARGET_CLASSES);
        else if (words.is("--categorical")) c.options.categorical.push_back(words.value());
        else if (words.is("--numeric")) c.options.numeric.push_back(words.value());
        else if (words.is("--keep-missing-target")) c.options.keep_missing_target = true;
        else if (words.is("--separator")) c.options.separator = tool::separator_of(words.value());
        else if (words.is("--decimal-comma")) c.options.decimal_comma = true;
        else if (words.is("--missing")) c.options.missing = texts_of(words.value());
        else if (words.is("--no-header")) c.options.no_header = true;
        else if (words.is("--numbers")) c.options.numbers = number_form_of(words.value());
        else if (words.is("--bins")) c.options.intervals = words.count(1, data::MOST_INTERVALS);
        else if (words.is("--rare")) c.options.rare = words.count(1, 2147483647);
        else if (words.is_operand() && c.data_path.empty()) c.data_path = words.word();
        else words.unknown();
    }
    if (c.data_path.empty()) throw tool::usage_error("no data file given");
    if (c.options.intervals != 0 && c.options.numbers == data::NUMBERS_MIN_MAX)
        throw tool::usage_error("--bins is for --numbers quantile or piecewise");
    if (c.base.empty()) c.base = data::default_base(c.data_path);
    if (c.base.empty()) throw tool::usage_error("-o: an empty name");
    std::string::size_type slash = c.base.rfind('/');
    c.options.output_dir = slash == std::string::npos ? "." : c.base.substr(0, slash + 1);
    return c;
}

void print_target(const data::imported& d) {
    if (d.enc.regression) {
        const data::column_encoding& t = d.enc.columns[d.enc.target_column()];
        std::printf("target: %s, a regression: %s to %s in the training rows, mean %s\n",
                    data::quote_text(t.name).c_str(), shortest_text(t.min).c_str(), shortest_text(t.max).c_str(),
                    shortest_text(t.mean).c_str());
        return;
    }
    std::printf("classes:");
    for (size_t k = 0; k < d.enc.classes.size(); k++)
        std::printf(" %s %lu%s", data::quote_text(d.enc.classes[k]).c_str(), d.class_rows[k],
                    k + 1 < d.enc.classes.size() ? "," : "\n");
    // Few distinct numbers may as well be a quantity: say how to have it so.
    if (d.numbers_as_classes)
        std::printf("target %s: %zu numeric values taken as classes; give --regression to predict them as numbers\n",
                    data::quote_text(d.enc.columns[d.enc.target_column()].name).c_str(), d.enc.classes.size());
}

// The rows without a target, and what to give where "None" or "NA" is a class.
void print_left_out(const data::imported& d) {
    const data::left_out_rows& left = d.missing_target;
    if (left.rows == 0) return;
    std::printf("left out: %lu %s whose target %s is missing (the first at line %lu, %s); --missing names the texts "
                "of missing values, --keep-missing-target refuses such rows\n",
                left.rows, left.rows == 1 ? "row" : "rows",
                data::quote_text(d.enc.columns[d.enc.target_column()].name).c_str(), left.first_line,
                data::quote_text(left.first_text).c_str());
}

// "  N "NAME": KIND, ..." with what the column's kind makes worth knowing.
void print_column(size_t k, const data::column_encoding& c, const data::column_report& r, bool regression) {
    std::printf("  %zu %s: ", k + 1, data::quote_text(c.name).c_str());
    switch (c.kind) {
        case data::COLUMN_TARGET:
            std::printf(regression ? "target, a regression, %lu distinct values\n" : "target, %lu classes\n", r.distinct);
            return;
        case data::COLUMN_IGNORED: std::printf("ignored\n"); return;
        case data::COLUMN_NUMERIC:
            std::printf("numeric, %lu distinct, %lu missing, %s to %s", r.distinct, r.missing, shortest_text(c.min).c_str(),
                        shortest_text(c.max).c_str());
            if (c.missing_input)
                std::printf(" (median %s for a missing value, and an input saying so)", shortest_text(c.median).c_str());
            if (c.form == data::NUMBERS_QUANTILE) std::printf(", its quantile from %zu points", c.points.size());
            if (c.form == data::NUMBERS_PIECEWISE) std::printf(", piecewise in %zu bins", c.points.size() - 1);
            std::printf("\n");
            return;
        case data::COLUMN_DATE:
            std::printf("dates, %lu distinct, %lu missing, %s to %s (days %s to %s from 1970-01-01)", r.distinct,
                        r.missing, data::date_text(c.min).c_str(), data::date_text(c.max).c_str(),
                        shortest_text(c.min).c_str(), shortest_text(c.max).c_str());
            if (c.missing_input) std::printf(" (the median for a missing value, and an input saying so)");
            std::printf(": the day count, the day of the year and the weekday\n");
            return;
        case data::COLUMN_CATEGORICAL:
            std::printf("categorical, %lu distinct, %lu missing:", r.distinct, r.missing);
            unsigned long listed = 0;  // distinct categories shown, the missing one apart
            for (size_t j = 0; j < r.top.size(); j++) {
                size_t at = r.top[j].first;
                bool missing = static_cast<long>(at) == c.missing_category;
                bool rare = static_cast<long>(at) == c.rare_category;
                listed += !missing && !rare;
                std::printf("%s %s %lu", j > 0 ? "," : "",
                            missing ? "missing" : rare ? "rare" : data::quote_text(c.categories[at]).c_str(),
                            r.top[j].second);
            }
            // "..." where a category is left out; not for the missing one, whose count is given.
            std::printf("%s\n", r.distinct > listed ? ", ..." : "");
            return;
    }
}

void print_summary(const import_command& c, const data::imported& d, unsigned long hidden,
                   const data::import_paths& paths) {
    std::printf("%s: %lu rows: %lu for training in %s, %lu for validation in %s, %lu for the test in %s\n",
                c.data_path.c_str(), d.rows, d.train.n, paths.net.c_str(), d.valid.n, paths.valid_net.c_str(), d.test.n,
                paths.test_net.c_str());
    print_left_out(d);
    std::printf("fields separated by %s%s; decimal %s\n", data::separator_name(d.enc.format.separator).c_str(),
                d.separator_detected ? " (detected)" : "", d.enc.format.decimal_comma ? "commas or points" : "points");
    std::printf("columns: %zu numeric, ", d.numeric);
    if (d.dates > 0) std::printf("%zu of dates, ", d.dates);
    std::printf("%zu categorical, %zu ignored; encoding in %s\n", d.categorical, d.ignored, paths.encoding.c_str());
    for (size_t k = 0; k < d.enc.columns.size(); k++)
        print_column(k, d.enc.columns[k], d.report[k], d.enc.regression);
    std::printf("network: %lu-%lu-%lu (inputs, hidden, outputs)\n", d.enc.n_inputs(), hidden, d.enc.n_outputs());
    print_target(d);
    std::string net = data::shell_word(paths.net);
    // The selection sized to the file: without validation rows it scores by folds.
    std::printf("train with: qvr-select %s", net.c_str());
    if (d.valid.n > 0) std::printf(" --validation %s", data::shell_word(paths.valid_net).c_str());
    std::printf(" --budget %lu\n", data::suggested_budget(d.train.n));
    // What the selection saves by default: the ensemble of its best candidates.
    if (d.test.n > 0)
        std::printf("then evaluate with: qvr-eval %s %s\n", data::shell_word(c.base + ".ensemble").c_str(),
                    data::shell_word(paths.test_net).c_str());
}

// "reading FILE: pass P, N rows" or "..., K% of N rows", on standard error, so that
// standard output holds the summary alone.
void show_progress(tool::progress_line& line, const std::string& path, int pass, unsigned long rows, unsigned long of) {
    // The test comes first so that calls between two writes cost no formatting.
    if (!line.due()) return;
    // The path is cut to 100 bytes so that a long one does not push the counts out of the buffer;
    // snprintf cuts whatever still does not fit.
    char text[160];
    // A total of 0 means that it is not known, and dividing by it is avoided. Otherwise the share
    // is computed as a double and cut, not rounded: 1999 of 2000 rows is 99.95 and shows as 99%.
    if (of == 0)
        std::snprintf(text, sizeof text, "reading %.100s: pass %d, %lu rows", path.c_str(), pass, rows);
    else
        std::snprintf(text, sizeof text, "reading %.100s: pass %d, %lu%% of %lu rows", path.c_str(), pass,
                      (unsigned long)(100.0 * rows / of), of);
    line.show(text);
}

int import_body(tool::command_line& words) {
    import_command c = parse(words);
    file_replace_guard_signals();
    tool::progress_line line(stderr);
    c.options.progress = [&](int pass, unsigned long rows, unsigned long of) {
        show_progress(line, c.data_path, pass, rows, of);
    };
    data::imported d;
    try {
        d = data::import_csv(c.data_path, c.options);
    } catch (const data::bad_option& e) {
        line.finish();
        throw tool::usage_error(e.what());
    } catch (...) {
        line.finish();
        throw;
    }
    line.finish();
    unsigned long hidden = d.hidden;
    data::import_paths paths(c.base);
    // The summary goes out before the files are put in place, so that a summary that
    // cannot be written (exit 1) leaves every file as it was, as any other failure does.
    bool summary_out = false;
    data::write_import(d, hidden, paths, [&] {
        print_summary(c, d, hidden, paths);
        summary_out = std::fflush(stdout) == 0 && !std::ferror(stdout);
        return summary_out;
    });
    return summary_out ? tool::STATUS_OK : tool::STATUS_BAD_DATA;
}

}  // namespace

int main(int argc, char** argv) { return tool::run(IMPORT, argc, argv, import_body); }
