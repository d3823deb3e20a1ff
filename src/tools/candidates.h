// The candidates of a model selection: the settings searched, each an option that
// takes a list of values, and the grid of every combination of them, or a draw of
// some of its points by a seed. The list depends on nothing but the options, the
// network's sizes and the seed, so that the choice among the candidates does not
// depend on how they are run.
//
// A setting to search is one line of the table in candidates.cpp: its option, how
// its list is read, what a value sets in a candidate, and its values by default.
#ifndef QVR_TOOLS_CANDIDATES_H
#define QVR_TOOLS_CANDIDATES_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/train_options.h"
#include "tool_cli.h"
#include "train_option_names.h"

namespace tool {

// The core's forms of the named options (train_option_names.h).
optimizer_kind optimizer_of(int named);
loss_kind loss_of(int named);
// The schedule of a training of `epochs` epochs at most (0: no cap); usage_error
// where the options do not go together.
step_schedule schedule_of(const schedule_choice& c, unsigned long epochs);

// What one training of the selection is given beside its rows.
struct candidate {
    unsigned long hidden = 1;  // hidden neurons of a network built afresh
    train_options training;    // the settings searched over those that every candidate shares
};

// The searched settings' values, in the order of the table; a list is empty until
// its option is read or its defaults are taken.
struct search_lists {
    std::vector<std::vector<double>> values;
    search_lists();
    // Whether the word at `words` is the option of a searched setting; if so, reads its list.
    bool read(command_line& words);
    // The defaults of every list not read, for a network of these sizes.
    void complete(unsigned long inputs, unsigned long outputs);
    // Batches of more samples than `rows` made `rows` (a batch is at most all of them, so
    // they would train alike), the repeats left out: no two candidates the same training.
    void fit_batches(unsigned long rows);
    // The number of points of the grid: the product of the lists' lengths (at most
    // the largest unsigned long).
    unsigned long grid_size() const;
};

// The report's view of the settings: the option of each, without its dashes, and its
// value in a candidate.
std::vector<std::string> setting_titles();
std::vector<std::string> setting_values(const candidate& c);

// The candidates: every point of the grid, the first list varying slowest, each on
// `base`; or where `most` is below the grid's size, `most` points drawn by `seed`
// without repeats, in the grid's order.
std::vector<candidate> candidate_list(const search_lists& lists, const candidate& base, unsigned long most,
                                      std::uint64_t seed);

}  // namespace tool

#endif
