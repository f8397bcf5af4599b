#include <gtest/gtest.h>

#include <vector>

#include "core/perimeters/arachne/ExtrusionLine.hpp"

using namespace Kerfa;
using namespace Kerfa::Arachne;

namespace {

coord_t mm(double v) { return coord_t(scale_(v)); }

ExtrusionLine line_of(std::vector<Point> points, bool closed, coord_t width = 400000)
{
    ExtrusionLine line(0, false);
    line.closed = closed;
    for (const Point &p : points)
        line.junctions.emplace_back(p, width, 0);
    return line;
}

// The simplification parameters of the wall tool paths.
void simplify_as_walls(ExtrusionLine &line) { line.simplify(250000000000LL, 625000000LL, 2000000LL); }

} // namespace

TEST(ExtrusionLine, LengthAreaAndContour)
{
    EXPECT_EQ(ExtrusionLine().getLength(), 0);
    EXPECT_EQ(ExtrusionLine().area(), 0.);
    EXPECT_EQ(line_of({ Point(0, 0), Point(mm(1), 0) }, false).area(), 0.);

    const std::vector<Point> square{ Point(0, 0), Point(mm(1), 0), Point(mm(1), mm(1)), Point(0, mm(1)) };
    EXPECT_EQ(line_of(square, false).getLength(), mm(3));
    EXPECT_EQ(line_of(square, true).getLength(), mm(4));
    EXPECT_NEAR(line_of(square, true).area(), double(mm(1)) * double(mm(1)), 1.);

    // Open lines are never contours; a closed one is when it runs clockwise.
    EXPECT_FALSE(line_of(square, false).is_contour());
    EXPECT_FALSE(line_of(square, true).is_contour());
    std::vector<Point> clockwise(square.rbegin(), square.rend());
    EXPECT_TRUE(line_of(clockwise, true).is_contour());
    EXPECT_FALSE(line_of({ Point(0, 0), Point(mm(1), 0), Point(mm(2), 0) }, true).is_contour());
}

TEST(ExtrusionLine, AreaDeviationError)
{
    const ExtrusionJunction a(Point(0, 0), 400000, 0), b(Point(mm(1), 0), 800000, 0), c(Point(mm(2), 0), 400000, 0);
    EXPECT_EQ(ExtrusionLine::calculateExtrusionAreaDeviationError(a, b, c), 0);
    const ExtrusionJunction p(Point(5, 5), 100, 0), q(Point(5, 5), 900, 0), r(Point(5, 5), 300, 0);
    EXPECT_EQ(ExtrusionLine::calculateExtrusionAreaDeviationError(p, q, r), 0);
    // Equal widths, a kink: the error is the width difference (1) times the shorter arm.
    const ExtrusionJunction k(Point(mm(1), mm(1)), 401, 0);
    EXPECT_EQ(ExtrusionLine::calculateExtrusionAreaDeviationError(ExtrusionJunction(Point(0, 0), 400, 0), k,
                                                                   ExtrusionJunction(Point(mm(2), 0), 400, 0)),
              int64_t(std::sqrt(2.) * 1e6));
}

TEST(ExtrusionLine, SimplifyKeepsShapeAndEnds)
{
    // Too few junctions to simplify.
    ExtrusionLine two = line_of({ Point(0, 0), Point(mm(1), 0) }, false);
    simplify_as_walls(two);
    EXPECT_EQ(two.size(), 2u);
    ExtrusionLine triangle = line_of({ Point(0, 0), Point(mm(1), 0), Point(0, mm(1)) }, true);
    simplify_as_walls(triangle);
    EXPECT_EQ(triangle.size(), 3u);

    // Collinear junctions collapse onto the ends, whatever the middle width.
    ExtrusionLine collinear(0, false);
    collinear.junctions = { ExtrusionJunction(Point(0, 0), 400000, 0), ExtrusionJunction(Point(mm(1), 0), 800000, 0),
                            ExtrusionJunction(Point(mm(2), 0), 400000, 0) };
    simplify_as_walls(collinear);
    ASSERT_EQ(collinear.size(), 2u);
    EXPECT_EQ(collinear.junctions.front().position, Point(0, 0));
    EXPECT_EQ(collinear.junctions.back().position, Point(mm(2), 0));

    // A junction 500 units off a 2 mm straight survives.
    ExtrusionLine kink = line_of({ Point(0, 0), Point(mm(1), 500), Point(mm(2), 0) }, false);
    simplify_as_walls(kink);
    EXPECT_EQ(kink.size(), 3u);

    // A junction within 0.16 micrometre of the previous kept one goes.
    ExtrusionLine close = line_of({ Point(0, 0), Point(100, 100), Point(mm(1), mm(1)), Point(mm(2), 0) }, false);
    close.junctions[1].width = 900000;
    simplify_as_walls(close);
    EXPECT_EQ(close.size(), 3u);
    EXPECT_EQ(close.junctions.front().position, Point(0, 0));

    // A dense closed circle never drops below three junctions and stays closed.
    std::vector<Point> circle;
    for (int i = 0; i < 360; ++i)
        circle.emplace_back(coord_t(1e5 * std::cos(i * M_PI / 180.)), coord_t(1e5 * std::sin(i * M_PI / 180.)));
    ExtrusionLine ring = line_of(circle, true);
    simplify_as_walls(ring);
    EXPECT_GE(ring.size(), 3u);
    EXPECT_LT(ring.size(), 360u);
    EXPECT_EQ(ring.junctions.front().position, ring.junctions.back().position);
}

TEST(ExtrusionLine, ConvertsToPathsOfOneWidthEach)
{
    const Flow flow(0.45f, 0.2f, Flow::rounded_rectangle_extrusion_spacing(0.45f, 0.2f), 0.4f, false);
    ExtrusionPaths paths;
    extrusion_paths_append(paths, line_of({ Point(0, 0) }, false), ExtrusionRole::OuterWall, flow);
    EXPECT_TRUE(paths.empty());

    ExtrusionLine tapering(0, false);
    tapering.junctions = { ExtrusionJunction(Point(0, 0), 400000, 0), ExtrusionJunction(Point(mm(1), 0), 400000, 0),
                           ExtrusionJunction(Point(mm(2), 0), 500000, 0) };
    extrusion_paths_append(paths, tapering, ExtrusionRole::OuterWall, flow);
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_NEAR(paths[0].width, 0.4 + 0.2 * 0.21460183, 1e-5);
    EXPECT_NEAR(paths[2].width, 0.5 + 0.2 * 0.21460183, 1e-5);
    EXPECT_EQ(paths.back().last_point(), Point(mm(2), 0));

    // The point-list form takes the third coordinate as the width.
    ExtrusionPaths from_points;
    extrusion_paths_append(from_points, std::vector<Points3>{ { Vec3i64(0, 0, 400000), Vec3i64(mm(1), 0, 400000) } },
                           ExtrusionRole::InnerWall, flow);
    ASSERT_EQ(from_points.size(), 1u);
    EXPECT_EQ(from_points[0].role(), ExtrusionRole::InnerWall);
}

TEST(SquareGrid, CellsOfPointsAndSegments)
{
    const SquareGrid grid(100);
    EXPECT_EQ(grid.toGridCoord(99), 0);
    EXPECT_EQ(grid.toGridCoord(-99), 0);
    EXPECT_EQ(grid.toGridCoord(-100), -1);
    EXPECT_EQ(grid.toLowerCoord(3), 300);

    std::vector<Point> visited;
    auto record = [&visited](const Point &cell) {
        visited.push_back(cell);
        return true;
    };
    EXPECT_TRUE(grid.processNearby(Point(150, 250), 0, record));
    EXPECT_EQ(visited, (std::vector<Point>{ Point(1, 2) }));

    visited.clear();
    EXPECT_TRUE(grid.processLineCells({ Point(110, 120), Point(150, 180) }, record));
    EXPECT_EQ(visited, (std::vector<Point>{ Point(1, 1) }));

    visited.clear();
    EXPECT_TRUE(grid.processLineCells({ Point(450, 50), Point(50, 50) }, record));
    EXPECT_EQ(visited, (std::vector<Point>{ Point(0, 0), Point(1, 0), Point(2, 0), Point(3, 0), Point(4, 0) }));

    // A diagonal reaches its end cell through connected cells; a visitor can stop it.
    visited.clear();
    EXPECT_TRUE(grid.processLineCells({ Point(50, 50), Point(350, 250) }, record));
    EXPECT_EQ(visited.front(), Point(0, 0));
    EXPECT_EQ(visited.back(), Point(3, 2));
    EXPECT_FALSE(grid.processLineCells({ Point(50, 50), Point(350, 250) }, [](const Point &) { return false; }));
}
