#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <vector>

#include "core/perimeters/arachne/SkeletalTrapezoidationGraph.hpp"
#include "core/utils/LogCapture.hpp"

using namespace Kerfa;
using namespace Kerfa::Arachne;

namespace {

using Kind = SkeletalTrapezoidationEdge::EdgeKind;
using edge_t = STHalfEdge;
using node_t = STHalfEdgeNode;

node_t *add_node(SkeletalTrapezoidationGraph &g, Point p, coord_t R)
{
    SkeletalTrapezoidationJoint data;
    data.boundary_distance = R;
    g.nodes.emplace_back(data, p);
    return &g.nodes.back();
}

edge_t *add_edge(SkeletalTrapezoidationGraph &g, node_t *from, node_t *to, Kind kind = Kind::Normal)
{
    g.edges.emplace_back(SkeletalTrapezoidationEdge(kind));
    edge_t *e = &g.edges.back();
    e->from = from;
    e->to = to;
    if (from->incident_edge == nullptr)
        from->incident_edge = e;
    return e;
}

void chain(std::initializer_list<edge_t *> edges)
{
    edge_t *prev = nullptr;
    for (edge_t *e : edges) {
        if (prev) {
            prev->next = e;
            e->prev = prev;
        }
        prev = e;
    }
}

void twins(edge_t *a, edge_t *b)
{
    a->twin = b;
    b->twin = a;
}

// Links of every element point at live elements and agree with each other.
void expect_consistent(const SkeletalTrapezoidationGraph &g)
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

// Two quads on either side of the medial edge A-B, each rib shared by both
// quads as a twin pair:
//   side 1: Fa -> A -> B -> Fb,   side 2: Fb -> B -> A -> Fa.
struct TwoQuads
{
    SkeletalTrapezoidationGraph g;
    node_t *A, *B, *Fa, *Fb;
    edge_t *s1, *m1, *e1, *s2, *m2, *e2;

    TwoQuads(Point a, Point b, Point fa, Point fb, coord_t R = 1000)
    {
        A = add_node(g, a, R);
        B = add_node(g, b, R);
        Fa = add_node(g, fa, 0);
        Fb = add_node(g, fb, 0);
        s1 = add_edge(g, Fa, A, Kind::ExtraRib);
        m1 = add_edge(g, A, B);
        e1 = add_edge(g, B, Fb, Kind::ExtraRib);
        s2 = add_edge(g, Fb, B, Kind::ExtraRib);
        m2 = add_edge(g, B, A);
        e2 = add_edge(g, A, Fa, Kind::ExtraRib);
        chain({s1, m1, e1});
        chain({s2, m2, e2});
        twins(m1, m2);
        twins(s1, e2);
        twins(e1, s2);
    }
};

} // namespace

TEST(SkeletalTrapezoidationGraph, CollapseSmallMedialEdges)
{
    struct Case { Point offset; bool collapsed; };
    // With a snap distance of 5: (3, 4) is 25 <= 25; (4, 4) is 32; (6, 0) is
    // beyond 5 in x.
    const std::vector<Case> cases = {
        {{3, 4}, true}, {{-3, -4}, true}, {{0, 5}, true}, {{4, 4}, false}, {{6, 0}, false}, {{0, 0}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset.x() << "," << c.offset.y());
        const Point a(100000, 50000);
        TwoQuads q(a, a + c.offset, Point(100000, 0), Point(200000, 0));
        q.g.collapseSmallEdges(5);
        expect_consistent(q.g);
        EXPECT_EQ(q.g.nodes.size(), c.collapsed ? 3u : 4u);
        EXPECT_EQ(q.g.edges.size(), c.collapsed ? 4u : 6u);
        if (c.collapsed) {
            // The ribs of side 1 now meet at A.
            EXPECT_EQ(q.s1->next, q.e1);
            EXPECT_EQ(q.e1->from, q.A);
            EXPECT_EQ(q.s2->to, q.A);
        }
    }
}

TEST(SkeletalTrapezoidationGraph, CollapseWholeQuadWhoseRibsCoincide)
{
    // Medial edge of 3 units and feet 4 units apart: the middle goes first,
    // then each side's quad folds onto its neighbours.
    TwoQuads q(Point(0, 50000), Point(3, 50000), Point(0, 0), Point(4, 0));
    q.g.collapseSmallEdges(5);
    expect_consistent(q.g);
    EXPECT_LT(q.g.edges.size(), 4u);
}

TEST(SkeletalTrapezoidationGraph, CollapseKeepsQuadWithoutTwin)
{
    TwoQuads q(Point(0, 50000), Point(3, 50000), Point(0, 0), Point(100000, 0));
    q.m1->twin = nullptr;
    q.m2->twin = nullptr;
    KerfaTest::LogCapture log;
    q.g.collapseSmallEdges(5);
    EXPECT_EQ(log.count(boost::log::trivial::warning, "Encountered quad edge without a twin."), 2);
    EXPECT_EQ(q.g.edges.size(), 6u);
    EXPECT_EQ(q.g.nodes.size(), 4u);
}

TEST(SkeletalTrapezoidationGraph, MakeRibProjectsOntoTheUnclampedSourceLine)
{
    struct Case { Point start, end, node, foot; coord_t R; };
    const std::vector<Case> cases = {
        // A vertex source: the foot is the vertex.
        {{0, 0}, {0, 0}, {30, 40}, {0, 0}, 50},
        // Beyond the segment's end: on the extended line.
        {{0, 0}, {10, 0}, {15, 7}, {15, 0}, 7},
        {{10, 0}, {0, 0}, {-5, -3}, {-5, 0}, 3},
        // Inside: an ordinary perpendicular foot.
        {{0, 0}, {100, 100}, {0, 100}, {50, 50}, 70},
    };
    for (const Case &c : cases) {
        SkeletalTrapezoidationGraph g;
        node_t *x = add_node(g, Point(-1000, -1000), -1);
        node_t *n = add_node(g, c.node, -1);
        edge_t *medial = add_edge(g, x, n);
        edge_t *prev = medial;
        g.makeRib(prev, c.start, c.end);
        EXPECT_EQ(n->data.boundary_distance, c.R);
        ASSERT_NE(prev, medial);
        edge_t *rib_down = medial->next;
        ASSERT_NE(rib_down, nullptr);
        EXPECT_EQ(rib_down->prev, medial);
        EXPECT_EQ(rib_down->twin, prev);
        EXPECT_EQ(prev->twin, rib_down);
        EXPECT_EQ(prev->to, n);
        EXPECT_EQ(prev->from->point, c.foot);
        EXPECT_EQ(prev->from->data.boundary_distance, 0);
        EXPECT_EQ(prev->from->incident_edge, prev);
        EXPECT_EQ(prev->prev, nullptr);
        EXPECT_EQ(prev->next, nullptr);
        EXPECT_EQ(rib_down->next, nullptr);
        EXPECT_EQ(prev->data.kind, Kind::ExtraRib);
        EXPECT_EQ(rib_down->data.kind, Kind::ExtraRib);
        // New elements go to the front: rib up, rib down, foot.
        EXPECT_EQ(&g.edges.front(), prev);
        EXPECT_EQ(&*std::next(g.edges.begin()), rib_down);
        EXPECT_EQ(&g.nodes.front(), prev->from);
        expect_consistent(g);
    }
}

TEST(SkeletalTrapezoidationGraph, InsertRibClampsToTheSource)
{
    struct Case { Point mid, foot; coord_t R; };
    const std::vector<Case> cases = {
        {{40000, 50000}, {40000, 0}, 50000},
        {{110000, 50000}, {100000, 0}, 50990}, // beyond the second source point
        {{-30000, 40000}, {0, 0}, 50000},      // before the first
    };
    for (const Case &c : cases) {
        TwoQuads q(Point(0, 50000), Point(100000, 50000), Point(0, 0), Point(100000, 0));
        node_t *mid = add_node(q.g, c.mid, -1);
        const size_t edges_before = q.g.edges.size();
        const auto [first, second] = q.g.insertRib(*q.m1, mid);
        EXPECT_EQ(first, q.m1);
        EXPECT_EQ(q.g.edges.size(), edges_before + 3);
        EXPECT_EQ(mid->data.boundary_distance, c.R);
        edge_t *rib_down = first->next;
        EXPECT_EQ(rib_down->to->point, c.foot);
        EXPECT_EQ(rib_down->data.kind, Kind::InsertedRib);
        EXPECT_EQ(rib_down->twin->next, second);
        EXPECT_EQ(second->to, q.B);
        EXPECT_EQ(second->next, q.e1);
        EXPECT_EQ(q.e1->prev, second);
        EXPECT_EQ(first->twin, nullptr);
        EXPECT_EQ(second->twin, nullptr);
        EXPECT_EQ(first->data.central, 1);
        EXPECT_EQ(second->data.central, 1);
        EXPECT_EQ(rib_down->data.central, 0);
        EXPECT_EQ(rib_down->twin->data.central, 0);
        EXPECT_EQ(mid->incident_edge, rib_down);
        EXPECT_EQ(q.B->incident_edge, q.e1);
        // Source of the split quad's first half: Fa to the new foot.
        EXPECT_EQ(q.g.getSource(*first).a, Point(0, 0));
        EXPECT_EQ(q.g.getSource(*first).b, c.foot);
    }
}

TEST(SkeletalTrapezoidationGraph, InsertNodeSplitsBothSidesAndTakesTheTwinSideDistance)
{
    // Side 1 is fed by the line y = 0, side 2 by y = 200000.
    SkeletalTrapezoidationGraph g;
    node_t *A = add_node(g, Point(0, 80000), 80000);
    node_t *B = add_node(g, Point(100000, 80000), 80000);
    node_t *Fa = add_node(g, Point(0, 0), 0), *Fb = add_node(g, Point(100000, 0), 0);
    node_t *Ga = add_node(g, Point(0, 200000), 0), *Gb = add_node(g, Point(100000, 200000), 0);
    edge_t *s1 = add_edge(g, Fa, A, Kind::ExtraRib), *m1 = add_edge(g, A, B), *e1 = add_edge(g, B, Fb, Kind::ExtraRib);
    edge_t *s2 = add_edge(g, Gb, B, Kind::ExtraRib), *m2 = add_edge(g, B, A), *e2 = add_edge(g, A, Ga, Kind::ExtraRib);
    chain({s1, m1, e1});
    chain({s2, m2, e2});
    twins(m1, m2);

    edge_t *out = g.insertNode(m1, Point(50000, 80000), 3);
    expect_consistent(g);
    node_t *mid = out->from;
    EXPECT_EQ(mid->point, Point(50000, 80000));
    EXPECT_EQ(mid->data.boundary_distance, 120000); // measured on side 2, computed last
    EXPECT_EQ(mid->data.bead_count, 3);
    EXPECT_EQ(out->to, B);
    EXPECT_EQ(m1->to, mid);
    ASSERT_NE(m1->twin, nullptr);
    EXPECT_EQ(m1->twin->from, mid);
    EXPECT_EQ(m1->twin->to, A);
    ASSERT_NE(out->twin, nullptr);
    EXPECT_EQ(out->twin->from, B);
    EXPECT_EQ(g.nodes.size(), 9u); // the node and two feet
    EXPECT_EQ(g.edges.size(), 12u);
}

TEST(SkeletalTrapezoidationGraph, NavigationPredicates)
{
    {
        // Equal distances, neither side can rise: decided by position.
        SkeletalTrapezoidationGraph g;
        node_t *a = add_node(g, Point(10, 0), 500), *b = add_node(g, Point(5, 7), 500);
        edge_t *ab = add_edge(g, a, b), *ba = add_edge(g, b, a);
        twins(ab, ba);
        EXPECT_TRUE(ab->isUpward());
        EXPECT_FALSE(ba->isUpward());
        EXPECT_FALSE(ab->canGoUp());
        EXPECT_FALSE(ab->distToGoUp().has_value());
    }
    {
        // A flat edge followed by a rising one: it can go up, and the way up
        // starts after its own length.
        SkeletalTrapezoidationGraph g;
        node_t *a = add_node(g, Point(0, 0), 500), *b = add_node(g, Point(300, 400), 500);
        node_t *c = add_node(g, Point(600, 800), 900);
        edge_t *ab = add_edge(g, a, b), *ba = add_edge(g, b, a), *bc = add_edge(g, b, c), *cb = add_edge(g, c, b);
        twins(ab, ba);
        twins(bc, cb);
        chain({ab, bc});
        chain({cb, ba});
        EXPECT_TRUE(ab->canGoUp());
        EXPECT_FALSE(ab->canGoUp(true));
        ASSERT_TRUE(ab->distToGoUp().has_value());
        EXPECT_EQ(*ab->distToGoUp(), 500);
        EXPECT_TRUE(ab->isUpward());
        EXPECT_FALSE(ba->isUpward());
        EXPECT_EQ(*bc->distToGoUp(), 0);
        EXPECT_FALSE(cb->distToGoUp().has_value());
        // b is not a local maximum (it has a way up); a node on the outline never is.
        b->incident_edge = bc;
        EXPECT_FALSE(b->isLocalMaximum());
    }
    {
        SkeletalTrapezoidationGraph g;
        node_t *a = add_node(g, Point(0, 0), 0), *b = add_node(g, Point(10, 0), 0), *c = add_node(g, Point(0, 10), 0);
        edge_t *ab = add_edge(g, a, b), *bc = add_edge(g, b, c), *ca = add_edge(g, c, a);
        chain({ab, bc, ca});
        EXPECT_EQ(ab->getNextUnconnected(), nullptr) << "open chain ending without twin";
        ca->next = ab;
        ab->prev = ca;
        EXPECT_EQ(ab->getNextUnconnected(), nullptr) << "closed ring";
        EXPECT_FALSE(a->isLocalMaximum());
    }
    {
        // A peak: every edge leaving it goes down, and the walk closes.
        SkeletalTrapezoidationGraph g;
        node_t *top = add_node(g, Point(0, 0), 1000);
        node_t *l = add_node(g, Point(-100, 0), 0), *r = add_node(g, Point(100, 0), 0);
        edge_t *tl = add_edge(g, top, l), *lt = add_edge(g, l, top), *tr = add_edge(g, top, r), *rt = add_edge(g, r, top);
        twins(tl, lt);
        twins(tr, rt);
        chain({lt, tr});
        chain({rt, tl});
        top->incident_edge = tl;
        EXPECT_TRUE(top->isLocalMaximum());
        EXPECT_EQ(lt->getNextUnconnected(), rt);
        EXPECT_FALSE(top->isCentral());
        tl->data.setIsCentral(true);
        EXPECT_TRUE(top->isCentral());
        EXPECT_FALSE(top->isMultiIntersection());
        tr->data.setIsCentral(true);
        EXPECT_FALSE(top->isMultiIntersection()) << "two central edges are a plain path";
        // Breaking the ring stops the walks.
        rt->next = nullptr;
        EXPECT_FALSE(top->isLocalMaximum());
    }
}
