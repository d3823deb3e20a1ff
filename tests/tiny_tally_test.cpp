// The tally of subnormal values: which rows it looks at, and the shares it finds.
#include <gtest/gtest.h>

#include <vector>

#include "engine/lanes.h"
#include "engine/tiny_tally.h"

namespace {

const float SUBNORMAL = 0x1p-140f;

TEST(TinyTally, LooksAtOneRowInFourAndGivesTheShares) {
    tiny_tally t;
    ASSERT_TRUE(t.reset(2, true));
    // 8 rows of one panel, 16 values each; panel 0 looks at rows 0 and 4, panel 1 at
    // rows 3 and 7.
    std::vector<float> v(8 * LANES, 0.5f);
    v[0 * LANES + 1] = v[0 * LANES + 9] = SUBNORMAL;  // row 0: looked at in panel 0
    v[1 * LANES] = SUBNORMAL;                           // row 1: never looked at
    v[7 * LANES + 2] = -SUBNORMAL;                      // row 7: looked at in panel 1
    v[4 * LANES + 3] = 0.0f;                            // zero is not subnormal
    t.note(0, v.data(), 0, LANES, 8, LANES);
    t.note(1, v.data(), 0, LANES, 8, LANES);
    EXPECT_DOUBLE_EQ(t.row_share(0, 1, 8), 1.0 / 2);
    EXPECT_DOUBLE_EQ(t.value_share(0, 1, 8), 2.0 / (2 * LANES));
    EXPECT_DOUBLE_EQ(t.row_share(1, 2, 8), 1.0 / 2);
    EXPECT_DOUBLE_EQ(t.row_share(0, 2, 8), 2.0 / 4);
    EXPECT_DOUBLE_EQ(t.value_share(0, 2, 8), 3.0 / (4 * LANES));
    t.clear();
    EXPECT_EQ(t.row_share(0, 2, 8), 0.0);
    // Counted again from nothing after the clear.
    t.note(1, v.data(), 0, LANES, 8, LANES);
    EXPECT_EQ(t.row_share(0, 1, 8), 0.0);
    EXPECT_DOUBLE_EQ(t.row_share(1, 2, 8), 1.0 / 2);
    EXPECT_DOUBLE_EQ(t.value_share(0, 2, 8), 1.0 / (4 * LANES));
}

TEST(TinyTally, RowsNotesFromTheirPlaceInTheArray) {
    tiny_tally t;
    ASSERT_TRUE(t.reset(1, true));
    // Rows 4 .. 7 of an array, noted as a tile's rows: row 4 is the one looked at.
    std::vector<float> v(4 * LANES, 0.5f);
    v[0] = SUBNORMAL;
    t.note(0, v.data(), 4, LANES, 4, LANES);
    EXPECT_DOUBLE_EQ(t.row_share(0, 1, 8), 1.0 / 2);
}

TEST(TinyTally, NotWantedFindsNothing) {
    tiny_tally t;
    ASSERT_TRUE(t.reset(1, false));
    std::vector<float> v(LANES, SUBNORMAL);
    t.note(0, v.data(), 0, LANES, 1, LANES);
    EXPECT_EQ(t.row_share(0, 1, 1), 0.0);
    EXPECT_EQ(t.value_share(0, 1, 1), 0.0);
}

}  // namespace
