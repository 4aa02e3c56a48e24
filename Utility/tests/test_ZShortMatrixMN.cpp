#include <gtest/gtest.h>

#include "Utility/Maths/ZShortMatrixMN.h"

TEST(ZShortMatrixMN, SizingKeepsThePaddingZero)
{
    const ZShortMatrixMN empty;
    EXPECT_EQ(empty.rows, 0);
    EXPECT_EQ(empty.stride, 0);
    EXPECT_EQ(empty.elements, nullptr);

    struct Case
    {
        int rows;
        int columns;
        int stride;
    };
    const Case cases[] = {{3, 5, 8}, {2, 4, 4}, {1, 1, 4}, {0, 7, 8}, {4, 0, 0}};
    for (const Case& c : cases) {
        ZShortMatrixMN m(c.rows, c.columns);
        EXPECT_EQ(m.stride, c.stride);
        for (int i = 0; i < c.rows * c.stride; ++i)
            EXPECT_EQ(m.elements[i], 0);
        m.set_size(c.rows, c.columns);
        EXPECT_EQ(m.elements == nullptr, c.rows * c.columns == 0);
        if (c.stride != c.columns) {
            for (int i = 0; i < c.rows; ++i)
                for (int j = c.columns; j < c.stride; ++j)
                    EXPECT_EQ(m(i, j), 0);
        }
    }
}

TEST(ZShortMatrixMN, CopiesHoldTheSameValues)
{
    ZShortMatrixMN m(3, 5);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 5; ++j)
            m(i, j) = int16_t(i * 100 - j);
    ZShortMatrixMN copy(m);
    m(1, 1) = 7;
    EXPECT_EQ(copy(1, 1), 99);
    EXPECT_EQ(copy(2, 4), 196);
    EXPECT_EQ(copy(2, 5), 0);
    copy = copy;
    EXPECT_EQ(copy(0, 3), -3);
    copy.clear();
    EXPECT_EQ(copy(2, 4), 0);
}
