// Central marks, bead counts and bead-count transitions on skeletons built
// from generated outlines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "core/perimeters/arachne/BeadingStrategyFactory.hpp"
#include "core/perimeters/arachne/DistributedBeadingStrategy.hpp"
#include "core/perimeters/arachne/WideningBeadingStrategy.hpp"
#include "core/perimeters/arachne/SkeletalTrapezoidation.hpp"
#include "core/utils/LogCapture.hpp"

using namespace Kerfa;
using namespace Kerfa::Arachne;

namespace {

using edge_t = STHalfEdge;
using node_t = STHalfEdgeNode;
using Kind = SkeletalTrapezoidationEdge::EdgeKind;
using severity = boost::log::trivial::severity_level;

coord_t mm(double v) { return coord_t(std::llround(v / SCALING_FACTOR)); }
Point P(double x, double y) { return Point(mm(x), mm(y)); }

// The chain the wall generator builds for 0.4 mm walls, with room for ten
// walls a side and a 1 mm transition zone.
const BeadingStrategy &strategy()
{
    static const BeadingStrategyPtr s = BeadingStrategyFactory::makeStrategy(
        mm(0.4), mm(0.4), mm(1.0), float(10. * M_PI / 180.), true, mm(0.34), mm(0.1), 0.99, 0.5, 20, 0, 1, 0.5);
    return *s;
}

// Widening over distributed alone: the one chain that reports a thickness
// where the bead widths change non-linearly (the minimum bead width).
const BeadingStrategy &widening_strategy()
{
    static const BeadingStrategyPtr s = std::make_unique<WideningBeadingStrategy>(
        std::make_unique<DistributedBeadingStrategy>(mm(0.4), mm(1.0), 10. * M_PI / 180., 0.99, 0.5, 1), mm(0.1),
        mm(0.34));
    return *s;
}

struct Built
{
    Polygons outline;
    std::unique_ptr<SkeletalTrapezoidation> st;
    size_t original_nodes = 0;
};

Built build(Polygons outline, coord_t transition_filter_distance = mm(1.5),
            const BeadingStrategy &beading = strategy())
{
    Built b;
    b.outline = std::move(outline);
    b.st = std::make_unique<SkeletalTrapezoidation>(b.outline, beading, 10. * M_PI / 180., mm(0.8),
                                                    transition_filter_distance, mm(0.025), mm(0.4));
    b.original_nodes = b.st->graph.nodes.size();
    return b;
}

Polygons rectangle(double w, double h)
{
    return { Polygon({ P(0, 0), P(w, 0), P(w, h), P(0, h) }) };
}

// Thickness growing from nothing at the tip (origin) to 3 mm at x = 30.
Polygons wedge() { return { Polygon({ P(0, 0), P(30, -1.5), P(30, 1.5) }) }; }

// A square ring 2 mm thick.
Polygons ring()
{
    Polygon hole({ P(2, 2), P(2, 18), P(18, 18), P(18, 2) });
    return { Polygon({ P(0, 0), P(20, 0), P(20, 20), P(0, 20) }), hole };
}

// A strip along x, 20 mm long, centred on y = 0, given as its half
// thickness at stations along x (linear between them).
Polygons strip(const std::vector<std::pair<double, double>> &half_at)
{
    Points pts;
    for (const auto &[x, h] : half_at)
        pts.push_back(P(x, -h));
    for (auto it = half_at.rbegin(); it != half_at.rend(); ++it)
        pts.push_back(P(it->first, it->second));
    return { Polygon(pts) };
}

// The steps before the transitions.
void prepare(SkeletalTrapezoidation &st)
{
    st.updateIsCentral();
    st.updateBeadCount();
    st.filterNoncentralRegions();
}

double len(const edge_t &e) { return (e.to->point - e.from->point).cast<double>().norm(); }

// Total length of the central skeleton, counting each pair once.
double central_length(const SkeletalTrapezoidation &st)
{
    double total = 0;
    for (const edge_t &e : st.graph.edges)
        if (e.data.isCentral())
            total += len(e);
    return total / 2;
}

bool touches_central(const node_t &n)
{
    const edge_t *start = n.incident_edge;
    const edge_t *e = start;
    while (e) {
        if (e->data.isCentral() || (e->twin && e->twin->data.isCentral()))
            return true;
        e = e->twin ? e->twin->next : nullptr;
        if (e == start)
            break;
    }
    return false;
}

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
        }
        if (e.next) {
            ASSERT_TRUE(edges.count(e.next));
            EXPECT_EQ(e.next->prev, &e);
            EXPECT_EQ(e.next->from, e.to);
        }
    }
}

void expect_no_transition_records(const SkeletalTrapezoidation &st)
{
    for (const edge_t &e : st.graph.edges) {
        EXPECT_TRUE(e.data.transitions.expired());
        EXPECT_TRUE(e.data.transition_ends.expired());
    }
}

// Nodes on the x axis off the outline, by x.
std::vector<const node_t *> axis_nodes(const SkeletalTrapezoidation &st)
{
    std::vector<const node_t *> out;
    for (const node_t &n : st.graph.nodes)
        if (std::llabs(n.point.y()) <= 10 && n.data.boundary_distance > 0)
            out.push_back(&n);
    std::sort(out.begin(), out.end(), [](const node_t *a, const node_t *b) { return a->point.x() < b->point.x(); });
    return out;
}

// The central half-edge along y = y0 running towards +x that spans x.
edge_t *medial_edge_spanning(SkeletalTrapezoidation &st, coord_t x, coord_t y0)
{
    for (edge_t &e : st.graph.edges)
        if (e.data.isCentral() && e.from->point.y() == y0 && e.to->point.y() == y0 && e.from->point.x() < x &&
            x < e.to->point.x())
            return &e;
    return nullptr;
}

} // namespace

// --- Central marks and bead counts -------------------------------------

TEST(BeadCounts, RectanglesAreCentralAlongTheirMiddleLine)
{
    // width, bead count expected across it
    const struct { double width; coord_t beads; } cases[] = {
        { 0.3, 1 }, { 0.8, 2 }, { 1.2, 3 }, { 2.0, 5 }, { 3.0, 7 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        Built b = build(rectangle(20, c.width));
        SkeletalTrapezoidation &st = *b.st;
        st.updateIsCentral();
        st.updateBeadCount();

        // Walls from both sides meet on the middle line, which runs from
        // half a width inside one end to half a width inside the other; the
        // corner bisectors climb too steeply to be central.
        EXPECT_NEAR(central_length(st), double(mm(20 - c.width)), double(mm(0.01)));
        for (const edge_t &e : st.graph.edges) {
            ASSERT_NE(e.twin, nullptr);
            ASSERT_TRUE(e.data.centralIsSet());
            EXPECT_EQ(e.data.central, e.twin->data.central);
            if (e.data.kind == Kind::ExtraRib) {
                EXPECT_FALSE(e.data.isCentral());
            }
            if (e.data.isCentral()) {
                EXPECT_NEAR(double(e.from->point.y()), double(mm(c.width / 2)), 2.);
                EXPECT_NEAR(double(e.to->point.y()), double(mm(c.width / 2)), 2.);
            }
        }
        // Central nodes get the count for their thickness; outline nodes none.
        size_t counted = 0;
        for (const node_t &n : st.graph.nodes) {
            if (touches_central(n)) {
                ++counted;
                EXPECT_EQ(n.data.bead_count, c.beads);
                EXPECT_EQ(n.data.bead_count, strategy().getOptimalBeadCount(2 * n.data.boundary_distance));
            }
            if (n.data.boundary_distance == 0) {
                EXPECT_EQ(n.data.bead_count, -1);
            }
        }
        EXPECT_GE(counted, 2u);
    }
}

TEST(BeadCounts, RingIsCentralAroundTheMiddleOfItsBand)
{
    Built b = build(ring());
    SkeletalTrapezoidation &st = *b.st;
    st.updateIsCentral();
    st.updateBeadCount();
    // The middle line of each side of the band, one millimetre from both
    // sides; round the hole's corners it climbs too fast to stay central.
    const double length = central_length(st);
    EXPECT_GE(length, double(mm(64)) - 2.);
    EXPECT_LE(length, double(mm(66)));
    for (const edge_t &e : st.graph.edges)
        if (e.data.isCentral()) {
            EXPECT_GE(e.to->data.boundary_distance, mm(1));
            EXPECT_LE(e.to->data.boundary_distance, mm(1.01));
            EXPECT_EQ(e.to->data.bead_count, 5);
        }
}

TEST(BeadCounts, StripNarrowerThanABeadHasNoCentralEdges)
{
    // Half of it stays below half the thickness of the first transition.
    Built b = build(rectangle(20, 0.08));
    SkeletalTrapezoidation &st = *b.st;
    st.updateIsCentral();
    st.updateBeadCount();
    EXPECT_EQ(central_length(st), 0.);
    // Only the local maxima, the ends of the flat middle line, get a count.
    size_t maxima = 0;
    for (const node_t &n : st.graph.nodes) {
        if (n.isLocalMaximum()) {
            ++maxima;
            EXPECT_EQ(n.data.bead_count, strategy().getOptimalBeadCount(mm(0.08)));
        } else {
            EXPECT_EQ(n.data.bead_count, -1);
        }
    }
    EXPECT_GE(maxima, 2u);

    // Nothing further to place.
    st.filterNoncentralRegions();
    st.generateTransitioningRibs();
    st.generateExtraRibs();
    EXPECT_EQ(st.graph.nodes.size(), b.original_nodes);
}

TEST(BeadCounts, WedgeCountsFollowTheThicknessAndOuterFilterDropsQuadStarts)
{
    Built b = build(wedge());
    SkeletalTrapezoidation &st = *b.st;
    st.updateIsCentral();
    st.updateBeadCount();
    const std::vector<const node_t *> axis = axis_nodes(st);
    ASSERT_GE(axis.size(), 1u);
    for (const node_t *n : axis)
        EXPECT_EQ(n->data.bead_count, strategy().getOptimalBeadCount(2 * n->data.boundary_distance));
    EXPECT_EQ(axis.back()->data.bead_count, 7);

    st.filterOuterCentral();
    for (const edge_t &e : st.graph.edges) {
        if (e.prev == nullptr) {
            EXPECT_FALSE(e.data.isCentral());
        }
        EXPECT_EQ(e.data.isCentral(), e.twin->data.isCentral());
    }
}

TEST(BeadCounts, EdgeWithoutTwinIsLoggedAndLeftUndecided)
{
    Built b = build(rectangle(20, 1.2));
    SkeletalTrapezoidation &st = *b.st;
    edge_t &lonely = st.graph.edges.front();
    edge_t &other = *lonely.twin;
    other.twin = nullptr;
    lonely.twin = nullptr;
    KerfaTest::LogCapture log;
    st.updateIsCentral();
    EXPECT_EQ(log.count(severity::warning, "Encountered a Voronoi edge without twin!"), 2);
    EXPECT_EQ(lonely.data.central, -1);
    EXPECT_EQ(other.data.central, -1);
    // The rest is decided as usual.
    for (const edge_t &e : st.graph.edges)
        if (e.twin) {
            EXPECT_TRUE(e.data.centralIsSet());
        }
}

// --- Closing non-central gaps ------------------------------------------

TEST(BeadCounts, NoncentralGapsCloseBetweenEqualOrAdjacentCounts)
{
    // A 1.2 mm strip (3 beads) whose middle line is cut by a non-central
    // stretch between two inserted nodes; the far node's count is set by
    // hand (-1: none, so the search goes on to the next central region),
    // and the far node may be made to lie a little lower.
    const struct { double gap; coord_t far_count; bool closes; double drop = 0; } cases[] = {
        { 1.0, 3, true },   // same count: whatever the distance
        { 0.3, 4, true },   // one more, close by
        { 1.0, 4, false },  // one more, too far
        { 0.3, 5, false },  // two more never
        { 0.3, -1, true },  // no count: the region beyond decides
        { 0.005, -1, true, 0.001 }, // a tiny step down counts as climbing
        { 0.5, -1, false, 0.001 },  // a longer one does not
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "gap " << c.gap << " count " << c.far_count);
        Built b = build(rectangle(20, 1.2));
        SkeletalTrapezoidation &st = *b.st;
        st.updateIsCentral();
        st.updateBeadCount();
        edge_t *e = medial_edge_spanning(st, mm(9), mm(0.6));
        ASSERT_NE(e, nullptr);
        edge_t *gap = st.graph.insertNode(e, P(9, 0.6), 3);
        edge_t *beyond = st.graph.insertNode(gap, P(9 + c.gap, 0.6), 3);
        ASSERT_TRUE(gap->data.isCentral() && beyond->data.isCentral());
        gap->data.setIsCentral(false);
        gap->twin->data.setIsCentral(false);
        gap->to->data.bead_count = c.far_count;
        gap->to->data.boundary_distance -= mm(c.drop);

        st.filterNoncentralRegions();
        EXPECT_EQ(gap->data.isCentral(), c.closes);
        EXPECT_EQ(gap->twin->data.isCentral(), c.closes);
        if (c.closes) {
            EXPECT_EQ(gap->to->data.bead_count, 3);
        }
    }
}

// --- Extra ribs --------------------------------------------------------

TEST(BeadCounts, ExtraRibMarksTheMinimumBeadWidthOnTheWedge)
{
    // The widening strategy's beads stop widening at 0.34 mm: a node goes
    // where the wedge is that thick.
    Built b = build(wedge(), mm(1.5), widening_strategy());
    SkeletalTrapezoidation &st = *b.st;
    st.updateIsCentral();
    st.updateBeadCount();
    ASSERT_EQ(widening_strategy().getNonlinearThicknesses(0), std::vector<coord_t>{ mm(0.34) });
    st.generateExtraRibs();
    std::vector<const node_t *> added;
    size_t i = 0;
    for (const node_t &n : st.graph.nodes)
        if (i++ >= b.original_nodes && n.data.boundary_distance > 0)
            added.push_back(&n); // not the feet of its ribs
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]->point.y(), 0);
    EXPECT_NEAR(double(added[0]->data.boundary_distance), double(mm(0.17)), double(mm(0.002)));
    expect_sound_links(st.graph);

    // A plain rectangle's flat middle line needs none.
    Built r = build(rectangle(20, 2), mm(1.5), widening_strategy());
    r.st->updateIsCentral();
    r.st->updateBeadCount();
    r.st->generateExtraRibs();
    EXPECT_EQ(r.st->graph.nodes.size(), r.original_nodes);
}

// --- Transitions -------------------------------------------------------

TEST(BeadCountTransitions, WedgeGetsOneMiddleAtEachTransitionThickness)
{
    Built b = build(wedge());
    SkeletalTrapezoidation &st = *b.st;
    prepare(st);
    SkeletalTrapezoidation::TransitionMiddleOwners owners;
    st.generateTransitionMids(owners);

    std::map<int32_t, int> seen;
    for (const edge_t &e : st.graph.edges) {
        if (!e.data.hasTransitions())
            continue;
        EXPECT_GT(e.to->data.boundary_distance, e.from->data.boundary_distance) << "only upward edges";
        const auto list = e.data.transitions.lock();
        int32_t previous = -1;
        for (const auto &m : *list) {
            ++seen[m.lower_count];
            EXPECT_GT(m.lower_count, previous);
            previous = m.lower_count;
            EXPECT_EQ(m.radius, strategy().getTransitionThickness(m.lower_count) / 2);
            // The point at the offset lies that far from the outline.
            const Vec2f64 d = (e.to->point - e.from->point).cast<double>();
            const Vec2f64 p = e.from->point.cast<double>() + d * (double(m.offset) / d.norm());
            EXPECT_NEAR(std::abs(p.x() * 1.5 / 30. - std::abs(p.y())) / std::sqrt(1 + 0.0025),
                        double(m.radius), double(mm(0.002)));
        }
    }
    // 0 beads at the tip, 7 at the wide end: one step for each count between.
    std::map<int32_t, int> expected;
    for (int32_t k = 0; k < 7; ++k)
        expected[k] = 1;
    EXPECT_EQ(seen, expected);
}

TEST(BeadCountTransitions, WedgeTransitionEndsLieAroundTheirMiddles)
{
    Built b = build(wedge());
    SkeletalTrapezoidation &st = *b.st;
    prepare(st);
    const std::vector<const node_t *> before = axis_nodes(st);
    st.generateTransitioningRibs();
    expect_no_transition_records(st);
    expect_sound_links(st.graph);

    const double sin_a = 1.5 / std::sqrt(900. + 2.25);
    std::vector<const node_t *> axis = axis_nodes(st);
    // Counts never fall along the axis.
    for (size_t i = 1; i < axis.size(); ++i)
        EXPECT_LE(axis[i - 1]->data.bead_count, axis[i]->data.bead_count);

    // From 1 bead up (the first bead's zone is only 0.01 mm long) every
    // step has a node with the lower count anchor x length before the
    // middle and one with the higher count the rest of the length after it.
    for (coord_t k = 1; k < 7; ++k) {
        SCOPED_TRACE(k);
        const double mid_x = double(strategy().getTransitionThickness(k) / 2) / sin_a;
        const double length = double(strategy().getTransitioningLength(k));
        const double anchor = strategy().getTransitionAnchorPos(k);
        auto node_near = [&](double x, coord_t count) {
            for (const node_t *n : axis)
                if (std::abs(double(n->point.x()) - x) < double(mm(0.01)) && n->data.bead_count == count)
                    return true;
            return false;
        };
        EXPECT_TRUE(node_near(mid_x - anchor * length, k));
        EXPECT_TRUE(node_near(mid_x + (1 - anchor) * length, k + 1));
    }
    EXPECT_EQ(axis.size() - before.size(), 2u * 6u + 2u) << "the zone of the first bead adds two more";
}

TEST(BeadCountTransitions, ShortBumpsAndDipsDissolve)
{
    // A strip `delta` below (or above) a transition thickness with a short
    // plateau `delta` above (below) it, reached over 2 mm ramps: the two
    // opposite transitions, 2.5 mm apart, cancel within a 3 mm filter
    // distance and the plateau takes its surroundings' count. A long
    // plateau keeps its transitions, and so does a plateau whose lines
    // would have to change by more than the allowed 0.025 mm: raising a dip
    // leaves an odd count (3), where the change counts twice.
    const coord_t T = strategy().getTransitionThickness(2);
    const struct { bool bump; double plateau; double delta; bool dissolves; } cases[] = {
        { true, 0.5, 0.02, true },  { false, 0.5, 0.02, true },  { true, 6.0, 0.02, false },
        { false, 6.0, 0.02, false }, { true, 0.5, 0.03, true },  { false, 0.5, 0.03, false },
        { true, 0.5, 0.06, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.bump ? "bump " : "dip ") << c.plateau << " by " << c.delta);
        const double lo = double(T - mm(c.delta)) * SCALING_FACTOR / 2;
        const double hi = double(T + mm(c.delta)) * SCALING_FACTOR / 2;
        const double base = c.bump ? lo : hi, top = c.bump ? hi : lo;
        const double x2 = 10 - c.plateau / 2, x3 = 10 + c.plateau / 2;
        Built b = build(strip({ { 0, base }, { x2 - 2, base }, { x2, top }, { x3, top }, { x3 + 2, base }, { 20, base } }),
                        mm(3));
        SkeletalTrapezoidation &st = *b.st;
        prepare(st);
        const coord_t around = c.bump ? 2 : 3, inside = c.bump ? 3 : 2;
        ASSERT_EQ(strategy().getOptimalBeadCount(mm(2 * top)), inside);
        ASSERT_EQ(strategy().getOptimalBeadCount(mm(2 * base)), around);
        st.generateTransitioningRibs();
        expect_no_transition_records(st);

        std::set<coord_t> counts;
        for (const node_t *n : axis_nodes(st))
            if (n->point.x() > mm(3) && n->point.x() < mm(17))
                counts.insert(n->data.bead_count);
        if (c.dissolves) {
            EXPECT_EQ(counts, std::set<coord_t>{ around });
            EXPECT_EQ(st.graph.nodes.size(), b.original_nodes);
        } else {
            EXPECT_EQ(counts, (std::set<coord_t>{ 2, 3 }));
            // Two ends per transition, each a node with a rib foot either side.
            EXPECT_EQ(st.graph.nodes.size() - b.original_nodes, 4u * 3u);
        }
    }
}

TEST(BeadCountTransitions, TransitionRunningIntoTheEndOfCentralIsDropped)
{
    // A strip widening towards a square end: the step from 2 to 3 beads
    // lies closer to the end of the middle line than the upper half of its
    // zone (dropped) or well before it (kept).
    const coord_t T = strategy().getTransitionThickness(2);
    const double t0 = double(T - mm(0.12)) * SCALING_FACTOR / 2;
    const double upper_half = (1 - strategy().getTransitionAnchorPos(2)) * double(strategy().getTransitioningLength(2));
    ASSERT_GT(upper_half, double(mm(0.2)));
    const struct { double end_excess; bool dropped; } cases[] = { { 0.02, true }, { 0.3, false } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.end_excess);
        const double t1 = double(T + mm(c.end_excess)) * SCALING_FACTOR / 2;
        Built b = build(strip({ { 0, t0 }, { 4, t1 } }));
        SkeletalTrapezoidation &st = *b.st;
        prepare(st);
        st.generateTransitioningRibs();
        std::set<coord_t> counts;
        for (const node_t *n : axis_nodes(st))
            counts.insert(n->data.bead_count);
        if (c.dropped) {
            EXPECT_EQ(counts, std::set<coord_t>{ 2 });
            EXPECT_EQ(st.graph.nodes.size(), b.original_nodes);
        } else {
            EXPECT_EQ(counts, (std::set<coord_t>{ 2, 3 }));
            EXPECT_GT(st.graph.nodes.size(), b.original_nodes);
        }
    }
}

TEST(BeadCountTransitions, PlainOutlinesNeedNoTransitions)
{
    for (const Polygons &outline : { rectangle(20, 0.8), rectangle(20, 2), rectangle(10, 10), ring() }) {
        Built b = build(outline);
        SkeletalTrapezoidation &st = *b.st;
        prepare(st);
        std::map<const node_t *, coord_t> counts;
        for (const node_t &n : st.graph.nodes)
            counts[&n] = n.data.bead_count;
        st.generateTransitioningRibs();
        st.generateExtraRibs();
        EXPECT_EQ(st.graph.nodes.size(), b.original_nodes);
        for (const node_t &n : st.graph.nodes)
            EXPECT_EQ(n.data.bead_count, counts[&n]);
    }
}

TEST(BeadCountTransitions, EndsAreMergedOntoOneHalfSortedAndSnapped)
{
    // Ends put by hand on the middle line of a 1.2 mm strip, which runs
    // from x = 0.6 to 19.4 mm with 3 beads at both end nodes.
    struct End { bool on_twin; double offset; int32_t lower; bool lower_end; };
    const struct {
        std::vector<End> ends;
        std::vector<std::pair<double, coord_t>> inserted; // x along the strip, count
    } cases[] = {
        // Within 0.02 mm of a node that already has the new count: snapped.
        { { { false, 0.01, 2, false } }, {} },
        { { { true, 0.01, 3, true } }, {} },
        // The new count differs from the node's: inserted however close.
        { { { false, 0.01, 3, false } }, { { 0.61, 4 } } },
        // Twin records are mirrored and merged in order of position.
        { { { false, 5, 2, true }, { true, 5, 3, false }, { false, 2, 2, false } },
          { { 2.6, 3 }, { 5.6, 2 }, { 14.4, 4 } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ends.size());
        Built b = build(rectangle(20, 1.2));
        SkeletalTrapezoidation &st = *b.st;
        prepare(st);
        edge_t *e = medial_edge_spanning(st, mm(10), mm(0.6));
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->from->point, P(0.6, 0.6));
        e->from->data.transition_fraction = 0.5f;
        e->to->data.transition_fraction = 0.5f;

        SkeletalTrapezoidation::TransitionEndOwners owners;
        for (const End &end : c.ends) {
            edge_t *carrier = end.on_twin ? e->twin : e;
            auto list = carrier->data.transition_ends.lock();
            if (!list) {
                list = std::make_shared<SkeletalTrapezoidation::TransitionEnds>();
                owners.push_back(list);
                carrier->data.transition_ends = list;
            }
            list->emplace_back(mm(end.offset), end.lower, end.lower_end);
        }
        st.applyTransitions(owners);
        expect_sound_links(st.graph);

        std::vector<std::pair<double, coord_t>> got;
        size_t i = 0;
        for (const node_t &n : st.graph.nodes)
            if (i++ >= b.original_nodes && n.data.boundary_distance > 0) {
                EXPECT_EQ(n.point.y(), mm(0.6));
                got.emplace_back(std::round(double(n.point.x()) * SCALING_FACTOR * 100) / 100, n.data.bead_count);
            }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.inserted);
        if (c.inserted.empty()) {
            // The snapped end's node counts as settled.
            EXPECT_EQ(std::min(e->from->data.transition_fraction, e->to->data.transition_fraction), 0.f);
        }
    }
}

TEST(BeadCountTransitions, NodesInsideAZoneGetTheLowerCountAndTheirProgress)
{
    // Two nodes put on the wedge's axis a quarter of the zone length either
    // side of the step from 2 to 3 beads (anchor 0.5, 1 mm zone): the walks
    // to the ends pass them.
    Built b = build(wedge());
    SkeletalTrapezoidation &st = *b.st;
    const double sin_a = 1.5 / std::sqrt(900. + 2.25);
    ASSERT_FLOAT_EQ(strategy().getTransitionAnchorPos(2), 0.5f);
    ASSERT_EQ(strategy().getTransitioningLength(2), mm(1));
    const coord_t mid_x = coord_t(double(strategy().getTransitionThickness(2) / 2) / sin_a);
    st.updateIsCentral();
    edge_t *axis = medial_edge_spanning(st, mid_x, 0);
    ASSERT_NE(axis, nullptr);
    edge_t *rest = st.graph.insertNode(axis, Point(mid_x - mm(0.25), 0), -1);
    st.graph.insertNode(rest, Point(mid_x + mm(0.25), 0), -1);
    const node_t *below = rest->from, *above = rest->to;
    st.updateBeadCount();
    st.filterNoncentralRegions();
    ASSERT_EQ(below->data.bead_count, 2);
    ASSERT_EQ(above->data.bead_count, 3);

    st.generateTransitioningRibs();
    EXPECT_EQ(below->data.bead_count, 2);
    EXPECT_NEAR(below->data.transition_fraction, 0.25f, 0.002f);
    EXPECT_EQ(above->data.bead_count, 2);
    EXPECT_NEAR(above->data.transition_fraction, 0.75f, 0.002f);
    // The ends are still half a zone either side of the middle.
    std::map<long, coord_t> count_at; // by hundredths of a millimetre from the middle
    for (const node_t *n : axis_nodes(st))
        count_at[std::lround(double(n->point.x() - mid_x) / double(mm(0.01)))] = n->data.bead_count;
    EXPECT_EQ(count_at[-50], 2);
    EXPECT_EQ(count_at[50], 3);
}

TEST(BeadCountTransitions, InconsistentCountsAreLoggedAndSkippedOrClamped)
{
    using Log = KerfaTest::LogCapture;
    // Equal distances at both ends of the 1.2 mm strip's middle line but a
    // different count at one end: warned, and no middle.
    {
        Built b = build(rectangle(20, 1.2));
        SkeletalTrapezoidation &st = *b.st;
        prepare(st);
        edge_t *e = medial_edge_spanning(st, mm(10), mm(0.6));
        ASSERT_NE(e, nullptr);
        e->to->data.bead_count = 4;
        Log log;
        SkeletalTrapezoidation::TransitionMiddleOwners owners;
        st.generateTransitionMids(owners);
        EXPECT_EQ(log.count(severity::warning,
                            "Bead count 3 is different from 4 even though distance to boundary is the same."),
                  1);
        EXPECT_EQ(log.count(severity::warning, "Bead count 4 is different from 3"), 1); // the other half
        EXPECT_TRUE(owners.empty());
    }
    // A count above the optimum at the wedge's wide end: the overlap is
    // reported, the extra step is clamped to the end of the edge.
    {
        Built b = build(wedge());
        SkeletalTrapezoidation &st = *b.st;
        prepare(st);
        const node_t *wide = axis_nodes(st).back();
        const_cast<node_t *>(wide)->data.bead_count = 8;
        Log log;
        SkeletalTrapezoidation::TransitionMiddleOwners owners;
        st.generateTransitionMids(owners);
        EXPECT_EQ(log.count(severity::error, "transitioning segment overlap! (?)"), 1);
        EXPECT_EQ(log.count(severity::error, "transition on segment lies outside of segment!"), 1);
        ASSERT_EQ(owners.size(), 1u);
        const auto &last = owners.front()->back();
        EXPECT_EQ(last.lower_count, 7);
        EXPECT_EQ(last.radius, wide->data.boundary_distance);
    }
}

TEST(BeadCountTransitions, GoingDownLooksForLowerCountsWithinTheDistance)
{
    // Asked along the 18.8 mm middle line of a 1.2 mm strip (3 beads at
    // both ends, nothing central beyond them).
    const struct {
        coord_t lower;
        double max;
        float fraction;      // at the far node
        double middle_at;    // a middle of the lower count there, < 0: none
        bool down;
        bool warned;
    } cases[] = {
        { 3, 20, 0.f, -1, true, false },   // the far node has the count itself
        { 3, 10, 0.f, -1, false, false },  // ... but lies beyond the distance
        { 3, 20, 0.5f, -1, false, false }, // ... inside a transition: not settled, and nothing beyond
        { 4, 20, 0.f, -1, true, false },   // fewer beads ahead
        { 2, 20, 0.f, -1, false, false },  // one more ahead, and nothing beyond
        { 1, 20, 0.f, -1, false, true },   // two more without a middle in between
        { 3, 5, 0.f, 1, true, false },     // a step of the count within reach
        { 3, 5, 0.f, 6, false, false },    // ... out of reach
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "lower " << c.lower << " max " << c.max << " middle " << c.middle_at);
        Built b = build(rectangle(20, 1.2));
        SkeletalTrapezoidation &st = *b.st;
        prepare(st);
        edge_t *e = medial_edge_spanning(st, mm(10), mm(0.6));
        ASSERT_NE(e, nullptr);
        e->to->data.transition_fraction = c.fraction;
        SkeletalTrapezoidation::TransitionMiddleOwners owners;
        if (c.middle_at >= 0) {
            owners.push_back(std::make_shared<SkeletalTrapezoidation::TransitionMiddles>());
            owners.back()->emplace_back(mm(c.middle_at), int32_t(c.lower), mm(0.6));
            e->data.transitions = owners.back();
        }
        KerfaTest::LogCapture log;
        EXPECT_EQ(st.isGoingDown(e, 0, mm(c.max), c.lower), c.down);
        EXPECT_EQ(log.count(severity::warning, "If the bead count is going down there has to be a transition mid!"),
                  c.warned ? 1 : 0);
    }
    // A rib runs straight to the outline.
    Built b = build(rectangle(20, 1.2));
    prepare(*b.st);
    for (edge_t &e : b.st->graph.edges)
        if (e.to->data.boundary_distance == 0 && e.from->data.boundary_distance > 0) {
            EXPECT_TRUE(b.st->isGoingDown(&e, 0, mm(1), 3));
            break;
        }
}

TEST(BeadCountTransitions, AllStepsLeaveASoundGraphWithoutComplaint)
{
    // The preparing steps in the tool-path pass's order on every outline
    // here, plus an L and a square with a square hole off centre.
    const Polygons outlines[] = {
        rectangle(20, 0.3), rectangle(20, 1.2), rectangle(20, 3), rectangle(10, 10), wedge(), ring(),
        strip({ { 0, 0.45 }, { 8, 0.45 }, { 10, 0.55 }, { 12, 0.45 }, { 20, 0.45 } }),
        { Polygon({ P(0, 0), P(10, 0), P(10, 1.5), P(1.5, 1.5), P(1.5, 10), P(0, 10) }) },
        { Polygon({ P(0, 0), P(10, 0), P(10, 10), P(0, 10) }), Polygon({ P(2, 2), P(2, 7), P(7, 7), P(7, 2) }) },
    };
    for (const Polygons &outline : outlines) {
        SCOPED_TRACE(outline.front().points.size());
        Built b = build(outline);
        SkeletalTrapezoidation &st = *b.st;
        KerfaTest::LogCapture log;
        st.updateIsCentral();
        st.updateBeadCount();
        st.filterNoncentralRegions();
        st.generateTransitioningRibs();
        st.generateExtraRibs();
        EXPECT_EQ(log.count(severity::warning), 0);
        EXPECT_EQ(log.count(severity::error), 0);
        expect_sound_links(st.graph);
        expect_no_transition_records(st);
        for (const edge_t &e : st.graph.edges)
            if (e.data.isCentral()) {
                EXPECT_EQ(e.twin->data.central, 1);
                EXPECT_GE(e.to->data.bead_count, 0);
            }
        for (const node_t &n : st.graph.nodes) {
            EXPECT_GE(n.data.transition_fraction, 0.f);
            EXPECT_LE(n.data.transition_fraction, 1.f);
        }
    }
}
