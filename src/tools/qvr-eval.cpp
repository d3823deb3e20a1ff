// qvr-eval: how well a trained network does on samples: the accuracy, the confusion
// matrix with the class names, and the largest and mean sample error.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "evaluation.h"
#include "net.h"
#include "tool_cli.h"

namespace {

const char USAGE[] =
    "Usage: qvr-eval NET [DATA.net]\n"
    "Run every sample through the network NET, as the shell's run computes it, and print the\n"
    "accuracy, the confusion matrix and the largest and mean sample error.\n"
    "\n"
    "  DATA.net   the samples to evaluate (default: the samples of NET itself)\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "With one output, an output of at least 0.5 is the second class; with several, the class\n"
    "is the largest output. Exit status: 0 evaluated, 1 bad data, 2 bad usage.\n";

const tool::identity IDENTITY = {"qvr-eval", USAGE};

struct options {
    std::string net, data;
};

options read_options(tool::command_line& words) {
    options o;
    while (words.next()) {
        if (words.is_operand() && o.net.empty()) o.net = words.word();
        else if (words.is_operand() && o.data.empty()) o.data = words.word();
        else words.unknown();
    }
    if (o.net.empty()) throw tool::usage_error("no network file given");
    return o;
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

void print_evaluation(const evaluation& e, const std::vector<std::string>& names) {
    double percent = e.samples > 0 ? 100.0 * e.right / e.samples : 0;
    std::printf("accuracy: %.2f%% (%lu/%lu)\n", percent, e.right, e.samples);
    print_confusion(e, names);
    std::printf("largest error: %.9g\n", (double)e.largest_error);
    std::printf("mean error: %.9g\n", e.mean_error);
}

int eval_main(tool::command_line& words) {
    options o = read_options(words);
    net_c net;
    load(net, o.net);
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
    evaluation e = evaluate(net, samples->sample_in, samples->sample_out, samples->n_sample);
    print_evaluation(e, numbered_classes(net.n_out));
    return tool::STATUS_OK;
}

}  // namespace

int main(int argc, char** argv) { return tool::run(IDENTITY, argc, argv, eval_main); }
