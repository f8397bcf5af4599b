// Gyroid infill: the waves change with the layer's height, repeat after one
// period in z, and clipped crumbs are dropped.

#include <gtest/gtest.h>

#include <cmath>

#include "FillTestShapes.hpp"
#include "core/fill/FillGyroid.hpp"

using namespace FillTest;

namespace {

constexpr float kDensity = 0.3f;

// One pattern unit in mm at the test's spacing and density.
double unit_mm()
{
    return 0.45 / (double(kDensity) * FillGyroid::DENSITY_ADJUST);
}

Polylines fill_at(double z, const ExPolygon &area, float anchor_max = 0.f, float angle = float(M_PI / 4.))
{
    FillGyroid f;
    f.spacing = 0.45;
    f.z = z;
    f.angle = angle; // 45 degrees: the pattern's own frame, nothing turned
    Surface surface(SurfaceType::Internal, area);
    return f.fill_surface(&surface, params_for(kDensity, anchor_max));
}

// Share of the line length running more along y than along x.
double share_along_y(const Polylines &lines)
{
    double along_y = 0., all = 0.;
    for (const Polyline &pl : lines)
        for (size_t i = 0; i + 1 < pl.points.size(); ++i) {
            const Vec2d d = (pl.points[i + 1] - pl.points[i]).cast<double>();
            all += d.norm();
            if (std::abs(d.y()) > std::abs(d.x()))
                along_y += d.norm();
        }
    return along_y / all;
}

} // namespace

TEST(FillGyroid, WavesChangeWithHeightAndRepeatAfterOnePeriod)
{
    const ExPolygon area = square(20.);
    const double period = 2. * M_PI * unit_mm();
    for (double z : { 0.2, 0.9, 1.7 }) {
        SCOPED_TRACE(z);
        const Polylines here = fill_at(z, area);
        const Polylines next_period = fill_at(z + period, area);
        ASSERT_FALSE(here.empty());
        ASSERT_EQ(here.size(), next_period.size());
        for (size_t i = 0; i < here.size(); ++i) {
            ASSERT_EQ(here[i].points.size(), next_period[i].points.size());
            for (size_t k = 0; k < here[i].points.size(); ++k)
                ASSERT_LE((here[i].points[k] - next_period[i].points[k]).cast<double>().norm(), 2.);
        }
        // A quarter period higher the lines are elsewhere.
        const Polylines quarter = fill_at(z + period / 4., area);
        EXPECT_NE(quarter, here);
    }
}

TEST(FillGyroid, WavesRunAlongYOrXByTheHeightsPhase)
{
    // Phase 0 and pi: mostly along y; phase pi/2 and 3 pi/2: along x; in
    // between the waves lean both ways.
    struct Case
    {
        double phase;
        bool along_y;
    };
    for (const Case &c : { Case { 0., true }, Case { M_PI / 2., false }, Case { M_PI, true },
                           Case { 1.5 * M_PI, false } }) {
        SCOPED_TRACE(c.phase);
        const Polylines lines = fill_at(c.phase * unit_mm(), square(20.));
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(all_inside({ square(20.) }, lines, 0.01));
        if (c.along_y)
            EXPECT_GT(share_along_y(lines), 0.7);
        else
            EXPECT_LT(share_along_y(lines), 0.3);
    }
}

TEST(FillGyroid, FillersAngleTurnsThePattern)
{
    // 45 degrees more than the pattern's own frame turns the x-running waves
    // to run along y.
    const double z = M_PI / 2. * unit_mm();
    const Polylines turned = fill_at(z, square(20.), 0.f, float(M_PI / 2. + M_PI / 4.));
    ASSERT_FALSE(turned.empty());
    EXPECT_GT(share_along_y(turned), 0.7);
    EXPECT_TRUE(all_inside({ square(20.) }, turned, 0.01));
}

TEST(FillGyroid, CrumbsShorterThanALineWidthAreDropped)
{
    // A speck 0.5 mm wide, 0.05 mm after shrinking: whatever crosses it is
    // shorter than 0.8 of the spacing.
    for (double z : { 0., 0.3, 0.77 })
        EXPECT_TRUE(fill_at(z, ExPolygon(rect(3, 3, 3.5, 3.5))).empty()) << z;
    // A strip is long enough for pieces along it.
    EXPECT_FALSE(fill_at(0., ExPolygon(rect(0, 0, 30, 1.2))).empty());
}

TEST(FillGyroid, ConnectedWavesAreFewerAndKeepTheirLength)
{
    const Polylines loose = fill_at(0.5, square(20.), 0.f);
    const Polylines joined = fill_at(0.5, square(20.), 1000.f);
    ASSERT_FALSE(loose.empty());
    EXPECT_LT(joined.size(), loose.size());
    EXPECT_GE(total_length(joined), total_length(loose) * 0.99);
    EXPECT_TRUE(all_inside({ square(20.) }, joined, 0.01));
}
