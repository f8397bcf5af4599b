#include "core/geometry/clipping/LineSplit.hpp"

#include "core/geometry/ClipperFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace Kerfa;
using namespace Kerfa::Algorithm;
using Kerfa::test::make_expolygon;
using Kerfa::test::make_polygon;
using Kerfa::test::square;

namespace {

// Point i tagged i; a closed loop gets its first point again, tagged n.
ClipperZUtils::ZPath tagged(const Points &pts, bool closed)
{
    ClipperZUtils::ZPath out;
    for (size_t i = 0; i < pts.size(); ++i)
        out.emplace_back(pts[i].x(), pts[i].y(), int64_t(i));
    if (closed && !pts.empty())
        out.emplace_back(pts.front().x(), pts.front().y(), int64_t(pts.size()));
    return out;
}

struct J
{
    Point   point;
    bool    clipped;
    int64_t src_idx;
};

std::string describe(const SplitLineJunctions &js)
{
    std::string s;
    for (const SplitLineJunction &j : js)
        s += "(" + std::to_string(j.point.x()) + "," + std::to_string(j.point.y()) + (j.clipped ? " in " : " out ") +
             std::to_string(j.src_idx) + ") ";
    return s;
}

struct SplitCase
{
    const char    *name;
    Points         path;
    bool           closed;
    ExPolygons     clip;
    std::vector<J> expected;
};

} // namespace

TEST(LineSplit, Cases)
{
    const ExPolygons box { make_expolygon(square(0, 0, 100, 100)) };
    const SplitCase  cases[] = {
        { "outside", { Point(200, 0), Point(300, 0) }, false, box, {} },
        { "empty path", {}, false, box, {} },
        { "one point", { Point(50, 50) }, false, box, {} },
        { "no regions", { Point(0, 0), Point(10, 0) }, false, {}, {} },
        { "closed loop inside",
          square(10, 10, 90, 90).points,
          true,
          box,
          { { Point(10, 10), true, 0 }, { Point(90, 10), true, 1 }, { Point(90, 90), true, 2 }, { Point(10, 90), true, 3 } } },
        { "crossing left to right",
          { Point(-50, 50), Point(150, 50) },
          false,
          box,
          { { Point(-50, 50), false, 0 }, { Point(0, 50), true, ~0 }, { Point(100, 50), false, ~0 }, { Point(150, 50), false, 1 } } },
        { "crossing right to left",
          { Point(150, 50), Point(-50, 50) },
          false,
          box,
          { { Point(150, 50), false, 0 }, { Point(100, 50), true, ~0 }, { Point(0, 50), false, ~0 }, { Point(-50, 50), false, 1 } } },
        { "two entries on one segment",
          { Point(-50, 50), Point(350, 50) },
          false,
          { make_expolygon(square(200, 0, 300, 100)), make_expolygon(square(0, 0, 100, 100)) },
          { { Point(-50, 50), false, 0 },
            { Point(0, 50), true, ~0 },
            { Point(100, 50), false, ~0 },
            { Point(200, 50), true, ~0 },
            { Point(300, 50), false, ~0 },
            { Point(350, 50), false, 1 } } },
        { "through a hole",
          { Point(-50, 50), Point(350, 50) },
          false,
          { make_expolygon(square(0, 0, 300, 100), { square(100, 25, 200, 75) }) },
          { { Point(-50, 50), false, 0 },
            { Point(0, 50), true, ~0 },
            { Point(100, 50), false, ~0 },
            { Point(200, 50), true, ~0 },
            { Point(300, 50), false, ~0 },
            { Point(350, 50), false, 1 } } },
        { "outline vertices on the segment",
          { Point(0, 0), Point(200, 0) },
          false,
          { make_expolygon(make_polygon({ Point(50, 0), Point(100, -50), Point(150, 0), Point(100, 50) })) },
          { { Point(0, 0), false, 0 }, { Point(50, 0), true, ~0 }, { Point(150, 0), false, ~0 }, { Point(200, 0), false, 1 } } },
        { "piece ends on a vertex",
          { Point(-50, 50), Point(100, 50), Point(150, 150) },
          false,
          box,
          { { Point(-50, 50), false, 0 }, { Point(0, 50), true, ~0 }, { Point(100, 50), false, 1 }, { Point(150, 150), false, 2 } } },
        { "starts inside",
          { Point(50, 50), Point(60, 60), Point(150, 60) },
          false,
          box,
          { { Point(50, 50), true, 0 }, { Point(60, 60), true, 1 }, { Point(100, 60), false, ~1 }, { Point(150, 60), false, 2 } } },
        { "closed loop around its seam",
          square(0, 0, 100, 100).points,
          true,
          { make_expolygon(square(-10, -10, 50, 50)) },
          { { Point(0, 0), true, 0 },
            { Point(50, 0), false, ~0 },
            { Point(100, 0), false, 1 },
            { Point(100, 100), false, 2 },
            { Point(0, 100), false, 3 },
            { Point(0, 50), true, ~3 } } },
        { "in and out over two segments",
          { Point(-50, 50), Point(50, 150), Point(150, 50) },
          false,
          { make_expolygon(square(0, 0, 200, 120)) },
          { { Point(-50, 50), false, 0 },
            { Point(0, 100), true, ~0 },
            { Point(20, 120), false, ~0 },
            { Point(50, 150), false, 1 },
            { Point(80, 120), true, ~1 },
            { Point(150, 50), false, 2 } } },
    };
    for (const SplitCase &c : cases) {
        const SplitLineJunctions out = do_split_line(tagged(c.path, c.closed), c.clip, c.closed);
        ASSERT_EQ(out.size(), c.expected.size()) << c.name << ": " << describe(out);
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].point, c.expected[i].point) << c.name << " #" << i << ": " << describe(out);
            EXPECT_EQ(out[i].clipped, c.expected[i].clipped) << c.name << " #" << i << ": " << describe(out);
            EXPECT_EQ(out[i].src_idx, c.expected[i].src_idx) << c.name << " #" << i << ": " << describe(out);
        }
    }
}

TEST(LineSplit, CallbackTakesLowestTag)
{
    ClipperZUtils::ZPoint pt(5, 5, 0);
    cb_split_line({ 0, 0, INT64_MAX }, { 9, 9, INT64_MAX }, { 0, 9, 7 }, { 9, 0, 6 }, pt);
    EXPECT_EQ(pt.z(), ~int64_t(6));
}

// Random polylines against random regions: the junctions list every vertex
// once and in order, lie on the polyline in order, and the flag of each
// stretch says whether its middle lies inside the regions.
TEST(LineSplit, RandomPolylinesAgreeWithPointTests)
{
    std::mt19937_64                        rng(117);
    std::uniform_int_distribution<coord_t> coord(0, 1000000);
    size_t                                 stretches_checked = 0;
    for (int round = 0; round < 150; ++round) {
        // Regions: up to three disjoint-ish boxes with a hole each now and then.
        ExPolygons regions;
        for (int k = 0; k < 1 + round % 3; ++k) {
            const coord_t x0 = coord_t(k) * 340000 + coord(rng) % 40000, y0 = coord(rng) % 300000;
            const coord_t x1 = x0 + 150000 + coord(rng) % 150000, y1 = y0 + 300000 + coord(rng) % 400000;
            std::vector<Polygon> holes;
            if (round % 4 == 1)
                holes.push_back(square(x0 + 40000, y0 + 40000, x1 - 40000, y0 + 120000));
            regions.push_back(make_expolygon(square(x0, y0, x1, y1), holes));
        }
        const bool closed = round % 2 == 1;
        Points     pts;
        for (int i = 0; i < 3 + round % 6; ++i)
            pts.emplace_back(coord(rng), coord(rng));
        const SplitLineJunctions out = do_split_line(tagged(pts, closed), regions, closed);

        bool any_inside = false;
        for (const ExPolygon &e : regions)
            for (const Point &p : pts)
                any_inside |= e.contains(p);
        if (out.empty()) {
            EXPECT_FALSE(any_inside) << round;
            continue;
        }
        // Every vertex once, in order.
        std::vector<int64_t> vertices;
        for (const SplitLineJunction &j : out)
            if (j.src_idx >= 0)
                vertices.push_back(j.src_idx);
        ASSERT_EQ(vertices.size(), pts.size()) << round << ": " << describe(out);
        for (size_t i = 0; i < vertices.size(); ++i)
            EXPECT_EQ(vertices[i], int64_t(i)) << round;
        // Positions along the polyline never go back.
        double last_pos = -1.;
        for (const SplitLineJunction &j : out) {
            const int64_t k = j.src_idx >= 0 ? j.src_idx : ~j.src_idx;
            double        pos = double(k);
            if (j.src_idx < 0) {
                const Point &a = pts[size_t(k)], &b = pts[(size_t(k) + 1) % pts.size()];
                pos += (j.point - a).cast<double>().norm() / (b - a).cast<double>().norm();
                EXPECT_LT((j.point - a).cast<double>().norm(), (b - a).cast<double>().norm() + 1.) << round;
            }
            EXPECT_GE(pos, last_pos - 1e-9) << round << ": " << describe(out);
            last_pos = pos;
        }
        // Flags against point tests at the middle of each stretch.
        const size_t m = out.size();
        for (size_t i = 0; i < (closed ? m : m - 1); ++i) {
            const Point &a = out[i].point, &b = out[(i + 1) % m].point;
            if ((b - a).cast<double>().norm() < 100.)
                continue;
            const Point mid((a.x() + b.x()) / 2, (a.y() + b.y()) / 2);
            bool        inside = false;
            for (const ExPolygon &e : regions)
                inside |= e.contains(mid);
            EXPECT_EQ(out[i].clipped, inside) << round << " stretch " << i << ": " << describe(out);
            ++stretches_checked;
        }
    }
    EXPECT_GT(stretches_checked, 300u);
}
