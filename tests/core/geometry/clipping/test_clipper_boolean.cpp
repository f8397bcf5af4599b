// Region booleans and the reduction of clip sets to a subject's box.

#include "core/geometry/ClipperFixtures.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace Kerfa;
using namespace Kerfa::test;
namespace CLK = Kerfa::ClipperLib;

TEST(ClipperBoolean, EmptyOperands)
{
    const Polygons   none;
    const ExPolygons none_ex;
    const Polygons   s { square(0, 0, 100, 100) };
    EXPECT_TRUE(diff(none, s).empty());
    EXPECT_TRUE(intersection(none, s).empty());
    EXPECT_TRUE(diff_ex(none, s).empty());
    EXPECT_TRUE(intersection_ex(none_ex, s).empty());
    EXPECT_TRUE(xor_ex(none_ex, none_ex).empty());
    EXPECT_TRUE(diff_clipped(none, s).empty());
    EXPECT_TRUE(intersection_clipped(none, s).empty());
    EXPECT_TRUE(diff_clipped(none_ex, s).empty());
    EXPECT_TRUE(union_(none).empty());
    EXPECT_TRUE(union_ex(none).empty());
    EXPECT_TRUE(union_ex(Surfaces()).empty());

    // An empty clip: differences and xor normalise the subject, intersections are empty.
    const Polygons overlapping { square(0, 0, 100, 100), square(50, 0, 150, 100) };
    const Polygons merged = diff(overlapping, none);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_TRUE(same_ring(merged.front(), square(0, 0, 150, 100))) << describe(merged);
    EXPECT_TRUE(intersection(overlapping, none).empty());
    const ExPolygons ex = xor_ex(to_expolygons(overlapping), none_ex);
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_TRUE(same_expolygon(ex.front(), make_expolygon(square(0, 0, 150, 100)))) << describe(ex);
    // Clockwise input comes back counter-clockwise.
    const ExPolygons turned = diff_ex(Polygons { reversed(square(0, 0, 10, 10)) }, none);
    ASSERT_EQ(turned.size(), 1u);
    EXPECT_TRUE(same_ring(turned.front().contour, square(0, 0, 10, 10)));
}

TEST(ClipperBoolean, DifferenceWithAndWithoutSafetyOffset)
{
    const Polygon S = square(0, 0, 100, 100);
    const Polygon inner = square(5, 5, 95, 95);
    EXPECT_TRUE(diff(S, S).empty());
    EXPECT_TRUE(diff(S, S, ApplySafetyOffset::On).empty());

    const Polygons ring = diff(S, inner);
    EXPECT_TRUE(same_polygons_any_order(ring, { S, reversed(inner) })) << describe(ring);
    const ExPolygons ring_ex = diff_ex(Polygons { S }, Polygons { inner });
    ASSERT_EQ(ring_ex.size(), 1u);
    EXPECT_TRUE(same_expolygon(ring_ex.front(), make_expolygon(S, { inner }))) << describe(ring_ex);

    // The clip grows by 10 to 5 beyond S on every side.
    EXPECT_TRUE(diff(S, inner, ApplySafetyOffset::On).empty());
    EXPECT_TRUE(diff_ex(Polygons { S }, Polygons { inner }, ApplySafetyOffset::On).empty());
}

TEST(ClipperBoolean, OperandKindsAgree)
{
    // The same regions given as Polygons, ExPolygons, an ExPolygon, Surfaces
    // and surface pointers give the same results.
    const ExPolygon  frame = make_expolygon(square(0, 0, 100, 100), { square(20, 20, 80, 80) });
    const ExPolygons frame_list { frame };
    const Polygons   frame_polys = to_polygons(frame);
    const Surfaces   frame_surfaces { Surface(SurfaceType::Internal, frame) };
    const SurfacesPtr frame_ptrs { &frame_surfaces.front() };
    const Polygons   bar { square(-10, 40, 110, 60) };
    const ExPolygons bar_ex = to_expolygons(bar);

    const ExPolygons expected_diff = diff_ex(frame_polys, bar);
    ASSERT_EQ(expected_diff.size(), 2u) << describe(expected_diff);
    EXPECT_DOUBLE_EQ(signed_area(expected_diff), 100. * 100. - 60. * 60. - 2 * 20. * 20.);
    EXPECT_EQ(diff_ex(frame_list, bar), expected_diff);
    EXPECT_EQ(diff_ex(frame, bar), expected_diff);
    EXPECT_EQ(diff_ex(frame, bar.front()), expected_diff);
    EXPECT_EQ(diff_ex(frame_surfaces, bar), expected_diff);
    EXPECT_EQ(diff_ex(frame_ptrs, bar_ex), expected_diff);
    EXPECT_EQ(diff_ex(frame_surfaces, Surfaces { Surface(SurfaceType::Top, bar_ex.front()) }), expected_diff);
    EXPECT_EQ(diff(frame_list, bar_ex), diff(frame_polys, bar));
    EXPECT_EQ(diff(frame_surfaces, bar), diff(frame_polys, bar));

    const ExPolygons expected_int = intersection_ex(frame_polys, bar);
    ASSERT_EQ(expected_int.size(), 2u);
    EXPECT_DOUBLE_EQ(signed_area(expected_int), 2 * 20. * 20.);
    EXPECT_EQ(intersection_ex(frame, bar_ex), expected_int);
    EXPECT_EQ(intersection_ex(frame, bar_ex.front()), expected_int);
    EXPECT_EQ(intersection_ex(frame_list, bar_ex.front()), expected_int);
    EXPECT_EQ(intersection_ex(frame_surfaces, frame_list).size(), 1u);
    EXPECT_EQ(intersection_ex(frame_ptrs, bar_ex), expected_int);
    EXPECT_EQ(intersection(frame_polys, bar.front()), intersection(frame_polys, bar));
    EXPECT_EQ(intersection(frame, frame_surfaces.front().expolygon).size(), 2u);
    EXPECT_EQ(intersection(frame_surfaces, bar_ex), intersection(frame_list, bar));
}

TEST(ClipperBoolean, IntersectionUnionXor)
{
    // Squares sharing only an edge do not intersect.
    EXPECT_TRUE(intersection(square(0, 0, 100, 100), square(100, 0, 200, 100)).empty());

    const Polygons two { square(0, 0, 100, 100), square(50, 50, 150, 150) };
    const Polygons u  = union_(two);
    ASSERT_EQ(u.size(), 1u);
    EXPECT_DOUBLE_EQ(signed_area(u), 2 * 100. * 100. - 50. * 50.);
    EXPECT_EQ(union_(Polygons { two[0] }, Polygons { two[1] }), u);
    EXPECT_EQ(union_(to_expolygons(two)), u);

    // A smaller square inside a bigger one: one region under non-zero, a ring under even-odd.
    const Polygons nested { square(0, 0, 100, 100), square(25, 25, 75, 75) };
    const ExPolygons nz = union_ex(nested);
    ASSERT_EQ(nz.size(), 1u);
    EXPECT_TRUE(nz.front().holes.empty());
    const ExPolygons eo = union_ex(nested, CLK::pftEvenOdd);
    ASSERT_EQ(eo.size(), 1u);
    EXPECT_TRUE(same_expolygon(eo.front(), make_expolygon(square(0, 0, 100, 100), { square(25, 25, 75, 75) }))) << describe(eo);
    EXPECT_EQ(union_(nested, CLK::pftEvenOdd).size(), 2u);

    // Xor.
    const ExPolygon S = make_expolygon(square(0, 0, 100, 100));
    EXPECT_TRUE(xor_ex(ExPolygons { S }, S).empty());
    const ExPolygons disjoint = xor_ex(ExPolygons { S }, ExPolygons { make_expolygon(square(200, 0, 300, 100)) });
    EXPECT_TRUE(same_expolygons_any_order(disjoint, { S, make_expolygon(square(200, 0, 300, 100)) }));

    // Unions of region lists with polygons or other lists.
    const ExPolygons a { S };
    const ExPolygons b { make_expolygon(square(50, 0, 150, 100)) };
    EXPECT_EQ(union_ex(a, b, true), union_ex(a, b, false));
    ASSERT_EQ(union_ex(a, b, false).size(), 1u);
    EXPECT_TRUE(same_ring(union_ex(a, b, false).front().contour, square(0, 0, 150, 100)));
    const ExPolygons with_polys = union_ex(a, Polygons { square(100, 0, 200, 100) });
    ASSERT_EQ(with_polys.size(), 1u);
    EXPECT_TRUE(same_ring(with_polys.front().contour, square(0, 0, 200, 100)));
    EXPECT_EQ(union_ex(Surfaces { Surface(SurfaceType::Top, S), Surface(SurfaceType::Top, b.front()) }), union_ex(a, b, false));
}

TEST(ClipperBoolean, ClippedFormsCoverTheSameRegion)
{
    std::mt19937 rng(4711);
    std::uniform_int_distribution<coord_t> coord(-2000, 2000), size(50, 800);
    auto random_square = [&] {
        const coord_t x = coord(rng), y = coord(rng);
        return square(x, y, x + size(rng), y + size(rng));
    };
    for (int round = 0; round < 40; ++round) {
        Polygons subject;
        for (int i = 0; i < 3; ++i)
            subject.push_back(random_square());
        Polygons clip;
        for (int i = 0; i < 12; ++i)
            clip.push_back(i % 4 == 0 ? reversed(random_square()) : random_square());
        // Clip polygons far away and one surrounding everything.
        clip.push_back(square(100000, 100000, 100100, 100100));
        if (round % 2 == 0)
            clip.push_back(square(-100000, -100000, 100000, 100000));
        for (ApplySafetyOffset so : { ApplySafetyOffset::Off, ApplySafetyOffset::On }) {
            EXPECT_EQ(xor_area(diff_clipped(subject, clip, so), diff(subject, clip, so)), 0.) << round;
            EXPECT_EQ(xor_area(intersection_clipped(subject, clip, so), intersection(subject, clip, so)), 0.) << round;
            const ExPolygons subject_ex = union_ex(subject);
            EXPECT_EQ(xor_area(diff_clipped(subject_ex, clip, so), diff_ex(subject_ex, clip, so)), 0.) << round;
            const ExPolygons clip_ex = union_ex(clip, CLK::pftEvenOdd);
            EXPECT_EQ(xor_area(diff_clipped(subject_ex, clip_ex, so), diff_ex(subject_ex, clip_ex, so)), 0.) << round;
        }
    }
}

// ---- Reducing a clip operand to a box ---------------------------------------------

namespace {
const BoundingBox Box(Point(0, 0), Point(100, 100));
}

TEST(ClipperSubjectBox, SinglePolygonCases)
{
    const struct
    {
        const char *name;
        Points      input;
        Points      expected;
        Points      expected_entire;
    } cases[] = {
        { "left of the box", square(-300, 0, -200, 100).points, {}, {} },
        { "all above the box", { Point(0, 200), Point(100, 200), Point(50, 300) }, {}, {} },
        { "two points", { Point(50, 50), Point(60, 60) }, {}, {} },
        { "surrounds the box", square(-1000, -1000, 1000, 1000).points, square(-1000, -1000, 1000, 1000).points,
          square(-1000, -1000, 1000, 1000).points },
        { "one vertex inside", { Point(50, 50), Point(-500, -100), Point(-600, 50), Point(-500, 200) },
          { Point(50, 50), Point(-500, -100), Point(-500, 200) },
          { Point(50, 50), Point(-500, -100), Point(-600, 50), Point(-500, 200) } },
        // A long run far left loses its inner vertices, keeps its ends.
        { "run left of the box",
          { Point(50, -50), Point(-100, -50), Point(-200, 0), Point(-300, 50), Point(-200, 100), Point(-100, 150), Point(50, 150) },
          { Point(50, -50), Point(-100, -50), Point(-100, 150), Point(50, 150) },
          { Point(50, -50), Point(-100, -50), Point(-200, 0), Point(-300, 50), Point(-200, 100), Point(-100, 150), Point(50, 150) } },
        // A vertex on the border has code 0 and stays.
        { "vertex on the border", { Point(0, 50), Point(-300, -100), Point(-400, 50), Point(-300, 200) },
          { Point(0, 50), Point(-300, -100), Point(-300, 200) }, { Point(0, 50), Point(-300, -100), Point(-400, 50), Point(-300, 200) } },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ClipperUtils::clip_clipper_polygon_with_subject_bbox(c.input, Box), c.expected) << c.name;
        Points out { Point(1, 1) };
        ClipperUtils::clip_clipper_polygon_with_subject_bbox(c.input, Box, out, true);
        EXPECT_EQ(out, c.expected_entire) << c.name;
        Polygon poly_out;
        ClipperUtils::clip_clipper_polygon_with_subject_bbox(Polygon(c.input), Box, poly_out);
        EXPECT_EQ(poly_out.points, c.expected) << c.name;
        EXPECT_EQ(ClipperUtils::clip_clipper_polygon_with_subject_bbox(Polygon(c.input), Box, true).points, c.expected_entire) << c.name;

        // The 3D form picks the same points and carries the third coordinate.
        std::vector<Vec3i32> in3;
        for (size_t i = 0; i < c.input.size(); ++i)
            in3.emplace_back(int(c.input[i].x()), int(c.input[i].y()), int(i));
        const std::vector<Vec3i32> out3 = ClipperUtils::clip_clipper_polygon_with_subject_bbox(in3, Box);
        ASSERT_EQ(out3.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < out3.size(); ++i) {
            EXPECT_EQ(Point(out3[i].x(), out3[i].y()), c.expected[i]) << c.name;
            EXPECT_EQ(c.input[size_t(out3[i].z())], c.expected[i]) << c.name;
        }
    }
}

TEST(ClipperSubjectBox, PolygonSetsDropVanishedPaths)
{
    const Polygons in { square(-300, 0, -200, 100), square(50, 50, 60, 60), square(300, 0, 400, 100), square(-50, -50, 150, 150) };
    const Polygons out = ClipperUtils::clip_clipper_polygons_with_subject_bbox(in, Box);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], in[1]);
    EXPECT_EQ(out[1], in[3]);

    // A hole beyond one side of the box vanishes, the contour stays.
    const ExPolygon reaching = make_expolygon(square(-500, 0, 50, 100), { square(-400, 10, -300, 90) });
    const Polygons  parts = ClipperUtils::clip_clipper_polygons_with_subject_bbox(reaching, Box);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts.front(), reaching.contour);
    const Polygons list_parts = ClipperUtils::clip_clipper_polygons_with_subject_bbox(ExPolygons { reaching, reaching }, Box, true);
    EXPECT_EQ(list_parts, (Polygons { reaching.contour, reaching.contour }));
    // A hole reaching into the box stays, clockwise.
    const ExPolygon holed = make_expolygon(square(-500, -500, 500, 500), { square(40, 40, 60, 60) });
    const Polygons  both = ClipperUtils::clip_clipper_polygons_with_subject_bbox(holed, Box);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1], holed.holes.front());
}

TEST(ClipperSubjectBox, InsideOfTheBoxIsUnchanged)
{
    // Random star-ish polygons: clipped to the box, the reduced polygon covers
    // exactly what the original covers.
    std::mt19937                            rng(12345);
    std::uniform_int_distribution<coord_t> coord(-600, 700);
    const Polygon                           box_poly = square(0, 0, 100, 100);
    for (int round = 0; round < 200; ++round) {
        Polygon p;
        const int n = 3 + round % 20;
        for (int i = 0; i < n; ++i)
            p.points.emplace_back(coord(rng), coord(rng));
        const Polygon reduced = ClipperUtils::clip_clipper_polygon_with_subject_bbox(p, Box, false);
        const Polygons a = intersection(Polygons { p }, box_poly);
        const Polygons b = reduced.points.empty() ? Polygons() : intersection(Polygons { reduced }, box_poly);
        EXPECT_EQ(xor_area(a, b), 0.) << round << " " << describe(p.points);
    }
}
