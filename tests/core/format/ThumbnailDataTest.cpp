#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/format/ThumbnailData.hpp"

using Kerfa::ThumbnailData;

TEST(ThumbnailData, SizingKeepsOrRefillsThePixels)
{
    ThumbnailData t;
    EXPECT_FALSE(t.is_valid());
    t.set(1, 1);
    EXPECT_TRUE(t.is_valid());
    EXPECT_EQ(t.pixels, (std::vector<unsigned char>{ 255, 255, 255, 255 }));

    t.set(4, 4);
    std::fill(t.pixels.begin(), t.pixels.end(), 7);
    const std::vector<unsigned char> drawn = t.pixels;
    // A zero side or the same size changes nothing.
    for (auto [w, h] : { std::pair{ 0u, 5u }, std::pair{ 5u, 0u }, std::pair{ 4u, 4u } }) {
        t.set(w, h);
        EXPECT_EQ(t.width, 4u);
        EXPECT_EQ(t.height, 4u);
        EXPECT_EQ(t.pixels, drawn);
    }
    t.set(4, 5);
    EXPECT_EQ(t.pixels, std::vector<unsigned char>(80, 255));

    t.pixels.pop_back();
    EXPECT_FALSE(t.is_valid());
    t.reset();
    EXPECT_FALSE(t.is_valid());
    EXPECT_EQ(t.width, 0u);
    EXPECT_EQ(t.height, 0u);
    EXPECT_TRUE(t.pixels.empty());
}
