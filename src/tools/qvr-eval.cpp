// qvr-eval: how well a trained network does on samples: the accuracy beside what
// always answering the most frequent class would reach, the balanced accuracy, the
// confusion matrix with the class names, each class's precision, recall and F1, and
// the largest and mean sample error; or, for a regression, its errors in the
// target's units beside those of always answering the training mean. NET may be
// an ensemble, measured by the mean of its members' outputs.
//
// It is built over the C library alone (qvr.h), as any program could be; the CSV
// files are read by the data library's reader, whose parser the library leaves out.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "data/csv_reader.h"
#include "baseline_note.h"
#include "io/format.h"
#include "library_handles.h"
#include "qvr.h"
#include "tool_cli.h"

namespace {

const char USAGE[] =
    "Usage: qvr-eval NET [DATA.net | --csv DATA.csv] [--encoding BASE.encoding] [--predict DATA.csv] "
    "[--separator C] [--no-header]\n"
    "Run every sample through the network NET, as the shell's run computes it, and print the\n"
    "accuracy, the majority-class baseline, the balanced accuracy, the confusion matrix, each\n"
    "class's precision, recall and F1, and the largest and mean sample error; for a regression\n"
    "(as the encoding says), the mean absolute error, the root mean squared error and R^2 in the\n"
    "target's units, beside those of always answering the training mean. NET may be an\n"
    "ensemble file (qvr-train --seeds), whose outputs are the mean of its networks'.\n"
    "\n"
    "  DATA.net                  the samples to evaluate (default: the samples of NET itself)\n"
    "  --csv DATA.csv            the rows of a CSV file with the columns of the import, encoded\n"
    "                            as the import encoded its rows; the columns it ignored may be\n"
    "                            left out, and row names (an empty first name) are skipped\n"
    "  --encoding BASE.encoding  the import's encoding (default: NET with its extension made\n"
    "                            .encoding); it also names the classes\n"
    "  --predict DATA.csv        instead, write each row's predicted class (or number, in the\n"
    "                            target's units) as CSV, once every row is read; the rows are\n"
    "                            read as for --csv and may leave out the target column\n"
    "  --separator C             the field separator of the CSV file: , ; | tab or space (runs\n"
    "                            of blanks); default: the one of the import, from the encoding\n"
    "  --no-header               the CSV file has no header row, as at qvr-import --no-header:\n"
    "                            its first row is a row like the others\n"
    "  --help                    show this help and exit\n"
    "  --version                 show the version and exit\n"
    "\n"
    "A CSV file's numbers and missing values are read as at the import. With one output, an\n"
    "output of at least 0.5 is the second class; with several, the class is the largest\n"
    "output. Exit status: 0 evaluated, 1 bad data, 2 bad usage.\n";

const tool::identity IDENTITY = {"qvr-eval", USAGE};

struct options {
    std::string net, data, csv, encoding, predict;
    char separator = 0;  // 0: the encoding's
    bool no_header = false;
};

options read_options(tool::command_line& words) {
    options o;
    while (words.next()) {
        if (words.is("--csv")) o.csv = words.value();
        else if (words.is("--encoding")) o.encoding = words.value();
        else if (words.is("--predict")) o.predict = words.value();
        else if (words.is("--separator")) o.separator = tool::separator_of(words.value());
        else if (words.is("--no-header")) o.no_header = true;
        else if (words.is_operand() && o.net.empty()) o.net = words.word();
        else if (words.is_operand() && o.data.empty()) o.data = words.word();
        else words.unknown();
    }
    if (o.net.empty()) throw tool::usage_error("no network file given");
    if (!o.data.empty() + !o.csv.empty() + !o.predict.empty() > 1)
        throw tool::usage_error("give one of DATA.net, --csv and --predict");
    if (o.no_header && o.csv.empty() && o.predict.empty())
        throw tool::usage_error("--no-header is for the CSV file of --csv or --predict");
    return o;
}

// The detail of the library's last failure in this thread, as bad data.
[[noreturn]] void library_failed() { throw tool::data_error(qvr_error_detail(nullptr)); }

void check(int code) {
    if (code != QVR_OK) library_failed();
}


tool::model_handle load_model(const std::string& path) {
    qvr_model* m = nullptr;
    check(qvr_model_load(path.c_str(), &m));
    return tool::model_handle(m);
}

struct sizes {
    unsigned long inputs = 0, outputs = 0;
};

sizes sizes_of(const qvr_model* m) {
    sizes s;
    check(qvr_model_sizes(m, &s.inputs, &s.outputs, nullptr));
    return s;
}

// Samples laid out as the library takes them: of a network file, or read from a CSV file.
struct samples {
    unsigned long count = 0;
    const float* in = nullptr;
    const float* out = nullptr;
};

samples samples_of(const qvr_model* m) {
    samples s;
    check(qvr_model_samples(m, &s.count, &s.in, &s.out));
    return s;
}

// The class names where no encoding gives them: the class numbers.
std::vector<std::string> numbered_classes(unsigned long classes) {
    std::vector<std::string> names;
    for (unsigned long c = 0; c < classes; c++) names.push_back(std::to_string(c));
    return names;
}

std::vector<std::string> class_names(const qvr_encoding* e) {
    std::vector<std::string> names;
    for (unsigned long c = 0; qvr_encoding_class(e, c) != nullptr; c++) names.push_back(qvr_encoding_class(e, c));
    return names;
}

// Rows are the samples' classes, columns the network's; each column as wide as its
// name or its largest count, whichever is wider.
void print_confusion(const qvr_evaluation* e, const std::vector<std::string>& names) {
    size_t classes = names.size();
    size_t first = 0;
    for (const std::string& n : names) first = std::max(first, n.size());
    std::vector<size_t> width(classes);
    for (size_t c = 0; c < classes; c++) {
        width[c] = names[c].size();
        for (size_t r = 0; r < classes; r++)
            width[c] = std::max(width[c], std::to_string(qvr_evaluation_confusion(e, r, c)).size());
    }
    std::printf("confusion (rows: the samples' classes, columns: the network's):\n");
    std::printf("%-*s", (int)first, "");
    for (size_t c = 0; c < classes; c++) std::printf("  %*s", (int)width[c], names[c].c_str());
    std::printf("\n");
    for (size_t r = 0; r < classes; r++) {
        std::printf("%-*s", (int)first, names[r].c_str());
        for (size_t c = 0; c < classes; c++) std::printf("  %*lu", (int)width[c], qvr_evaluation_confusion(e, r, c));
        std::printf("\n");
    }
}

// A share as a percentage, or "-" where it is undefined.
std::string percent_text(double share) { return std::isnan(share) ? "-" : tool::format("%.2f%%", 100 * share); }

struct class_figures {
    unsigned long samples = 0, chosen = 0;
    double precision = 0, recall = 0, f1 = 0;
};

class_figures figures_of(const qvr_evaluation* e, unsigned long k) {
    class_figures f;
    check(qvr_evaluation_class(e, k, &f.samples, &f.chosen, &f.precision, &f.recall, &f.f1));
    return f;
}

void print_class_scores(const qvr_evaluation* e, const std::vector<std::string>& names) {
    int first = 5;  // "class"
    for (const std::string& n : names) first = std::max(first, (int)n.size());
    std::printf("%-*s  %9s  %9s  %9s  %7s\n", first, "class", "precision", "recall", "F1", "samples");
    for (size_t c = 0; c < names.size(); c++) {
        class_figures f = figures_of(e, c);
        std::printf("%-*s  %9s  %9s  %9s  %7lu\n", first, names[c].c_str(), percent_text(f.precision).c_str(),
                    percent_text(f.recall).c_str(), percent_text(f.f1).c_str(), f.samples);
    }
}

struct accuracy {
    unsigned long samples = 0, right = 0, classes = 0;
};

accuracy accuracy_of(const qvr_evaluation* e) {
    accuracy a;
    check(qvr_evaluation_accuracy(e, &a.samples, &a.right, &a.classes));
    return a;
}

// `majority`: the most frequent class of the training samples, which a rule that
// knows nothing of the inputs would always answer.
void print_evaluation(const qvr_evaluation* e, const std::vector<std::string>& names, unsigned long majority) {
    accuracy a = accuracy_of(e);
    double percent = a.samples > 0 ? 100.0 * a.right / a.samples : 0;
    std::printf("accuracy: %.2f%% (%lu/%lu)\n", percent, a.right, a.samples);
    unsigned long base = figures_of(e, majority).samples;
    std::printf("majority-class baseline (always %s, the most frequent class in training): %.2f%% (%lu/%lu)\n",
                data::quote_text(names[majority]).c_str(), a.samples > 0 ? 100.0 * base / a.samples : 0, base,
                a.samples);
    std::printf("balanced accuracy (the mean of the classes' recalls): %s\n",
                percent_text(qvr_evaluation_balanced_accuracy(e)).c_str());
    print_confusion(e, names);
    print_class_scores(e, names);
    float largest = 0;
    double mean = 0;
    check(qvr_evaluation_errors(e, &largest, &mean));
    std::printf("largest error: %.9g\n", printable(largest));
    std::printf("mean error: %.9g\n", mean);
}

// A figure, or "-" where it is undefined.
std::string figure_text(double v) { return std::isnan(v) ? "-" : tool::format("%.6g", v); }

struct regression_figures {
    double mae = 0, rmse = 0, r2 = 0;
};

regression_figures regression_of(const qvr_evaluation* e, int baseline) {
    regression_figures f;
    check(qvr_evaluation_regression(e, baseline, &f.mae, &f.rmse, &f.r2));
    return f;
}

// The target's name and its training mean.
struct target {
    std::string name;
    float mean = 0;
};

target target_of(const qvr_encoding* e) {
    target t;
    unsigned long column = 0;
    check(qvr_encoding_target(e, &column, nullptr, nullptr, &t.mean));
    t.name = qvr_encoding_column(e, column, nullptr);
    return t;
}

void print_regression(const qvr_evaluation* e, unsigned long count, const target& t) {
    regression_figures network = regression_of(e, 0), baseline = regression_of(e, 1);
    std::printf("regression of %s on %lu samples, in its units; always the training mean %s beside:\n",
                data::quote_text(t.name).c_str(), count, figure_text(t.mean).c_str());
    std::printf("mean absolute error: %s (%s)\n", figure_text(network.mae).c_str(), figure_text(baseline.mae).c_str());
    std::printf("root mean squared error: %s (%s)\n", figure_text(network.rmse).c_str(),
                figure_text(baseline.rmse).c_str());
    std::printf("R^2: %s (%s)\n", figure_text(network.r2).c_str(), figure_text(baseline.r2).c_str());
}

// The line that says the network does no better than always answering the most
// frequent class of training.
void note_classes(const qvr_evaluation* e, const std::vector<std::string>& names, unsigned long majority) {
    accuracy a = accuracy_of(e);
    unsigned long base = figures_of(e, majority).samples;
    if (a.right > base) return;
    tool::note_no_better("qvr-eval", "the network", "these samples", tool::majority_rule(names[majority]),
                         tool::format("accuracy %.2f%% (%lu/%lu)", a.samples > 0 ? 100.0 * base / a.samples : 0, base,
                                      a.samples),
                         true);
}

// The same for a regression: its root mean squared error no lower than the training mean's.
void note_regression(const qvr_evaluation* e, const target& t) {
    regression_figures network = regression_of(e, 0), baseline = regression_of(e, 1);
    if (network.rmse < baseline.rmse) return;
    tool::note_no_better("qvr-eval", "the network", "these samples", tool::mean_rule(t.mean),
                         "root mean squared error " + figure_text(baseline.rmse), false);
}

std::string path_beside(const std::string& net) {
    std::string path(qvr_encoding_path_beside(net.c_str(), nullptr, 0) + 1, '\0');
    qvr_encoding_path_beside(net.c_str(), &path[0], path.size());
    path.pop_back();
    return path;
}

// The encoding given, or the one beside NET; none (null) when neither is there. Its
// inputs and outputs must be the network's.
qvr_encoding* find_encoding(const options& o, qvr_model* model) {
    check(qvr_model_read_encoding(model, o.encoding.empty() ? nullptr : o.encoding.c_str()));
    return qvr_model_encoding(model);
}

// Without an encoding the outputs are read as classes, as the shell's 0/1 patterns
// are; targets that are not all 0 or 1 say the samples are a regression's or encoded
// otherwise, whose encoding was not found: a line says so rather than a silent accuracy.
void note_missing_encoding(const options& o, const samples& s, unsigned long outputs) {
    for (unsigned long k = 0; k < s.count * outputs; k++)
        if (s.out[k] != 0.0f && s.out[k] != 1.0f) {
            std::fprintf(stderr,
                         "qvr-eval: %s: no such encoding, so the outputs are taken as classes, though the targets "
                         "are not all 0 or 1; --encoding FILE names the encoding that qvr-import wrote\n",
                         path_beside(o.net).c_str());
            return;
        }
}

// The C strings of a record's fields, each of which ends in a '\0'.
const char* const* field_texts(const data::csv_record& row, std::vector<const char*>& texts) {
    texts.clear();
    for (std::string_view f : row.fields) texts.push_back(f.data());
    return texts.data();
}

// Every row after the header (every row, with `no_header`): each(fields, line) with
// the encoding's columns in place, an empty field where the file leaves one out (the
// target, where `target_optional`, and the ignored columns).
void each_row(const std::string& path, const qvr_encoding* e, bool target_optional, bool no_header,
              const std::function<void(const char* const*, unsigned long)>& each) {
    data::csv_reader reader(path, qvr_encoding_separator(e));
    unsigned long columns = 0;
    check(qvr_encoding_sizes(e, &columns, nullptr, nullptr, nullptr));
    bool header = true;
    tool::columns_handle map;
    std::vector<const char*> texts, arranged(columns);
    reader.read_all([&](const data::csv_record& row) {
        qvr_columns* made = nullptr;
        if (header) {
            header = false;
            if (!no_header) {
                check(qvr_columns_of_header(e, row.fields.size(), field_texts(row, texts), path.c_str(), row.line,
                                            target_optional, &made));
                map.reset(made);
                return;
            }
            check(qvr_columns_of_first_row(e, row.fields.size(), target_optional, &made));
            map.reset(made);
        }
        check(qvr_columns_arrange(map.get(), row.fields.size(), field_texts(row, texts), path.c_str(), row.line,
                                  arranged.data()));
        each(arranged.data(), row.line);
    });
    if (header) throw tool::data_error(path + (no_header ? ": no rows" : ": no header row"));
}

// The samples of a CSV file, encoded as the import encoded its rows.
void read_csv_samples(const std::string& path, const qvr_encoding* e, bool no_header, std::vector<float>& in,
                      std::vector<float>& out) {
    unsigned long columns = 0, inputs = 0, outputs = 0;
    check(qvr_encoding_sizes(e, &columns, &inputs, &outputs, nullptr));
    each_row(path, e, false, no_header, [&](const char* const* fields, unsigned long line) {
        in.resize(in.size() + inputs);
        check(qvr_encode_fields(e, columns, fields, path.c_str(), line, &in[in.size() - inputs]));
        out.resize(out.size() + outputs);
        check(qvr_encode_target(e, columns, fields, path.c_str(), line, &out[out.size() - outputs]));
    });
}

// A CSV field as RFC 4180 writes it: quoted when it holds a comma, a quote or a line
// break, or begins or ends with a blank, with its quotes doubled.
std::string csv_field(const std::string& text) {
    // The test for empty text must come before front() and back(), which are undefined on an empty
    // string.
    bool plain = text.find_first_of(",\"\r\n") == std::string::npos &&
                 (text.empty() || (text.front() != ' ' && text.back() != ' ' && text.front() != '\t' && text.back() != '\t'));
    if (plain) return text;
    std::string quoted = "\"";
    // The text say "hi" becomes "say ""hi""".
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// One line per row after the header: the class that the network gives it, or for a
// regression its number in the target's units. Every row is read and checked before
// the first line is written, so that bad data leaves no partial result; the rows run
// through the model at once, each to the bits it has alone.
void predict(const std::string& path, const qvr_encoding* e, bool no_header, const qvr_model* model) {
    unsigned long columns = 0, inputs = 0, outputs = 0;
    check(qvr_encoding_sizes(e, &columns, &inputs, &outputs, nullptr));
    std::vector<float> in;
    each_row(path, e, true, no_header, [&](const char* const* fields, unsigned long line) {
        in.resize(in.size() + inputs);
        check(qvr_encode_fields(e, columns, fields, path.c_str(), line, &in[in.size() - inputs]));
    });
    unsigned long rows = inputs > 0 ? in.size() / inputs : 0;
    std::vector<float> out(rows * outputs);
    check(qvr_model_run(model, rows, in.data(), out.data()));
    std::printf("predicted\n");
    for (unsigned long r = 0; r < rows; r++) {
        qvr_prediction p;
        check(qvr_read_outputs(e, &out[r * outputs], &p));
        if (p.class_name != nullptr) std::printf("%s\n", csv_field(p.class_name).c_str());
        else std::printf("%s\n", shortest_text(p.value).c_str());
    }
}

// The samples of the network file DATA.net, which must fit the network.
samples data_samples(const options& o, const sizes& net, tool::net_handle& data) {
    qvr_net* loaded = nullptr;
    check(qvr_load(o.data.c_str(), &loaded));
    data.reset(loaded);
    sizes d;
    samples s;
    check(qvr_sizes(loaded, &d.inputs, nullptr, &d.outputs, &s.count));
    if (d.inputs != net.inputs || d.outputs != net.outputs)
        throw tool::data_error(tool::format("%s: %lu inputs and %lu outputs, but %s has %lu and %lu", o.data.c_str(),
                                            d.inputs, d.outputs, o.net.c_str(), net.inputs, net.outputs));
    check(qvr_samples(loaded, &s.in, &s.out));
    return s;
}

tool::evaluation_handle evaluate(const qvr_model* model, const samples& s) {
    qvr_evaluation* e = nullptr;
    check(qvr_model_evaluate(model, s.count, s.in, s.out, &e));
    return tool::evaluation_handle(e);
}

int eval_main(tool::command_line& words) {
    options o = read_options(words);
    tool::model_handle model = load_model(o.net);
    sizes net = sizes_of(model.get());
    tool::net_handle data;
    samples own = samples_of(model.get()), measured = own;
    if (!o.data.empty()) measured = data_samples(o, net, data);
    if (net.outputs == 0) throw tool::data_error(tool::format("%s: the network has no outputs", o.net.c_str()));
    qvr_encoding* encoding = find_encoding(o, model.get());
    if (o.separator != 0 && encoding != nullptr) check(qvr_encoding_set_separator(encoding, o.separator));
    if ((!o.csv.empty() || !o.predict.empty()) && encoding == nullptr)
        throw tool::data_error(tool::format("%s: no such encoding; give --encoding", path_beside(o.net).c_str()));
    if (!o.predict.empty()) {
        predict(o.predict, encoding, o.no_header, model.get());
        return tool::STATUS_OK;
    }
    std::vector<float> csv_in, csv_out;
    if (!o.csv.empty()) {
        read_csv_samples(o.csv, encoding, o.no_header, csv_in, csv_out);
        if (csv_out.empty()) throw tool::data_error(o.csv + ": no rows to evaluate");
        measured = samples{csv_out.size() / net.outputs, csv_in.data(), csv_out.data()};
    } else if (measured.count == 0) {
        throw tool::data_error((o.data.empty() ? o.net : o.data) + ": no samples to evaluate");
    }
    if (encoding == nullptr) note_missing_encoding(o, measured, net.outputs);
    auto e = evaluate(model.get(), measured);
    if (encoding != nullptr && qvr_encoding_is_regression(encoding)) {
        target t = target_of(encoding);
        print_regression(e.get(), measured.count, t);
        note_regression(e.get(), t);
        return tool::STATUS_OK;
    }
    // The training samples are NET's own; without any, the majority of those evaluated.
    const samples& training = own.count > 0 ? own : measured;
    unsigned long majority = qvr_majority_class(training.count, training.out, net.outputs);
    std::vector<std::string> names =
        encoding != nullptr ? class_names(encoding) : numbered_classes(accuracy_of(e.get()).classes);
    print_evaluation(e.get(), names, majority);
    note_classes(e.get(), names, majority);
    return tool::STATUS_OK;
}

}  // namespace

int main(int argc, char** argv) { return tool::run(IDENTITY, argc, argv, eval_main); }
