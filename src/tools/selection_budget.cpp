/*
 * Prices training in weight updates and deals candidates out in rounds against a budget. The
 * constructor derives one epoch cap from the cost of the first round. After that the caller
 * alternates next(), which hands out a range of the order, with spend(), which adds what that
 * range cost. next() depends on this: its mean cost is everything spent over the candidates handed
 * out before.
 */
#include "selection_budget.h"

#include <algorithm>
#include <cmath>

#include "core/train_options.h"

namespace tool {

namespace {

// The share of the budget that the first round's trainings would take, had none of
// them stopped before the cap.
const double FIRST_ROUND_SHARE = 0.5;

// The + 1 on each layer is its bias: 3 inputs, 2 hidden units and 1 output make 4 * 2 + 3 * 1 =
// 11.
double weights(unsigned long inputs, unsigned long outputs, unsigned long hidden) {
    return (double)(inputs + 1) * hidden + (double)(hidden + 1) * outputs;
}

}  // namespace

double epoch_cost(unsigned long rows, unsigned long inputs, unsigned long outputs, const candidate& c) {
    unsigned long batch = std::max(1UL, std::min(c.training.batch, rows));
    // Rounded up, so that a short last batch pays the fixed cost too: 100 rows in batches of 32
    // count as 4.
    double batches = (double)((rows + batch - 1) / batch);
    return (double)rows * weights(inputs, outputs, c.hidden) + batches * BATCH_WEIGHTS;
}

unsigned long report_within(unsigned long report, unsigned long cap) {
    // A cap below REPORTS_IN_CAP divides to 0, which the outer max raises to an interval of 1.
    return std::max(1UL, std::min(report, cap / REPORTS_IN_CAP));
}

std::vector<candidate> budget_order(const std::vector<candidate>& list, std::uint64_t seed) {
    std::vector<unsigned long> order(list.size());
    for (size_t k = 0; k < order.size(); k++) order[k] = k;
    shuffle_source source(seed);
    source.shuffle(order);
    std::vector<candidate> shuffled;
    for (unsigned long k : order) shuffled.push_back(list[k]);
    return shuffled;
}

double candidate_trainings::epoch_cost(const candidate& c) const {
    double cost = 0;
    for (unsigned long r : rows) cost += tool::epoch_cost(r, inputs, outputs, c);
    return cost;
}

// Keeps references to trainings and order, so both must outlive this object.
budget_rounds::budget_rounds(double budget, const candidate_trainings& trainings, const std::vector<candidate>& order,
                             unsigned long most_epochs)
    : budget(budget), trainings(trainings), order(order) {
    double first = 0;
    for (size_t k = 0; k < order.size() && k < ROUND_CANDIDATES; k++) first += trainings.epoch_cost(order[k]);
    // A budget of 1000 and a first round of 150 an epoch give floor(500 / 150) = 3 epochs. An
    // empty order costs nothing and takes most_epochs, which avoids dividing by zero.
    double epochs = first > 0 ? std::floor(budget * FIRST_ROUND_SHARE / first) : (double)most_epochs;
    cap = (unsigned long)std::max(1.0, std::min((double)most_epochs, epochs));
}

void budget_rounds::next(size_t& first, size_t& end) {
    first = end = at;
    double left = budget - used, each = at > 0 ? used / (double)at : 0;
    // The first round skips the budget test. Later each candidate must find a mean cost left: 100
    // left at a mean of 30 takes three.
    while (end < order.size() && end - first < ROUND_CANDIDATES && (taken == 0 || left >= each)) {
        left -= each;
        end++;
    }
    if (end > first) taken++;
    at = end;
    // A later round that the budget left cannot pay for ends the search.
    if (end == first) at = order.size();
}

std::string millions(double updates) { return format("%.0f million", updates / 1e6); }

}  // namespace tool
