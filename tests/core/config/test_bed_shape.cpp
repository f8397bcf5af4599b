#include "core/config/BedShape.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace Kerfa;

namespace {

std::vector<ConfigPoint2> rect_mm(double x0, double y0, double x1, double y1)
{
    return {ConfigPoint2(x0, y0), ConfigPoint2(x1, y0), ConfigPoint2(x1, y1), ConfigPoint2(x0, y1)};
}

std::vector<ConfigPoint2> concat(std::vector<std::vector<ConfigPoint2>> parts)
{
    std::vector<ConfigPoint2> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

coord_t mm(double v) { return coord_t(v / SCALING_FACTOR); }

// Restores the process-wide factor a test changes.
struct ScalingGuard
{
    double saved = SCALING_FACTOR;
    ~ScalingGuard() { set_scaling_factor(saved); }
};

} // namespace

TEST(BedShape, DynamicOutlineIsScaledTowardZero)
{
    ScalingGuard guard;
    set_scaling_factor(1e-6);
    DynamicPrintConfig config;
    config.set_key_value("printable_area", new ConfigOptionPoints{ConfigPoint2(0, 0), ConfigPoint2(200, 0), ConfigPoint2(200, 200),
                                                                  ConfigPoint2(0.0000015, -0.0000015)});
    EXPECT_EQ(get_bed_shape(config),
              (Points{Point(0, 0), Point(200000000, 0), Point(200000000, 200000000), Point(1, -1)}));

    set_scaling_factor(1e-5);
    EXPECT_EQ(get_bed_shape(config)[2], Point(20000000, 20000000));

    // An empty outline stays empty, even with a centre around.
    config.set_key_value("center", new ConfigOptionPoint(ConfigPoint2(100, 100)));
    config.set_key_value("printable_area", new ConfigOptionPoints());
    EXPECT_TRUE(get_bed_shape(config).empty());
}

TEST(BedShape, DynamicOutlineFallsBackToTheCentre)
{
    ScalingGuard guard;
    set_scaling_factor(1e-6);
    DynamicPrintConfig config;
    EXPECT_TRUE(get_bed_shape(config).empty());
    config.set_key_value("center", new ConfigOptionPoint(ConfigPoint2(110.5, -20)));
    EXPECT_EQ(get_bed_shape(config), Points{Point(110500000, -20000000)});
    // A printable area of another kind is not an outline.
    config.set_key_value("printable_area", new ConfigOptionString("0x0,200x0"));
    EXPECT_EQ(get_bed_shape(config).size(), 1u);
}

TEST(BedShape, AbsurdCoordinatesAreClampedNotOverflowed)
{
    ScalingGuard guard;
    set_scaling_factor(1e-6);
    PrintConfig config;
    config.printable_area.values = {ConfigPoint2(1e300, -1e300), ConfigPoint2(std::nan(""), 5)};
    const Points shape = get_bed_shape(config);
    ASSERT_EQ(shape.size(), 2u);
    EXPECT_GT(shape[0].x(), coord_t(4e18));
    EXPECT_LT(shape[0].y(), coord_t(-4e18));
    EXPECT_EQ(shape[1], Point(0, 5000000));
    // Still clippable: the outline minus an exclusion does not throw.
    config.printable_area.values = rect_mm(-1e300, -1e300, 1e300, 1e300);
    config.bed_exclude_area.values = rect_mm(0, 0, 10, 10);
    EXPECT_NO_THROW(get_bed_shape_with_excluded_area(config));
}

TEST(BedShape, StaticGroupsGiveTheirOutline)
{
    ScalingGuard guard;
    set_scaling_factor(1e-6);
    PrintConfig print;
    print.printable_area.values = rect_mm(0, 0, 250, 210);
    EXPECT_EQ(BoundingBox(get_bed_shape(print)), BoundingBox(Point(0, 0), Point(mm(250), mm(210))));
    SLAPrinterConfig sla;
    sla.printable_area.values = rect_mm(-60, -35, 60, 35);
    EXPECT_EQ(get_bed_shape(sla), (Points{Point(mm(-60), mm(-35)), Point(mm(60), mm(-35)), Point(mm(60), mm(35)), Point(mm(-60), mm(35))}));
}

TEST(BedShape, ExcludedAreasAreCutFromTheBed)
{
    ScalingGuard guard;
    set_scaling_factor(1e-6);
    struct Case
    {
        const char *name;
        std::vector<ConfigPoint2> excluded;
        double area_mm2;     // expected printable area
        BoundingBox box;     // expected bounding box
        bool unchanged;      // the configured outline comes back as is
    };
    const BoundingBox bed_box(Point(0, 0), Point(mm(200), mm(200)));
    const Case cases[] = {
        {"nothing excluded", {}, 40000, bed_box, true},
        {"corner", rect_mm(0, 0, 20, 30), 40000 - 600, bed_box, false},
        {"two corners", concat({rect_mm(0, 0, 20, 30), rect_mm(180, 180, 200, 200)}), 40000 - 600 - 400, bed_box, false},
        // A strip along the front edge shrinks the box.
        {"front strip", rect_mm(-10, -10, 210, 25), 200 * 175, BoundingBox(Point(0, mm(25)), Point(mm(200), mm(200))), false},
        // Seven points: one rectangle, the last three ignored.
        {"trailing points",
         concat({rect_mm(0, 0, 20, 30), {ConfigPoint2(50, 50), ConfigPoint2(150, 50), ConfigPoint2(150, 150)}}),
         40000 - 600, bed_box, false},
        {"three points only", {ConfigPoint2(50, 50), ConfigPoint2(150, 50), ConfigPoint2(150, 150)}, 40000, bed_box, true},
        {"outside the bed", rect_mm(300, 300, 320, 320), 40000, bed_box, false},
        // The whole bed excluded leaves nothing to return: the outline stays.
        {"whole bed", rect_mm(-1, -1, 201, 201), 40000, bed_box, true},
        // A band across the middle splits the bed: the larger piece is kept.
        {"split", rect_mm(-5, 60, 205, 80), 200 * 120, BoundingBox(Point(0, mm(80)), Point(mm(200), mm(200))), false},
        // An island inside the bed cannot be a hole of a single outline: the
        // outer contour is returned, never the hole.
        {"island", rect_mm(90, 90, 110, 110), 40000, bed_box, false},
    };
    for (const Case &c : cases) {
        PrintConfig config;
        config.printable_area.values = rect_mm(0, 0, 200, 200);
        config.bed_exclude_area.values = c.excluded;
        const Polygon bed = get_bed_shape_with_excluded_area(config);
        EXPECT_NEAR(bed.area() * SCALING_FACTOR * SCALING_FACTOR, c.area_mm2, 1e-6) << c.name;
        EXPECT_EQ(BoundingBox(bed.points), c.box) << c.name;
        if (c.unchanged)
            EXPECT_EQ(bed.points, get_bed_shape(config)) << c.name;
    }
}

TEST(BedShape, ClockwiseBedOutlineStillLosesItsExclusions)
{
    ScalingGuard guard;
    set_scaling_factor(1e-6);
    PrintConfig config;
    std::vector<ConfigPoint2> cw = rect_mm(0, 0, 100, 100);
    std::reverse(cw.begin(), cw.end());
    config.printable_area.values = cw;
    config.bed_exclude_area.values = rect_mm(0, 0, 10, 10);
    const Polygon bed = get_bed_shape_with_excluded_area(config);
    EXPECT_NEAR(std::abs(bed.area()) * SCALING_FACTOR * SCALING_FACTOR, 10000 - 100, 1e-6);
}

TEST(BedShape, SkirtPresenceAndDistance)
{
    struct Case
    {
        const char *name;
        int height, loops; // -1: absent
        const char *shield; // nullptr: absent
        bool distance_set;
        bool skirt;
        double distance;
    };
    const Case cases[] = {
        {"nothing set", -1, -1, nullptr, true, false, 0},
        {"height and loops", 1, 2, "disabled", true, true, 3.5},
        {"no loops", 1, 0, "disabled", true, false, 0},
        {"no height", 0, 3, nullptr, true, false, 0},
        {"loops without height option", -1, 3, nullptr, true, false, 0},
        {"draft shield alone", 0, 0, "enabled", true, true, 3.5},
        {"draft shield, no loops option", -1, -1, "enabled", true, true, 3.5},
        {"skirt without distance", 2, 2, nullptr, false, true, 0},
    };
    for (const Case &c : cases) {
        DynamicPrintConfig config;
        if (c.height >= 0)
            config.set_key_value("skirt_height", new ConfigOptionInt(c.height));
        if (c.loops >= 0)
            config.set_key_value("skirt_loops", new ConfigOptionInt(c.loops));
        if (c.shield != nullptr)
            config.set_deserialize_strict("draft_shield", c.shield);
        if (c.distance_set)
            config.set_key_value("skirt_distance", new ConfigOptionFloat(3.5));
        EXPECT_EQ(has_skirt(config), c.skirt) << c.name;
        EXPECT_EQ(get_real_skirt_dist(config), c.distance) << c.name;
    }
}

TEST(BedShape, PrinterModelTest)
{
    struct Case
    {
        const char *notes; // nullptr: absent
        bool xl;
    };
    const Case cases[] = {
        {nullptr, false},
        {"", false},
        {"PRINTER_MODEL_XL", false},
        {"PRINTER_VENDOR_TARNO3D", false},
        {"PRINTER_VENDOR_TARNO3D\nPRINTER_MODEL_XL", true},
        {"PRINTER_MODEL_XLL\nsome text PRINTER_VENDOR_TARNO3Dx", true}, // plain substrings, any order
        {"printer_vendor_tarno3d printer_model_xl", false},               // case matters
    };
    for (const Case &c : cases) {
        DynamicPrintConfig dyn;
        PrintConfig print;
        if (c.notes != nullptr) {
            dyn.set_key_value("printer_notes", new ConfigOptionString(c.notes));
            print.printer_notes.value = c.notes;
        }
        EXPECT_EQ(is_XL_printer(dyn), c.xl) << (c.notes ? c.notes : "(absent)");
        EXPECT_EQ(is_XL_printer(print), c.xl) << (c.notes ? c.notes : "(absent)");
    }
}
