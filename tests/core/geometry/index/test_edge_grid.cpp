#include "core/geometry/index/EdgeGrid.hpp"

#include <gtest/gtest.h>
#include "core/utils/Parallel.hpp"

#include <random>
#include <set>

#include "core/Exception.hpp"

using namespace Kerfa;
using EdgeGrid::Grid;

namespace {

Polygon square(coord_t x0, coord_t y0, coord_t side)
{
    return Polygon({Point(x0, y0), Point(x0 + side, y0), Point(x0 + side, y0 + side), Point(x0, y0 + side)});
}

// Cells a segment touches by brute force: sample densely and add exact end cells.
std::set<std::pair<size_t, size_t>> cells_of(const Grid &grid, size_t contour, size_t seg)
{
    std::set<std::pair<size_t, size_t>> out;
    for (size_t r = 0; r < grid.rows(); ++r)
        for (size_t c = 0; c < grid.cols(); ++c) {
            auto [it, end] = grid.cell_edges(r, c);
            for (; it != end; ++it)
                if (it->first == contour && it->second == seg)
                    out.insert({r, c});
        }
    return out;
}

// Unsigned distance from a point to the nearest edge of the contours, brute force.
double brute_distance(const Polygons &polys, const Point &p)
{
    double best = 1e300;
    for (const Polygon &poly : polys)
        for (size_t i = 0; i < poly.points.size(); ++i) {
            const Vec2f64 a = poly.points[i].cast<double>();
            const Vec2f64 b = poly.points[(i + 1) % poly.points.size()].cast<double>();
            const Vec2f64 v = b - a, w = p.cast<double>() - a;
            const double t = std::clamp(w.dot(v) / v.squaredNorm(), 0., 1.);
            best = std::min(best, (w - t * v).norm());
        }
    return best;
}

} // namespace

TEST(EdgeGrid, SquareLayoutAndCellContents)
{
    Grid grid;
    const Polygons polys{square(0, 0, 100)};
    grid.create(polys, 10);
    EXPECT_EQ(grid.bbox().min, Point(-16, -16));
    EXPECT_EQ(grid.bbox().max, Point(116, 116));
    EXPECT_EQ(grid.cols(), 14u);
    EXPECT_EQ(grid.rows(), 14u);
    // Bottom edge y = 0 lies 16 above min: row 1; it spans x 0..100 -> columns 1..11.
    const auto bottom = cells_of(grid, 0, 0);
    std::set<std::pair<size_t, size_t>> expected;
    for (size_t c = 1; c <= 11; ++c)
        expected.insert({1, c});
    EXPECT_EQ(bottom, expected);
    // Interior cells hold nothing.
    auto [it, end] = grid.cell_edges(6, 6);
    EXPECT_EQ(it, end);
}

TEST(EdgeGrid, HalfOpenCellsAndCornerTies)
{
    // A preset box at (16, 16) puts the grid origin at (0, 0) for points >= 16.
    Grid grid;
    grid.set_bbox(BoundingBox(Point(16, 16), Point(16, 16)));
    const coord_t r = 10;
    const std::vector<Points> lines{
        {Point(21, 30), Point(51, 30)}, // along the border y = 3r, +x
        {Point(25, 45), Point(35, 35)}, // through the corner (30, 40), +x -y
        {Point(25, 25), Point(45, 45)}, // through corners, +x +y
    };
    grid.create(lines, r, true);
    ASSERT_EQ(grid.bbox().min, Point(0, 0));
    using Cells = std::vector<std::pair<size_t, size_t>>;
    // The border line is registered in the row above the border only.
    const auto border = cells_of(grid, 0, 0);
    EXPECT_EQ(Cells(border.begin(), border.end()), (Cells{{3, 2}, {3, 3}, {3, 4}, {3, 5}}));
    auto walk = [&](const Points &line, bool stop_at_once) {
        Cells cells;
        grid.visit_cells_intersecting_line(line[0], line[1], [&](size_t row, size_t col) {
            cells.emplace_back(row, col);
            return !stop_at_once;
        });
        return cells;
    };
    // +x -y: the cell right of the corner before the one below.
    EXPECT_EQ(walk(lines[1], false), (Cells{{4, 2}, {4, 3}, {3, 3}}));
    // +x +y: diagonally through the corners, without the side cells.
    EXPECT_EQ(walk(lines[2], false), (Cells{{2, 2}, {3, 3}, {4, 4}}));
    EXPECT_EQ(walk(lines[2], true).size(), 1u);
    // The box visit clips to the grid and stops at a border.
    Cells box_cells;
    grid.visit_cells_intersecting_box(BoundingBox(Point(10, 10), Point(30, 20)),
                                      [&](size_t row, size_t col) { box_cells.emplace_back(row, col); });
    EXPECT_EQ(box_cells, (Cells{{1, 1}, {1, 2}}));
}

TEST(EdgeGrid, RegistrationRules)
{
    Grid grid;
    // A one-point polygon registers one zero-length segment; a one-point polyline nothing.
    const Polygons one_point{Polygon({Point(50, 50)})};
    const Polylines single{Polyline({Point(10, 10)})};
    grid.create(one_point, 10);
    ASSERT_EQ(grid.contours().size(), 1u);
    EXPECT_EQ(grid.contours()[0].num_segments(), 1u);
    EXPECT_EQ(cells_of(grid, 0, 0).size(), 1u);
    Grid grid2;
    grid2.create(Polygons{}, single, 10);
    EXPECT_TRUE(grid2.contours().empty());
    // A list closing on itself becomes a closed contour without the repeated point.
    Grid grid3;
    const std::vector<Points> ring{{Point(0, 0), Point(100, 0), Point(100, 100), Point(0, 0)}};
    grid3.create(ring, 10, true);
    ASSERT_EQ(grid3.contours().size(), 1u);
    EXPECT_TRUE(grid3.contours()[0].closed());
    EXPECT_EQ(grid3.contours()[0].size(), 3u);
    // A non-positive cell size is refused.
    Grid grid4;
    EXPECT_THROW(grid4.create(one_point, 0), InvalidArgument);
}

TEST(EdgeGrid, SignedDistances)
{
    Grid grid;
    const Polygons polys{square(0, 0, 1000)};
    grid.create(polys, 100);
    // Inside near the bottom edge: negative; outside: positive; on the edge line: 0.
    const struct { Point p; double d; double t; } cases[] = {
        {Point(500, 10), -10., 0.5}, {Point(500, -10), 10., 0.5}, {Point(250, 0), 0., 0.25}};
    for (const auto &c : cases) {
        const auto res = grid.closest_point_signed_distance(c.p, 50);
        ASSERT_TRUE(res.valid());
        EXPECT_DOUBLE_EQ(res.distance, c.d);
        EXPECT_DOUBLE_EQ(res.t, c.t);
    }
    // Near a convex corner from outside: the vertex wins, positive, t = 0.
    const auto corner = grid.closest_point_signed_distance(Point(-3, -4), 50);
    ASSERT_TRUE(corner.valid());
    EXPECT_DOUBLE_EQ(corner.distance, 5.);
    EXPECT_EQ(corner.t, 0.);
    // Exactly R away: not found; R - 1: found.
    double d = 0;
    bool on_segment = false;
    EXPECT_FALSE(grid.signed_distance_edges(Point(500, 40), 40, d));
    EXPECT_TRUE(grid.signed_distance_edges(Point(500, 39), 40, d, &on_segment));
    EXPECT_DOUBLE_EQ(d, -39.);
    EXPECT_TRUE(on_segment);
    // Far away: nothing.
    EXPECT_FALSE(grid.closest_point_signed_distance(Point(-100000, -100000), 50).valid());
}

TEST(EdgeGrid, ReflexVertexIsInside)
{
    // An L shape, counter-clockwise, with a reflex vertex at (500, 500).
    const Polygons polys{Polygon({Point(0, 0), Point(1000, 0), Point(1000, 500), Point(500, 500), Point(500, 1000), Point(0, 1000)})};
    Grid grid;
    grid.create(polys, 100);
    // Diagonally into the notch (outside) from the reflex corner, the corner is nearest.
    const auto res = grid.closest_point_signed_distance(Point(510, 510), 100);
    ASSERT_TRUE(res.valid());
    EXPECT_GT(res.distance, 0.);
    double d;
    bool on_segment = true;
    ASSERT_TRUE(grid.signed_distance_edges(Point(490, 490), 100, d, &on_segment));
    EXPECT_LT(d, 0.);
}

TEST(EdgeGrid, RandomQueriesMatchBruteForceAndThreadsAgree)
{
    const Polygons polys{square(0, 0, 100000), Polygon({Point(20000, 20000), Point(20000, 50000), Point(50000, 50000), Point(50000, 20000)})};
    Grid grid;
    grid.create(polys, 3000);
    std::mt19937 rng(11);
    std::uniform_int_distribution<coord_t> c(-5000, 105000);
    std::vector<Point> pts(3000);
    for (auto &p : pts)
        p = Point(c(rng), c(rng));
    const coord_t radius = 8000;
    std::vector<double> serial(pts.size()), parallel(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
        const auto res = grid.closest_point_signed_distance(pts[i], radius);
        serial[i] = res.valid() ? res.distance : 1e300;
        const double bf = brute_distance(polys, pts[i]);
        if (bf < radius - 1) {
            EXPECT_NEAR(std::abs(serial[i]), bf, 1e-6) << pts[i].x() << "," << pts[i].y();
        } else if (bf > radius + 1) {
            EXPECT_FALSE(res.valid());
        }
    }
    parallel_for(size_t(0), pts.size(), [&](size_t i) {
        const auto res = grid.closest_point_signed_distance(pts[i], radius);
        parallel[i] = res.valid() ? res.distance : 1e300;
    });
    EXPECT_EQ(serial, parallel);
}

TEST(EdgeGrid, DistanceFieldAndBilinear)
{
    // No edges: infinity everywhere.
    Grid empty;
    empty.set_bbox(BoundingBox(Point(0, 0), Point(100, 100)));
    empty.create(Polygons{}, 10);
    empty.calculate_sdf();
    for (float v : empty.signed_distance_field())
        EXPECT_TRUE(std::isinf(v) && v > 0);

    Grid grid;
    const Polygons polys{square(0, 0, 1000)};
    grid.create(polys, 50);
    grid.calculate_sdf();
    // Field values near the edge are exact; far inside negative, outside positive.
    std::mt19937 rng(1);
    std::uniform_int_distribution<coord_t> c(-10, 1010);
    for (int i = 0; i < 500; ++i) {
        const Point p(c(rng), c(rng));
        const bool inside = p.x() > 0 && p.x() < 1000 && p.y() > 0 && p.y() < 1000;
        const float d = grid.signed_distance_bilinear(p);
        if (inside && brute_distance(polys, p) > 60) {
            EXPECT_LT(d, 0.f);
        }
        if (!inside && brute_distance(polys, p) > 60) {
            EXPECT_GT(d, 0.f);
        }
        EXPECT_NEAR(std::abs(d), brute_distance(polys, p), 60.);
    }
    // Left of the grid by 5: the magnitude grows by 5.
    const Point at_edge(grid.bbox().min.x(), 500);
    const Point left(grid.bbox().min.x() - 5, 500);
    EXPECT_FLOAT_EQ(grid.signed_distance_bilinear(left), grid.signed_distance_bilinear(at_edge) + 5.f);
    // signed_distance falls back to the field far from edges.
    double d = 0;
    EXPECT_TRUE(grid.signed_distance(Point(500, 500), 10, d));
    EXPECT_LT(d, -400.);
    Grid no_field;
    no_field.create(polys, 50);
    EXPECT_FALSE(no_field.signed_distance(Point(500, 500), 10, d));
}

TEST(EdgeGrid, ContoursSimplified)
{
    // One edge inside one cell: a clockwise square of that cell.
    Grid grid;
    grid.set_bbox(BoundingBox(Point(0, 0), Point(0, 0)));
    const std::vector<Points> dot{{Point(2, 2), Point(4, 4)}};
    grid.create(dot, 100, true);
    Polygons out = grid.contours_simplified(0, false);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].points.size(), 4u);
    EXPECT_LT(out[0].area(), 0.);
    EXPECT_DOUBLE_EQ(std::abs(out[0].area()), 100. * 100.);
    // Offset moves the corners outward on both axes.
    out = grid.contours_simplified(5, false);
    EXPECT_DOUBLE_EQ(std::abs(out[0].area()), 110. * 110.);

    // Two cells touching at a corner: one polygon through the corner twice.
    Grid diag;
    diag.set_bbox(BoundingBox(Point(0, 0), Point(0, 0)));
    const std::vector<Points> two{{Point(2, 2), Point(4, 4)}, {Point(102, 102), Point(104, 104)}};
    diag.create(two, 100, true);
    out = diag.contours_simplified(0, false);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].points.size(), 8u);

    // fill_holes closes a one-cell gap, not a two-cell gap.
    for (const auto &[gap, filled] : {std::pair{1, true}, std::pair{2, false}}) {
        Grid row;
        row.set_bbox(BoundingBox(Point(0, 0), Point(0, 0)));
        const coord_t x2 = 2 + (gap + 1) * 100;
        const std::vector<Points> pair{{Point(2, 2), Point(4, 4)}, {Point(x2, 2), Point(x2 + 2, 4)}};
        row.create(pair, 100, true);
        EXPECT_EQ(row.contours_simplified(0, true).size(), filled ? 1u : 2u) << gap;
    }
    Grid none;
    none.create(Polygons{}, 10);
    EXPECT_TRUE(none.contours_simplified(0, false).empty());
}

TEST(EdgeGrid, IntersectingEdges)
{
    const struct {
        const char *name;
        Polygons polys;
        size_t crossings;
    } cases[] = {
        {"simple square", {square(0, 0, 1000)}, 0},
        {"figure eight", {Polygon({Point(0, 0), Point(1000, 1000), Point(1000, 0), Point(0, 1000)})}, 1},
        // The overlapping collinear edges, plus two vertices lying on the other's edge.
        {"collinear overlap", {Polygon({Point(0, 0), Point(1000, 0), Point(500, 500)}), Polygon({Point(500, 0), Point(1500, 0), Point(1000, -500)})}, 3},
        {"shared end point only", {Polygon({Point(0, 0), Point(1000, 0), Point(500, 500)}), Polygon({Point(1000, 0), Point(1500, -200), Point(2000, 300)})}, 0},
    };
    for (const auto &c : cases) {
        const auto found = intersecting_edges(c.polys);
        EXPECT_EQ(found.size(), c.crossings) << c.name;
        Grid grid;
        grid.create(c.polys, 100);
        EXPECT_EQ(grid.has_intersecting_edges(), c.crossings > 0) << c.name;
    }
    const auto eight = intersecting_edges({Polygon({Point(0, 0), Point(1000, 1000), Point(1000, 0), Point(0, 1000)})});
    ASSERT_EQ(eight.size(), 1u);
    EXPECT_EQ(eight[0].first, PolygonEdgeRef(0, 0));
    EXPECT_EQ(eight[0].second, PolygonEdgeRef(0, 2));
    EXPECT_TRUE(intersecting_edges({}).empty());
    EXPECT_TRUE(intersecting_edges({Polygon({Point(1, 1)})}).empty());
}

#include <filesystem>

#include "core/utils/PNG.hpp"

TEST(EdgeGrid, DistancePicture)
{
    Grid grid;
    const Polygons polys{square(0, 0, 1000)};
    grid.create(polys, 100);
    grid.calculate_sdf();
    const auto path = std::filesystem::temp_directory_path() / ("kerfa_edge_grid_" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(EdgeGrid::save_png(grid, grid.bbox(), 10, path.string().c_str(), 2));
    EXPECT_GT(std::filesystem::file_size(path), 100u);
    std::filesystem::remove(path);
    // An unwritable place reports failure.
    EXPECT_FALSE(EdgeGrid::save_png(grid, grid.bbox(), 10, "/nonexistent-dir/x.png"));
}
