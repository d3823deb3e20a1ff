/*
 * Builds the phrase for a constant answer, a class or a mean, and prints to standard error the
 * warning that a network does not beat it.
 */
#include "baseline_note.h"

#include <cstdio>

#include "data/encoding.h"
#include "tool_cli.h"

namespace tool {

std::string majority_rule(const std::string& class_name) {
    return data::quote_text(class_name) + ", the most frequent class in training";
}

std::string mean_rule(double mean) { return format("the training mean %.6g", mean); }

void note_no_better(const char* name, const std::string& network, const std::string& samples, const std::string& rule,
                    const std::string& figure, bool classes) {
    // After what standard output holds so far, where both reach one terminal.
    std::fflush(stdout);
    // Without `classes` the inserted text is empty, and the hint reads "another --step or fewer
    // inputs".
    std::fprintf(stderr, "%s: %s does no better on %s than always answering %s: %s; try more epochs, %sanother --step"
                         " or fewer inputs\n",
                 name, network.c_str(), samples.c_str(), rule.c_str(), figure.c_str(), classes ? "--balance, " : "");
}

}  // namespace tool
