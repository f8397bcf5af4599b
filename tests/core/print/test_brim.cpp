// Brim loops, ears and automatic widths on hand-built first layers; the
// areas of whole layers are in test_brim_areas.cpp.

#include "BrimFixture.hpp"
#include "PrintFixture.hpp"

#include "core/config/PrintConfig.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/Brim.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/SupportLayer.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace Kerfa;
using namespace KerfaTest;

// ---- loops ---------------------------------------------------------------------

TEST(BrimToolpaths, RingOfEvenSpacingsGivesOneLoopPerSpacingAllClosed)
{
    BrimPrint p;
    const double s_mm = std::trunc(scale_(p.print.brim_flow().spacing())) * SCALING_FACTOR;
    for (int n : { 2, 4, 6 }) {
        ExPolygon ring = square_mm(-n * s_mm, -n * s_mm, 20 + 2 * n * s_mm);
        Polygon hole = square_mm(0, 0, 20).contour;
        hole.reverse();
        ring.holes.push_back(hole);

        const ExtrusionEntityCollection loops = makeBrimInfill({ ring }, p.print);
        ASSERT_EQ(loops.entities.size(), size_t(n)) << n;
        double previous_length = 1e300;
        for (const ExtrusionEntity *entity : loops.entities) {
            const auto *loop = dynamic_cast<const ExtrusionLoop *>(entity);
            ASSERT_NE(loop, nullptr);
            ASSERT_EQ(loop->paths.size(), 1u);
            EXPECT_EQ(loop->paths.front().role(), ExtrusionRole::Brim);
            const Points &pts = loop->paths.front().polyline.points;
            EXPECT_EQ(pts.front(), pts.back());
            // Outside in: every loop is shorter than the one before.
            const double length = loop->paths.front().polyline.length();
            EXPECT_LT(length, previous_length);
            previous_length = length;
        }
    }
}

TEST(BrimToolpaths, AreaNarrowerThanOneSpacingGivesNoLoop)
{
    BrimPrint p;
    const double s_mm = p.print.brim_flow().spacing();
    EXPECT_TRUE(makeBrimInfill({ square_mm(0, 0, 0.8 * s_mm, 30) }, p.print).empty());
    EXPECT_TRUE(tryExPolygonOffset({}, p.print).empty());
}

TEST(BrimToolpaths, LoopsMoveToBedCoordinates)
{
    BrimPrint p;
    p.print.m_origin = Vec3d(300, 10, 0);
    const ExtrusionEntityCollection loops = makeBrimInfill({ square_mm(0, 0, 5) }, p.print);
    ASSERT_FALSE(loops.empty());
    const BoundingBox box = get_extents(loops.entities.front()->as_polyline().points);
    EXPECT_GT(box.min.x(), sc(300));
    EXPECT_LT(box.max.x(), sc(305));
    EXPECT_GT(box.min.y(), sc(10));
}

TEST(BrimToolpaths, AppendLoopsAndPathsKeepsKindsAndDropsShortOnes)
{
    Polylines lines = { Polyline { Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 0) },
                        Polyline { Point(0, 0), Point(5, 5) }, Polyline { Point(1, 1) } };
    ExtrusionEntitiesPtr out;
    extrusion_entities_append_loops_and_paths(out, std::move(lines), ExtrusionRole::Brim, 0.1, 0.45f, 0.2f);
    EXPECT_TRUE(lines.empty());
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NE(dynamic_cast<ExtrusionLoop *>(out[0]), nullptr);
    EXPECT_NE(dynamic_cast<ExtrusionPath *>(out[1]), nullptr);
    for (ExtrusionEntity *e : out)
        delete e;
}

// ---- ears -----------------------------------------------------------------------

TEST(BrimEars, DiscsAtCornersSharperThanTheMaximumAngle)
{
    const ExPolygon square = square_mm(0, 0, 10);
    // A right triangle: one 90 degree corner and two of 45 degrees.
    const ExPolygon triangle { Point(0, 0), Point(sc(10), 0), Point(0, sc(10)) };
    ExPolygon ell { Point(0, 0), Point(sc(20), 0), Point(sc(20), sc(10)), Point(sc(10), sc(10)), Point(sc(10), sc(20)),
                    Point(0, sc(20)) };
    struct Case
    {
        const char *name;
        const ExPolygon &shape;
        double max_angle;
        bool outer;
        size_t ears;
    };
    const Case cases[] = {
        { "square, 125", square, 125, true, 4 },  { "square, 89", square, 89, true, 0 },
        { "square, 180", square, 180, true, 0 },  { "square, 200", square, 200, true, 0 },
        { "triangle, 60", triangle, 60, true, 2 }, { "triangle, 100", triangle, 100, true, 3 },
        { "L outer", ell, 125, true, 5 },         { "L inner", ell, 125, false, 1 },
    };
    for (const Case &c : cases) {
        const ExPolygons ears = make_brim_ears_auto({ c.shape }, sc(1), 0, c.max_angle, c.outer);
        EXPECT_EQ(ears.size(), c.ears) << c.name;
        for (const ExPolygon &ear : ears) {
            EXPECT_EQ(ear.contour.points.size(), 24u);
            // Each disc is centred on a corner of the shape.
            const BoundingBox box = get_extents(ear.contour);
            const Point centre((box.min.x() + box.max.x()) / 2, (box.min.y() + box.max.y()) / 2);
            bool on_corner = false;
            for (const Point &corner : c.shape.contour.points)
                on_corner = on_corner || (corner - centre).cast<double>().norm() < 2.;
            EXPECT_TRUE(on_corner) << c.name;
        }
    }
    EXPECT_TRUE(make_brim_ears_auto({ square }, 0, 0, 125, true).empty());
}

TEST(BrimEars, DetectionLengthFindsCornersOfTheOverallShape)
{
    // A square whose top edge has a small zig-zag: without simplification its
    // tiny teeth count as corners too.
    ExPolygon jagged = square_mm(0, 0, 20);
    jagged.contour.points = { Point(0, 0), Point(sc(20), 0), Point(sc(20), sc(20)), Point(sc(10.2), sc(20)),
                              Point(sc(10), sc(20.2)), Point(sc(9.8), sc(20)), Point(0, sc(20)) };
    EXPECT_EQ(make_brim_ears_auto({ jagged }, sc(1), 0, 125, true).size(), 5u);
    EXPECT_EQ(make_brim_ears_auto({ jagged }, sc(1), sc(1), 125, true).size(), 4u);
}

TEST(BrimEars, PaintedPointsOnTheBedOnly)
{
    BrimPrint p;
    FixtureObject *object = p.add_object(square_mm(0, 0, 10), 10, { Vec2d(50, 50) }, btPainted, 0.);
    ModelObject *model_object = object->model_object();
    BrimPoint on_bed, above, tiny;
    on_bed.pos = Vec3f(0, 0, 0);
    on_bed.head_front_radius = 3;
    above.pos = Vec3f(10, 10, 5);
    above.head_front_radius = 3;
    tiny.pos = Vec3f(10, 0, 0);
    tiny.head_front_radius = 0.2f;
    model_object->brim_points = { on_bed, above, tiny };

    const Flow flow = p.print.brim_flow();
    const double s = std::trunc(scale_(flow.spacing()));
    const ExPolygons outer = make_brim_ears(object, s, 0.f, flow, true);
    ASSERT_EQ(outer.size(), 1u);
    // Outer ears: the radius rounded down to an even number of spacings,
    // less one spacing.
    const double expected = 2. * s * std::floor(scale_(3.) / s / 2.) - s;
    const BoundingBox box = get_extents(outer.front().contour);
    EXPECT_NEAR(double(box.max.x()), expected, 2.);
    EXPECT_NEAR(double(box.min.x()), -expected, 2.);
    // Inner ears keep the painted radius.
    const ExPolygons inner = make_brim_ears(object, s, 0.f, flow, false);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_NEAR(double(get_extents(inner.front().contour).max.x()), scale_(3.) - s, 2.);
}

// ---- automatic width -------------------------------------------------------------

TEST(BrimAutoWidth, SecondMomentsOfRectanglesAndSets)
{
    ExPolyProp props;
    ASSERT_TRUE(compSecondMoment(square_mm(10, 20, 4, 2), props));
    EXPECT_NEAR(props.A, scale_(4) * scale_(2), 1.);
    EXPECT_NEAR(props.cx, scale_(12), 1.);
    EXPECT_NEAR(props.cy, scale_(21), 1.);
    // b h^3 / 12 about the horizontal axis, h b^3 / 12 about the vertical one.
    EXPECT_NEAR(props.Ix / std::pow(scale_(1), 4), 4. * 8. / 12., 1e-6);
    EXPECT_NEAR(props.Iy / std::pow(scale_(1), 4), 2. * 64. / 12., 1e-6);

    // A hole takes its moments away.
    ExPolygon framed = square_mm(0, 0, 4);
    Polygon hole = square_mm(1, 1, 2).contour;
    hole.reverse();
    framed.holes.push_back(hole);
    ASSERT_TRUE(compSecondMoment(framed, props));
    EXPECT_NEAR(props.Ix / std::pow(scale_(1), 4), (256. - 16.) / 12., 1e-6);

    // Two unit squares 4 mm apart: the parallel-axis theorem.
    double Ix = 0, Iy = 0;
    ASSERT_TRUE(compSecondMoment(ExPolygons { square_mm(0, 0, 1), square_mm(4, 0, 1) }, Ix, Iy));
    EXPECT_NEAR(Iy / std::pow(scale_(1), 4), 2. * (1. / 12. + 4.), 1e-6);
    EXPECT_NEAR(Ix / std::pow(scale_(1), 4), 2. / 12., 1e-6);

    EXPECT_FALSE(compSecondMoment(ExPolygon { Point(0, 0), Point(10, 0) }, props));
    Ix = -7;
    EXPECT_FALSE(compSecondMoment(ExPolygons {}, Ix, Iy));
    EXPECT_EQ(Ix, -7);
}

TEST(BrimAutoWidth, WidthFollowsHeightFootprintAndSpeed)
{
    Model model;
    auto make = [&model](double x, double y, double z, ModelVolumeType type = ModelVolumeType::NormalPart) {
        ModelObject *object = model.add_object();
        object->add_volume(TriangleMesh(its_make_cube(x, y, z)), type);
        object->add_instance();
        return object->volumes.front().get();
    };
    const ExtruderParamsMap pla { { 0, { "PLA", 35, 200 } }, { 1, { "PLA", 35, 200 } } };
    const ExtruderParamsMap tpu { { 0, { "TPU", 35, 200 } }, { 1, { "TPU", 35, 200 } } };
    struct Case
    {
        const char *name;
        ModelVolume *volume;
        ExPolygon footprint;
        double speed, adhesion;
        const ExtruderParamsMap &extruders;
        double width;
    };
    // Tall 10 x 10 x 100: stress term 100 * 1.2 / 1920 * speed.
    const double tall = 100. * (100. * 10. / (10. * 1000. / 12.)) / 1920.;
    const Case cases[] = {
        { "tall, 100 mm/s", make(10, 10, 100), square_mm(0, 0, 10), 100, 1, pla, tall * 100 },
        { "tall, 300 mm/s: capped", make(10, 10, 100), square_mm(0, 0, 10), 300, 1, pla, 18 },
        { "tall, PETG doubles", make(10, 10, 100), square_mm(0, 0, 10), 50, 2, pla, 2 * tall * 50 },
        { "tall, no speed: thermal term only, below 5 mm", make(10, 10, 100), square_mm(0, 0, 10), 0, 1, pla, 0 },
        { "flat part", make(100, 100, 2), square_mm(0, 0, 100), 300, 1, pla, 0 },
        { "modifier only", make(10, 10, 100, ModelVolumeType::ModifierPart), square_mm(0, 0, 10), 300, 1, pla, 0 },
        { "TPU spreads heat further", make(10, 10, 100), square_mm(0, 0, 10), 100, 1, tpu, tall * 100 },
    };
    for (const Case &c : cases) {
        double height = -1;
        const double width = configBrimWidthByVolumeGroups(c.adhesion, c.speed, { c.volume }, { c.footprint }, height,
                                                           c.extruders);
        EXPECT_NEAR(width, c.width, 1e-3) << c.name;
        EXPECT_GE(height, 0.) << c.name;
    }
}

// ---- areas ------------------------------------------------------------------------
