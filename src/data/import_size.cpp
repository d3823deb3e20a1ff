#include "import_size.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "core/net.h"
#include "core/saturating.h"

namespace data {

namespace {

// A network file writes each value on a line of its own: a weight in [-0.5, 0.5)
// as "-0." and 16 digits, a sample value in [0, 1] as "0." and 16 digits.
const unsigned long long WEIGHT_LINE = 20, SAMPLE_LINE = 19, HEADER = 128;

// ULLONG_MAX where the file system does not tell.
unsigned long long free_bytes(const std::string& dir) {
    struct statvfs st;
    if (dir.empty() || statvfs(dir.c_str(), &st) != 0) return ULLONG_MAX;
    return sat_mul(st.f_bavail, st.f_frsize);
}

std::string in_units(unsigned long long bytes) {
    char text[32];
    if (bytes < 1000000000ULL)
        std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    else
        std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    return text;
}

std::string plural(unsigned long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "column 1 (id): 19990 categories, column 3 (x): 1 input and 4 more columns with 4 inputs".
std::string largest_columns(const encoding& e) {
    std::vector<std::pair<unsigned long, size_t>> inputs;  // (inputs, column)
    for (size_t k = 0; k < e.columns.size(); k++) {
        const column_encoding& c = e.columns[k];
        if (c.is_feature()) inputs.push_back({c.n_inputs(), k});
    }
    std::stable_sort(inputs.begin(), inputs.end(), [](auto& a, auto& b) { return a.first > b.first; });
    const size_t NAMED = 3;
    std::string list;
    unsigned long rest = 0;
    for (size_t n = 0; n < inputs.size(); n++) {
        const column_encoding& c = e.columns[inputs[n].second];
        if (n >= NAMED) {
            rest += inputs[n].first;
            continue;
        }
        list += (n == 0 ? "" : ", ") + std::string("column ") + std::to_string(inputs[n].second + 1) + " (" + c.name +
                "): " +
                (c.kind != COLUMN_CATEGORICAL ? plural(inputs[n].first, "input", "inputs")
                                              : plural(inputs[n].first, "category", "categories"));
    }
    if (inputs.size() > NAMED)
        list += " and " + plural(inputs.size() - NAMED, "more column", "more columns") + " with " +
                plural(rest, "input", "inputs");
    return list;
}

// Whether a numeric column gives an input per bin, so that fewer bins make it narrower.
bool any_bins(const encoding& e) {
    for (const column_encoding& c : e.columns)
        if (c.kind == COLUMN_NUMERIC && c.form == NUMBERS_PIECEWISE && c.points.size() > 2) return true;
    return false;
}

// The input column that makes more than half of the inputs, if one does.
const column_encoding* dominant_column(const encoding& e) {
    for (const column_encoding& c : e.columns)
        if (c.is_feature() && 2 * c.n_inputs() > e.n_inputs()) return &c;
    return nullptr;
}

struct size_limits {
    const encoding& e;
    unsigned long rows;
    unsigned long long disk;
    bool memory_fits(unsigned long h) const { return net_c::can_hold(e.n_inputs(), h, e.n_outputs(), rows); }
    bool disk_fits(unsigned long h) const { return import_file_bytes(e, h, rows) <= disk; }
    bool fits(unsigned long h) const { return memory_fits(h) && disk_fits(h); }
};

// The most hidden neurons that fit, or 0 when not even one does.
unsigned long most_hidden_that_fit(const size_limits& l) {
    unsigned long low = 0, high = MOST_HIDDEN;  // low fits (or is 0), high + 1 does not
    while (low < high) {
        unsigned long mid = low + (high - low + 1) / 2;
        if (l.fits(mid))
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

}  // namespace

unsigned long long import_file_bytes(const encoding& e, unsigned long hidden, unsigned long rows) {
    unsigned long long i = e.n_inputs(), o = e.n_outputs();
    unsigned long long weights = sat_add(sat_add(sat_mul(i, hidden), sat_mul(hidden, o)), hidden + o);
    // Three networks (training, validation, test) with the same weights share the rows.
    unsigned long long bytes = sat_add(sat_mul(3 * WEIGHT_LINE, weights), sat_mul(sat_mul(rows, sat_add(i, o)), SAMPLE_LINE));
    for (const column_encoding& c : e.columns) {
        bytes = sat_add(bytes, c.name.size() + HEADER);
        for (const std::string& category : c.categories) bytes = sat_add(bytes, category.size() + 3);
    }
    return sat_add(bytes, 2 * HEADER);
}

void check_size(const std::string& data_path, const encoding& e, unsigned long hidden, unsigned long rows,
                const std::string& dir) {
    size_limits l{e, rows, free_bytes(dir)};
    if (l.fits(hidden)) return;
    std::string network = std::to_string(e.n_inputs()) + "-" + std::to_string(hidden) + "-" +
                          std::to_string(e.n_outputs()) + " network (inputs, hidden, outputs) with " +
                          plural(rows, "sample", "samples");
    std::string what;
    if (!l.memory_fits(hidden))
        what = "does not fit in memory (" +
               in_units(net_c::bytes_for(e.n_inputs(), hidden, e.n_outputs(), rows)) + ", of which " +
               in_units(net_c::memory_limit_bytes()) + " may be used)";
    else
        what = "would make files larger than the free disk (" + in_units(import_file_bytes(e, hidden, rows)) + ", " +
               in_units(l.disk) + " free in " + dir + ")";
    unsigned long most = most_hidden_that_fit(l);
    std::string remedy = most > 0 ? "give --hidden " + std::to_string(most) + " or fewer, or --ignore columns"
                                  : "--ignore columns, or use fewer rows";
    if (any_bins(e)) remedy = "give fewer --bins, or " + remedy;
    // A column that makes most of the inputs (a zip code as categories, say) is the
    // one to leave out first.
    const column_encoding* widest = dominant_column(e);
    if (widest) remedy = "--ignore " + widest->name + ", or " + remedy;
    throw bad_data(data_path + ": a " + network + " " + what + "; its inputs come from " + largest_columns(e) + "; " +
                   remedy);
}

}  // namespace data
