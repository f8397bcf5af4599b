#include "PrintFixture.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/VolumeGrouping.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

// A volume of `layers` layers holding `area` on the layers [from, to).
VolumeSlices volume(uint64_t id, size_t layers, size_t from, size_t to, const ExPolygon &area)
{
    VolumeSlices v { ObjectID(id), std::vector<ExPolygons>(layers) };
    for (size_t i = from; i < to; ++i)
        v.slices[i] = { area };
    return v;
}

} // namespace

TEST(VolumeGrouping, TouchingAcrossLayersAndChainsFormOneGroup)
{
    // A and B touch only through C; C sits on top of A's last layer.
    const VolumeSlices a = volume(1, 6, 0, 3, square_mm(0, 0, 5));
    const VolumeSlices b = volume(2, 6, 0, 6, square_mm(20, 0, 5));
    const VolumeSlices c = volume(3, 6, 3, 6, square_mm(2, 0, 20.5));
    EXPECT_TRUE(doesVolumeIntersect(a, c));
    EXPECT_FALSE(doesVolumeIntersect(a, b));
    EXPECT_TRUE(doesVolumeIntersect(a, a));
    // Different layer counts never touch.
    EXPECT_FALSE(doesVolumeIntersect(a, volume(4, 5, 0, 5, square_mm(0, 0, 5))));

    std::vector<groupedVolumeSlices> groups;
    groupingVolumes({ a, b, c }, groups, 0., 0);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].group_id, 0);
    EXPECT_EQ(groups[0].volume_ids, (std::vector<ObjectID> { ObjectID(1), ObjectID(2), ObjectID(3) }));
}

TEST(VolumeGrouping, NearPartsJoinFarPartsStayApart)
{
    const VolumeSlices a = volume(1, 2, 0, 2, square_mm(0, 0, 5));
    const VolumeSlices near = volume(2, 2, 0, 2, square_mm(5.08, 0, 5));
    const VolumeSlices far = volume(3, 2, 0, 2, square_mm(5.5, 0, 5));
    std::vector<groupedVolumeSlices> groups;
    groupingVolumes({ a, near }, groups, 0., 0);
    EXPECT_EQ(groups.size(), 1u);
    groupingVolumes({ a, far }, groups, 0., 0);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1].group_id, 1);
    // The growth is taken back: the group's first layer is the part itself.
    double area = 0;
    for (const ExPolygon &e : groups[1].slices)
        area += e.area() * SCALING_FACTOR * SCALING_FACTOR;
    EXPECT_NEAR(area, 25., 1e-3);
}

TEST(VolumeGrouping, IslandsGoToTheGroupCoveringMost)
{
    std::vector<groupedVolumeSlices> groups(2);
    groups[0].slices = { square_mm(0, 0, 10) };
    groups[1].slices = { square_mm(10, 0, 10) };
    // Half on each group, mostly on group 1, on neither, of zero area.
    const ExPolygons islands = { square_mm(5, 0, 10, 2), square_mm(8, 4, 10, 2), square_mm(40, 0, 2), ExPolygon() };
    reGroupingLayerPolygons(groups, islands, 0.);
    ASSERT_EQ(groups[0].slices.size(), 1u);
    EXPECT_EQ(groups[0].slices[0], islands[0]);
    ASSERT_EQ(groups[1].slices.size(), 1u);
    EXPECT_EQ(groups[1].slices[0], islands[1]);
}
