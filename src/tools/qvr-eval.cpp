// qvr-eval: how well a trained network does on samples: the accuracy beside what
// always answering the most frequent class would reach, the balanced accuracy, the
// confusion matrix with the class names, each class's precision, recall and F1, and
// the largest and mean sample error; or, for a regression, its errors in the
// target's units beside those of always answering the training mean. NET may be
// an ensemble (core/ensemble.h), measured by the mean of its members' outputs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "data/column_map.h"
#include "data/csv_reader.h"
#include "data/encoding.h"
#include "core/ensemble.h"
#include "core/evaluation.h"
#include "baseline_note.h"
#include "io/format.h"
#include "data/member_encodings.h"
#include "core/net.h"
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

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The outputs of `n` samples through the model, one network or the mean of an ensemble's.
std::vector<float> outputs_of(const ensemble& model, const float* in, unsigned long n) {
    std::vector<float> out(n * model.n_out());
    ensemble_pass(model).run(in, n, out.data());
    return out;
}

void load(net_c& net, const std::string& path) {
    file_error why;
    if (net.load_net(path.c_str(), why) != 0)
        throw tool::data_error(tool::format("%s: %s", path.c_str(), file_error_text(why).c_str()));
}

// The class names where no encoding gives them: the class numbers.
std::vector<std::string> numbered_classes(unsigned long n_out) {
    std::vector<std::string> names;
    for (unsigned long c = 0; c < class_count(n_out); c++) names.push_back(std::to_string(c));
    return names;
}

// Rows are the samples' classes, columns the network's; each column as wide as its
// name or its largest count, whichever is wider.
void print_confusion(const evaluation& e, const std::vector<std::string>& names) {
    size_t classes = names.size();
    size_t first = 0;
    for (const std::string& n : names) first = std::max(first, n.size());
    std::vector<size_t> width(classes);
    for (size_t c = 0; c < classes; c++) {
        width[c] = names[c].size();
        for (size_t r = 0; r < classes; r++)
            width[c] = std::max(width[c], std::to_string(e.confusion[r * classes + c]).size());
    }
    std::printf("confusion (rows: the samples' classes, columns: the network's):\n");
    std::printf("%-*s", (int)first, "");
    for (size_t c = 0; c < classes; c++) std::printf("  %*s", (int)width[c], names[c].c_str());
    std::printf("\n");
    for (size_t r = 0; r < classes; r++) {
        std::printf("%-*s", (int)first, names[r].c_str());
        for (size_t c = 0; c < classes; c++) std::printf("  %*lu", (int)width[c], e.confusion[r * classes + c]);
        std::printf("\n");
    }
}

// A share as a percentage, or "-" where it is undefined.
std::string percent_text(double share) { return std::isnan(share) ? "-" : tool::format("%.2f%%", 100 * share); }

void print_class_scores(const std::vector<class_score>& scores, const std::vector<std::string>& names) {
    int first = 5;  // "class"
    for (const std::string& n : names) first = std::max(first, (int)n.size());
    std::printf("%-*s  %9s  %9s  %9s  %7s\n", first, "class", "precision", "recall", "F1", "samples");
    for (size_t c = 0; c < scores.size(); c++)
        std::printf("%-*s  %9s  %9s  %9s  %7lu\n", first, names[c].c_str(), percent_text(scores[c].precision).c_str(),
                    percent_text(scores[c].recall).c_str(), percent_text(scores[c].f1).c_str(), scores[c].samples);
}

// `majority`: the most frequent class of the training samples, which a rule that
// knows nothing of the inputs would always answer.
void print_evaluation(const evaluation& e, const std::vector<std::string>& names, unsigned long majority) {
    double percent = e.samples > 0 ? 100.0 * e.right / e.samples : 0;
    std::printf("accuracy: %.2f%% (%lu/%lu)\n", percent, e.right, e.samples);
    std::vector<class_score> scores = class_scores(e);
    unsigned long base = scores[majority].samples;
    std::printf("majority-class baseline (always %s, the most frequent class in training): %.2f%% (%lu/%lu)\n",
                data::quote_text(names[majority]).c_str(), e.samples > 0 ? 100.0 * base / e.samples : 0, base, e.samples);
    std::printf("balanced accuracy (the mean of the classes' recalls): %s\n",
                percent_text(balanced_accuracy(scores)).c_str());
    print_confusion(e, names);
    print_class_scores(scores, names);
    std::printf("largest error: %.9g\n", printable(e.largest_error));
    std::printf("mean error: %.9g\n", e.mean_error);
}

// A figure, or "-" where it is undefined.
std::string figure_text(double v) { return std::isnan(v) ? "-" : tool::format("%.6g", v); }

void print_regression(const regression_evaluation& r, const data::encoding& e) {
    const data::column_encoding& target = e.columns[e.target_column()];
    std::printf("regression of %s on %lu samples, in its units; always the training mean %s beside:\n",
                data::quote_text(target.name).c_str(), r.samples, figure_text(target.mean).c_str());
    std::printf("mean absolute error: %s (%s)\n", figure_text(r.network.mae).c_str(), figure_text(r.baseline.mae).c_str());
    std::printf("root mean squared error: %s (%s)\n", figure_text(r.network.rmse).c_str(),
                figure_text(r.baseline.rmse).c_str());
    std::printf("R^2: %s (%s)\n", figure_text(r.network.r2).c_str(), figure_text(r.baseline.r2).c_str());
}

// The line that says the network does no better than always answering the most
// frequent class of training.
void note_classes(const evaluation& e, const std::vector<std::string>& names, unsigned long majority) {
    unsigned long base = class_scores(e)[majority].samples;
    if (e.right > base) return;
    tool::note_no_better("qvr-eval", "the network", "these samples", tool::majority_rule(names[majority]),
                         tool::format("accuracy %.2f%% (%lu/%lu)", e.samples > 0 ? 100.0 * base / e.samples : 0, base,
                                      e.samples),
                         true);
}

// The same for a regression: its root mean squared error no lower than the training mean's.
void note_regression(const regression_evaluation& r, const data::encoding& e) {
    if (r.network.rmse < r.baseline.rmse) return;
    tool::note_no_better("qvr-eval", "the network", "these samples", tool::mean_rule(e.columns[e.target_column()].mean),
                         "root mean squared error " + figure_text(r.baseline.rmse), false);
}

// The encoding given, or the one beside NET; none (false) when neither is there. Its
// inputs and outputs must be the network's.
bool find_encoding(const options& o, const net_c& net, data::encoding& e) {
    std::string path = o.encoding.empty() ? data::encoding_beside(o.net) : o.encoding;
    if (o.encoding.empty() && !exists(path)) return false;
    e = data::encoding::load(path);
    data::check_member_encodings(o.net, path);
    if (e.n_inputs() != net.n_in || e.n_outputs() != net.n_out)
        throw tool::data_error(tool::format("%s: %lu inputs and %lu outputs, but %s has %lu and %lu", path.c_str(),
                                            e.n_inputs(), e.n_outputs(), o.net.c_str(), net.n_in, net.n_out));
    return true;
}

// Every row after the header (every row, with `no_header`): each(row) with the
// encoding's columns in place, an empty field where the file leaves one out (the
// target, where `target_optional`, and the ignored columns; column_map.h).
void each_row(const std::string& path, const data::encoding& e, bool target_optional, bool no_header,
              const std::function<void(const data::csv_record&)>& each) {
    data::csv_reader reader(path, e.format.separator);
    bool header = true, first = true;
    data::column_map columns;
    data::csv_record arranged;
    reader.read_all([&](const data::csv_record& row) {
        if (header) {
            header = false;
            if (!no_header) {
                columns = data::column_map::of_header(row, e, path, target_optional);
                return;
            }
            columns = data::column_map::of_bare_row(row, e, target_optional);
        }
        if (first) columns.fit_first_row(row);
        first = false;
        columns.arrange(row, path, e.format.separator, arranged);
        each(arranged);
    });
    if (header) throw data::bad_data(path + (no_header ? ": no rows" : ": no header row"));
}

// The samples of a CSV file, encoded as the import encoded its rows.
void read_csv_samples(const std::string& path, const data::encoding& e, bool no_header, std::vector<float>& in,
                      std::vector<float>& out) {
    size_t target = e.target_column();
    if (target >= e.columns.size()) throw tool::data_error(path + ": the encoding has no target column");
    each_row(path, e, false, no_header, [&](const data::csv_record& row) {
        in.resize(in.size() + e.n_inputs());
        e.encode_inputs(row, path, &in[in.size() - e.n_inputs()]);
        out.resize(out.size() + e.n_outputs());
        e.encode_target(row, path, &out[out.size() - e.n_outputs()]);
    });
}

// A CSV field as RFC 4180 writes it: quoted when it holds a comma, a quote or a line
// break, or begins or ends with a blank, with its quotes doubled.
std::string csv_field(const std::string& text) {
    bool plain = text.find_first_of(",\"\r\n") == std::string::npos &&
                 (text.empty() || (text.front() != ' ' && text.back() != ' ' && text.front() != '\t' && text.back() != '\t'));
    if (plain) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// One line per row after the header: the class that the network gives it, or for a
// regression its number in the target's units. Every row is read and checked before
// the first line is written, so that bad data leaves no partial result.
void predict(const std::string& path, const data::encoding& e, bool no_header, const ensemble& model) {
    ensemble_pass pass(model, 1);
    std::vector<float> in(e.n_inputs()), out(e.n_outputs());
    std::vector<std::uint32_t> predicted;  // classes
    std::vector<float> numbers;            // a regression's
    each_row(path, e, true, no_header, [&](const data::csv_record& row) {
        e.encode_inputs(row, path, in.data());
        pass.run(in.data(), 1, out.data());
        if (e.regression)
            numbers.push_back(e.unscale_target(out[0]));
        else
            predicted.push_back(static_cast<std::uint32_t>(class_of(out.data(), model.n_out())));
    });
    std::printf("predicted\n");
    for (std::uint32_t c : predicted) std::printf("%s\n", csv_field(e.classes[c]).c_str());
    for (float v : numbers) std::printf("%s\n", shortest_text(v).c_str());
}

int eval_main(tool::command_line& words) {
    options o = read_options(words);
    ensemble model = load_ensemble(o.net);
    const net_c& net = model.first();
    net_c data;
    const net_c* samples = &net;
    if (!o.data.empty()) {
        load(data, o.data);
        if (data.n_in != net.n_in || data.n_out != net.n_out)
            throw tool::data_error(tool::format("%s: %lu inputs and %lu outputs, but %s has %lu and %lu",
                                                o.data.c_str(), data.n_in, data.n_out, o.net.c_str(), net.n_in,
                                                net.n_out));
        samples = &data;
    }
    if (net.n_out == 0) throw tool::data_error(tool::format("%s: the network has no outputs", o.net.c_str()));
    data::encoding encoding;
    bool encoded = find_encoding(o, net, encoding);
    if (o.separator != 0) encoding.format.separator = o.separator;
    if ((!o.csv.empty() || !o.predict.empty()) && !encoded)
        throw tool::data_error(tool::format("%s: no such encoding; give --encoding", data::encoding_beside(o.net).c_str()));
    if (!o.predict.empty()) {
        predict(o.predict, encoding, o.no_header, model);
        return tool::STATUS_OK;
    }
    std::vector<float> csv_in, csv_out;
    const float *in = samples->sample_in, *out = samples->sample_out;
    unsigned long n = samples->n_sample;
    if (!o.csv.empty()) {
        read_csv_samples(o.csv, encoding, o.no_header, csv_in, csv_out);
        if (csv_out.empty()) throw tool::data_error(o.csv + ": no rows to evaluate");
        in = csv_in.data();
        out = csv_out.data();
        n = csv_out.size() / net.n_out;
    } else if (n == 0) {
        throw tool::data_error((o.data.empty() ? o.net : o.data) + ": no samples to evaluate");
    }
    if (encoded && encoding.regression) {
        auto unscale = [&encoding](float v) { return encoding.unscale_target(v); };
        regression_evaluation r = evaluate_regression_outputs(outputs_of(model, in, n).data(), out, n, unscale,
                                                              encoding.columns[encoding.target_column()].mean);
        print_regression(r, encoding);
        note_regression(r, encoding);
        return tool::STATUS_OK;
    }
    // The training samples are NET's own; without any, the majority of those evaluated.
    unsigned long majority = net.n_sample > 0 ? majority_class(net.sample_out, net.n_sample, net.n_out)
                                              : majority_class(out, n, net.n_out);
    evaluation e = evaluate_outputs(outputs_of(model, in, n).data(), out, n, net.n_out);
    std::vector<std::string> names = encoded ? encoding.classes : numbered_classes(net.n_out);
    print_evaluation(e, names, majority);
    note_classes(e, names, majority);
    return tool::STATUS_OK;
}

}  // namespace

int main(int argc, char** argv) { return tool::run(IDENTITY, argc, argv, eval_main); }
