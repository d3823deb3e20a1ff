/*
 * Copies a block of floats transposed and adds up its rows in order, each in a plain and an AVX2
 * version. The AVX2 versions cut the work into 8 x 8 blocks, turn each block in registers with
 * columns_of_block(), and hand the leftover rows and columns to the plain functions.
 * transposes_for() picks the pair of functions from a table indexed by path.
 */
#include "transpose.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

void copy_transposed_plain(const float* src, unsigned long ld_src, float* dst, unsigned long ld_dst,
                           unsigned long rows, unsigned long cols) {
    for (unsigned long r = 0; r < rows; r++)
        for (unsigned long c = 0; c < cols; c++) dst[c * ld_dst + r] = src[r * ld_src + c];
}

void add_rows_in_order_plain(float* sums, const float* v, unsigned long ld, unsigned long rows, unsigned long count) {
    for (unsigned long r = 0; r < rows; r++) {
        // The running sum starts from the stored value, so a row can be continued by a later call;
        // a count of 0 leaves it as it was.
        float sum = sums[r];
        for (unsigned long c = 0; c < count; c++) sum = sum + v[r * ld + c];
        sums[r] = sum;
    }
}

namespace {

#if defined(__x86_64__)

// An always_inline function has to be compiled for instructions its caller also has, so the helper
// carries the same target as the functions that use it.
#define AVX2_INLINE __attribute__((target("avx2"))) inline __attribute__((always_inline))

const unsigned long BLOCK = 8;

// The 8 x 8 block whose rows start at from, from + ld, ..., as its 8 columns.
AVX2_INLINE void columns_of_block(const float* from, unsigned long ld, __m256 column[BLOCK]) {
    __m256 row[BLOCK], pair[BLOCK], quad[BLOCK];
    for (unsigned long r = 0; r < BLOCK; r++) row[r] = _mm256_loadu_ps(from + r * ld);
    // Call the rows a, b, c, ... h. Unpacking interleaves neighbours within each 128-bit half:
    // pair[0] is a0 b0 a1 b1 | a4 b4 a5 b5, and pair[1] holds columns 2, 3, 6 and 7 likewise.
    for (unsigned long r = 0; r < BLOCK; r += 2) {
        pair[r] = _mm256_unpacklo_ps(row[r], row[r + 1]);
        pair[r + 1] = _mm256_unpackhi_ps(row[r], row[r + 1]);
    }
    // 0x44 joins the lower two floats of each half and 0xEE the upper two: quad[0] is a0 b0 c0 d0
    // | a4 b4 c4 d4, quad[1] the same for columns 1 and 5.
    for (unsigned long r = 0; r < BLOCK; r += 4) {
        quad[r] = _mm256_shuffle_ps(pair[r], pair[r + 2], 0x44);
        quad[r + 1] = _mm256_shuffle_ps(pair[r], pair[r + 2], 0xEE);
        quad[r + 2] = _mm256_shuffle_ps(pair[r + 1], pair[r + 3], 0x44);
        quad[r + 3] = _mm256_shuffle_ps(pair[r + 1], pair[r + 3], 0xEE);
    }
    // quad[c] has rows a to d and quad[c + 4] rows e to h; 0x20 joins their low halves into column
    // c, 0x31 their high halves into column c + 4.
    for (unsigned long c = 0; c < 4; c++) {
        column[c] = _mm256_permute2f128_ps(quad[c], quad[c + 4], 0x20);
        column[c + 4] = _mm256_permute2f128_ps(quad[c], quad[c + 4], 0x31);
    }
}

__attribute__((target("avx2"))) void copy_transposed_avx2(const float* src, unsigned long ld_src, float* dst,
                                                          unsigned long ld_dst, unsigned long rows,
                                                          unsigned long cols) {
    unsigned long whole_rows = rows / BLOCK * BLOCK, whole_cols = cols / BLOCK * BLOCK;
    for (unsigned long r = 0; r < whole_rows; r += BLOCK) {
        for (unsigned long c = 0; c < whole_cols; c += BLOCK) {
            __m256 column[BLOCK];
            columns_of_block(src + r * ld_src + c, ld_src, column);
            for (unsigned long k = 0; k < BLOCK; k++) _mm256_storeu_ps(dst + (c + k) * ld_dst + r, column[k]);
        }
        // The columns right of the last whole block, for these eight rows only; the call after the
        // loop takes the remaining rows over their full width, corner included.
        copy_transposed_plain(src + r * ld_src + whole_cols, ld_src, dst + whole_cols * ld_dst + r, ld_dst, BLOCK,
                              cols - whole_cols);
    }
    copy_transposed_plain(src + whole_rows * ld_src, ld_src, dst + whole_rows, ld_dst, rows - whole_rows, cols);
}

// Eight rows at a time in the lanes of one vector: each column of a block is the next
// term of every row, added in column order; the columns past the last whole block
// follow one by one.
__attribute__((target("avx2"))) void add_rows_in_order_avx2(float* sums, const float* v, unsigned long ld,
                                                            unsigned long rows, unsigned long count) {
    unsigned long whole_rows = rows / BLOCK * BLOCK, whole_cols = count / BLOCK * BLOCK;
    for (unsigned long r = 0; r < whole_rows; r += BLOCK) {
        __m256 sum = _mm256_loadu_ps(sums + r);
        for (unsigned long c = 0; c < whole_cols; c += BLOCK) {
            __m256 column[BLOCK];
            columns_of_block(v + r * ld + c, ld, column);
            for (unsigned long k = 0; k < BLOCK; k++) sum = _mm256_add_ps(sum, column[k]);
        }
        _mm256_storeu_ps(sums + r, sum);
        // The plain function reads sums back from memory, so the store must come first, and these
        // last columns must follow the blocks to keep each row's order of addition.
        add_rows_in_order_plain(sums + r, v + r * ld + whole_cols, ld, BLOCK, count - whole_cols);
    }
    add_rows_in_order_plain(sums + whole_rows, v + whole_rows * ld, ld, rows - whole_rows, count);
}

#endif

const transposes plain = {copy_transposed_plain, add_rows_in_order_plain};
#if defined(__x86_64__)
const transposes blocks = {copy_transposed_avx2, add_rows_in_order_avx2};
// Indexed by vector_path, so the entries must stand in the order of its values.
const transposes* const paths[VECTOR_PATHS] = {&plain, &blocks, &blocks};
#else
const transposes* const paths[VECTOR_PATHS] = {&plain, &plain, &plain};
#endif

}  // namespace

const transposes& transposes_for(vector_path path) { return *paths[path]; }
