#include <gtest/gtest.h>

#include <memory>

#include "core/geometry/primitives/Polyline.hpp"
#include "core/perimeters/VariableWidth.hpp"

using namespace Kerfa;

namespace {

constexpr float height = 0.2f;
// What the rounded ends of a 0.2 mm strand add to its width.
constexpr double end_term = 0.2 * 0.21460183;

Flow flow() { return Flow(0.45f, height, Flow::rounded_rectangle_extrusion_spacing(0.45f, height), 0.4f, false); }

coord_t mm(double v) { return coord_t(scale_(v)); }

// Points along x (mm) with the width at both ends of every segment (mm).
ThickPolyline thick(const std::vector<double> &xs, const std::vector<std::pair<double, double>> &widths)
{
    ThickPolyline t;
    for (double x : xs)
        t.points.emplace_back(mm(x), 0);
    for (const auto &[a, b] : widths) {
        t.widths.push_back(scale_(a));
        t.widths.push_back(scale_(b));
    }
    return t;
}

struct Owned
{
    ExtrusionEntitiesPtr entities;
    ~Owned()
    {
        for (ExtrusionEntity *e : entities)
            delete e;
    }
};

} // namespace

TEST(ThickPolylineToMultiPath, SplitsWideningSegmentsAndStartsNewPathsOnWidthChange)
{
    const float tolerance = float(scale_(0.05));
    const float merge = float(scale_(0.0001));

    // 0.40 -> 0.50 mm over one segment: cut in two, one path per flow width.
    ExtrusionMultiPath widening = thick_polyline_to_multi_path(thick({ 0., 2. }, { { 0.40, 0.50 } }), ExtrusionRole::GapInfill,
                                                               flow(), tolerance, merge);
    ASSERT_EQ(widening.paths.size(), 2u);
    EXPECT_NEAR(widening.paths[0].width, 0.45 + end_term, 1e-5);
    EXPECT_NEAR(widening.paths[1].width, 0.50 + end_term, 1e-5);
    EXPECT_EQ(widening.paths[0].last_point(), Point(mm(1.), 0));
    EXPECT_EQ(widening.paths[1].first_point(), Point(mm(1.), 0));
    EXPECT_EQ(widening.paths[1].last_point(), Point(mm(2.), 0));
    EXPECT_GT(widening.paths[0].mm3_per_mm, 0.);

    // Flow widths 0.0002 mm apart exceed the merge tolerance.
    ExtrusionMultiPath steps = thick_polyline_to_multi_path(thick({ 0., 1., 2. }, { { 0.40, 0.40 }, { 0.4002, 0.4002 } }),
                                                            ExtrusionRole::GapInfill, flow(), tolerance, merge);
    EXPECT_EQ(steps.paths.size(), 2u);

    // A segment shorter than 0.0001 mm at the start gives its start point to the next one.
    ExtrusionMultiPath tiny_start = thick_polyline_to_multi_path(
        thick({ 0., 0.00005, 1. }, { { 0.4, 0.4 }, { 0.4, 0.4 } }), ExtrusionRole::GapInfill, flow(), tolerance, merge);
    ASSERT_EQ(tiny_start.paths.size(), 1u);
    EXPECT_EQ(tiny_start.paths[0].polyline.points, (Points{ Point(0, 0), Point(mm(1.), 0) }));

    // Overhang walls with a bridge flow keep the bridge width whatever the widths say.
    const Flow bridge(0.4f, 0.4f, 0.4f, 0.4f, true);
    ExtrusionMultiPath overhang = thick_polyline_to_multi_path(thick({ 0., 1., 2. }, { { 0.3, 0.3 }, { 0.5, 0.5 } }),
                                                               ExtrusionRole::OverhangWall, bridge, tolerance, merge);
    ASSERT_FALSE(overhang.paths.empty());
    for (const ExtrusionPath &p : overhang.paths)
        EXPECT_EQ(p.width, bridge.width());

    // Nothing of a single segment too short to print.
    EXPECT_TRUE(thick_polyline_to_multi_path(thick({ 0., 0.00005 }, { { 0.4, 0.4 } }), ExtrusionRole::GapInfill, flow(),
                                             tolerance, merge)
                    .paths.empty());
}

TEST(VariableWidth, GroupsSegmentsByWidthWithLengthWeightedMeans)
{
    // 0.40 -> 0.40 then 0.40 -> 0.46: the second segment is cut; three paths.
    Owned out;
    variable_width({ thick({ 0., 1., 2. }, { { 0.40, 0.40 }, { 0.40, 0.46 } }) }, ExtrusionRole::GapInfill, flow(), out.entities);
    ASSERT_EQ(out.entities.size(), 3u);
    const double expected[] = { 0.40, 0.415, 0.43 };
    for (size_t i = 0; i < 3; ++i) {
        const auto *p = dynamic_cast<const ExtrusionPath *>(out.entities[i]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->role(), ExtrusionRole::GapInfill);
        EXPECT_NEAR(p->width, expected[i] + end_term, 1e-5) << i;
    }
    EXPECT_EQ(out.entities.front()->first_point(), Point(0, 0));
    EXPECT_EQ(out.entities.back()->last_point(), Point(mm(2.), 0));
}

TEST(VariableWidth, ClosedPolylineBecomesOneLoopAndSliversNothing)
{
    ThickPolyline ring;
    ring.points = { Point(0, 0), Point(mm(2), 0), Point(mm(2), mm(2)), Point(0, mm(2)), Point(0, 0) };
    ring.widths = { scale_(0.40), scale_(0.42), scale_(0.42), scale_(0.43), scale_(0.43), scale_(0.41), scale_(0.41), scale_(0.40) };
    Owned out;
    variable_width({ ring }, ExtrusionRole::GapInfill, flow(), out.entities);
    ASSERT_EQ(out.entities.size(), 1u);
    const auto *loop = dynamic_cast<const ExtrusionLoop *>(out.entities.front());
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->paths.size(), 1u);

    Owned none;
    variable_width({ thick({ 0., 0.00005 }, { { 0.4, 0.4 } }), ThickPolyline() }, ExtrusionRole::GapInfill, flow(), none.entities);
    EXPECT_TRUE(none.entities.empty());
}
