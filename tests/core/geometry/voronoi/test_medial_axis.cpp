#include "core/geometry/primitives/ExPolygon.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Kerfa;

namespace {

ExPolygon rectangle(coord_t w, coord_t h)
{
    return ExPolygon(Polygon{{0, 0}, {w, 0}, {w, h}, {0, h}});
}

} // namespace

TEST(MedialAxis, ThinRectangleGivesOneCentreLine)
{
    const coord_t len = 10000000, wid = 1000000; // 10 mm x 1 mm
    const ExPolygon strip = rectangle(len, wid);
    ThickPolylines out;
    strip.medial_axis(100000., 2000000., &out);
    ASSERT_EQ(out.size(), 1u);
    const ThickPolyline &pl = out.front();
    EXPECT_EQ(pl.widths.size(), 2 * (pl.points.size() - 1));
    // Along the middle and extended to both short sides.
    for (const Point &p : pl.points)
        EXPECT_NEAR(double(p.y()), double(wid / 2), 2.);
    EXPECT_NEAR(double(std::min(pl.points.front().x(), pl.points.back().x())), 0., 2.);
    EXPECT_NEAR(double(std::max(pl.points.front().x(), pl.points.back().x())), double(len), 2.);
    // The full width between the long sides.
    const double max_w = *std::max_element(pl.widths.begin(), pl.widths.end());
    EXPECT_NEAR(max_w, double(wid), 2.);

    // The plain form gives the same points.
    Polylines plain;
    strip.medial_axis(100000., 2000000., &plain);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain.front().points, pl.points);
}

TEST(MedialAxis, WedgeWidthsFollowTheWalls)
{
    // 10 mm long, 1 mm wide at x = 0 narrowing to 0.2 mm at x = 10 mm.
    const ExPolygon wedge(Polygon{{0, 0}, {10000000, 400000}, {10000000, 600000}, {0, 1000000}});
    ThickPolylines out;
    wedge.medial_axis(50000., 2000000., &out);
    ASSERT_EQ(out.size(), 1u);
    const ThickPolyline &pl = out.front();
    ASSERT_EQ(pl.widths.size(), 2 * (pl.points.size() - 1));
    // Width at a point of the axis: the wedge's width there (the normal
    // distance is a hair shorter than the vertical one).
    auto wedge_width = [](double x) { return 1000000. - 0.08 * x; };
    for (size_t i = 0; i + 1 < pl.points.size(); ++i) {
        for (int end = 0; end < 2; ++end) {
            const Point &p = pl.points[i + end];
            const double w = pl.widths[2 * i + end];
            if (p.x() <= 0 || p.x() >= 10000000)
                continue;
            EXPECT_NEAR(w, wedge_width(double(p.x())) * std::cos(std::atan(0.04)), 2000.) << p.x();
            EXPECT_NEAR(double(p.y()), 500000., 2.);
        }
    }
}

TEST(MedialAxis, WidthLimits)
{
    const ExPolygon square = rectangle(10000000, 10000000);
    ThickPolylines out;
    square.medial_axis(100000., 1000000., &out);
    EXPECT_TRUE(out.empty()); // wider than max_width everywhere

    const ExPolygon strip = rectangle(10000000, 1000000);
    strip.medial_axis(2000000., 4000000., &out);
    EXPECT_TRUE(out.empty()); // narrower than min_width everywhere
}

TEST(MedialAxis, ThinRingIsOneClosedLoop)
{
    ExPolygon ring = rectangle(10000000, 10000000);
    ring.holes.push_back(Polygon{{500000, 500000}, {500000, 9500000}, {9500000, 9500000}, {9500000, 500000}});
    ThickPolylines out;
    ring.medial_axis(100000., 1500000., &out);
    ASSERT_EQ(out.size(), 1u);
    const ThickPolyline &pl = out.front();
    EXPECT_EQ(pl.points.front(), pl.points.back());
    EXPECT_FALSE(pl.end_flags.first);
    EXPECT_FALSE(pl.end_flags.second);
    EXPECT_EQ(pl.widths.size(), 2 * (pl.points.size() - 1));
}
