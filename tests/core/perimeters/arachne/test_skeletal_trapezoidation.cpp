#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <map>
#include <set>
#include <random>
#include <string>
#include <vector>

#include "core/geometry/voronoi/Voronoi.hpp"
#include "core/perimeters/arachne/BeadingStrategyFactory.hpp"
#include "core/perimeters/arachne/SkeletalTrapezoidation.hpp"
#include "core/utils/LogCapture.hpp"

using namespace Kerfa;
using namespace Kerfa::Arachne;

namespace {

using Kind = SkeletalTrapezoidationEdge::EdgeKind;
using edge_t = STHalfEdge;
using node_t = STHalfEdgeNode;

coord_t mm(double v) { return coord_t(std::llround(v / SCALING_FACTOR)); }
Point P(double x, double y) { return Point(mm(x), mm(y)); }

Polygon poly(std::vector<Point> pts) { return Polygon(std::move(pts)); }

// The chain the wall generator builds for two 0.4 mm walls; building the
// graph itself never reads it.
const BeadingStrategy &unused_strategy()
{
    static const BeadingStrategyPtr strategy = BeadingStrategyFactory::makeStrategy(
        mm(0.4), mm(0.4), mm(0.4), float(M_PI / 18.), true, mm(0.34), mm(0.1), 0.99, 0.5, 4, 0, 1, 0.5);
    return *strategy;
}

// The parameters the wall generator passes, with a 10 degree angle.
struct Built
{
    Polygons outline;
    std::unique_ptr<SkeletalTrapezoidation> st;
};
Built build(Polygons outline, double transitioning_angle = 10. * M_PI / 180.)
{
    Built b;
    b.outline = std::move(outline);
    b.st = std::make_unique<SkeletalTrapezoidation>(b.outline, unused_strategy(), transitioning_angle, coord_t(800000),
                                                    coord_t(100000000), coord_t(25000), coord_t(400000));
    return b;
}

double distance_to_outline(const Polygons &outline, const Point &p)
{
    double best = std::numeric_limits<double>::max();
    for (const Polygon &poly : outline)
        for (size_t i = 0; i < poly.points.size(); ++i) {
            const Vec2f64 a = poly.points[i].cast<double>();
            const Vec2f64 b = poly.points[(i + 1) % poly.points.size()].cast<double>();
            const Vec2f64 q = p.cast<double>();
            const Vec2f64 ab = b - a;
            const double len2 = ab.squaredNorm();
            const double t = len2 > 0 ? std::clamp((q - a).dot(ab) / len2, 0., 1.) : 0.;
            best = std::min(best, (a + t * ab - q).norm());
        }
    return best;
}

// Even-odd over all polygons: inside the region, holes excluded.
bool inside(const Polygons &outline, const Point &p)
{
    bool in = false;
    for (const Polygon &poly : outline)
        for (size_t i = 0, j = poly.points.size() - 1; i < poly.points.size(); j = i++) {
            const Point &a = poly.points[i], &b = poly.points[j];
            if ((a.y() > p.y()) != (b.y() > p.y()) &&
                double(p.x()) < double(b.x() - a.x()) * double(p.y() - a.y()) / double(b.y() - a.y()) + double(a.x()))
                in = !in;
        }
    return in;
}

bool is_rib(const edge_t &e) { return e.data.kind != Kind::Normal; }

// Every link points at a live element, and links that are there agree.
void expect_sound_links(const SkeletalTrapezoidationGraph &g)
{
    std::set<const edge_t *> edges;
    std::set<const node_t *> nodes;
    for (const edge_t &e : g.edges)
        edges.insert(&e);
    for (const node_t &n : g.nodes)
        nodes.insert(&n);
    for (const edge_t &e : g.edges) {
        ASSERT_TRUE(nodes.count(e.from) && nodes.count(e.to));
        if (e.twin) {
            ASSERT_TRUE(edges.count(e.twin));
            EXPECT_EQ(e.twin->twin, &e);
            EXPECT_EQ(e.twin->from, e.to);
            EXPECT_EQ(e.twin->to, e.from);
        }
        if (e.next) {
            ASSERT_TRUE(edges.count(e.next));
            EXPECT_EQ(e.next->prev, &e);
            EXPECT_EQ(e.next->from, e.to);
        }
        if (e.prev) {
            ASSERT_TRUE(edges.count(e.prev));
            EXPECT_EQ(e.prev->next, &e);
        }
    }
    for (const node_t &n : g.nodes)
        if (n.incident_edge) {
            ASSERT_TRUE(edges.count(n.incident_edge));
            EXPECT_EQ(n.incident_edge->from, &n);
        }
}

// The structure every built graph keeps: twins, chains of quads from the
// outline back to the outline, incident edges leaving their nodes, and node
// distances that are the distances to the outline.
void expect_valid_graph(const Built &b, bool fresh = true)
{
    const SkeletalTrapezoidationGraph &g = b.st->graph;
    ASSERT_FALSE(g.edges.empty());
    std::set<const edge_t *> edges;
    std::set<const node_t *> nodes;
    for (const edge_t &e : g.edges)
        edges.insert(&e);
    for (const node_t &n : g.nodes)
        nodes.insert(&n);

    size_t chained = 0;
    std::set<const node_t *> quad_start_nodes;
    for (const edge_t &e : g.edges) {
        ASSERT_TRUE(nodes.count(e.from) && nodes.count(e.to));
        ASSERT_NE(e.twin, nullptr) << "every half-edge has a twin";
        ASSERT_TRUE(edges.count(e.twin));
        EXPECT_EQ(e.twin->twin, &e);
        EXPECT_EQ(e.twin->from, e.to);
        EXPECT_EQ(e.twin->to, e.from);
        if (fresh) {
            EXPECT_EQ(e.data.central, -1);
        }
        if (e.next) {
            ASSERT_TRUE(edges.count(e.next));
            EXPECT_EQ(e.next->prev, &e);
            EXPECT_EQ(e.next->from, e.to);
        }
        if (e.prev) {
            ASSERT_TRUE(edges.count(e.prev));
            EXPECT_EQ(e.prev->next, &e);
        }
        if (e.prev != nullptr)
            continue;
        // A quad: rib up?, at most one medial half-edge, rib down?; it leaves
        // the outline and comes back to it.
        EXPECT_EQ(e.from->data.boundary_distance, 0);
        size_t length = 0, medial = 0;
        const edge_t *last = nullptr;
        for (const edge_t *q = &e; q; q = q->next) {
            ++length;
            medial += !is_rib(*q);
            last = q;
            ASSERT_LE(length, 3u) << "a quad has at most three half-edges";
        }
        chained += length;
        EXPECT_LE(medial, 1u);
        EXPECT_EQ(last->to->data.boundary_distance, 0);
        if (length == 3) {
            EXPECT_TRUE(is_rib(e));
            EXPECT_FALSE(is_rib(*e.next));
            EXPECT_TRUE(is_rib(*last));
            // Medial pieces within the snap distance were collapsed.
            const Point d = e.next->to->point - e.next->from->point;
            EXPECT_FALSE(std::llabs(d.x()) <= 5 && std::llabs(d.y()) <= 5 && d.x() * d.x() + d.y() * d.y() <= 25);
        }
        // Quads never share their start node.
        EXPECT_TRUE(quad_start_nodes.insert(e.from).second);
    }
    EXPECT_EQ(chained, g.edges.size()) << "every half-edge lies on a chain from a quad start";

    for (const node_t &n : g.nodes) {
        ASSERT_NE(n.incident_edge, nullptr);
        ASSERT_TRUE(edges.count(n.incident_edge));
        EXPECT_EQ(n.incident_edge->from, &n);
        const coord_t R = n.data.boundary_distance;
        ASSERT_GE(R, 0) << "at " << n.point.x() << "," << n.point.y();
        if (fresh) {
            EXPECT_EQ(n.data.bead_count, -1);
        }
        const double d = distance_to_outline(b.outline, n.point);
        if (fresh) {
            EXPECT_NEAR(double(R), d, 20.) << "at " << n.point.x() << "," << n.point.y();
        } else {
            // A node split into a chord of a curved piece sits off the medial
            // axis: its distance to the quad's own source is a little more
            // than to the nearest outline.
            EXPECT_GE(double(R), d - 20.) << "at " << n.point.x() << "," << n.point.y();
            EXPECT_LE(double(R), d + 50000.) << "at " << n.point.x() << "," << n.point.y();
        }
        if (R > 20) {
            EXPECT_TRUE(inside(b.outline, n.point)) << "at " << n.point.x() << "," << n.point.y();
        }
    }
}

// The graph as text, in list order, with links as list positions.
std::string dump(const SkeletalTrapezoidationGraph &g)
{
    std::map<const edge_t *, size_t> ei;
    std::map<const node_t *, size_t> ni;
    for (const edge_t &e : g.edges)
        ei.emplace(&e, ei.size());
    for (const node_t &n : g.nodes)
        ni.emplace(&n, ni.size());
    auto idx = [](const auto &map, const auto *p) { return p ? long(map.at(p)) : -1L; };
    std::string out;
    for (const node_t &n : g.nodes)
        out += std::to_string(n.point.x()) + "," + std::to_string(n.point.y()) + " R" +
               std::to_string(n.data.boundary_distance) + " i" + std::to_string(idx(ei, n.incident_edge)) + "\n";
    for (const edge_t &e : g.edges)
        out += std::to_string(idx(ni, e.from)) + ">" + std::to_string(idx(ni, e.to)) + " k" +
               std::to_string(int(e.data.kind)) + " t" + std::to_string(idx(ei, e.twin)) + " n" +
               std::to_string(idx(ei, e.next)) + " p" + std::to_string(idx(ei, e.prev)) + "\n";
    return out;
}

Polygons square(double size) { return {poly({P(0, 0), P(size, 0), P(size, size), P(0, size)})}; }
Polygons strip(double length, double width) { return {poly({P(0, 0), P(length, 0), P(length, width), P(0, width)})}; }
Polygons ring()
{
    // Outer contour counter-clockwise, hole clockwise.
    return {poly({P(0, 0), P(20, 0), P(20, 20), P(0, 20)}), poly({P(5, 5), P(5, 15), P(15, 15), P(15, 5)})};
}
Polygons wedge() { return {poly({P(0, 0), P(40, -4), P(40, 4)})}; }
Polygons near_collinear()
{
    // Points a unit or two off the straight sides, and a run of them.
    Points pts{P(0, 0), Point(mm(5), 1), P(10, 0), Point(mm(10) + 2, mm(3)), Point(mm(10) - 1, mm(6)), P(10, 10)};
    for (int i = 9; i >= 1; --i)
        pts.push_back(Point(mm(i), mm(10) + (i % 2)));
    pts.push_back(P(0, 10));
    return {Polygon(pts)};
}
Polygons circle(double r, int n)
{
    Points pts;
    for (int i = 0; i < n; ++i)
        pts.push_back(P(r * std::cos(2 * M_PI * i / n), r * std::sin(2 * M_PI * i / n)));
    return {Polygon(pts)};
}
// Two V notches pointing at each other across the middle: their tips are
// reflex corners with a straight bisector between them.
Polygons notches() { return {poly({P(0, 0), P(10, 4), P(20, 0), P(20, 20), P(10, 16), P(0, 20)})}; }

} // namespace

TEST(SkeletalTrapezoidation, BuiltGraphsAreConsistent)
{
    const std::vector<std::pair<std::string, Polygons>> shapes = {
        {"square", square(10)},         {"ring", ring()},         {"wedge", wedge()},
        {"strip", strip(20, 2)},        {"near collinear", near_collinear()},
        {"circle", circle(5, 200)},     {"notches", notches()},
    };
    for (const auto &[name, outline] : shapes) {
        SCOPED_TRACE(name);
        const Built b = build(outline);
        expect_valid_graph(b);
        // Every outline point has a node on it, or, at a reflex corner whose
        // first and last quads fold away, within the snap distance of it.
        for (const Polygon &p : b.outline)
            for (const Point &q : p.points) {
                double nearest = std::numeric_limits<double>::max();
                for (const node_t &n : b.st->graph.nodes)
                    nearest = std::min(nearest, (n.point - q).cast<double>().norm());
                EXPECT_LE(nearest, 5.) << q.x() << "," << q.y();
            }
    }
}

TEST(SkeletalTrapezoidation, PredicatesAnswerOnEveryElement)
{
    // Rings of concentric polygons with aligned corners have long runs of
    // edges at one distance from the outline: the recursive predicates must
    // come back from them, and every half-edge pair agrees on which way is up.
    auto concentric = [](int n) {
        Polygons out = circle(10, n);
        Polygon hole = circle(5, n).front();
        hole.reverse();
        out.push_back(hole);
        return out;
    };
    for (const Polygons &outline : {concentric(8), concentric(100), ring(), notches(), strip(20, 2), circle(5, 200)}) {
        const Built b = build(outline);
        for (const edge_t &e : b.st->graph.edges) {
            EXPECT_FALSE(e.isUpward() && e.twin->isUpward());
            if (e.from->data.boundary_distance != e.to->data.boundary_distance) {
                EXPECT_NE(e.isUpward(), e.twin->isUpward());
            }
            EXPECT_EQ(e.canGoUp(true), e.to->data.boundary_distance > e.from->data.boundary_distance);
            if (e.canGoUp()) {
                EXPECT_TRUE(e.distToGoUp().has_value());
            }
        }
        size_t maxima = 0;
        for (const node_t &n : b.st->graph.nodes)
            maxima += n.isLocalMaximum();
        EXPECT_GE(maxima, 1u);
    }
}

TEST(SkeletalTrapezoidation, StripHasOneCentreEdgeAtHalfWidth)
{
    // A straight edge between two segment sources is one half-edge pair,
    // however long.
    const Built b = build(strip(20, 2));
    std::vector<const edge_t *> centre;
    for (const edge_t &e : b.st->graph.edges)
        if (!is_rib(e) && e.from->point.y() == mm(1) && e.to->point.y() == mm(1) && e.from->point != e.to->point)
            centre.push_back(&e);
    ASSERT_EQ(centre.size(), 2u);
    EXPECT_EQ(centre[0]->twin, centre[1]);
    for (const edge_t *e : centre) {
        EXPECT_EQ(e->from->data.boundary_distance, mm(1));
        EXPECT_EQ(e->to->data.boundary_distance, mm(1));
        EXPECT_EQ(std::min(e->from->point.x(), e->to->point.x()), mm(1));
        EXPECT_EQ(std::max(e->from->point.x(), e->to->point.x()), mm(19));
        // Both ends are where the corner bisectors join: they rise to them.
        EXPECT_FALSE(e->canGoUp(true));
    }
    // The centre line's ends are the highest nodes of the strip.
    coord_t highest = 0;
    for (const node_t &n : b.st->graph.nodes)
        highest = std::max(highest, n.data.boundary_distance);
    EXPECT_EQ(highest, mm(1));
    // The corner bisectors rise from the outline to the centre line.
    size_t rising = 0;
    for (const edge_t &e : b.st->graph.edges)
        if (!is_rib(e) && e.from->data.boundary_distance == 0 && e.to->data.boundary_distance == mm(1)) {
            ++rising;
            EXPECT_TRUE(e.isUpward());
            EXPECT_FALSE(e.twin->isUpward());
        }
    EXPECT_EQ(rising, 4u);
}

TEST(SkeletalTrapezoidation, SquareCentreIsTheOnlyLocalMaximum)
{
    const Built b = build(square(10));
    size_t maxima = 0;
    for (const node_t &n : b.st->graph.nodes)
        if (n.isLocalMaximum()) {
            ++maxima;
            EXPECT_EQ(n.point, P(5, 5));
            EXPECT_EQ(n.data.boundary_distance, mm(5));
        }
    EXPECT_EQ(maxima, 1u) << "the centre's coincident Voronoi vertices are merged";
}

TEST(SkeletalTrapezoidation, WedgeDistanceGrowsAlongTheAxis)
{
    // The wedge's axis y = 0 from the tip: the half thickness there is
    // x * 4 / 40 measured perpendicular to the sides.
    const Built b = build(wedge());
    size_t on_axis = 0;
    for (const node_t &n : b.st->graph.nodes)
        if (n.point.y() == 0 && n.point.x() > 0 && n.point.x() < mm(40)) {
            ++on_axis;
            const double x = double(n.point.x());
            EXPECT_NEAR(double(n.data.boundary_distance), x * std::sin(std::atan(0.1)), 20.);
        }
    EXPECT_GE(on_axis, 1u);
}

TEST(SkeletalTrapezoidation, ReflexCornerChainsEndOnTheCorner)
{
    // The ring's hole corners and the notch tips are reflex: the ribs of
    // their vertex cells all end exactly on the corner point.
    const Built b = build(notches());
    const Point tip_low = P(10, 4), tip_high = P(10, 16);
    size_t ribs_to_tips = 0;
    for (const edge_t &e : b.st->graph.edges)
        if (e.data.kind == Kind::ExtraRib && e.to->data.boundary_distance == 0 &&
            (e.to->point == tip_low || e.to->point == tip_high))
            ++ribs_to_tips;
    EXPECT_GE(ribs_to_tips, 4u);
    // The bisector between the tips runs along y = 10, cut into pieces, with
    // the transition markings 0.525 mm either side of the middle.
    std::set<coord_t> xs;
    for (const node_t &n : b.st->graph.nodes)
        if (n.point.y() == mm(10))
            xs.insert(n.point.x());
    const coord_t h = coord_t(float(mm(12)) * float(0.5 / std::tan((M_PI - 10. * M_PI / 180.) * 0.5)));
    EXPECT_TRUE(xs.count(mm(10) - h) && xs.count(mm(10) + h)) << "markings at +-" << h;
    EXPECT_GE(xs.size(), 5u);
}

TEST(SkeletalTrapezoidation, BisectorDiscretization)
{
    // Find the straight bisector between the two notch tips and cut it.
    const Polygons outline = notches();
    std::vector<PolygonsSegmentIndex> segments;
    for (uint32_t j = 0; j < outline[0].points.size(); ++j)
        segments.emplace_back(&outline, 0, j);
    Geometry::VoronoiDiagram vd;
    vd.construct_voronoi(segments.begin(), segments.end(), true);
    const Geometry::VoronoiEdge *bisector = nullptr;
    for (const Geometry::VoronoiEdge &e : vd.edges())
        if (e.is_primary() && e.is_finite() && e.cell()->contains_point() && e.twin()->cell()->contains_point() &&
            Geometry::VoronoiUtils::to_point(e.vertex0()).x() < Geometry::VoronoiUtils::to_point(e.vertex1()).x())
            bisector = &e;
    ASSERT_NE(bisector, nullptr);
    const Point start = Geometry::VoronoiUtils::to_point(bisector->vertex0());
    const Point end = Geometry::VoronoiUtils::to_point(bisector->vertex1());
    ASSERT_EQ(start.y(), mm(10));
    ASSERT_EQ(end.y(), mm(10));
    const coord_t length = end.x() - start.x();

    struct Case { double angle; coord_t step; bool markings; };
    const std::vector<Case> cases = {
        {10. * M_PI / 180., 800000, true},
        {M_PI / 2, 800000, false},    // markings at +-6 mm, beyond the edge
        {10. * M_PI / 180., length / 3, true}, // 3 steps: made even
        {10. * M_PI / 180., length * 4, true}, // shorter than half a step
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.angle << " " << c.step);
        const Built b = build(outline, c.angle);
        b.st->discretization_step = c.step;
        const Points pts = b.st->discretize(*bisector, segments);
        ASSERT_GE(pts.size(), 2u);
        EXPECT_EQ(pts.front(), start);
        EXPECT_EQ(pts.back(), end);
        const coord_t h = coord_t(float(mm(12)) * float(0.5 / std::tan((M_PI - c.angle) * 0.5)));
        size_t markings = 0;
        for (size_t i = 0; i < pts.size(); ++i) {
            EXPECT_NEAR(double(pts[i].y()), double(mm(10)), 1.);
            if (i > 0) {
                EXPECT_GT(pts[i].x(), pts[i - 1].x()) << "in order along the edge";
            }
            markings += std::llabs(pts[i].x() - mm(10)) == h;
        }
        const coord_t n_expected = [&] {
            coord_t n = (length + c.step / 2) / c.step;
            return n % 2 ? n + 1 : n;
        }();
        if (c.markings && c.step < length) {
            EXPECT_EQ(markings, 2u);
            EXPECT_EQ(coord_t(pts.size()), n_expected + 1 + 2);
        } else if (!c.markings) {
            EXPECT_EQ(markings, 0u);
            EXPECT_EQ(coord_t(pts.size()), n_expected + 1);
        } else {
            // n = 0: only the second marking can be added after the loop.
            EXPECT_LE(pts.size(), 3u);
        }
        if (c.step == length / 3) {
            EXPECT_EQ(n_expected, 4);
        }
    }
}

TEST(SkeletalTrapezoidation, SameGraphFromRunToRun)
{
    for (const Polygons &outline : {ring(), notches(), near_collinear(), circle(5, 200)}) {
        const Built a = build(outline);
        const Built b = build(outline);
        EXPECT_EQ(dump(a.st->graph), dump(b.st->graph));
    }
}

TEST(SkeletalTrapezoidation, GraphOperationsKeepBuiltGraphsConsistent)
{
    for (const Polygons &outline : {strip(20, 2), ring(), notches()}) {
        Built b = build(outline);
        SkeletalTrapezoidationGraph &g = b.st->graph;
        // Split every medial edge that rises from the outline half-way along,
        // as the transition pass does.
        std::vector<edge_t *> targets;
        for (edge_t &e : g.edges)
            if (!is_rib(e) && e.from->data.boundary_distance > 0 && e.to->data.boundary_distance > 0 && e.isUpward())
                targets.push_back(&e);
        ASSERT_FALSE(targets.empty());
        for (edge_t *e : targets) {
            const Point mid = (e->from->point + e->to->point) / 2;
            edge_t *out = g.insertNode(e, mid, 2);
            EXPECT_EQ(out->from->point, mid);
            EXPECT_EQ(out->from->data.bead_count, 2);
        }
        // Still quads with twins everywhere, and the new nodes' distances are
        // distances to the outline.
        expect_valid_graph(b, false);
        // Collapsing with a wider snap removes the short pieces made above
        // without breaking the links.
        g.collapseSmallEdges(mm(0.05));
        expect_sound_links(g);
    }
}

TEST(SkeletalTrapezoidation, OutOfRangeCoordinatesAreRefused)
{
    const Polygons outline = {poly({Point(0, 0), Point(coord_t(1) << 33, 0), Point(0, coord_t(1) << 33)})};
    EXPECT_THROW(build(outline), InvalidArgument);
}

namespace {

// Star-shaped polygons with random radii, fixed seeds: many reflex corners,
// near-parallel and near-collinear sides.
Polygons star(unsigned seed, int points, double r_min, double r_max)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> radius(r_min, r_max);
    Points pts;
    for (int i = 0; i < points; ++i) {
        const double a = 2 * M_PI * i / points, r = radius(rng);
        pts.push_back(P(r * std::cos(a), r * std::sin(a)));
    }
    return {Polygon(pts)};
}

} // namespace

TEST(SkeletalTrapezoidation, HarderOutlinesStayConsistent)
{
    std::vector<std::pair<std::string, Polygons>> shapes;
    for (unsigned seed = 1; seed <= 12; ++seed)
        shapes.emplace_back("star " + std::to_string(seed), star(seed, 40, 2, 10));
    // Exactly collinear points along the sides.
    shapes.emplace_back("collinear", Polygons{poly({P(0, 0), P(2, 0), P(4, 0), P(6, 0), P(6, 3), P(6, 6), P(3, 6), P(0, 6)})});
    // Two holes nearly touching each other and the contour.
    shapes.emplace_back("holes", Polygons{poly({P(0, 0), P(20, 0), P(20, 10), P(0, 10)}),
                                          poly({P(1, 1), P(1, 9), P(9.9, 9), P(9.9, 1)}),
                                          poly({P(10.1, 1), P(10.1, 9), P(19, 9), P(19, 1)})});
    // A sliver a few units wide.
    shapes.emplace_back("sliver", Polygons{poly({P(0, 0), P(10, 0), Point(mm(10), 8), Point(0, 8)})});
    // A wedge with a tip narrower than the snap distance.
    shapes.emplace_back("needle", Polygons{poly({P(0, 0), P(10, -0.000003), P(10, 0.000003)})});
    for (const auto &[name, outline] : shapes) {
        SCOPED_TRACE(name);
        const Built b = build(outline);
        expect_valid_graph(b);
    }
}

TEST(SkeletalTrapezoidation, TouchingAndRepeatedPointsStayConsistent)
{
    const std::vector<std::pair<std::string, Polygons>> shapes = {
        // Two squares meeting at one corner.
        {"touching", {poly({P(0, 0), P(5, 0), P(5, 5), P(0, 5)}), poly({P(5, 5), P(10, 5), P(10, 10), P(5, 10)})}},
        // A repeated point: a side of length zero.
        {"repeated", {poly({P(0, 0), P(5, 0), P(5, 0), P(5, 5), P(0, 5)})}},
        // A hole touching the contour at one point.
    };
    for (const auto &[name, outline] : shapes) {
        SCOPED_TRACE(name);
        const Built b = build(outline);
        expect_valid_graph(b);
    }
}

TEST(SkeletalTrapezoidation, OutlineThroughAVertexLeavesNoDanglingLinks)
{
    // A hole whose corner lies on the contour: the diagram around that
    // point is not one the quads can follow everywhere. Construction says so
    // and leaves a graph whose links all point at live elements.
    const Polygons outline{poly({P(0, 0), P(10, 0), P(10, 10), P(0, 10)}), poly({P(0, 5), P(5, 8), P(5, 2)})};
    KerfaTest::LogCapture log;
    const Built b = build(outline);
    expect_sound_links(b.st->graph);
    EXPECT_GE(log.count(boost::log::trivial::warning), 1);
}
