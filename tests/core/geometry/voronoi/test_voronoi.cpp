#include "core/geometry/voronoi/Voronoi.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace Kerfa;
using namespace Kerfa::Geometry;
using boost::polygon::SOURCE_CATEGORY_INITIAL_SEGMENT;
using boost::polygon::SOURCE_CATEGORY_SEGMENT_END_POINT;
using boost::polygon::SOURCE_CATEGORY_SEGMENT_START_POINT;
using boost::polygon::SOURCE_CATEGORY_SINGLE_POINT;

namespace {

Lines square_lines(coord_t size)
{
    const Point p[4] = {{0, 0}, {size, 0}, {size, size}, {0, size}};
    return {Line(p[0], p[1]), Line(p[1], p[2]), Line(p[2], p[3]), Line(p[3], p[0])};
}

template <typename Fn>
void expect_throw_message(Fn fn, const std::string &message)
{
    try {
        fn();
        ADD_FAILURE() << "expected: " << message;
    } catch (const std::exception &e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

} // namespace

TEST(VoronoiDiagram, SquareNeedsNoRepair)
{
    const Lines lines = square_lines(1000000);
    VoronoiDiagram vd;
    vd.construct_voronoi(lines.begin(), lines.end(), true);
    EXPECT_EQ(vd.issue_type(), VoronoiDiagram::NO_ISSUE);
    EXPECT_EQ(vd.state(), VoronoiDiagram::NOT_NEEDED);
    EXPECT_FALSE(vd.is_modified());
    // Four segment cells and four corner cells.
    EXPECT_EQ(vd.cells().size(), 8u);
    bool centre = false;
    for (const VoronoiVertex &v : vd.vertices())
        centre |= VoronoiUtils::to_point(v) == Point(500000, 500000);
    EXPECT_TRUE(centre);
    EXPECT_TRUE(VoronoiUtilsCgal::is_voronoi_diagram_planar_angle(vd, lines.begin(), lines.end()));
    EXPECT_TRUE(VoronoiUtilsCgal::is_voronoi_diagram_planar_intersection(vd));
    for (const VoronoiEdge &e : vd.edges())
        EXPECT_EQ(e.color(), 0u);

    // Every segment cell has its run of edges along the inner side.
    for (const VoronoiCell &cell : vd.cells()) {
        if (!cell.contains_segment())
            continue;
        const auto range = VoronoiUtils::compute_segment_cell_range(cell, lines.begin(), lines.end());
        ASSERT_NE(range.first_edge, nullptr);
        ASSERT_NE(range.last_edge, nullptr);
        EXPECT_EQ(range.segment_start, lines[cell.source_index()].b);
        EXPECT_EQ(VoronoiUtils::to_point(range.first_edge->vertex0()), range.segment_start);
        EXPECT_EQ(VoronoiUtils::to_point(range.last_edge->vertex1()), range.segment_end);
    }
}

TEST(VoronoiDiagram, EmptyUncheckedAndRebuilt)
{
    VoronoiDiagram vd;
    const Lines none;
    vd.construct_voronoi(none.begin(), none.end(), true);
    EXPECT_EQ(vd.state(), VoronoiDiagram::NOT_NEEDED);
    EXPECT_EQ(vd.issue_type(), VoronoiDiagram::NO_ISSUE);
    EXPECT_TRUE(vd.vertices().empty());

    const Lines lines = square_lines(1000);
    vd.construct_voronoi(lines.begin(), lines.end(), false);
    EXPECT_EQ(vd.state(), VoronoiDiagram::NOT_CHECKED);
    EXPECT_EQ(vd.issue_type(), VoronoiDiagram::UNCHECKED);
    EXPECT_EQ(vd.cells().size(), 8u);

    vd.clear();
    EXPECT_TRUE(vd.cells().empty());
    EXPECT_EQ(vd.state(), VoronoiDiagram::NOT_CHECKED);

    const Lines huge{Line(Point(0, 0), Point(coord_t(1) << 40, 0))};
    EXPECT_THROW(vd.construct_voronoi(huge.begin(), huge.end(), true), InvalidArgument);
}

TEST(VoronoiDiagram, RepairByRotationRestoresInputPoints)
{
    // A rectangle with a notch: some vertices sit on input end points, others
    // inside. After a rotated rebuild the end-point vertices are exact again
    // and the inner ones are rotated back.
    const Points pts{{0, 0}, {4000000, 0}, {4000000, 1000000}, {2500000, 1000000}, {2000000, 400000},
                     {1500000, 1000000}, {0, 1000000}};
    Lines lines;
    for (size_t i = 0; i < pts.size(); ++i)
        lines.emplace_back(pts[i], pts[(i + 1) % pts.size()]);

    VoronoiDiagram reference;
    reference.construct_voronoi(lines.begin(), lines.end(), false);

    VoronoiDiagram vd;
    vd.construct_voronoi(lines.begin(), lines.end(), false);
    const auto issue = vd.try_to_repair_degenerated_voronoi_diagram_by_rotation(lines.begin(), lines.end(), M_PI / 7.);
    EXPECT_EQ(issue, VoronoiDiagram::NO_ISSUE);
    EXPECT_TRUE(vd.is_modified());
    // Rounding the rotated input may split degenerate vertices and move those
    // of nearly parallel edges far out, but every vertex of the unrotated
    // diagram is found again within rounding.
    EXPECT_EQ(vd.cells().size(), reference.cells().size());
    size_t exact = 0;
    for (const VoronoiVertex &v : vd.vertices()) {
        EXPECT_EQ(v.color(), 0u);
        for (const Point &p : pts)
            if (v.x() == double(p.x()) && v.y() == double(p.y()))
                ++exact;
    }
    for (const VoronoiVertex &r : reference.vertices()) {
        double best = 1e30;
        for (const VoronoiVertex &v : vd.vertices())
            best = std::min(best, std::hypot(r.x() - v.x(), r.y() - v.y()));
        EXPECT_LT(best, 2.) << r.x() << ", " << r.y();
    }
    EXPECT_EQ(exact, pts.size());
    // Every link of the own lists points into the own lists.
    const auto &edges = vd.edges();
    for (const VoronoiEdge &e : edges) {
        EXPECT_GE(e.twin(), edges.data());
        EXPECT_LT(e.twin(), edges.data() + edges.size());
        EXPECT_GE(e.cell(), vd.cells().data());
        EXPECT_LT(e.cell(), vd.cells().data() + vd.cells().size());
    }
    EXPECT_EQ(VoronoiDiagram::detect_known_issues(vd, lines.begin(), lines.end()), VoronoiDiagram::NO_ISSUE);

    // Building again on the same object describes the new input only.
    const Lines square = square_lines(1000);
    vd.construct_voronoi(square.begin(), square.end(), true);
    EXPECT_FALSE(vd.is_modified());
    EXPECT_EQ(vd.cells().size(), 8u);
}

TEST(VoronoiDiagram, NearlyFlatEdgeNeedsRotation)
{
    // A simple polygon whose bottom runs through points one unit off a line:
    // the diagram as built has a defect that a rotated rebuild does not.
    const Points pts{{876140, 0}, {1179509, 1}, {1469823, 2}, {2316165, 2}, {3310598, 2}, {3611848, 1},
                     {3675792, 1}, {4213133, 0}, {4213133, 1000000}, {0, 1000000}};
    Lines lines;
    for (size_t i = 0; i < pts.size(); ++i)
        lines.emplace_back(pts[i], pts[(i + 1) % pts.size()]);

    VoronoiDiagram as_built;
    as_built.construct_voronoi(lines.begin(), lines.end(), false);
    EXPECT_NE(VoronoiDiagram::detect_known_issues(as_built, lines.begin(), lines.end()), VoronoiDiagram::NO_ISSUE);

    VoronoiDiagram vd;
    vd.construct_voronoi(lines.begin(), lines.end(), true);
    EXPECT_EQ(vd.state(), VoronoiDiagram::REPAIRED);
    EXPECT_EQ(vd.issue_type(), VoronoiDiagram::NO_ISSUE);
    EXPECT_TRUE(vd.is_modified());
    EXPECT_EQ(VoronoiDiagram::detect_known_issues(vd, lines.begin(), lines.end()), VoronoiDiagram::NO_ISSUE);
    size_t exact = 0;
    for (const VoronoiVertex &v : vd.vertices()) {
        EXPECT_EQ(v.color(), 0u);
        for (const Point &p : pts)
            exact += v.x() == double(p.x()) && v.y() == double(p.y());
    }
    EXPECT_EQ(exact, pts.size());

    vd.clear();
    EXPECT_FALSE(vd.is_modified());
    EXPECT_TRUE(vd.vertices().empty());
    EXPECT_EQ(vd.state(), VoronoiDiagram::NOT_CHECKED);
}

TEST(VoronoiDiagram, CellChecksFindEdgesOnTheWrongSide)
{
    // Checking a diagram against the reversed input: the inner runs of the
    // segment cells lie to the right of the reversed segments.
    const Lines lines = square_lines(1000000);
    VoronoiDiagram vd;
    vd.construct_voronoi(lines.begin(), lines.end(), false);
    Lines reversed = lines;
    for (Line &l : reversed)
        l.reverse();
    const auto issue = VoronoiDiagram::detect_known_voronoi_cell_issues(vd, reversed.begin(), reversed.end());
    EXPECT_NE(issue, VoronoiDiagram::NO_ISSUE);
    EXPECT_EQ(VoronoiDiagram::detect_known_voronoi_edge_issues(vd), VoronoiDiagram::NO_ISSUE);
}

TEST(VoronoiUtils, PointsAndSources)
{
    EXPECT_EQ(VoronoiUtils::to_point(VoronoiVertex(2.5, -2.5)), Point(3, -3));
    EXPECT_EQ(VoronoiUtils::to_point(VoronoiVertex(1.49, -1.5)), Point(1, -2));
    EXPECT_FALSE(VoronoiUtils::is_finite(VoronoiVertex(std::nan(""), 0.)));
    EXPECT_FALSE(VoronoiUtils::is_finite(VoronoiVertex(0., INFINITY)));
    const VoronoiVertex r = VoronoiUtils::make_rotated_vertex(VoronoiVertex(1., 0.), M_PI / 2.);
    EXPECT_NEAR(r.x(), 0., 1e-12);
    EXPECT_NEAR(r.y(), 1., 1e-12);

    const Lines lines = square_lines(10);
    const VoronoiCell segment_cell(1, SOURCE_CATEGORY_INITIAL_SEGMENT);
    const VoronoiCell start_cell(2, SOURCE_CATEGORY_SEGMENT_START_POINT);
    const VoronoiCell end_cell(2, SOURCE_CATEGORY_SEGMENT_END_POINT);
    const VoronoiCell single(0, SOURCE_CATEGORY_SINGLE_POINT);
    const VoronoiCell beyond(4, SOURCE_CATEGORY_INITIAL_SEGMENT);
    EXPECT_EQ(&VoronoiUtils::get_source_segment(segment_cell, lines.begin(), lines.end()), &lines[1]);
    EXPECT_EQ(VoronoiUtils::get_source_point(start_cell, lines.begin(), lines.end()), lines[2].a);
    EXPECT_EQ(VoronoiUtils::get_source_point(end_cell, lines.begin(), lines.end()), lines[2].b);
    expect_throw_message([&] { VoronoiUtils::get_source_segment(start_cell, lines.begin(), lines.end()); },
                         "Voronoi cell doesn't contain a source segment!");
    EXPECT_THROW(VoronoiUtils::get_source_segment(beyond, lines.begin(), lines.end()), OutOfRange);
    expect_throw_message([&] { VoronoiUtils::get_source_segment(beyond, lines.begin(), lines.end()); },
                         "Voronoi cell source index is out of range!");
    expect_throw_message([&] { VoronoiUtils::get_source_point(segment_cell, lines.begin(), lines.end()); },
                         "Voronoi cell doesn't contain a source point!");
    EXPECT_THROW(VoronoiUtils::get_source_point(single, lines.begin(), lines.end()), RuntimeError);

    // Polygon edge indices wrap around at the polygon's last point.
    const Polygons polys{Polygon{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    const std::vector<Arachne::PolygonsSegmentIndex> segs{{&polys, 0, 0}, {&polys, 0, 1}, {&polys, 0, 2}, {&polys, 0, 3}};
    const VoronoiCell last_end(3, SOURCE_CATEGORY_SEGMENT_END_POINT);
    EXPECT_EQ(VoronoiUtils::get_source_point(last_end, segs.begin(), segs.end()), Point(0, 0));
    const Arachne::PathsPointIndex idx = VoronoiUtils::get_source_point_index(last_end, segs.begin(), segs.end());
    EXPECT_EQ(idx.point_idx, 0u);
    EXPECT_EQ(idx.polygons, &polys);
    EXPECT_EQ(Point(segment_low(Arachne::PolygonsSegmentIndex())), Point(0, 0));
}

TEST(VoronoiUtils, PointCellRangeOfPolygonCorners)
{
    const Polygons polys{Polygon{{0, 0}, {1000000, 0}, {1000000, 1000000}, {0, 1000000}}};
    std::vector<Arachne::PolygonsSegmentIndex> segs;
    for (uint32_t i = 0; i < 4; ++i)
        segs.emplace_back(&polys, 0, i);
    VoronoiDiagram vd;
    vd.construct_voronoi(segs.begin(), segs.end(), true);
    EXPECT_EQ(vd.state(), VoronoiDiagram::NOT_NEEDED);
    size_t point_cells = 0;
    for (const VoronoiCell &cell : vd.cells()) {
        if (!cell.contains_point())
            continue;
        ++point_cells;
        // Convex corners: the corner cell reaches inside along one edge pair.
        const auto range = VoronoiUtils::compute_point_cell_range(cell, segs.begin(), segs.end());
        EXPECT_EQ(range.source_point, VoronoiUtils::get_source_point(cell, segs.begin(), segs.end()));
        if (range.first_edge) {
            EXPECT_EQ(VoronoiUtils::to_point(range.first_edge->vertex0()), range.source_point);
            EXPECT_EQ(VoronoiUtils::to_point(range.last_edge->vertex1()), range.source_point);
        }
    }
    EXPECT_EQ(point_cells, 4u);

    // Corner test: convex corner of a counter-clockwise polygon, then reflex.
    EXPECT_TRUE(VoronoiUtils::is_point_inside_polygon_corner({0, 10}, {0, 0}, {10, 0}, {5, 5}));
    EXPECT_FALSE(VoronoiUtils::is_point_inside_polygon_corner({0, 10}, {0, 0}, {10, 0}, {-5, 5}));
    EXPECT_FALSE(VoronoiUtils::is_point_inside_polygon_corner({10, 0}, {0, 0}, {0, 10}, {5, 5}));
    EXPECT_TRUE(VoronoiUtils::is_point_inside_polygon_corner({10, 0}, {0, 0}, {0, 10}, {-5, 5}));
}

TEST(VoronoiUtils, DiscretizeParabola)
{
    const Polygons polys{Polygon{{0, 0}, {1000, 0}, {1000, -10}, {0, -10}}};
    const Arachne::PolygonsSegmentIndex seg(&polys, 0, 0);
    const Point p(500, 1000);
    // y = (x - 500)^2 / 2000 + 500 is equidistant from p and the segment's line.
    const Point s(0, 625), e(1000, 625);
    const Points pts = VoronoiUtils::discretize_parabola(p, seg, s, e, 100, float(M_PI / 2.));
    ASSERT_EQ(pts.size(), 12u); // s, nine samples, the apex, e
    EXPECT_EQ(pts.front(), s);
    EXPECT_EQ(pts.back(), e);
    EXPECT_NE(std::find(pts.begin(), pts.end(), Point(500, 500)), pts.end());
    for (size_t i = 1; i < pts.size(); ++i) {
        EXPECT_GE(pts[i].x(), pts[i - 1].x());
        const double x = double(pts[i].x() - 500);
        EXPECT_NEAR(double(pts[i].y()), x * x / 2000. + 500., 1.);
    }
    // Reversed direction gives the same samples backwards.
    Points back = VoronoiUtils::discretize_parabola(p, seg, e, s, 100, float(M_PI / 2.));
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, pts);
    // A focus on the directrix line: nothing to sample.
    EXPECT_EQ(VoronoiUtils::discretize_parabola(Point(200, 0), seg, s, e, 100, 1.f), (Points{s, e}));
    // A span shorter than half a step: only the apex between the ends.
    EXPECT_EQ(VoronoiUtils::discretize_parabola(p, seg, Point(490, 500), Point(510, 500), 100, float(M_PI / 2.)),
              (Points{Point(490, 500), Point(500, 500), Point(510, 500)}));
}

TEST(VoronoiPlanarity, TangentAndOrientationSigns)
{
    const Vec2f64 t = impl::calculate_parabolic_tangent_vector({0., 1.}, {0., 2.}, {0., 0.}, {1., 0.}, -1);
    EXPECT_EQ(t, Vec2f64(2., 0.));
    // Tangent (2, 0) against straight edges up, down and along it.
    EXPECT_EQ(impl::parabolic_tangent_to_segment_orientation({0., 1.}, {0., 5.}, {0., 2.}, {0., 0.}, {1., 0.}, -1), 1);
    EXPECT_EQ(impl::parabolic_tangent_to_segment_orientation({0., 1.}, {0., -5.}, {0., 2.}, {0., 0.}, {1., 0.}, -1), -1);
    EXPECT_EQ(impl::parabolic_tangent_to_segment_orientation({0., 1.}, {7., 1.}, {0., 2.}, {0., 0.}, {1., 0.}, -1), 0);
    // Two tangents: the same parabola turned the other way points backwards.
    EXPECT_EQ(impl::parabolic_tangent_to_parabolic_tangent_orientation({0., 1.}, {0., 2.}, {0., 0.}, {1., 0.}, -1,
                                                                       {0., 2.}, {0., 0.}, {1., 0.}, 1), 0);
    // The smallest turn away from the tangent still has a sign.
    const double eps = std::ldexp(1., -52);
    EXPECT_EQ(impl::parabolic_tangent_to_segment_orientation({0., 1.}, {1., 1. + eps}, {0., 2.}, {0., 0.}, {1., 0.}, -1), 1);
}
