// Small-area infill flow compensation: the model's parsing and validation,
// the spline through its points, and which extrusions it changes.

#include <gtest/gtest.h>

#include "core/gcode/SmallAreaInfillFlowCompensator.hpp"

#include <cmath>

using namespace Kerfa;

namespace {

GCodeConfig model_config(std::vector<std::string> entries)
{
    GCodeConfig config;
    config.small_area_infill_flow_compensation_model.values = std::move(entries);
    return config;
}

const std::vector<std::string> default_model{"0,0",      "\n0.2,0.4444", "\n0.4,0.6145", "\n0.6,0.7059",
                                             "\n0.8,0.7619", "\n1.5,0.8571", "\n2,0.8889",   "\n3,0.9231",
                                             "\n5,0.9520",   "\n10,1"};

} // namespace

TEST(SmallAreaFlow, DefaultModel)
{
    const SmallAreaInfillFlowCompensator compensator(model_config(default_model));
    ASSERT_TRUE(compensator.has_model());
    EXPECT_NEAR(compensator.modify_flow(0.2, 1., ExtrusionRole::TopSurface), 0.4444, 1e-12);
    EXPECT_NEAR(compensator.modify_flow(1.5, 2., ExtrusionRole::InternalSolidInfill), 2. * 0.8571, 1e-12);
    EXPECT_NEAR(compensator.modify_flow(3., 1., ExtrusionRole::BottomSurface), 0.9231, 1e-12);
    EXPECT_DOUBLE_EQ(compensator.modify_flow(10., 1., ExtrusionRole::TopSurface), 1.);
    EXPECT_DOUBLE_EQ(compensator.modify_flow(12., 1., ExtrusionRole::TopSurface), 1.);
    for (const ExtrusionRole role : {ExtrusionRole::SparseInfill, ExtrusionRole::Bridge, ExtrusionRole::OuterWall})
        EXPECT_DOUBLE_EQ(compensator.modify_flow(0.2, 1., role), 1.);
    EXPECT_DOUBLE_EQ(compensator.flow_comp_model(0.), 1.);
    EXPECT_LT(compensator.flow_comp_model(1e-3), 0.01);
    // Between points the curve is smooth and close to the points' trend.
    const double mid = compensator.flow_comp_model(0.3);
    EXPECT_GT(mid, 0.4444);
    EXPECT_LT(mid, 0.6145);
}

TEST(SmallAreaFlow, SplineIsNaturalAndInterpolates)
{
    // Points on a straight line give that line; a natural spline's second
    // derivative is 0 at both ends.
    spline line;
    line.set_points({0., 1., 3.}, {1., 3., 7.});
    for (const double x : {0., 0.5, 1., 2., 3.})
        EXPECT_NEAR(line(x), 1. + 2. * x, 1e-12);

    spline curve;
    const std::vector<double> xs{0., 1., 2., 4.};
    const std::vector<double> ys{0., 1., 0., 2.};
    curve.set_points(xs, ys);
    for (size_t i = 0; i < xs.size(); ++i)
        EXPECT_NEAR(curve(xs[i]), ys[i], 1e-12);
    const double h = 1e-3;
    auto second = [&](double x) { return (curve(x + h) - 2. * curve(x) + curve(x - h)) / (h * h); };
    EXPECT_NEAR(second(h), 0., 0.05);
    // Continuity of the first derivative at an inner point.
    const double left = (curve(1.) - curve(1. - h)) / h;
    const double right = (curve(1. + h) - curve(1.)) / h;
    EXPECT_NEAR(left, right, 0.01);
}

TEST(SmallAreaFlow, EntriesAreReadLeniently)
{
    struct Case
    {
        std::vector<std::string> entries;
        double length;
        double factor;
    };
    const Case cases[] = {
        {{"0,0.5", "1, 0.8 ", "2,1"}, 1., 0.8},
        {{"0,0.5", "1,0.8,9", "2,1"}, 1., 0.8},
        {{"0,0.5", "1,0.8abc", "2,1"}, 1., 0.8},
        {{"0,0.5", "  \n1,0.8", "2,1"}, 1., 0.8},
        // Skipped entries: no comma, blank first field.
        {{"0,0.5", "7", ",3", "  ,4", "1,0.8", "2,1"}, 1., 0.8},
    };
    for (const Case &c : cases) {
        const SmallAreaInfillFlowCompensator compensator(model_config(c.entries));
        ASSERT_TRUE(compensator.has_model()) << compensator.error();
        EXPECT_NEAR(compensator.flow_comp_model(c.length), c.factor, 1e-12);
    }
}

TEST(SmallAreaFlow, InvalidModelsChangeNothing)
{
    struct Case
    {
        std::vector<std::string> entries;
        std::string message;
    };
    const Case cases[] = {
        {{"0.1,0", "1,1"}, "First extrusion length for small area infill compensation model must be 0"},
        {{"0,0", "1,0.5", "1,1"}, "Extrusion lengths for subsequent points must be increasing"},
        {{"0,0", "0,1"}, "Only the first extrusion length for small area infill compensation model can be 0"},
        {{"0,0", "1,0.99"}, "Final compensation factor for small area infill flow compensation model must be 1.0"},
        {{"0,0", "\n1,abc", "2,1"}, "Error parsing data point in small area infill compensation model:\n1,abc\n"},
    };
    for (const Case &c : cases) {
        const SmallAreaInfillFlowCompensator compensator(model_config(c.entries));
        EXPECT_FALSE(compensator.has_model());
        EXPECT_EQ(compensator.error(), c.message);
        EXPECT_DOUBLE_EQ(compensator.modify_flow(0.5, 1., ExtrusionRole::TopSurface), 1.);
    }
    // A single point leaves nothing to interpolate, and no error either.
    const SmallAreaInfillFlowCompensator single(model_config({"0,1"}));
    EXPECT_FALSE(single.has_model());
    EXPECT_TRUE(single.error().empty());
}

TEST(SmallAreaFlow, NearlyEqual)
{
    EXPECT_TRUE(SmallAreaInfillFlowCompensator::nearly_equal(1., 1.));
    EXPECT_TRUE(SmallAreaInfillFlowCompensator::nearly_equal(1., std::nextafter(1., 2.)));
    EXPECT_FALSE(SmallAreaInfillFlowCompensator::nearly_equal(1., std::nextafter(std::nextafter(1., 2.), 2.)));
    EXPECT_TRUE(SmallAreaInfillFlowCompensator::nearly_equal(0., 0.));
    EXPECT_FALSE(SmallAreaInfillFlowCompensator::nearly_equal(0., 1e-300));
}
