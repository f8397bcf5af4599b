// Beadings carried over the skeleton, junctions on its edges and the lines
// built from them, each step run on a small graph prepared by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/perimeters/arachne/SkeletalTrapezoidation.hpp"
#include "core/utils/LogCapture.hpp"

using namespace Kerfa;
using namespace Kerfa::Arachne;

namespace {

using Kind = SkeletalTrapezoidationEdge::EdgeKind;
using edge_t = STHalfEdge;
using node_t = STHalfEdgeNode;
using Beading = BeadingStrategy::Beading;
using BeadingPropagation = SkeletalTrapezoidationJoint::BeadingPropagation;
using boost::log::trivial::error;
using boost::log::trivial::warning;

// Beads of equal width side by side: count = thickness / width rounded.
class EvenBeadingStrategy : public BeadingStrategy
{
public:
    explicit EvenBeadingStrategy(coord_t width) : BeadingStrategy(width, 0.5, 0.5, width, float(M_PI / 18.)) {}
    Beading compute(coord_t thickness, coord_t bead_count) const override
    {
        Beading b;
        b.total_thickness = thickness;
        if (bead_count <= 0) {
            b.left_over = thickness;
            return b;
        }
        const coord_t w = thickness / bead_count;
        for (coord_t i = 0; i < bead_count; ++i) {
            b.bead_widths.push_back(w);
            b.toolpath_locations.push_back(w / 2 + i * w);
        }
        b.left_over = thickness - w * bead_count;
        return b;
    }
    coord_t getOptimalBeadCount(coord_t thickness) const override
    {
        return (thickness + optimal_width / 2) / optimal_width;
    }
};

const EvenBeadingStrategy &strategy()
{
    static const EvenBeadingStrategy s(400000);
    return s;
}

Beading beading(coord_t total, std::vector<coord_t> widths, std::vector<coord_t> locations)
{
    Beading b;
    b.total_thickness = total;
    b.bead_widths = std::move(widths);
    b.toolpath_locations = std::move(locations);
    return b;
}

// An instance whose graph the test builds itself.
struct Fixture
{
    Polygons outline{Polygon({Point(0, 0), Point(2000000, 0), Point(2000000, 2000000), Point(0, 2000000)})};
    std::unique_ptr<SkeletalTrapezoidation> st;
    SkeletalTrapezoidation::BeadingOwners beadings;
    std::vector<VariableWidthLines> output;

    Fixture()
    {
        // Blend distance 1 mm.
        st = std::make_unique<SkeletalTrapezoidation>(outline, strategy(), M_PI / 18., 800000, 100000000, 25000,
                                                      1000000);
        st->graph = SkeletalTrapezoidationGraph();
        st->output = &output;
    }
    SkeletalTrapezoidationGraph &g() { return st->graph; }

    node_t *node(Point p, coord_t R, coord_t bead_count = -1)
    {
        SkeletalTrapezoidationJoint data;
        data.boundary_distance = R;
        data.bead_count = bead_count;
        g().nodes.emplace_back(data, p);
        return &g().nodes.back();
    }
    edge_t *edge(node_t *from, node_t *to, Kind kind = Kind::Normal)
    {
        g().edges.emplace_back(SkeletalTrapezoidationEdge(kind));
        edge_t *e = &g().edges.back();
        e->from = from;
        e->to = to;
        if (from->incident_edge == nullptr)
            from->incident_edge = e;
        return e;
    }
    // Both halves, twinned.
    std::pair<edge_t *, edge_t *> pair(node_t *a, node_t *b, Kind kind = Kind::Normal)
    {
        edge_t *ab = edge(a, b, kind);
        edge_t *ba = edge(b, a, kind);
        ab->twin = ba;
        ba->twin = ab;
        return {ab, ba};
    }
    static void link(edge_t *a, edge_t *b)
    {
        a->next = b;
        b->prev = a;
    }
    std::shared_ptr<BeadingPropagation> attach(node_t *n, const Beading &b, coord_t from_lower = 0,
                                               coord_t from_upper = 0)
    {
        beadings.push_back(std::make_shared<BeadingPropagation>(b));
        beadings.back()->distance_from_lower_source = from_lower;
        beadings.back()->distance_from_upper_source = from_upper;
        n->data.beading = beadings.back();
        return beadings.back();
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Blending

TEST(SkeletalTrapezoidationBeading, InterpolateBlendsBeadsAndKeepsTheThickerCount)
{
    struct Case
    {
        std::string name;
        Beading left;
        double ratio;
        Beading right;
        Beading expected;
    };
    const Beading three = beading(1200, {500, 0, 300}, {250, 600, 1000});
    const Case cases[] = {
        // Right is thicker: its count and its third bead stay; a zero width
        // on either side stays zero.
        {"right thicker", beading(1000, {400, 600}, {200, 700}), 0.25, three,
         beading(1200, {475, 0, 300}, {237, 625, 1000})},
        {"left thicker", beading(1300, {400, 600}, {200, 700}), 0.25, three, beading(1300, {475, 0}, {237, 625})},
        // Equal thickness: the right one's count.
        {"tie", beading(1200, {400, 600}, {200, 700}), 1.0, three, beading(1200, {400, 0, 300}, {200, 700, 1000})},
        {"all right", beading(1000, {400, 600}, {200, 700}), 0.0, three, beading(1200, {500, 0, 300}, {250, 600, 1000})},
        // 1.5 truncates toward zero.
        {"truncation", beading(10, {1}, {1}), 0.5, beading(10, {2}, {2}), beading(10, {1}, {1})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Beading got = SkeletalTrapezoidation::interpolate(c.left, c.ratio, c.right);
        EXPECT_EQ(got.total_thickness, c.expected.total_thickness);
        EXPECT_EQ(got.bead_widths, c.expected.bead_widths);
        EXPECT_EQ(got.toolpath_locations, c.expected.toolpath_locations);
    }
}

TEST(SkeletalTrapezoidationBeading, InterpolateAtSwitchingRadiusKeepsTheCrossingBeadInside)
{
    // Coming down from a peak (left) to a lower node at distance 700: left's
    // bead 1 is inside that radius, but an even blend would put it at 750.
    const Beading left = beading(2000, {400, 400, 400}, {200, 600, 1000});
    const Beading right = beading(1200, {600, 600}, {300, 900});
    const Beading plain = SkeletalTrapezoidation::interpolate(left, 0.5, right);
    ASSERT_EQ(plain.toolpath_locations[1], 750);

    const Beading got = SkeletalTrapezoidation::interpolate(left, 0.5, right, 700);
    // The ratio leans to (700 - 900) / (600 - 900) + 0.1 of left.
    const float new_ratio = float(double(float(-200) / float(-300)) + 0.1);
    EXPECT_EQ(got.toolpath_locations, SkeletalTrapezoidation::interpolate(left, new_ratio, right).toolpath_locations);
    EXPECT_LE(got.toolpath_locations[1], 700);
    EXPECT_EQ(got.total_thickness, 2000);

    // Nothing crosses: the plain blend.
    const Beading inside = SkeletalTrapezoidation::interpolate(left, 0.5, right, 800);
    EXPECT_EQ(inside.toolpath_locations, plain.toolpath_locations);
    // Every bead of left is outside, or only the last is inside: plain too.
    EXPECT_EQ(SkeletalTrapezoidation::interpolate(left, 0.5, right, 100).toolpath_locations, plain.toolpath_locations);
    EXPECT_EQ(SkeletalTrapezoidation::interpolate(left, 0.5, right, 5000).toolpath_locations, plain.toolpath_locations);
}

// ---------------------------------------------------------------------------
// Node beadings and carrying them

TEST(SkeletalTrapezoidationBeading, NodeBeadingsBlendTheNextCountInsideATransition)
{
    Fixture f;
    node_t *plain = f.node(Point(0, 0), 600000, 3);
    node_t *transition = f.node(Point(100000, 0), 500000, 2);
    transition->data.transition_fraction = 0.25f;
    node_t *none = f.node(Point(200000, 0), 500000, 0);
    node_t *unknown = f.node(Point(300000, 0), 500000, -1);

    f.st->computeNodeBeadings(f.beadings);

    ASSERT_TRUE(plain->data.hasBeading());
    EXPECT_EQ(plain->data.getBeading()->beading.bead_widths, (std::vector<coord_t>{400000, 400000, 400000}));
    ASSERT_TRUE(transition->data.hasBeading());
    // 3/4 of two beads of 500, 1/4 of three of 333; the third bead of the
    // higher count stays (equal thickness keeps the higher count).
    const Beading &b = transition->data.getBeading()->beading;
    EXPECT_EQ(b.bead_widths, (std::vector<coord_t>{458333, 458333, 333333}));
    EXPECT_EQ(b.toolpath_locations, (std::vector<coord_t>{229166, 687499, 833332}));
    EXPECT_EQ(b.total_thickness, 1000000);
    EXPECT_FALSE(none->data.hasBeading());
    EXPECT_FALSE(unknown->data.hasBeading());
}

TEST(SkeletalTrapezoidationBeading, BeadingsAreCarriedUpToNodesWithoutCount)
{
    Fixture f;
    node_t *low = f.node(Point(0, 0), 500000, 2);
    node_t *mid = f.node(Point(0, 300000), 700000);
    node_t *top = f.node(Point(0, 700000), 900000);
    node_t *counted = f.node(Point(400000, 700000), 900000, 4);
    edge_t *low_mid = f.pair(low, mid).first;
    edge_t *mid_top = f.pair(mid, top).first;
    edge_t *mid_counted = f.pair(mid, counted).first;
    f.attach(low, strategy().compute(1000000, 2));

    // Highest end first, as the sorted list runs.
    f.st->propagateBeadingsUpward({mid_counted, mid_top, low_mid}, f.beadings);

    ASSERT_TRUE(mid->data.hasBeading() && top->data.hasBeading());
    EXPECT_EQ(mid->data.getBeading()->distance_from_lower_source, 300000);
    EXPECT_EQ(top->data.getBeading()->distance_from_lower_source, 700000);
    EXPECT_TRUE(top->data.getBeading()->upward_only);
    EXPECT_EQ(top->data.getBeading()->beading.bead_widths, (std::vector<coord_t>{500000, 500000}));
    EXPECT_EQ(top->data.bead_count, -1) << "carrying sets no count";
    EXPECT_FALSE(counted->data.hasBeading()) << "a node with a count is skipped";
}

TEST(SkeletalTrapezoidationBeading, DownwardBlendGrowsWithTheLowerBeadingsTravel)
{
    // Upper node at 1 mm with four beads of 0.5 mm, lower one 0.4 mm below
    // at 0.6 mm with three of 0.4 mm; blend distance 1 mm.
    struct Case
    {
        std::string name;
        bool lower_has_beading;
        coord_t lower_travelled; // distance_from_lower_source of the lower beading
        std::vector<coord_t> widths;
        coord_t from_upper;
        bool zero_length = false;
    };
    const Case cases[] = {
        {"no lower beading: a copy of the top", false, 0, {500000, 500000, 500000, 500000}, 400000},
        // Computed at the lower node: ratio 0, the lower widths; the thicker
        // top keeps its fourth bead.
        {"computed below", true, 0, {400000, 400000, 400000, 500000}, 0},
        // 0.3 / (0 + 0.4 + 0.3): 3/7 of the top.
        {"travelled part way", true, 300000, {442857, 442857, 442857, 500000}, 0},
        // The path from source to source is longer than the blend distance
        // and the lower beading travelled all of it: the top replaces it.
        {"travelled the blend distance", true, 1000000, {500000, 500000, 500000, 500000}, 400000},
        // 0 / 0 counts as ratio 0.
        {"zero-length edge", true, 0, {400000, 400000, 400000, 500000}, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        node_t *upper = f.node(Point(0, 1000000), 1000000);
        node_t *lower = f.node(Point(0, c.zero_length ? 1000000 : 600000), 600000);
        edge_t *down_edge = f.pair(lower, upper).first;
        f.attach(upper, strategy().compute(2000000, 4));
        if (c.lower_has_beading)
            f.attach(lower, strategy().compute(1200000, 3), c.lower_travelled);

        f.st->propagateBeadingsDownward(down_edge, f.beadings);

        ASSERT_TRUE(lower->data.hasBeading());
        const BeadingPropagation &got = *lower->data.getBeading();
        EXPECT_EQ(got.beading.bead_widths, c.widths);
        EXPECT_EQ(got.distance_from_upper_source, c.from_upper);
        EXPECT_EQ(got.distance_from_lower_source, 0);
        EXPECT_FALSE(got.upward_only);
        // The top stays as it was.
        EXPECT_EQ(upper->data.getBeading()->beading.bead_widths,
                  (std::vector<coord_t>{500000, 500000, 500000, 500000}));
    }
}

TEST(SkeletalTrapezoidationBeading, DownwardPassSkipsCentralEdgesAndTurnsFlatOnes)
{
    Fixture f;
    node_t *top = f.node(Point(0, 1000000), 1000000, 4);
    node_t *a = f.node(Point(0, 600000), 600000);
    node_t *b = f.node(Point(300000, 600000), 600000);
    node_t *c = f.node(Point(600000, 600000), 600000);
    edge_t *a_top = f.pair(a, top).first;
    edge_t *c_top = f.pair(c, top).first;
    edge_t *a_b = f.pair(a, b).first; // flat, starting at the node that will know
    c_top->data.setIsCentral(true);
    c_top->twin->data.setIsCentral(true);
    f.st->computeNodeBeadings(f.beadings);

    f.st->propagateBeadingsDownward({a_top, c_top, a_b}, f.beadings);

    ASSERT_TRUE(a->data.hasBeading());
    EXPECT_EQ(a->data.getBeading()->distance_from_upper_source, 400000);
    EXPECT_FALSE(c->data.hasBeading()) << "central edges carry nothing down";
    // a -> b is flat and only a knows: a's beading goes on to b.
    ASSERT_TRUE(b->data.hasBeading());
    EXPECT_EQ(b->data.getBeading()->distance_from_upper_source, 400000 + 300000);
    EXPECT_EQ(b->data.bead_count, -1);
}

namespace {

// A path A - B - C, walked as one face: A -> B -> C -> B -> A.
struct Path
{
    node_t *A, *B, *C;
    edge_t *ab, *ba;
    Path(Fixture &f, coord_t xb, coord_t xc)
    {
        A = f.node(Point(0, 0), 500000);
        B = f.node(Point(xb, 0), 540000);
        C = f.node(Point(xc, 0), 580000);
        auto [ab_, ba_] = f.pair(A, B);
        auto [bc, cb] = f.pair(B, C);
        ab = ab_;
        ba = ba_;
        Fixture::link(ab, bc);
        Fixture::link(bc, cb);
        Fixture::link(cb, ba);
        Fixture::link(ba, ab);
    }
};

} // namespace

TEST(SkeletalTrapezoidationBeading, NodeWithoutCountBorrowsANearbyBeadingOrMakesOne)
{
    struct Case
    {
        std::string name;
        bool beading_at_b;
        bool central_edge;
        bool borrowed;
        int errors;
    };
    const Case cases[] = {
        {"beading 0.06 mm away is borrowed", true, false, true, 0},
        {"beading 0.15 mm away is too far; no central edge", false, false, false, 1},
        {"beading 0.15 mm away is too far; central edge", false, true, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        Path p(f, 60000, 150000);
        if (c.central_edge) {
            p.ab->data.setIsCentral(true);
            p.ba->data.setIsCentral(true);
        }
        const auto far = f.attach(p.C, strategy().compute(1160000, 3));
        std::shared_ptr<BeadingPropagation> near;
        if (c.beading_at_b)
            near = f.attach(p.B, strategy().compute(1080000, 3));

        KerfaTest::LogCapture log;
        const auto got = f.st->getOrCreateBeading(p.A, f.beadings);
        ASSERT_TRUE(got);
        EXPECT_NE(got, far);
        if (c.borrowed) {
            EXPECT_EQ(got, near);
            EXPECT_EQ(p.A->data.bead_count, -1);
            EXPECT_FALSE(p.A->data.hasBeading());
        } else {
            // Nearest neighbour distance: 0.54 + 0.06 mm, so 1.2 mm thick:
            // three beads, laid over the node's own 1 mm.
            EXPECT_EQ(p.A->data.bead_count, 3);
            EXPECT_EQ(p.A->data.getBeading(), got);
            EXPECT_EQ(got->beading.bead_widths, (std::vector<coord_t>{333333, 333333, 333333}));
            EXPECT_EQ(f.st->getOrCreateBeading(p.A, f.beadings), got) << "made once";
        }
        EXPECT_EQ(log.count(error, "Unknown beading for non-central node!"), c.errors);
    }
}

TEST(SkeletalTrapezoidationBeading, NearestBeadingSearchIsBoundedByDistance)
{
    Fixture f;
    Path p(f, 60000, 99000);
    const auto at_c = f.attach(p.C, strategy().compute(1160000, 3));
    EXPECT_EQ(f.st->getNearestBeading(p.A, 100000), at_c);
    EXPECT_EQ(f.st->getNearestBeading(p.A, 98000), nullptr);
    EXPECT_EQ(f.st->getNearestBeading(p.C, 1000000), nullptr) << "the search leaves the start node itself out";
}

// ---------------------------------------------------------------------------
// Junctions

TEST(SkeletalTrapezoidationJunctions, JunctionsSitWhereBeadCentresCrossRisingEdges)
{
    Fixture f;
    node_t *foot = f.node(Point(0, 0), 0);
    node_t *upper = f.node(Point(0, 1000000), 1000000, 4);
    node_t *side = f.node(Point(1000000, 1000000), 1000000, 4);
    node_t *lower_same = f.node(Point(1000000, 600000), 600000, 4);
    auto [up, down] = f.pair(foot, upper);
    auto [flat, flat_back] = f.pair(upper, side);
    auto [same_up, same_down] = f.pair(lower_same, side);
    // Bead 1 lies 3 micrometres below the upper node: within the snap
    // distance it lands on the node itself.
    f.attach(upper, beading(2000000, {400000, 380000, 380000, 400000}, {300000, 997000, 1003000, 1700000}));
    f.attach(side, strategy().compute(2000000, 4));

    SkeletalTrapezoidation::JunctionOwners junctions;
    f.st->generateJunctions(f.beadings, junctions);

    ASSERT_TRUE(up->data.hasJunctions());
    const ExtrusionJunctions &list = *up->data.junction_list.lock();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], ExtrusionJunction(Point(0, 1000000), 380000, 1));
    EXPECT_EQ(list[1], ExtrusionJunction(Point(0, 300000), 400000, 0));
    for (const edge_t *e : {down, flat, flat_back, same_up, same_down})
        EXPECT_FALSE(e->data.hasJunctions());
    EXPECT_TRUE(same_up->data.junction_list.expired()) << "no list at all for equal counts";

    junctions.clear();
    EXPECT_FALSE(up->data.hasJunctions()) << "the lists belong to the owner";
}

TEST(SkeletalTrapezoidationJunctions, JunctionPositionsInterpolateAlongTheEdge)
{
    // A slanted rib from the outline at (0,0) up to (0.8,0.6) at distance
    // 1 mm: beads at 0.25 and 0.75 mm of an even beading over 2 mm.
    Fixture f;
    node_t *foot = f.node(Point(0, 0), 0);
    f.node(Point(800000, 600000), 1000000, 4);
    edge_t *up = f.pair(foot, &f.g().nodes.back()).first;
    f.st->computeNodeBeadings(f.beadings);

    SkeletalTrapezoidation::JunctionOwners junctions;
    f.st->generateJunctions(f.beadings, junctions);

    ASSERT_TRUE(up->data.hasJunctions());
    const ExtrusionJunctions &list = *up->data.junction_list.lock();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], ExtrusionJunction(Point(600000, 450000), 500000, 1));
    EXPECT_EQ(list[1], ExtrusionJunction(Point(200000, 150000), 500000, 0));
}

TEST(SkeletalTrapezoidationJunctions, PeakOfAQuadIsItsHighestEdgeButNotABarelyRisingEnd)
{
    Fixture f;
    node_t *fa = f.node(Point(0, 0), 0);
    node_t *a = f.node(Point(0, 500000), 500000);
    node_t *b = f.node(Point(500000, 800000), 800000);
    node_t *fb = f.node(Point(500000, 0), 0);
    edge_t *s = f.edge(fa, a, Kind::ExtraRib);
    edge_t *m = f.edge(a, b);
    edge_t *e = f.edge(b, fb, Kind::ExtraRib);
    Fixture::link(s, m);
    Fixture::link(m, e);
    EXPECT_EQ(f.st->getQuadMaxRedgeTo(s), m);

    // A two-edge quad whose last edge ends 4 micrometres above its start:
    // not the peak.
    node_t *c = f.node(Point(900000, 500000), 500000);
    node_t *d = f.node(Point(900000, 600000), 504000);
    edge_t *up = f.edge(fb, c);
    edge_t *end = f.edge(c, d);
    Fixture::link(up, end);
    EXPECT_EQ(f.st->getQuadMaxRedgeTo(up), up);
}

TEST(SkeletalTrapezoidationJunctions, QuadSidesArePairedFromTheOutlineInward)
{
    // Two quads either side of the flat medial edge A-B, one domain:
    //   Fa -> A -> B -> Fb   and   Fb -> B -> A -> Fa.
    // The rib up from Fa carries three junctions, the one up from Fb only
    // one: a single pair per quad, the junctions nearest the outline.
    struct Case
    {
        std::string name;
        size_t far_side_inset;
        int index_warnings;
    };
    for (const Case &c : {Case{"same inset", 0, 0}, Case{"different insets", 1, 2}}) {
        SCOPED_TRACE(c.name);
        Fixture f;
        node_t *Fa = f.node(Point(0, 0), 0), *A = f.node(Point(0, 1000000), 1000000);
        node_t *B = f.node(Point(3000000, 1000000), 1000000), *Fb = f.node(Point(3000000, 0), 0);
        edge_t *s1 = f.edge(Fa, A, Kind::ExtraRib), *m1 = f.edge(A, B), *e1 = f.edge(B, Fb, Kind::ExtraRib);
        edge_t *s2 = f.edge(Fb, B, Kind::ExtraRib), *m2 = f.edge(B, A), *e2 = f.edge(A, Fa, Kind::ExtraRib);
        Fixture::link(s1, m1);
        Fixture::link(m1, e1);
        Fixture::link(s2, m2);
        Fixture::link(m2, e2);
        for (auto [x, y] : {std::pair{m1, m2}, std::pair{s1, e2}, std::pair{e1, s2}}) {
            x->twin = y;
            y->twin = x;
        }
        SkeletalTrapezoidation::JunctionOwners owners;
        owners.push_back(std::make_shared<ExtrusionJunctions>(ExtrusionJunctions{
            {Point(0, 1000000), 400000, 2}, {Point(0, 600000), 400000, 1}, {Point(0, 200000), 400000, 0}}));
        s1->data.junction_list = owners.back();
        owners.push_back(std::make_shared<ExtrusionJunctions>(
            ExtrusionJunctions{{Point(3000000, 200000), 400000, c.far_side_inset}}));
        s2->data.junction_list = owners.back();

        KerfaTest::LogCapture log;
        f.st->connectJunctions(owners);

        EXPECT_EQ(log.count(warning, "Can't create a transition when connecting two perimeters where the number of "
                                     "beads differs too much! 3 vs. 1"),
                  1);
        EXPECT_EQ(log.count(warning, "1 vs. 3"), 1);
        EXPECT_EQ(log.count(warning, "Connecting two perimeters with different indices! Perimeter "),
                  c.index_warnings);
        // Segments are filed under their start's inset: one there per quad.
        size_t segments = 0;
        for (const VariableWidthLines &lines : f.output)
            for (const ExtrusionLine &line : lines)
                segments += line.junctions.size() - 1;
        EXPECT_EQ(segments, 2u);
        ASSERT_GE(f.output.size(), 1u);
        ASSERT_FALSE(f.output[0].empty());
        EXPECT_EQ(f.output[0].front().junctions.front(), ExtrusionJunction(Point(0, 200000), 400000, 0));
        // The edges' own lists stay as they were.
        EXPECT_EQ(s1->data.junction_list.lock()->size(), 3u);
    }
}

// ---------------------------------------------------------------------------
// Chaining segments into lines

TEST(SkeletalTrapezoidationJunctions, SegmentsExtendTheLastLineOfTheirInsetOrStartANewOne)
{
    // The last line of inset 0 ends at (1,0) with width 0.4 mm.
    const ExtrusionJunction start(Point(0, 0), 400000, 0), end(Point(1000000, 0), 400000, 0);
    // a is within 0.01 mm of the end, in place and width; b is far.
    const ExtrusionJunction a(Point(1005000, 5000), 405000, 0), b(Point(2000000, 0), 400000, 0);
    const ExtrusionJunction too_far(Point(1011000, 0), 400000, 0), too_wide(Point(1000000, 0), 410000, 0);
    struct Case
    {
        std::string name;
        ExtrusionJunction from, to;
        bool odd, force_new, from_3way, to_3way;
        size_t lines;                 // lines in inset 0 afterwards
        ExtrusionJunctions last_line; // the last line's junctions afterwards
        int reversal_errors;
    };
    const std::vector<Case> cases = {
        {"continues at its start", a, b, false, false, false, false, 1, {start, end, b}, 0},
        {"continues at its end, reversed", b, a, false, false, false, false, 1, {start, end, b}, 1},
        {"odd after an even line starts its own", b, a, true, false, false, false, 2, {b, a}, 0},
        {"forced", a, b, false, true, false, false, 2, {a, b}, 0},
        {"three-way start", a, b, false, false, true, false, 2, {a, b}, 0},
        {"three-way end of a reversed one", b, a, false, false, false, true, 2, {b, a}, 0},
        {"too far", too_far, b, false, false, false, false, 2, {too_far, b}, 0},
        {"width too different", too_wide, b, false, false, false, false, 2, {too_wide, b}, 0},
        {"nothing between equal junctions", end, end, false, false, false, false, 1, {start, end}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.output.resize(1);
        f.output[0].emplace_back(0, false);
        f.output[0].back().junctions = {start, end};
        KerfaTest::LogCapture log;
        f.st->addToolpathSegment(c.from, c.to, c.odd, c.force_new, c.from_3way, c.to_3way);
        ASSERT_EQ(f.output.size(), 1u);
        ASSERT_EQ(f.output[0].size(), c.lines);
        EXPECT_EQ(f.output[0].back().junctions, c.last_line);
        EXPECT_EQ(f.output[0].back().odd, c.lines == 1 ? false : c.odd);
        EXPECT_FALSE(f.output[0].back().closed);
        EXPECT_EQ(log.count(error, "Reversing even wall line causes it to be printed CCW instead of CW!"),
                  c.reversal_errors);
    }
}

TEST(SkeletalTrapezoidationJunctions, OutputGrowsToTheHighestInsetThatGetsASegment)
{
    Fixture f;
    const ExtrusionJunction from(Point(0, 0), 400000, 2), to(Point(500000, 0), 400000, 2);
    f.st->addToolpathSegment(from, to, false, false, false, false);
    ASSERT_EQ(f.output.size(), 3u);
    EXPECT_TRUE(f.output[0].empty() && f.output[1].empty());
    ASSERT_EQ(f.output[2].size(), 1u);
    EXPECT_EQ(f.output[2][0].inset_index, 2u);
    EXPECT_EQ(f.output[2][0].junctions, (ExtrusionJunctions{from, to}));
    // An odd middle bead continuing it starts its own line.
    const ExtrusionJunction further(Point(900000, 0), 400000, 2);
    f.st->addToolpathSegment(to, further, true, false, false, false);
    ASSERT_EQ(f.output[2].size(), 2u);
    EXPECT_TRUE(f.output[2][1].odd);
}

// ---------------------------------------------------------------------------
// Isolated peaks

TEST(SkeletalTrapezoidationJunctions, IsolatedPeakWithAnOddBeadingGetsAHexagon)
{
    struct Case
    {
        std::string name;
        std::vector<coord_t> widths;
        bool central;
        bool hexagon;
    };
    const Case cases[] = {
        {"three beads", {400000, 320000, 400000}, false, true},
        {"two beads", {400000, 400000}, false, false},
        {"four beads", {300000, 300000, 300000, 300000}, false, false},
        {"three beads on a central node", {400000, 320000, 400000}, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // A peak at distance 0.5 mm with three ribs down to the outline, the
        // faces between them running outline -> peak -> outline.
        node_t *peak = f.node(Point(1000000, 1000000), 500000);
        node_t *feet[3] = {f.node(Point(1000000, 500000), 0), f.node(Point(1433000, 1250000), 0),
                           f.node(Point(567000, 1250000), 0)};
        edge_t *down[3], *up[3];
        for (int i = 0; i < 3; ++i)
            std::tie(down[i], up[i]) = f.pair(peak, feet[i]);
        for (int i = 0; i < 3; ++i)
            Fixture::link(up[i], down[(i + 1) % 3]);
        if (c.central) {
            down[0]->data.setIsCentral(true);
            up[0]->data.setIsCentral(true);
        }
        std::vector<coord_t> locations;
        for (size_t i = 0; i < c.widths.size(); ++i)
            locations.push_back(coord_t(i) * 300000 + 200000);
        f.attach(peak, beading(1000000, c.widths, locations));

        f.st->generateLocalMaximaSingleBeads();

        if (!c.hexagon) {
            for (const VariableWidthLines &lines : f.output)
                EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(f.output.size(), 2u);
        EXPECT_TRUE(f.output[0].empty());
        ASSERT_EQ(f.output[1].size(), 1u);
        const ExtrusionLine &line = f.output[1][0];
        EXPECT_TRUE(line.odd);
        EXPECT_FALSE(line.closed);
        EXPECT_EQ(line.inset_index, 1u);
        // Radius 0.32 / 8 mm around the peak, every 60 degrees.
        const Points expected = {Point(1040000, 1000000), Point(1020000, 1034641), Point(980000, 1034641),
                                 Point(960000, 1000000),  Point(980000, 965359),   Point(1020000, 965359)};
        ASSERT_EQ(line.junctions.size(), 6u);
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(line.junctions[i].position, expected[i]) << i;
            EXPECT_EQ(line.junctions[i].width, 320000);
            EXPECT_EQ(line.junctions[i].inset_index, 1u);
        }
    }
}
