// The budget of a model selection, sized to the file: how much training the search
// may spend, counted in weight updates (a row passed forward and back through one
// weight; a batch's fixed cost as BATCH_WEIGHTS more), never in seconds, so that what
// is trained and chosen does not depend on the processors or their load. The
// candidates are taken in rounds, in an order drawn by the seed, every training capped
// at the same epochs; a later round takes as many candidates as what is left pays for
// at the mean cost of those trained, so that the search spends about its budget.
#ifndef QVR_TOOLS_SELECTION_BUDGET_H
#define QVR_TOOLS_SELECTION_BUDGET_H

#include <cstdint>
#include <string>
#include <vector>

#include "candidates.h"

namespace tool {

// A batch's fixed cost, in weights: about what the engine spends on a batch beside
// its products, as it spends on that many weights.
const double BATCH_WEIGHTS = 10000;
// Candidates a round of the search takes.
const unsigned long ROUND_CANDIDATES = 8;
// Where the candidates are scored on validation rows, the share of the budget that the
// search leaves for the chosen candidate's training again, alone and for longer.
const double FINAL_SHARE = 0.5;
// Held-out reports that a training capped by the budget takes at least, where the
// options do not give their interval.
const unsigned long REPORTS_IN_CAP = 20;

// The interval of held-out reports for a training of at most `cap` epochs: `report`,
// or less so that the cap holds REPORTS_IN_CAP of them.
unsigned long report_within(unsigned long report, unsigned long cap);

// The weight updates of one epoch of candidate c on `rows` rows of a network with
// these inputs and outputs.
double epoch_cost(unsigned long rows, unsigned long inputs, unsigned long outputs, const candidate& c);

// The candidates in the order of a budgeted search: shuffled by the seed, so that a
// search that stops early has tried points all over the grid.
std::vector<candidate> budget_order(const std::vector<candidate>& list, std::uint64_t seed);

// What one candidate's trainings are: the rows of each (one training on the training
// rows, or one a fold on the rows of the others).
struct candidate_trainings {
    std::vector<unsigned long> rows;
    unsigned long inputs = 0, outputs = 0;
    // The weight updates of an epoch of every training of c.
    double epoch_cost(const candidate& c) const;
};

class budget_rounds {
public:
    // `budget` in weight updates; `most_epochs` the cap of the options. The cap of
    // every training is the most epochs with which the first round takes at most half
    // the budget, so that later rounds are left the rest.
    budget_rounds(double budget, const candidate_trainings& trainings, const std::vector<candidate>& order,
                  unsigned long most_epochs);
    unsigned long epochs() const { return cap; }
    // The candidates [first, end) of order for the next round: the first round whole,
    // a later one as far as the budget left pays for them at the mean cost of the
    // candidates spent on so far (none where it does not).
    void next(size_t& first, size_t& end);
    // What the trainings of a round spent.
    void spend(double cost) { used += cost; }
    double spent() const { return used; }
    unsigned long rounds() const { return taken; }

private:
    double budget, used = 0;
    const candidate_trainings& trainings;
    const std::vector<candidate>& order;
    unsigned long cap = 1, taken = 0;
    size_t at = 0;
};

// "N million" with the budget's figures as the report shows them.
std::string millions(double updates);

}  // namespace tool

#endif
