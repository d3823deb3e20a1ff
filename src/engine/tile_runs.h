// The tiles of a product and the order in which they run: which rows and column
// panels tile t covers, each sum in goes of at most TERMS_PER_GO terms, and a part of
// the columns for one stage of a pass. A sum that runs in several goes goes on from
// where the last left it, in the same order, so the tiling changes no bit.
#ifndef QVR_TILE_RUNS_H
#define QVR_TILE_RUNS_H

#include "lanes.h"
#include "tile.h"

// The order in which the tiles of a product are numbered. Row by row, the tiles
// of one row follow each other, and its weights stay in the first-level cache while
// the columns go by. Panel by panel, the tiles of one column panel follow each other,
// and that panel stays while the rows go by; for the stages of a pass the panels are
// samples, so the same numbers in every stage mean the same samples, and the workers'
// shares keep each sample on one core from its load to its errors.
enum tile_order { ROW_BY_ROW, PANEL_BY_PANEL };

// A part of a pass for one stage: tiles lo .. hi - 1 (numbered in `order`) of its
// column panels p0 .. p1 - 1.
struct pass_part {
    unsigned long p0, p1, lo, hi;
    tile_order order;
};

// Every tile of the column panels [p0, p1), row by row.
inline pass_part whole_columns(unsigned long p0, unsigned long p1) { return pass_part{p0, p1, 0, ~0UL, ROW_BY_ROW}; }

inline unsigned long row_tiles(const tile_kernel& k, unsigned long rows) { return (rows + k.rows - 1) / k.rows; }
inline unsigned long column_tiles(const tile_kernel& k, unsigned long panels) {
    return (panels + k.panels - 1) / k.panels;
}

// The terms of a sum taken in one go: a column panel of this many rows of B (16 KB
// a panel) stays in the first-level cache while a tile runs. A longer sum goes on in
// a second go from where the first left it, in the same order, so no bit changes.
const unsigned long TERMS_PER_GO = 256;

// Where tile t of a product lies: rows [m, m + rows), `panels` panels from column n.
struct tile_place {
    unsigned long m, n, panels;
    unsigned rows;
};

// Tile t of a product with `rows` rows and `panels` column panels, numbered in `order`.
inline tile_place tile_at(const tile_kernel& k, unsigned long rows, unsigned long panels, tile_order order,
                          unsigned long t) {
    unsigned long per_column = row_tiles(k, rows), columns = column_tiles(k, panels);
    unsigned long row_tile = order == PANEL_BY_PANEL ? t % per_column : t / columns;
    unsigned long column = order == PANEL_BY_PANEL ? t / per_column : t % columns;
    tile_place at;
    at.m = row_tile * k.rows, at.n = column * k.panels * LANES;
    at.rows = (unsigned)(rows - at.m < k.rows ? rows - at.m : k.rows);
    at.panels = panels - column * k.panels < k.panels ? panels - column * k.panels : k.panels;
    return at;
}

// The tiles of a product with `rows` rows and `panels` column panels, numbered in
// `order`; `each` runs on every panel of a tile, on its rows [m, m + r) and columns
// [n, n + LANES), once its sums are complete.
template <class After>
void run_tiles(const tile_kernel& k, const product& g, unsigned long rows, unsigned long panels, tile_order order,
               unsigned long lo, unsigned long hi, After each) {
    auto place = [&](unsigned long t) { return tile_at(k, rows, panels, order, t); };
    auto after = [&](const tile_place& at) {
        for (unsigned long q = 0; q < at.panels; q++) each(at.m, at.rows, at.n + q * LANES);
    };
    if (g.p_count <= TERMS_PER_GO) {
        // One go: each tile's sums are complete at once, and `each` finds them in the cache.
        for (unsigned long t = lo; t < hi; t++) {
            tile_place at = place(t);
            k.run(g, at.m, at.rows, at.n, at.panels);
            after(at);
        }
        return;
    }
    product go = g;
    for (unsigned long first = 0; first < g.p_count; first += TERMS_PER_GO) {
        go.a = g.a + first * g.a_p;
        go.b = g.b + first * g.ldb;
        go.p_count = g.p_count - first < TERMS_PER_GO ? g.p_count - first : TERMS_PER_GO;
        go.start = first == 0 ? g.start : FROM_C;
        for (unsigned long t = lo; t < hi; t++) {
            tile_place at = place(t);
            k.run(go, at.m, at.rows, at.n, at.panels);
        }
    }
    for (unsigned long t = lo; t < hi; t++) after(place(t));
}

// The columns of the panel that starts at column n, of count in all.
inline unsigned long lanes_of(unsigned long n, unsigned long count) {
    return n >= count ? 0 : count - n < LANES ? count - n : LANES;
}

// The tiles of part `at` of a product whose columns are the pass's samples; `each`
// sees rows [m, m + r) and the panel from column n, numbered in the whole product.
template <class Each>
void columns_of(const tile_kernel& k, const product& g, unsigned long rows, const pass_part& at, Each each) {
    product part = g;
    part.b += at.p0 * LANES;
    part.c += at.p0 * LANES;
    unsigned long tiles = row_tiles(k, rows) * column_tiles(k, at.p1 - at.p0);
    run_tiles(k, part, rows, at.p1 - at.p0, at.order, at.lo, at.hi < tiles ? at.hi : tiles,
              [&](unsigned long m, unsigned r, unsigned long n) { each(m, r, n + at.p0 * LANES); });
}

#endif
