#include "candidates.h"

#include <algorithm>
#include <climits>
#include <iterator>

#include "data/import_files.h"
#include "data/import_size.h"

namespace tool {

optimizer_kind optimizer_of(int named) { return named == QVR_ADAM ? OPTIMIZER_ADAM : OPTIMIZER_MOMENTUM; }

loss_kind loss_of(int named) { return named == QVR_CROSS_ENTROPY ? LOSS_CROSS_ENTROPY : LOSS_SQUARED; }

step_schedule schedule_of(const schedule_choice& c, unsigned long epochs) {
    check_schedule(c, epochs);
    if (c.kind == QVR_SCHEDULE_STEP) return step_schedule{SCHEDULE_STEP, c.drop_every, c.drop};
    return step_schedule{c.kind == QVR_SCHEDULE_COSINE ? SCHEDULE_COSINE : SCHEDULE_CONSTANT, epochs};
}

namespace {

typedef std::vector<double> values;

template <typename T>
values as_values(const std::vector<T>& v) {
    return values(v.begin(), v.end());
}

// Hidden sizes by default: 4 to 32, doubling, and 64 where the import's size for
// these inputs and outputs is above 32. A table's classes rarely need more, and within
// a budget a small network trains for more epochs, which a large one would need.
values default_hidden(unsigned long inputs, unsigned long outputs) {
    values v = {4, 8, 16, 32};
    if (data::default_hidden(inputs, outputs) > 32) v.push_back(64);
    return v;
}

// Steps and batches by default: within a budget a batch costs as much as many rows
// through the weights of a small network, so larger batches at larger steps go
// further for the same cost.

// One searched setting: its option; its list read from the command line; what a value
// of it sets in a candidate, and how the report shows it; its values by default.
struct dimension {
    const char* option;
    values (*read)(command_line& words);
    void (*set)(candidate& c, double value);
    std::string (*show)(const candidate& c);
    values (*defaults)(unsigned long inputs, unsigned long outputs);
};

const dimension DIMENSIONS[] = {
    {"--hidden", [](command_line& w) { return as_values(w.counts(1, data::MOST_HIDDEN)); },
     [](candidate& c, double v) { c.hidden = (unsigned long)v; },
     [](const candidate& c) { return format("%lu", c.hidden); }, default_hidden},
    {"--step", [](command_line& w) { return as_values(w.reals(1e-30f, 1e30f)); },
     [](candidate& c, double v) { c.training.step = (float)v; },
     [](const candidate& c) { return format("%g", (double)c.training.step); },
     [](unsigned long, unsigned long) { return values{0.03, 0.1}; }},
    {"--decay", [](command_line& w) { return as_values(w.reals(0, 1e30f)); },
     [](candidate& c, double v) { c.training.decay = (float)v; },
     [](const candidate& c) { return format("%g", (double)c.training.decay); },
     [](unsigned long, unsigned long) { return values{0, 1e-3}; }},
    {"--batch", [](command_line& w) { return as_values(w.counts(1, LONG_MAX)); },
     [](candidate& c, double v) { c.training.batch = (unsigned long)v; },
     [](const candidate& c) { return format("%lu", c.training.batch); },
     [](unsigned long, unsigned long) { return values{32, 64, 128}; }},
};

const size_t SETTINGS = std::size(DIMENSIONS);

// The line of the table of an option.
size_t dimension_of(const std::string& option) {
    size_t d = 0;
    while (d < SETTINGS && option != DIMENSIONS[d].option) d++;
    return d;
}

// More points than this are no small search, and too many to list.
const unsigned long MOST_POINTS = 100000;

}  // namespace

search_lists::search_lists() : values(SETTINGS) {}

bool search_lists::read(command_line& words) {
    for (size_t d = 0; d < SETTINGS; d++) {
        if (!words.is(DIMENSIONS[d].option)) continue;
        values[d] = DIMENSIONS[d].read(words);
        return true;
    }
    return false;
}

void search_lists::complete(unsigned long inputs, unsigned long outputs) {
    for (size_t d = 0; d < SETTINGS; d++)
        if (values[d].empty()) values[d] = DIMENSIONS[d].defaults(inputs, outputs);
    if (grid_size() > MOST_POINTS)
        throw usage_error(format("the lists make more than %lu candidates", MOST_POINTS));
}

void search_lists::fit_batches(unsigned long rows) {
    std::vector<double>& batches = values[dimension_of("--batch")];
    std::vector<double> fitted;
    for (double b : batches) {
        double batch = std::min(b, (double)rows);
        if (std::find(fitted.begin(), fitted.end(), batch) == fitted.end()) fitted.push_back(batch);
    }
    batches = fitted;
}

unsigned long search_lists::grid_size() const {
    unsigned long n = 1;
    for (const std::vector<double>& v : values)
        if (__builtin_mul_overflow(n, (unsigned long)v.size(), &n)) return ULONG_MAX;
    return n;
}

std::vector<std::string> setting_titles() {
    std::vector<std::string> titles;
    for (const dimension& d : DIMENSIONS) titles.push_back(d.option + 2);
    return titles;
}

std::vector<std::string> setting_values(const candidate& c) {
    std::vector<std::string> shown;
    for (const dimension& d : DIMENSIONS) shown.push_back(d.show(c));
    return shown;
}

namespace {

// Point p of the grid, the last list varying fastest.
candidate grid_point(const search_lists& lists, const candidate& base, unsigned long p) {
    candidate c = base;
    for (size_t d = SETTINGS; d-- > 0;) {
        const std::vector<double>& v = lists.values[d];
        DIMENSIONS[d].set(c, v[p % v.size()]);
        p /= v.size();
    }
    return c;
}

}  // namespace

std::vector<candidate> candidate_list(const search_lists& lists, const candidate& base, unsigned long most,
                                      std::uint64_t seed) {
    unsigned long n = lists.grid_size();
    std::vector<unsigned long> points(n);
    for (unsigned long p = 0; p < n; p++) points[p] = p;
    if (most < n) {
        shuffle_source source(seed);
        source.shuffle(points);
        points.resize(most);
        std::sort(points.begin(), points.end());
    }
    std::vector<candidate> list;
    for (unsigned long p : points) list.push_back(grid_point(lists, base, p));
    return list;
}

}  // namespace tool
