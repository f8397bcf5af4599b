#include "core/format/svg/SvgShapes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "support/TestData.hpp"

using namespace Kerfa;

namespace {

// A path of straight segments through the points (controls at the thirds).
SvgPath straight_path(const std::vector<SvgPoint> &pts, bool closed)
{
    SvgPath path;
    path.points.push_back(pts.front());
    for (size_t i = 1; i < pts.size(); ++i) {
        const SvgPoint a = pts[i - 1], b = pts[i];
        path.points.push_back({a.x + (b.x - a.x) / 3.f, a.y + (b.y - a.y) / 3.f});
        path.points.push_back({b.x - (b.x - a.x) / 3.f, b.y - (b.y - a.y) / 3.f});
        path.points.push_back(b);
    }
    path.closed = closed;
    path.bounds = {1e9f, 1e9f, -1e9f, -1e9f};
    for (const SvgPoint &p : pts) {
        path.bounds[0] = std::min(path.bounds[0], p.x);
        path.bounds[1] = std::min(path.bounds[1], p.y);
        path.bounds[2] = std::max(path.bounds[2], p.x);
        path.bounds[3] = std::max(path.bounds[3], p.y);
    }
    return path;
}

SvgShape square_shape(float x, float size)
{
    SvgShape s;
    s.fill = {SvgPaintType::Color, 0xFF000000u};
    s.paths.push_back(straight_path({{x, 0.f}, {x + size, 0.f}, {x + size, size}, {x, size}, {x, 0.f}}, true));
    return s;
}

NSVGLineParams params(double scale)
{
    NSVGLineParams p;
    p.curve_tolerance = 1.;
    p.max_curve_level = 10;
    p.scale = scale;
    p.negate_y = false;
    p.max_heal_iterations = 10;
    return p;
}

DashesParam dashes(std::initializer_list<float> pattern, float remaining)
{
    DashesParam d;
    for (float v : pattern)
        d.pattern[d.pattern_count++] = v;
    d.remaining = remaining;
    return d;
}

} // namespace

TEST(SvgShapes, LinearizeStraightAndCurvedPaths)
{
    NSVGLineParams p = params(10.);
    p.negate_y = true;
    // Corners scaled and rounded halves away from zero; y negated.
    const LinesPath lp = linearize_path({straight_path({{1.f, 2.f}, {0.25f, 2.f}, {-0.25f, 3.f}}, false)}, p);
    ASSERT_EQ(lp.polylines.size(), 1u);
    EXPECT_TRUE(lp.polygons.empty());
    EXPECT_EQ(lp.polylines[0].points, (Points{{10, -20}, {3, -20}, {-3, -30}}));

    // A quarter circle, closed: flattened into a polygon within the tolerance.
    SvgPath arc;
    const float k = 0.5522847f * 100.f;
    arc.points = {{100.f, 0.f}, {100.f, k}, {k, 100.f}, {0.f, 100.f}, {0.f, 66.67f}, {0.f, 33.33f}, {0.f, 0.f},
                  {33.33f, 0.f}, {66.67f, 0.f}, {100.f, 0.f}};
    arc.closed = true;
    const LinesPath curved = linearize_path({arc}, params(1.));
    ASSERT_EQ(curved.polygons.size(), 1u);
    EXPECT_GT(curved.polygons[0].points.size(), 8u);
    for (const Point &q : curved.polygons[0].points)
        if (q.x() > 0 && q.y() > 0)
            EXPECT_NEAR(std::hypot(double(q.x()), double(q.y())), 100., 2.);

    // With a single level a curve still reaches its end point.
    NSVGLineParams one = params(1.);
    one.max_curve_level = 1;
    SvgPath open_arc;
    open_arc.points = {{100.f, 0.f}, {100.f, k}, {k, 100.f}, {0.f, 100.f}};
    const LinesPath coarse = linearize_path({open_arc}, one);
    ASSERT_EQ(coarse.polylines.size(), 1u);
    EXPECT_EQ(coarse.polylines[0].points, (Points{{100, 0}, {0, 100}}));
}

TEST(SvgShapes, IdsFollowShapePositions)
{
    SvgImage img;
    img.shapes.push_back(square_shape(0.f, 10.f));
    img.shapes.push_back(square_shape(20.f, 10.f));
    img.shapes.push_back(square_shape(40.f, 10.f));
    for (SvgShape &s : img.shapes) {
        s.stroke = {SvgPaintType::Color, 0xFF0000FFu};
        s.stroke_width = 1.f;
    }
    img.shapes[1].visible = false;
    const ExPolygonsWithIds out = create_shape_with_ids(img, params(1000.));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].id, 0u);
    EXPECT_EQ(out[1].id, 1u);
    EXPECT_EQ(out[2].id, 4u);
    EXPECT_EQ(out[3].id, 5u);
    for (const ExPolygonsWithId &s : out)
        EXPECT_EQ(s.expoly.size(), 1u);
    // The fill of a 10 x 10 square; the stroke band of width 1 around it.
    EXPECT_NEAR(out[0].expoly[0].area(), 1e8, 1e3);
    EXPECT_NEAR(out[1].expoly[0].area(), 11000. * 11000. - 9000. * 9000., 1e4);
    // Centred on the origin together.
    BoundingBox bb;
    for (const ExPolygonsWithId &s : out)
        bb.merge(get_extents(s.expoly));
    EXPECT_NEAR(double(bb.min.x() + bb.max.x()), 0., 2.);
    EXPECT_NEAR(double(bb.min.y() + bb.max.y()), 0., 2.);

    // A hairline stroke without fill gives nothing; a real one only the stroke.
    SvgImage strokes;
    strokes.shapes.push_back(square_shape(0.f, 10.f));
    strokes.shapes[0].fill.type = SvgPaintType::None;
    strokes.shapes[0].stroke.type = SvgPaintType::Color;
    strokes.shapes[0].stroke_width = 1e-6f;
    EXPECT_TRUE(create_shape_with_ids(strokes, params(1000.)).empty());
    strokes.shapes[0].stroke_width = 2.f;
    const ExPolygonsWithIds only_stroke = create_shape_with_ids(strokes, params(1000.));
    ASSERT_EQ(only_stroke.size(), 1u);
    EXPECT_EQ(only_stroke[0].id, 1u);
    EXPECT_TRUE(create_shape_with_ids(SvgImage(), params(1.)).empty());
}

TEST(SvgShapes, FillRuleDecidesHoles)
{
    // Two squares drawn the same way round, one inside the other.
    SvgShape shape = square_shape(0.f, 10.f);
    shape.paths.push_back(straight_path({{3.f, 3.f}, {7.f, 3.f}, {7.f, 7.f}, {3.f, 7.f}, {3.f, 3.f}}, true));
    SvgImage img;
    img.shapes.push_back(shape);
    img.shapes[0].fill_rule = SvgFillRule::EvenOdd;
    ExPolygonsWithIds out = create_shape_with_ids(img, params(1000.));
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].expoly.size(), 1u);
    EXPECT_EQ(out[0].expoly[0].holes.size(), 1u);
    img.shapes[0].fill_rule = SvgFillRule::NonZero;
    out = create_shape_with_ids(img, params(1000.));
    ASSERT_EQ(out[0].expoly.size(), 1u);
    EXPECT_TRUE(out[0].expoly[0].holes.empty());
}

TEST(SvgShapes, Dashes)
{
    const Polyline line(Points{{0, 0}, {5, 0}});
    struct Case { std::initializer_list<float> pattern; float remaining; bool drawing; Polylines expected; };
    const Case cases[] = {
        {{2.f, 1.f}, 2.f, true, {Polyline(Points{{0, 0}, {2, 0}}), Polyline(Points{{3, 0}, {5, 0}})}},
        // Offset 1 into the first dash.
        {{2.f, 1.f}, 1.f, true, {Polyline(Points{{0, 0}, {1, 0}}), Polyline(Points{{2, 0}, {4, 0}})}},
        // A single length alternates dash and gap.
        {{1.f}, 1.f, true, {Polyline(Points{{0, 0}, {1, 0}}), Polyline(Points{{2, 0}, {3, 0}}), Polyline(Points{{4, 0}, {5, 0}})}},
    };
    for (const Case &c : cases) {
        DashesParam d = dashes(c.pattern, c.remaining);
        d.drawing = c.drawing;
        EXPECT_EQ(to_dashes(line, d), c.expected);
    }
    // A dash running over a corner keeps the corner.
    const Polyline corner(Points{{0, 0}, {2, 0}, {2, 2}});
    EXPECT_EQ(to_dashes(corner, dashes({3.f, 10.f}, 3.f)), (Polylines{Polyline(Points{{0, 0}, {2, 0}, {2, 1}})}));

    // Through the shape conversion: dashes 2, gap 1 on a 5 long line give two pieces.
    SvgImage img;
    SvgShape s;
    s.stroke = {SvgPaintType::Color, 0xFF000000u};
    s.stroke_width = 0.5f;
    s.stroke_dash_array = {2.f, 1.f};
    s.paths.push_back(straight_path({{0.f, 0.f}, {5.f, 0.f}}, false));
    img.shapes.push_back(s);
    ExPolygonsWithIds out = create_shape_with_ids(img, params(1000.));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].expoly.size(), 2u);
    // An offset beyond the period wraps: 4 = one period (3) + 1.
    img.shapes[0].stroke_dash_offset = 4.f;
    out = create_shape_with_ids(img, params(1000.));
    ASSERT_EQ(out[0].expoly.size(), 2u);
    double area = 0.;
    for (const ExPolygon &e : out[0].expoly)
        area += e.area();
    EXPECT_NEAR(area, 3000. * 500., 1e3); // dashes 0-1 and 2-4
    img.shapes[0].stroke_dash_offset = -2.f; // same as +1
    out = create_shape_with_ids(img, params(1000.));
    ASSERT_EQ(out[0].expoly.size(), 2u);
}

TEST(SvgShapes, ParsingAndCaching)
{
    EXPECT_EQ(read_from_disk("/nonexistent/file.svg"), nullptr);
    EXPECT_EQ(nsvgParse("<svg", "mm", 96.f), nullptr);

    EmbossShape::SvgFile none;
    EXPECT_EQ(init_image(none), nullptr);
    EXPECT_FALSE(none.file_data);

    EmbossShape::SvgFile file;
    file.file_data = std::make_shared<std::string>(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"96\" height=\"96\">"
        "<rect width=\"96\" height=\"48\"/><circle cx=\"10\" cy=\"10\" r=\"5\" visibility=\"hidden\"/></svg>");
    SvgImage *img = init_image(file);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(init_image(file), img);
    EXPECT_EQ(get_shapes_count(*img), 2u);
    Vec2f32 mn(std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity());
    Vec2f32 mx(-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity());
    bounds(*img, mn, mx);
    EXPECT_NEAR(mn.x(), 0.f, 1e-4f);
    EXPECT_NEAR(mx.x(), 25.4f, 1e-4f);
    EXPECT_NEAR(mx.y(), 12.7f, 1e-4f);
    // Only the visible rectangle is filled.
    EXPECT_EQ(to_polygons(*img, params(1.)).size(), 1u);
}

namespace {

std::string svg_fixture(const char *name) { return KerfaTest::test_data_dir() + "/fuzz/svg/" + name; }

double total_area(const ExPolygons &shapes)
{
    double area = 0.;
    for (const ExPolygon &e : shapes)
        area += e.area();
    return area;
}

} // namespace

TEST(SvgShapes, CoordinatesBeyondTheScaledRangeAreSkipped)
{
    // A rectangle at 1e13 mm: scaled by 1e6 it passes the 64-bit range. With
    // the y flip this overflowed, without it the region builder threw.
    const std::unique_ptr<SvgImage> img = nsvgParseFromFile(svg_fixture("coordinate_beyond_scaled_range.svg"));
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(img->shapes.size(), 2u);
    for (bool negate_y : {true, false}) {
        NSVGLineParams p = params(1e6);
        p.negate_y = negate_y;
        ExPolygonsWithIds out;
        ASSERT_NO_THROW(out = create_shape_with_ids(*img, p)) << negate_y;
        ASSERT_EQ(out.size(), 3u);
        EXPECT_TRUE(out[0].expoly.empty());
        EXPECT_EQ(out[1].id, 1u);
        EXPECT_TRUE(out[1].expoly.empty());
        EXPECT_EQ(out[2].id, 2u);
        EXPECT_NEAR(total_area(out[2].expoly), 1e14, 1e8);
        EXPECT_EQ(to_polygons(*img, p).size(), 1u);
    }

    // Points that cannot be scaled drop their path and leave the others.
    const float inf = std::numeric_limits<float>::infinity();
    const float bad_values[] = {1e13f, -1e13f, inf, -inf, std::numeric_limits<float>::quiet_NaN()};
    for (float bad : bad_values) {
        const std::vector<SvgPath> paths{straight_path({{0.f, 0.f}, {bad, 1.f}, {2.f, 2.f}}, false),
                                         straight_path({{0.f, 0.f}, {1.f, 1.f}}, false),
                                         straight_path({{0.f, bad}, {1.f, 0.f}, {1.f, 1.f}}, true)};
        const LinesPath lp = linearize_path(paths, params(1e6));
        ASSERT_EQ(lp.polylines.size(), 1u) << bad;
        EXPECT_EQ(lp.polylines[0].points, (Points{{0, 0}, {1000000, 1000000}}));
        EXPECT_TRUE(lp.polygons.empty()) << bad;
    }
}

TEST(SvgShapes, StrokeReachingBeyondTheRangeIsSkipped)
{
    // Width 1e9 with a scale of 1e6: the band reaches 1e15 from the square,
    // a miter tip up to the scaled miter limit (4e6) times that. A width of
    // 1e13 reaches past the range with any join, also around a flat line.
    struct Case { SvgLineJoin join; float width; bool flat; bool drawn; };
    const Case cases[] = {{SvgLineJoin::Bevel, 1e9f, false, true},
                          {SvgLineJoin::Round, 1e9f, false, true},
                          {SvgLineJoin::Miter, 1e9f, false, false},
                          {SvgLineJoin::Bevel, 1e13f, false, false},
                          {SvgLineJoin::Bevel, 1e13f, true, false}};
    for (const Case &c : cases) {
        SvgImage img;
        img.shapes.push_back(square_shape(0.f, 10.f));
        if (c.flat)
            img.shapes[0].paths[0] = straight_path({{0.f, 0.f}, {10.f, 0.f}}, false);
        img.shapes[0].fill.type = SvgPaintType::None;
        img.shapes[0].stroke = {SvgPaintType::Color, 0xFF000000u};
        img.shapes[0].stroke_width = c.width;
        img.shapes[0].stroke_line_join = c.join;
        NSVGLineParams p = params(1e6);
        p.curve_tolerance = 1e30; // coarse round joins
        ExPolygonsWithIds out;
        ASSERT_NO_THROW(out = create_shape_with_ids(img, p)) << int(c.join) << " " << c.width;
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].id, 1u);
        EXPECT_EQ(!out[0].expoly.empty(), c.drawn) << int(c.join) << " " << c.width;
    }
}

TEST(SvgShapes, DashesOnLongLines)
{
    // 50000 dashes along 100 mm land exactly on the grid of the pattern.
    const Polyline line(Points{{0, 0}, {100000000, 0}});
    const Polylines fine = to_dashes(line, dashes({1000.f, 1000.f}, 1000.f));
    ASSERT_EQ(fine.size(), 50000u);
    for (size_t k = 0; k < fine.size(); ++k)
        ASSERT_EQ(fine[k].points, (Points{{coord_t(2000 * k), 0}, {coord_t(2000 * k + 1000), 0}})) << k;

    // Patterns that cannot be walked or would cut the line into tens of
    // millions of pieces leave it solid.
    const std::initializer_list<float> solid_patterns[] = {{4.f}, {1.f, 3.f}, {0.f, 0.f}, {0.f}};
    for (const auto &pattern : solid_patterns)
        EXPECT_EQ(to_dashes(line, dashes(pattern, 0.f)), Polylines{line});

    // Through the shape conversion: dashes of 2 units on 100 mm stroke solid.
    const std::unique_ptr<SvgImage> img = nsvgParseFromFile(svg_fixture("dashes_below_resolution.svg"));
    ASSERT_NE(img, nullptr);
    const ExPolygonsWithIds out = create_shape_with_ids(*img, params(1e6));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 1u);
    ASSERT_EQ(out[0].expoly.size(), 1u);
    EXPECT_NEAR(out[0].expoly[0].area(), 1e8 * 1e6, 1e9);

    // Dashes finer than the flattening accuracy (here 1 mm) are drawn solid
    // too; coarser ones are kept.
    SvgImage coarse = *img;
    coarse.shapes[0].stroke_dash_array = {0.4f};
    NSVGLineParams p = params(1e6);
    p.curve_tolerance = 1e12;
    EXPECT_EQ(create_shape_with_ids(coarse, p)[0].expoly.size(), 1u);
    coarse.shapes[0].stroke_dash_array = {2.f};
    EXPECT_EQ(create_shape_with_ids(coarse, p)[0].expoly.size(), 25u);
}
