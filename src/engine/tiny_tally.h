// How many of a pass's values are subnormal, column panel by column panel, as the
// stages that write them find them. A tile whose operands hold enough of them takes
// its variant for such operands (tile.h, tile_tiny_steps()); only the speed depends
// on the tally, never a result. One row in ROW_SAMPLE is looked at, which is enough
// to tell a share of a few percent and keeps the look cheap.
#ifndef QVR_TINY_TALLY_H
#define QVR_TINY_TALLY_H

#include <atomic>
#include <memory>

class tiny_tally {
public:
    static const unsigned long ROW_SAMPLE = 4;

    // Room for `panels` panels, all at zero; a tally that is not `wanted` notes
    // nothing and finds no share. False when the memory cannot be had.
    bool reset(unsigned long panels, bool wanted);
    void clear();
    // Rows v, v + ld, ... (`rows` of them, the first being row `first` of its
    // array) of `lanes` values each, in panel p. Threads may note the same panel at
    // once.
    void note(unsigned long p, const float* v, unsigned long first, unsigned long ld, unsigned long rows,
              unsigned long lanes);
    // Of the rows looked at in panels [p0, p1) of an array of `rows` rows: the share
    // that held a subnormal value, and the share of their values that were subnormal.
    double row_share(unsigned long p0, unsigned long p1, unsigned long rows) const;
    double value_share(unsigned long p0, unsigned long p1, unsigned long rows) const;

private:
    struct counts {
        std::atomic<unsigned long> tiny_rows{0}, tiny_values{0};
    };
    std::unique_ptr<counts[]> panel;
    unsigned long panels = 0;
    // Whether any panel has counts since the last clear: mostly none has, and then a
    // pass's clear and shares skip their panels.
    std::atomic<bool> noted{false};
    unsigned long sum(unsigned long p0, unsigned long p1, std::atomic<unsigned long> counts::*field) const;
    static unsigned long looked_at(unsigned long p, unsigned long rows);
    double share(unsigned long p0, unsigned long p1, unsigned long rows, std::atomic<unsigned long> counts::*field,
                 unsigned long per_row) const;
};

#endif
