// Transposed copies and in-order row sums: every path the processor has against the
// plain one and against values worked out by hand, over shapes around the 8 x 8
// blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/transpose.h"
#include "engine/vector_paths.h"

namespace {

class Transpose : public ::testing::TestWithParam<vector_path> {
protected:
    void SetUp() override {
        if (!vector_path_available(GetParam())) GTEST_SKIP() << "the processor lacks this path";
    }
    const transposes& path() const { return transposes_for(GetParam()); }
};

struct shape {
    unsigned long rows, cols;
};
// Below, at and past whole blocks of 8 in each direction, and empty.
const shape SHAPES[] = {{0, 0}, {0, 9}, {9, 0}, {1, 1}, {7, 7}, {8, 8}, {8, 16}, {9, 8},
                        {16, 9}, {17, 23}, {24, 64}, {3, 40}, {40, 3}};

TEST_P(Transpose, CopyPutsEveryValueAcrossTheDiagonal) {
    for (const shape& s : SHAPES) {
        unsigned long ld_src = s.cols + 3, ld_dst = s.rows + 5;
        std::vector<float> src(s.rows * ld_src + 1), dst(s.cols * ld_dst + 1, -1.0f);
        for (unsigned long r = 0; r < s.rows; r++)
            for (unsigned long c = 0; c < s.cols; c++) src[r * ld_src + c] = (float)(r * 100 + c);
        path().copy(src.data(), ld_src, dst.data(), ld_dst, s.rows, s.cols);
        for (unsigned long c = 0; c < s.cols; c++)
            for (unsigned long r = 0; r < ld_dst && c * ld_dst + r < dst.size(); r++)
                // Inside the block the value from across the diagonal; the padding untouched.
                ASSERT_EQ(dst[c * ld_dst + r], r < s.rows ? (float)(r * 100 + c) : -1.0f)
                    << s.rows << "x" << s.cols << " at " << r << "," << c;
    }
}

// Terms whose sum depends on the order in which they are added.
float term(unsigned long r, unsigned long c) {
    static const float pattern[] = {1e8f, 1.0f, -1e8f, 1.0f, 3e-39f, -0.0f, 0.1f, 7.0f, -2.5e-3f};
    return pattern[(r * 5 + c * 7) % 9] * (float)(1 + r % 3);
}

TEST_P(Transpose, RowSumsAddEachRowInColumnOrder) {
    for (const shape& s : SHAPES) {
        unsigned long ld = s.cols + 1;
        std::vector<float> v(s.rows * ld + 1);
        for (unsigned long r = 0; r < s.rows; r++)
            for (unsigned long c = 0; c < s.cols; c++) v[r * ld + c] = term(r, c);
        std::vector<float> start(s.rows + 1), got, want;
        for (unsigned long r = 0; r < s.rows; r++) start[r] = r % 2 ? 0.5f : -0.0f;
        got = want = start;
        path().add_rows(got.data(), v.data(), ld, s.rows, s.cols);
        add_rows_in_order_plain(want.data(), v.data(), ld, s.rows, s.cols);
        EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0) << s.rows << "x" << s.cols;
    }
}

TEST_P(Transpose, RowSumsKeepTheOrderOfTheirTerms) {
    // 1e8 + 1 rounds back to 1e8, so left to right (0 + 1e8 + 1 - 1e8 + 1) gives 1,
    // where adding the two ones first would give 2. Nine rows, so that one of them
    // runs past the vector's eight, and 11 columns, past a block of 8.
    const unsigned long rows = 9, cols = 11;
    const float row[cols] = {1e8f, 1.0f, -1e8f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1e8f, 1.0f};
    std::vector<float> v(rows * cols);
    for (unsigned long r = 0; r < rows; r++) std::memcpy(&v[r * cols], row, sizeof row);
    std::vector<float> first_four(rows, 0.0f), all(rows, 0.0f);
    path().add_rows(first_four.data(), v.data(), cols, rows, 4);
    path().add_rows(all.data(), v.data(), cols, rows, cols);
    for (unsigned long r = 0; r < rows; r++) {
        EXPECT_EQ(first_four[r], 1.0f) << r;
        EXPECT_EQ(all[r], 1e8f) << r;  // 1 + 1e8 rounds to 1e8, and so does 1e8 + 1
    }
}

const char* const path_names[VECTOR_PATHS] = {"plain", "avx2", "avx512"};

INSTANTIATE_TEST_SUITE_P(EveryPath, Transpose, ::testing::Values(VECTOR_PLAIN, VECTOR_AVX2, VECTOR_AVX512),
                         [](const ::testing::TestParamInfo<vector_path>& info) {
                             return std::string(path_names[info.param]);
                         });

}  // namespace
