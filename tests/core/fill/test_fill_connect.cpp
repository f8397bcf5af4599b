#include <gtest/gtest.h>

#include <cmath>

#include "FillTestShapes.hpp"
#include "core/fill/BoundaryInfillGraph.hpp"
#include "core/fill/FillBase.hpp"

using namespace Kerfa;
using namespace FillTest;

namespace {

std::vector<const Polygon *> pointers(const Polygons &polys)
{
    std::vector<const Polygon *> out;
    for (const Polygon &p : polys)
        out.push_back(&p);
    return out;
}

double perimeter(const Polygon &p) { return p.length(); }

// Lines parallel to y at the given x (mm), from the bottom to the top of a rectangle.
Polylines vertical_lines(std::initializer_list<double> xs, double y0, double y1)
{
    Polylines out;
    for (double x : xs)
        out.emplace_back(P(x, y0), P(x, y1));
    return out;
}

} // namespace

TEST(BoundaryGraph, EndsOnContours)
{
    const Polygons boundary { rect(0, 0, 10, 10) };
    const BoundingBox bbox = get_extents(boundary);
    const double total = perimeter(boundary[0]);

    // One line across: its two ends are each other's neighbours.
    {
        const Polylines lines = vertical_lines({ 5. }, 0., 10.);
        BoundaryInfillGraph g = create_boundary_infill_graph(lines, pointers(boundary), bbox, 0.4);
        ASSERT_EQ(g.end_points.size(), 2u);
        ContourIntersectionPoint &a = g.end_points[0], &b = g.end_points[1];
        EXPECT_EQ(a.next_on_contour, &b);
        EXPECT_EQ(a.prev_on_contour, &b);
        EXPECT_EQ(b.next_on_contour, &a);
        EXPECT_EQ(g.contours[0].size(), 6u);
        EXPECT_NEAR(a.free_length_next + b.free_length_next, total, 1.);
        EXPECT_NEAR(a.free_length_next, b.free_length_prev, 1e-6);
        EXPECT_EQ(g.contour_params[0].size(), 7u);
        EXPECT_NEAR(g.contour_params[0].back(), total, 1.);
    }
    // One end alone on its contour; an end on a vertex is not inserted twice;
    // an end 101 units away stays unconnected.
    {
        Polylines lines { Polyline(P(5, 0), P(5, 5)), Polyline(P(10, 10), P(8, 8)),
                          Polyline(Point(coord_t(scale_(3.)), coord_t(scale_(10.)) - 101), P(3, 5)) };
        BoundaryInfillGraph g = create_boundary_infill_graph(lines, pointers(boundary), bbox, 0.4);
        const ContourIntersectionPoint &alone_end = g.end_points[0];
        EXPECT_FALSE(g.end_points[1].on_contour());
        const ContourIntersectionPoint &vertex_end = g.end_points[2];
        ASSERT_TRUE(vertex_end.on_contour());
        EXPECT_EQ(g.point(vertex_end), P(10, 10));
        EXPECT_EQ(g.contours[0].size(), 5u);   // 4 vertices + the end at (5, 0)
        EXPECT_FALSE(g.end_points[4].on_contour());
        EXPECT_EQ(alone_end.next_on_contour, &vertex_end);
        EXPECT_EQ(vertex_end.next_on_contour, &alone_end);
    }
    {
        const Polylines lines { Polyline(P(5, 0), P(5, 5)) };
        BoundaryInfillGraph g = create_boundary_infill_graph(lines, pointers(boundary), bbox, 0.4);
        const ContourIntersectionPoint &cp = g.end_points[0];
        EXPECT_EQ(cp.next_on_contour, &cp);
        EXPECT_EQ(cp.prev_on_contour, &cp);
        EXPECT_NEAR(cp.free_length_prev, total, 1.);
        EXPECT_NEAR(cp.free_length_next, total, 1.);
    }
}

TEST(BoundaryGraph, LineAlongTheBoundaryUsesIt)
{
    const Polygons boundary { rect(0, 0, 10, 10) };
    // A long line 0.5 spacing above the bottom edge, and a line ending on that edge.
    const Polylines lines { Polyline(P(0, 0.2), P(10, 0.2)), Polyline(P(5, 0), P(5, 10)) };
    BoundaryInfillGraph g = create_boundary_infill_graph(lines, pointers(boundary), get_extents(boundary), 0.4);
    const ContourIntersectionPoint &bottom = g.end_points[2];
    ASSERT_TRUE(bottom.on_contour());
    EXPECT_TRUE(bottom.prev_trimmed && bottom.next_trimmed);
    EXPECT_EQ(bottom.free_length_prev, 0.);
    EXPECT_EQ(bottom.free_length_next, 0.);
    // The ends on either side of the stretch are trimmed.
    const ContourIntersectionPoint &left_end = g.end_points[0];   // on the left edge at y = 0.2
    EXPECT_TRUE(left_end.next_trimmed);
    EXPECT_LT(left_end.free_length_next, scale_(1.));
    // A short line marks nothing.
    const Polylines short_lines { Polyline(P(0, 0.2), P(1, 0.2)), Polyline(P(5, 0), P(5, 10)) };
    BoundaryInfillGraph g2 = create_boundary_infill_graph(short_lines, pointers(boundary), get_extents(boundary), 0.4);
    EXPECT_FALSE(g2.end_points[2].prev_trimmed || g2.end_points[2].next_trimmed);
}

TEST(BoundaryGraph, ThickSegmentCollision)
{
    std::pair<double, double> interval;
    // Crossing the capsule's middle: the stretch between its two sides.
    ASSERT_TRUE(line_rounded_thick_segment_collision(Vec2f64(0, -10000), Vec2f64(0, 10000), Vec2f64(-5000, 0),
                                                     Vec2f64(5000, 0), 2000., interval));
    EXPECT_NEAR(interval.first, 8000., 1e-6);
    EXPECT_NEAR(interval.second, 12000., 1e-6);
    // A long line exactly at distance r touches.
    EXPECT_TRUE(line_rounded_thick_segment_collision(Vec2f64(-1000, 200), Vec2f64(1000, 200), Vec2f64(-500, 0), Vec2f64(500, 0), 200., interval));
    // A line shorter than 100 units with its midpoint exactly at r does not.
    EXPECT_FALSE(line_rounded_thick_segment_collision(Vec2f64(-10, 200), Vec2f64(10, 200), Vec2f64(-500, 0), Vec2f64(500, 0), 200., interval));
    // Far away: no collision.
    EXPECT_FALSE(line_rounded_thick_segment_collision(Vec2f64(0, 1000), Vec2f64(10000, 1000), Vec2f64(0, 0), Vec2f64(500, 0), 200., interval));
}

TEST(ConnectInfill, JoinsNeighboursWithinTheAnchorLimit)
{
    const ExPolygon region = square(10.);
    // Nothing in, nothing out.
    Polylines out { Polyline(P(0, 0), P(1, 1)) };
    Fill::connect_infill(Polylines(), region, out, 0.4, params_for(0.2f, 3.f));
    EXPECT_EQ(out.size(), 1u);

    // Two lines 2 mm apart: joined along the boundary with a 3 mm limit; the
    // two ends left open get anchors of the anchor length.
    for (const auto &[anchor, expected] : { std::pair{ 0.00005f, 22. }, std::pair{ 0.5f, 23. } }) {
        out.clear();
        FillParams p = params_for(0.2f, 3.f);
        p.anchor_length = anchor;
        Fill::connect_infill(vertical_lines({ 4., 6. }, 0., 10.), region, out, 0.4, p);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NEAR(out[0].length() * SCALING_FACTOR, expected, 0.01);
        EXPECT_TRUE(all_inside({ region }, out, 0.001));
    }

    // With a 1 mm limit they stay apart and each end gets its anchor.
    out.clear();
    FillParams p = params_for(0.2f, 1.f);
    p.anchor_length = 0.5f;
    Fill::connect_infill(vertical_lines({ 4., 6. }, 0., 10.), region, out, 0.4, p);
    ASSERT_EQ(out.size(), 2u);
    for (const Polyline &pl : out)
        EXPECT_NEAR(pl.length() * SCALING_FACTOR, 11., 0.01);
    EXPECT_TRUE(all_inside({ region }, out, 0.001));

    // An end off every contour is neither joined nor anchored, even far outside the box.
    out.clear();
    Polylines odd { Polyline(P(4, 0), P(4, 5)), Polyline(P(6, 0), P(6, 10)), Polyline(P(300, 300), P(400, 300)) };
    Fill::connect_infill(std::move(odd), region, out, 0.4, params_for(0.2f, 3.f));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].points.front(), P(4, 5));
    EXPECT_EQ(out[1].points, (Points{ P(300, 300), P(400, 300) }));

    // No anchor length: lines come out as they went in.
    out.clear();
    p.anchor_length = 0.00005f;
    Fill::connect_infill(vertical_lines({ 4., 6. }, 0., 10.), region, out, 0.4, p);
    ASSERT_EQ(out.size(), 2u);
    for (const Polyline &pl : out)
        EXPECT_NEAR(pl.length() * SCALING_FACTOR, 10., 0.001);
}

TEST(ConnectInfill, ManyLinesBecomeOneZigZag)
{
    const ExPolygon region = ring(20., 6.);
    Polylines lines;
    for (double x = 1.; x < 20.; x += 1.) {
        if (x > 7. && x < 13.) {
            lines.emplace_back(P(x, 0), P(x, 7));
            lines.emplace_back(P(x, 13), P(x, 20));
        } else
            lines.emplace_back(P(x, 0), P(x, 20));
    }
    const double in_length = total_length(lines);
    Polylines out;
    FillParams p = params_for(0.4f, 1.5f);
    p.anchor_length = 1.f;
    Fill::connect_infill(std::move(lines), region, out, 0.4, p);
    EXPECT_LT(out.size(), 5u);
    EXPECT_GT(total_length(out), in_length);
    EXPECT_TRUE(all_inside({ region }, out, 0.001));
    // The order of the first line of each joined group is kept.
    EXPECT_EQ(out.front().points.front().x() <= P(1, 0).x() || out.front().points.back().x() <= P(1, 0).x(), true);

    // Joining in the given order gives a valid result as well.
    Polylines lines2;
    for (double x = 1.; x < 20.; x += 1.)
        if (x < 7. || x > 13.)
            lines2.emplace_back(P(x, 0), P(x, 20));
    Polylines out2;
    p.join_in_order = true;
    Fill::connect_infill(std::move(lines2), region, out2, 0.4, p);
    EXPECT_TRUE(all_inside({ region }, out2, 0.001));
    EXPECT_LT(out2.size(), 12u);
}

TEST(ConnectBaseSupport, LoopsWithoutLinesAndZigZagAcrossARectangle)
{
    FillParams p = params_for(0.25f);
    // No lines: each contour becomes a loop left open by trim (0.3 x half the width).
    const Polygons boundary { rect(0, 0, 10, 10), rect(20, 0, 21, 1) };
    Polylines out;
    Fill::connect_base_support(Polylines(), boundary, get_extents(boundary), out, 0.4, p);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[0].length() * SCALING_FACTOR, 40. - 0.06, 1e-3);
    EXPECT_NEAR(out[1].length() * SCALING_FACTOR, 4. - 0.06, 1e-3);

    // Lines reaching the bottom and the top of a rectangle: one zig-zag.
    const Polygons rect_boundary { rect(0, 0, 10, 10) };
    Polylines lines = vertical_lines({ 1., 2.6, 4.2, 5.8, 7.4, 9. }, 0., 10.);
    out.clear();
    Fill::connect_base_support(std::move(lines), rect_boundary, get_extents(rect_boundary), out, 0.4, p);
    size_t with_lines = 0;
    for (const Polyline &pl : out) {
        size_t vertical = 0;
        for (size_t k = 0; k + 1 < pl.points.size(); ++k)
            if (pl.points[k].x() == pl.points[k + 1].x() && pl.points[k].x() > P(0.5, 0).x() &&
                pl.points[k].x() < P(9.5, 0).x() && std::abs(pl.points[k].y() - pl.points[k + 1].y()) > scale_(5.))
                ++vertical;
        if (vertical > 0) {
            ++with_lines;
            EXPECT_EQ(vertical, 6u);
        }
    }
    EXPECT_EQ(with_lines, 1u);
    EXPECT_TRUE(all_inside({ ExPolygon(rect_boundary[0]) }, out, 0.001));
}

TEST(ConnectBaseSupport, LineIsNeverJoinedToItself)
{
    FillParams p = params_for(0.1f);
    // A single line across a wide island: its two ends are the only ones.
    const Polygons boundary { rect(0, 0, 20, 10) };
    Polylines out;
    Fill::connect_base_support(vertical_lines({ 10. }, 0., 10.), boundary, get_extents(boundary), out, 0.4, p);
    size_t with_line = 0;
    for (const Polyline &pl : out) {
        EXPECT_FALSE(pl.is_closed());
        for (size_t k = 0; k + 1 < pl.points.size(); ++k)
            if (pl.points[k].x() == P(10, 0).x() && pl.points[k + 1].x() == P(10, 0).x() &&
                std::abs(pl.points[k].y() - pl.points[k + 1].y()) > scale_(5.))
                ++with_line;
    }
    EXPECT_EQ(with_line, 1u);
    EXPECT_TRUE(all_inside({ ExPolygon(boundary[0]) }, out, 0.001));

    // A hole crossed by one scan line: the two pieces are joined around it.
    const Polygons holed { rect(0, 0, 20, 20), [] { Polygon h = rect(8, 8, 12, 12); h.reverse(); return h; }() };
    out.clear();
    Polylines pieces { Polyline(P(10, 0), P(10, 8)), Polyline(P(10, 12), P(10, 20)) };
    Fill::connect_base_support(std::move(pieces), holed, get_extents(holed), out, 0.4, params_for(0.2f));
    size_t both = 0;
    for (const Polyline &pl : out) {
        bool low = false, high = false;
        for (const Point &pt : pl.points) {
            low |= pt == P(10, 0);
            high |= pt == P(10, 20);
        }
        both += low && high;
    }
    EXPECT_EQ(both, 1u);
}

TEST(ConnectBaseSupport, ArchedBoundaryIsPrinted)
{
    // A rectangle with a tall bump on its top edge between two lines: the
    // bump is followed by a join or printed as a stretch of its own.
    Polygon outline({ P(0, 0), P(10, 0), P(10, 10), P(5.8, 10) });
    for (int i = 1; i < 12; ++i) {
        const double a = M_PI * i / 12.;
        outline.points.push_back(P(5. + 0.8 * std::cos(a), 10. + 4. * std::sin(a)));
    }
    outline.points.push_back(P(4.2, 10));
    outline.points.push_back(P(0, 10));
    const Polygons boundary { outline };
    Polylines out;
    Fill::connect_base_support(vertical_lines({ 1., 2.6, 4.2, 5.8, 7.4, 9. }, 0., 10.), boundary, get_extents(boundary),
                               out, 0.4, params_for(0.25f));
    bool over_bump = false;
    for (const Polyline &pl : out)
        for (const Point &p : pl.points)
            over_bump |= p.y() > P(0, 13).y();
    EXPECT_TRUE(over_bump);
    EXPECT_TRUE(all_inside({ ExPolygon(outline) }, out, 0.001));
}
