/*
 * Counts subnormal floats per column panel in relaxed atomics and turns the counts into shares.
 * reset() sizes the panels, note() adds what it finds in a sample of rows, and the share functions
 * divide those counts by the number of rows or values the same sampling rule would visit. The
 * noted flag lets clear() and share() return early while nothing has been counted.
 */
#include "tiny_tally.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>

#include "lanes.h"

bool tiny_tally::reset(unsigned long n, bool wanted) {
    panel.reset();
    panels = 0;
    noted.store(false, std::memory_order_relaxed);
    if (!wanted) return true;
    // After a failed allocation panels stays 0, so note() returns at once and the shares are 0.
    panel.reset(new (std::nothrow) counts[n]);
    panels = panel ? n : 0;
    return panel != nullptr;
}

void tiny_tally::clear() {
    if (!noted.load(std::memory_order_relaxed)) return;
    noted.store(false, std::memory_order_relaxed);
    for (unsigned long p = 0; p < panels; p++)
        for (auto field : {&counts::tiny_rows, &counts::tiny_values})
            (panel[p].*field).store(0, std::memory_order_relaxed);
}

namespace {

// The subnormal values among n; bit tests without branches, so that the loop runs
// as vectors.
unsigned subnormals(const float* v, unsigned long n) {
    unsigned found = 0;
    for (unsigned long k = 0; k < n; k++) {
        std::uint32_t bits;
        std::memcpy(&bits, v + k, sizeof bits);
        // A subnormal has all exponent bits zero and some fraction bit set; the second test keeps
        // out zeros, and neither mask looks at the sign.
        found += ((bits & 0x7F800000u) == 0) & ((bits & 0x007FFFFFu) != 0);
    }
    return found;
}

}  // namespace

void tiny_tally::note(unsigned long p, const float* v, unsigned long first, unsigned long ld, unsigned long rows,
                      unsigned long lanes) {
    if (p >= panels) return;
    // The rows looked at are those j of the array with (j + p) % ROW_SAMPLE == 0, so
    // that every row is seen in some panels.
    unsigned long tiny_rows = 0, tiny_values = 0;
    // With first = 8 and p = 1, k starts at (4 - 9 % 4) % 4 = 3, which is row 11 of the array, and
    // 11 + 1 divides by 4.
    for (unsigned long k = (ROW_SAMPLE - (first + p) % ROW_SAMPLE) % ROW_SAMPLE; k < rows; k += ROW_SAMPLE) {
        unsigned n = subnormals(v + k * ld, lanes);
        tiny_rows += n != 0;
        tiny_values += n;
    }
    // Panels without a find leave the shared counters and the flag untouched.
    if (tiny_rows == 0) return;
    noted.store(true, std::memory_order_relaxed);
    panel[p].tiny_rows.fetch_add(tiny_rows, std::memory_order_relaxed);
    panel[p].tiny_values.fetch_add(tiny_values, std::memory_order_relaxed);
}

unsigned long tiny_tally::sum(unsigned long p0, unsigned long p1, std::atomic<unsigned long> counts::*field) const {
    unsigned long total = 0;
    for (unsigned long p = p0; p < p1 && p < panels; p++) total += (panel[p].*field).load(std::memory_order_relaxed);
    return total;
}

// Rows j in [0, rows) with (j + p) % ROW_SAMPLE == 0.
unsigned long tiny_tally::looked_at(unsigned long p, unsigned long rows) {
    unsigned long first = (ROW_SAMPLE - p % ROW_SAMPLE) % ROW_SAMPLE;
    // For p = 1 and rows = 10 the first row is 3, and (10 - 3 + 3) / 4 = 2 counts rows 3 and 7.
    return rows > first ? (rows - first + ROW_SAMPLE - 1) / ROW_SAMPLE : 0;
}

double tiny_tally::share(unsigned long p0, unsigned long p1, unsigned long rows,
                         std::atomic<unsigned long> counts::*field, unsigned long per_row) const {
    if (!noted.load(std::memory_order_relaxed)) return 0.0;
    unsigned long looked = 0;
    for (unsigned long p = p0; p < p1 && p < panels; p++) looked += looked_at(p, rows);
    return looked == 0 ? 0.0 : (double)sum(p0, p1, field) / ((double)looked * (double)per_row);
}

double tiny_tally::row_share(unsigned long p0, unsigned long p1, unsigned long rows) const {
    return share(p0, p1, rows, &counts::tiny_rows, 1);
}

double tiny_tally::value_share(unsigned long p0, unsigned long p1, unsigned long rows) const {
    return share(p0, p1, rows, &counts::tiny_values, LANES);
}
