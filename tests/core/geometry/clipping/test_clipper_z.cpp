#include "core/geometry/clipping/ClipperZUtils.hpp"

#include "core/geometry/ClipperFixtures.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

using namespace Kerfa;
using namespace Kerfa::ClipperZUtils;
using Kerfa::test::make_expolygon;
using Kerfa::test::square;
namespace CZ = Kerfa::ClipperLib_Z;

namespace {

ZPath zpath(std::initializer_list<ZPoint> pts) { return ZPath(pts); }

std::vector<ZPath> all_paths(const CZ::PolyTree &tree)
{
    ZPaths out;
    CZ::PolyTreeToPaths(tree, out);
    return out;
}

} // namespace

TEST(ClipperZUtils, Conversions)
{
    const Points one { Point(3, 4) };
    const ZPath  loop = to_zpath<true>(one, 7);
    ASSERT_EQ(loop.size(), 2u);
    EXPECT_EQ(loop[0], ZPoint(3, 4, 7));
    EXPECT_EQ(loop[1], ZPoint(3, 4, 7));
    EXPECT_TRUE(to_zpath<true>(Points {}, 7).empty());
    EXPECT_TRUE(to_zpath<false>(Points {}, 7).empty());

    const Points sq    = square(0, 0, 10, 10).points;
    const ZPath  plain = to_zpath<false>(sq, -3);
    ASSERT_EQ(plain.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(plain[i], ZPoint(sq[i].x(), sq[i].y(), -3));

    // The repeated point of an opened loop survives the way back.
    const Points back = from_zpath<false>(to_zpath<true>(sq, 1));
    ASSERT_EQ(back.size(), 5u);
    EXPECT_EQ(back.front(), back.back());
    EXPECT_TRUE(std::equal(sq.begin(), sq.end(), back.begin()));
}

TEST(ClipperZUtils, ExPolygonsTaggedPerExPolygon)
{
    const ExPolygons src { make_expolygon(square(0, 0, 100, 100), { square(10, 10, 20, 20), square(30, 30, 40, 40) }),
                           make_expolygon(square(200, 0, 300, 100)) };
    coord_t      idx   = 1;
    const ZPaths paths = expolygons_to_zpaths<false>(src, idx);
    EXPECT_EQ(idx, 3);
    ASSERT_EQ(paths.size(), 4u);
    const coord_t expected_tags[] = { 1, 1, 1, 2 };
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(paths[i].size(), 4u);
        for (const ZPoint &p : paths[i])
            EXPECT_EQ(p.z(), expected_tags[i]);
    }
    EXPECT_EQ(paths[1][0].head<2>(), src[0].holes[0].points[0]);
    EXPECT_EQ(paths[3][2].head<2>(), src[1].contour.points[2]);
}

TEST(ClipperZUtils, VisitorRecordsLowestPair)
{
    struct Case
    {
        coord_t tags[4];
        coord_t z;
        size_t  list_size;
    };
    // One list through all cases, so negative tags keep counting.
    const Case cases[] = {
        { { 5, 5, 5, 5 }, 5, 0 },
        { { 7, 7, 3, 3 }, -1, 1 },
        { { 3, 7, 7, 3 }, -2, 2 },
        { { 2, 9, 4, 4 }, -3, 3 },
        { { -4, 6, 6, 6 }, -4, 4 },
    };
    ClipperZIntersectionVisitor::Intersections list;
    ClipperZIntersectionVisitor                visitor(list);
    auto                                       callback = visitor.clipper_callback();
    for (const Case &c : cases) {
        ZPoint pt(1, 1, 0);
        callback(ZPoint(0, 0, c.tags[0]), ZPoint(1, 0, c.tags[1]), ZPoint(0, 1, c.tags[2]), ZPoint(1, 1, c.tags[3]), pt);
        EXPECT_EQ(pt.z(), c.z);
        EXPECT_EQ(list.size(), c.list_size);
    }
    using P = std::pair<coord_t, coord_t>;
    EXPECT_EQ(list, (std::vector<P> { P(3, 7), P(3, 7), P(2, 4), P(-4, 6) }));
}

TEST(ClipperZ, OverlappingSquaresTagVerticesAndCrossings)
{
    CZ::Clipper clipper;
    ClipperZIntersectionVisitor::Intersections list;
    ClipperZIntersectionVisitor                visitor(list);
    clipper.ZFillFunction(visitor.clipper_callback());
    clipper.AddPath(to_zpath<false>(square(0, 0, 100, 100).points, 1), CZ::ptSubject, true);
    clipper.AddPath(to_zpath<false>(square(50, 50, 150, 150).points, 2), CZ::ptClip, true);

    ZPaths out;
    ASSERT_TRUE(clipper.Execute(CZ::ctUnion, out, CZ::pftNonZero, CZ::pftNonZero));
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), 8u);
    std::map<std::pair<coord_t, coord_t>, coord_t> tags;
    for (const ZPoint &p : out[0])
        tags[{ p.x(), p.y() }] = p.z();
    EXPECT_EQ(tags.at({ 0, 0 }), 1);
    EXPECT_EQ(tags.at({ 100, 0 }), 1);
    EXPECT_EQ(tags.at({ 150, 150 }), 2);
    EXPECT_EQ(tags.at({ 50, 150 }), 2);
    // The two crossings, one pair each.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], std::make_pair(coord_t(1), coord_t(2)));
    EXPECT_EQ(list[1], std::make_pair(coord_t(1), coord_t(2)));
    const std::set<coord_t> crossing_tags { tags.at({ 100, 50 }), tags.at({ 50, 100 }) };
    EXPECT_EQ(crossing_tags, (std::set<coord_t> { -1, -2 }));

    // The intersection meets the same two crossings again: the same positions
    // in a second run ask again (a new run, a new list entry per crossing).
    CZ::Clipper second;
    second.ZFillFunction(visitor.clipper_callback());
    second.AddPath(to_zpath<false>(square(0, 0, 100, 100).points, 1), CZ::ptSubject, true);
    second.AddPath(to_zpath<false>(square(50, 50, 150, 150).points, 2), CZ::ptClip, true);
    CZ::PolyTree tree;
    ASSERT_TRUE(second.Execute(CZ::ctIntersection, tree, CZ::pftNonZero, CZ::pftNonZero));
    const ZPaths inter = all_paths(tree);
    ASSERT_EQ(inter.size(), 1u);
    ASSERT_EQ(inter[0].size(), 4u);
    EXPECT_EQ(list.size(), 4u);
    for (const ZPoint &p : inter[0]) {
        if ((p.x() == 100 && p.y() == 50) || (p.x() == 50 && p.y() == 100))
            EXPECT_LT(p.z(), -2);
        else
            EXPECT_EQ(p.z(), (p.x() == 50 && p.y() == 50) ? 2 : 1);
    }
}

TEST(ClipperZ, WithoutCallbackCrossingsStayUntagged)
{
    CZ::Clipper clipper;
    clipper.AddPath(zpath({ ZPoint(-50, 50, 4), ZPoint(150, 50, 5) }), CZ::ptSubject, false);
    clipper.AddPath(to_zpath<false>(square(0, 0, 100, 100).points, 9), CZ::ptClip, true);
    ZPaths out;
    ASSERT_TRUE(clipper.Execute(CZ::ctIntersection, out, CZ::pftNonZero, CZ::pftNonZero));
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), 2u);
    EXPECT_EQ(out[0][0].z(), 0);
    EXPECT_EQ(out[0][1].z(), 0);
}

TEST(ClipperZ, OpenPathCrossingsSeeTheirEdges)
{
    // A polyline with per-vertex tags crossing a square: the callback gets the
    // polyline's own segment and the square's edge.
    CZ::Clipper clipper;
    std::vector<std::pair<ZPoint, ZPoint>> seen_edges;
    clipper.ZFillFunction([&](const ZPoint &a, const ZPoint &b, const ZPoint &c, const ZPoint &d, ZPoint &pt) {
        const bool first_is_line = a.z() < 100;
        seen_edges.emplace_back(first_is_line ? a : c, first_is_line ? b : d);
        pt.z() = 1000 + (first_is_line ? a.z() : c.z());
    });
    clipper.AddPath(to_zpath<false>(square(0, 0, 100, 100).points, 100), CZ::ptClip, true);
    clipper.AddPath(zpath({ ZPoint(-50, 20, 1), ZPoint(50, 20, 2), ZPoint(50, 80, 3), ZPoint(150, 80, 4) }), CZ::ptSubject, false);
    CZ::PolyTree tree;
    ASSERT_TRUE(clipper.Execute(CZ::ctIntersection, tree, CZ::pftNonZero, CZ::pftNonZero));
    ZPaths open;
    CZ::OpenPathsFromPolyTree(tree, open);
    ASSERT_EQ(open.size(), 1u);
    ZPath piece = open[0];
    if (piece.front().x() != 0)
        std::reverse(piece.begin(), piece.end());
    ASSERT_EQ(piece.size(), 4u);
    EXPECT_EQ(piece[0], ZPoint(0, 20, 1001));
    EXPECT_EQ(piece[1], ZPoint(50, 20, 2));
    EXPECT_EQ(piece[2], ZPoint(50, 80, 3));
    EXPECT_EQ(piece[3], ZPoint(100, 80, 1003));
    ASSERT_EQ(seen_edges.size(), 2u);
    ZPaths closed;
    CZ::ClosedPathsFromPolyTree(tree, closed);
    EXPECT_TRUE(closed.empty());
}

TEST(ClipperZ, SharedCoordinatesResolvedByTheOutputEdges)
{
    // A loop opened at its first point: the start and the end of the path are
    // at the same place with different tags; each piece end takes the tag of
    // the vertex whose edge it runs along.
    const Points sq = square(0, 0, 100, 100).points;
    ZPath        path;
    for (size_t i = 0; i < sq.size(); ++i)
        path.emplace_back(sq[i].x(), sq[i].y(), coord_t(i + 1));
    path.emplace_back(sq[0].x(), sq[0].y(), 5);

    for (bool region_vertex_there : { false, true }) {
        CZ::Clipper clipper;
        clipper.PreserveCollinear(true);
        clipper.AddPath(path, CZ::ptSubject, false);
        // Region covers the loop's start corner; with the flag its own vertex
        // lies at the same corner too.
        Polygon region = region_vertex_there ? test::make_polygon({ Point(0, 0), Point(50, -20), Point(50, 50), Point(-20, 50) })
                                             : square(-10, -10, 50, 50);
        clipper.AddPath(to_zpath<false>(region.points, 77), CZ::ptClip, true);
        clipper.ZFillFunction([](const ZPoint &, const ZPoint &, const ZPoint &, const ZPoint &, ZPoint &pt) { pt.z() = -1; });
        CZ::PolyTree tree;
        ASSERT_TRUE(clipper.Execute(CZ::ctIntersection, tree, CZ::pftNonZero, CZ::pftNonZero));
        const ZPaths pieces = all_paths(tree);
        ASSERT_EQ(pieces.size(), 2u) << region_vertex_there;
        for (const ZPath &piece : pieces) {
            ASSERT_EQ(piece.size(), 2u);
            const ZPoint &corner = piece.front().head<2>() == Vec2i64(0, 0) ? piece.front() : piece.back();
            const ZPoint &other  = piece.front().head<2>() == Vec2i64(0, 0) ? piece.back() : piece.front();
            EXPECT_EQ(corner.z(), other.x() == 0 ? 5 : 1) << region_vertex_there;
        }
    }
}

TEST(ClipperZ, AddPathRejectsDegenerateAndOpenClip)
{
    CZ::Clipper clipper;
    EXPECT_FALSE(clipper.AddPath(zpath({ ZPoint(0, 0, 1), ZPoint(10, 0, 1) }), CZ::ptSubject, true));
    EXPECT_FALSE(clipper.AddPath(ZPath {}, CZ::ptSubject, false));
    EXPECT_ANY_THROW(clipper.AddPath(zpath({ ZPoint(0, 0, 1), ZPoint(10, 0, 1) }), CZ::ptClip, false));
    ZPaths out;
    EXPECT_TRUE(clipper.Execute(CZ::ctUnion, out));
    EXPECT_TRUE(out.empty());
}

// ---- Random check against brute force ---------------------------------------

namespace {

using i128 = __int128;

i128 orient(const Vec2i64 &a, const Vec2i64 &b, const Vec2i64 &c)
{
    return i128(b.x() - a.x()) * i128(c.y() - a.y()) - i128(b.y() - a.y()) * i128(c.x() - a.x());
}

int sgn(i128 v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

bool on_segment(const Vec2i64 &a, const Vec2i64 &b, const Vec2i64 &p)
{
    return orient(a, b, p) == 0 && p.x() >= std::min(a.x(), b.x()) && p.x() <= std::max(a.x(), b.x()) &&
           p.y() >= std::min(a.y(), b.y()) && p.y() <= std::max(a.y(), b.y());
}

// How two segments meet, as seen from p: 0 a crossing (or an end point
// touching the other segment inside), 1 a collinear overlap, 2 a common end
// point only, 3 not at all; and the squared distance from p to the crossing.
std::pair<int, double> meet(const Vec2i64 &a, const Vec2i64 &b, const Vec2i64 &c, const Vec2i64 &d, const Vec2i64 &p)
{
    const int s1 = sgn(orient(a, b, c)), s2 = sgn(orient(a, b, d)), s3 = sgn(orient(c, d, a)), s4 = sgn(orient(c, d, b));
    if (s1 * s2 < 0 && s3 * s4 < 0) {
        const double den = double(b.x() - a.x()) * double(d.y() - c.y()) - double(b.y() - a.y()) * double(d.x() - c.x());
        const double t   = (double(c.x() - a.x()) * double(d.y() - c.y()) - double(c.y() - a.y()) * double(d.x() - c.x())) / den;
        const double x = double(a.x()) + t * double(b.x() - a.x()), y = double(a.y()) + t * double(b.y() - a.y());
        return { 0, (x - double(p.x())) * (x - double(p.x())) + (y - double(p.y())) * (y - double(p.y())) };
    }
    Vec2i64 touches[4];
    int     n = 0;
    for (const Vec2i64 *e : { &a, &b })
        if (on_segment(c, d, *e))
            touches[n++] = *e;
    for (const Vec2i64 *e : { &c, &d })
        if (on_segment(a, b, *e))
            touches[n++] = *e;
    if (n == 0)
        return { 3, 0. };
    if (s1 == 0 && s2 == 0) {
        // Collinear: a single common point or an overlap.
        bool single = true;
        for (int i = 1; i < n; ++i)
            single &= touches[i] == touches[0];
        return { single ? 2 : 1, 0. };
    }
    const Vec2i64 t = touches[0];
    const bool shared = (t == a || t == b) && (t == c || t == d);
    return { shared ? 2 : 0, (t - p).cast<double>().squaredNorm() };
}

struct RandomScene
{
    ZPaths subjects, clips;
    bool   open_subjects;
};

// Tags: path k, vertex i -> k * 1000 + i + 1, so an edge is named by its end tags.
RandomScene random_scene(std::mt19937_64 &rng, coord_t range, bool open_subjects)
{
    std::uniform_int_distribution<coord_t> coord(0, range);
    std::uniform_int_distribution<int>     count(3, 9);
    RandomScene                            scene;
    scene.open_subjects = open_subjects;
    coord_t path_id     = 0;
    auto    make        = [&](int n) {
        ZPath p;
        for (int i = 0; i < n; ++i)
            p.emplace_back(coord(rng), coord(rng), path_id * 1000 + i + 1);
        ++path_id;
        return p;
    };
    for (int k = 0; k < 3; ++k)
        scene.subjects.push_back(make(count(rng) - (open_subjects ? 1 : 0)));
    for (int k = 0; k < 3; ++k)
        scene.clips.push_back(make(count(rng)));
    return scene;
}

} // namespace

TEST(ClipperZ, RandomScenesMatchBruteForce)
{
    std::mt19937_64 rng(20261216);
    size_t          crossings_checked = 0, vertices_checked = 0;
    for (int round = 0; round < 300; ++round) {
        // Small ranges make coincident vertices and collinear overlaps common.
        const coord_t range = round % 4 == 0 ? 20 : 1000000;
        const bool    open  = round % 2 == 0;
        RandomScene   scene = random_scene(rng, range, open);

        std::map<coord_t, Vec2i64>                               vertex_at; // tag -> position
        std::map<std::pair<coord_t, coord_t>, std::set<coord_t>> tags_at;   // position -> tags
        auto index_paths = [&](const ZPaths &paths) {
            for (const ZPath &p : paths)
                for (size_t i = 0; i < p.size(); ++i) {
                    vertex_at[p[i].z()] = p[i].head<2>();
                    tags_at[{ p[i].x(), p[i].y() }].insert(p[i].z());
                }
        };
        index_paths(scene.subjects);
        index_paths(scene.clips);
        // Subjects are paths 0 to 2, clips 3 to 5.
        auto is_edge = [&](const ZPoint &a, const ZPoint &b) {
            // Consecutive tags of one path, or the closing edge of a closed one.
            const coord_t ta = a.z(), tb = b.z();
            if (ta / 1000 != tb / 1000)
                return false;
            const bool closed = ta / 1000 >= 3 || !open;
            return tb == ta + 1 || (closed && vertex_at.count(ta + 1) == 0 && tb % 1000 == 1);
        };

        std::vector<std::pair<ZPoint, ZPoint>> edges;
        for (const ZPaths *ps : { &scene.subjects, &scene.clips })
            for (const ZPath &q : *ps)
                for (size_t i = 0; i < q.size(); ++i)
                    if (i + 1 < q.size())
                        edges.emplace_back(q[i], q[i + 1]);
                    else if (ps == &scene.clips || !open)
                        edges.emplace_back(q[i], q[0]);

        struct Call
        {
            ZPoint a, b, c, d;
        };
        std::map<std::pair<coord_t, coord_t>, std::vector<Call>> calls;
        CZ::Clipper clipper;
        clipper.ZFillFunction([&](const ZPoint &a, const ZPoint &b, const ZPoint &c, const ZPoint &d, ZPoint &pt) {
            calls[{ pt.x(), pt.y() }].push_back({ a, b, c, d });
            pt.z() = -1;
        });
        clipper.AddPaths(scene.subjects, CZ::ptSubject, !open);
        clipper.AddPaths(scene.clips, CZ::ptClip, true);
        CZ::PolyTree tree;
        ASSERT_TRUE(clipper.Execute(open ? CZ::ctIntersection : CZ::ClipType(round % 3), tree, CZ::pftNonZero, CZ::pftNonZero));

        for (const ZPath &path : all_paths(tree))
            for (const ZPoint &p : path) {
                auto it = tags_at.find({ p.x(), p.y() });
                if (it != tags_at.end()) {
                    EXPECT_TRUE(it->second.count(p.z())) << "round " << round;
                    ++vertices_checked;
                    continue;
                }
                ASSERT_EQ(p.z(), -1) << "round " << round;
                const auto &list = calls[{ p.x(), p.y() }];
                ASSERT_EQ(list.size(), 1u) << "one call per crossing position, round " << round;
                const Call &c = list.front();
                EXPECT_TRUE(is_edge(c.a, c.b) && is_edge(c.c, c.d)) << "round " << round;
                EXPECT_FALSE(c.a.z() == c.c.z() && c.b.z() == c.d.z()) << "two different edges, round " << round;
                const auto [kind, d2] = meet(c.a.head<2>(), c.b.head<2>(), c.c.head<2>(), c.d.head<2>(), p.head<2>());
                EXPECT_EQ(kind, 0) << "the edges cross, round " << round;
                // The library may clamp a crossing into its current scan band,
                // a few units off the exact crossing.
                if (range > 1000)
                    EXPECT_LE(d2, 100.) << "near the reported point, round " << round;
                // No other pair of input edges crosses nearer.
                for (size_t i = 0; i < edges.size(); ++i)
                    for (size_t j = i + 1; j < edges.size(); ++j) {
                        const auto [k, d] = meet(edges[i].first.head<2>(), edges[i].second.head<2>(), edges[j].first.head<2>(),
                                                 edges[j].second.head<2>(), p.head<2>());
                        EXPECT_FALSE(k == 0 && d < d2 - 1e-6) << "round " << round << " at " << p.transpose();
                    }
                ++crossings_checked;
            }
    }
    EXPECT_GT(crossings_checked, 500u);
    EXPECT_GT(vertices_checked, 500u);
}
