#include <gtest/gtest.h>

#include "array.h"

TEST(Array, StartsEmpty) {
    array a;
    EXPECT_EQ(a.count, 0u);
    EXPECT_EQ(a.items, nullptr);
}
