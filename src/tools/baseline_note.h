// The line that says a network does no better than a rule that knows nothing of its
// inputs, and what may help: qvr-train says it of the held-out samples, qvr-eval of
// the samples it measures. It goes to standard error and the status stays 0: such a
// network is a result, only a useless one, and nothing else tells it apart.
#ifndef QVR_TOOLS_BASELINE_NOTE_H
#define QVR_TOOLS_BASELINE_NOTE_H

#include <string>

namespace tool {

// The rule always answered: the most frequent class in training, by its name; or the
// training mean of a regression's target.
std::string majority_rule(const std::string& class_name);
std::string mean_rule(double mean);

// "NAME: NETWORK does no better on SAMPLES than always answering RULE: FIGURE; try ...",
// FIGURE being the rule's own score there ("accuracy 33.33% (10/30)"). `classes`:
// the hints name --balance, which a regression has no use for.
void note_no_better(const char* name, const std::string& network, const std::string& samples, const std::string& rule,
                    const std::string& figure, bool classes);

}  // namespace tool

#endif
