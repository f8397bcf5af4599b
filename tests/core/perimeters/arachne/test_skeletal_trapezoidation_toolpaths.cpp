// Wall lines from whole skeletons of generated outlines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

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
double to_mm(double v) { return v * SCALING_FACTOR; }

// 0.4 mm walls, up to `max_bead_count` beads across.
BeadingStrategyPtr make_strategy(coord_t max_bead_count)
{
    return BeadingStrategyFactory::makeStrategy(mm(0.4), mm(0.4), mm(0.4), float(M_PI / 18.), true, mm(0.34), mm(0.1),
                                                0.99, 0.5, max_bead_count, 0, 1, 0.5);
}

std::unique_ptr<SkeletalTrapezoidation> build(const Polygons &outline, const BeadingStrategy &strategy)
{
    return std::make_unique<SkeletalTrapezoidation>(outline, strategy, M_PI / 18., mm(0.8), mm(100), mm(0.025),
                                                    mm(0.4));
}

Polygons rectangle(double w, double h) { return {Polygon({P(0, 0), P(w, 0), P(w, h), P(0, h)})}; }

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

double length(const ExtrusionLine &line)
{
    double sum = 0;
    for (size_t i = 1; i < line.junctions.size(); ++i)
        sum += (line.junctions[i].position - line.junctions[i - 1].position).cast<double>().norm();
    return sum;
}

double total_length(const VariableWidthLines &lines)
{
    double sum = 0;
    for (const ExtrusionLine &line : lines)
        sum += length(line);
    return sum;
}

// The lines of one inset close up: every line end meets another line end
// (or the line's own other end) within `tolerance`.
void expect_closed_chains(const VariableWidthLines &lines, coord_t tolerance)
{
    std::vector<Point> ends;
    for (const ExtrusionLine &line : lines) {
        ASSERT_GE(line.junctions.size(), 2u);
        ends.push_back(line.junctions.front().position);
        ends.push_back(line.junctions.back().position);
    }
    std::vector<bool> used(ends.size(), false);
    for (size_t i = 0; i < ends.size(); ++i) {
        if (used[i])
            continue;
        used[i] = true;
        bool matched = false;
        for (size_t j = 0; j < ends.size() && !matched; ++j)
            if (!used[j] && (ends[j] - ends[i]).cast<double>().norm() <= double(tolerance)) {
                used[j] = true;
                matched = true;
            }
        EXPECT_TRUE(matched) << "open end at " << to_mm(ends[i].x()) << "," << to_mm(ends[i].y());
    }
}

// Lines of one inset joined end to end (within `tolerance`): how many chains
// they form and how many of those close up.
struct Chains
{
    size_t count = 0;
    size_t closed = 0;
};
Chains chains(const VariableWidthLines &lines, coord_t tolerance)
{
    std::vector<Point> ends;
    for (const ExtrusionLine &line : lines) {
        ends.push_back(line.junctions.front().position);
        ends.push_back(line.junctions.back().position);
    }
    // Ends 2i and 2i + 1 belong to line i; ends that meet are joined.
    std::vector<size_t> parent(lines.size());
    for (size_t i = 0; i < parent.size(); ++i)
        parent[i] = i;
    auto find = [&](size_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    std::vector<size_t> degree(ends.size(), 0);
    for (size_t a = 0; a < ends.size(); ++a)
        for (size_t b = a + 1; b < ends.size(); ++b)
            if ((ends[a] - ends[b]).cast<double>().norm() <= double(tolerance)) {
                ++degree[a];
                ++degree[b];
                parent[find(a / 2)] = find(b / 2);
            }
    Chains out;
    std::vector<bool> open(lines.size(), false);
    for (size_t e = 0; e < ends.size(); ++e)
        if (degree[e] == 0)
            open[find(e / 2)] = true;
    for (size_t i = 0; i < lines.size(); ++i)
        if (find(i) == i) {
            ++out.count;
            out.closed += !open[i];
        }
    return out;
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

// What every output holds: lines of two or more junctions filed under their
// own inset, inside the outline, with sane widths. Blends near corners and
// transitions may pass two optimal widths a little; three would be garbage.
void expect_sound_output(const Polygons &outline, const std::vector<VariableWidthLines> &output)
{
    for (size_t inset = 0; inset < output.size(); ++inset)
        for (const ExtrusionLine &line : output[inset]) {
            EXPECT_EQ(line.inset_index, inset);
            EXPECT_FALSE(line.closed);
            ASSERT_GE(line.junctions.size(), 2u);
            for (const ExtrusionJunction &j : line.junctions) {
                EXPECT_EQ(j.inset_index, inset);
                EXPECT_GT(j.width, 0);
                EXPECT_LE(j.width, mm(1.2));
                EXPECT_TRUE(inside(outline, j.position)) << to_mm(j.position.x()) << "," << to_mm(j.position.y());
            }
        }
}

std::vector<VariableWidthLines> generate(const Polygons &outline, const BeadingStrategy &strategy)
{
    auto st = build(outline, strategy);
    std::vector<VariableWidthLines> output;
    st->generateToolpaths(output);
    return output;
}

// Where the lines cross the vertical x = x_mm, from bottom to top.
struct Crossing
{
    double y;     // mm
    double width; // mm
    size_t inset;
    bool odd;
};
std::vector<Crossing> cross_section(const std::vector<VariableWidthLines> &output, double x_mm)
{
    const double X = double(mm(x_mm));
    std::vector<Crossing> out;
    for (const VariableWidthLines &lines : output)
        for (const ExtrusionLine &line : lines)
            for (size_t i = 1; i < line.junctions.size(); ++i) {
                const ExtrusionJunction &a = line.junctions[i - 1], &b = line.junctions[i];
                const double xa = double(a.position.x()), xb = double(b.position.x());
                if (xa == xb || (xa - X) * (xb - X) > 0 || xb == X)
                    continue;
                const double t = (X - xa) / (xb - xa);
                out.push_back({to_mm(double(a.position.y()) + t * double(b.position.y() - a.position.y())),
                               to_mm(double(a.width) + t * double(b.width - a.width)), line.inset_index, line.odd});
            }
    std::sort(out.begin(), out.end(), [](const Crossing &a, const Crossing &b) { return a.y < b.y; });
    return out;
}

// Central marks and bead counts by a simple rule: on a rectangle the
// centre line is the only flat medial edge and the whole central part.
void mark_rectangle_centre(SkeletalTrapezoidation &st)
{
    for (edge_t &e : st.graph.edges) {
        const bool centre = e.data.kind == Kind::Normal && e.from->data.boundary_distance == e.to->data.boundary_distance &&
                            e.from->data.boundary_distance > 0;
        e.data.setIsCentral(centre);
    }
    for (edge_t &e : st.graph.edges)
        if (e.data.isCentral())
            e.to->data.bead_count = st.beading_strategy.getOptimalBeadCount(2 * e.to->data.boundary_distance);
}

} // namespace

TEST(SkeletalTrapezoidationToolpaths, RectangleGetsOneClosedChainPerInsetAtTheBeadLocations)
{
    // 10 mm long; 4 mm gives an even count, 4.4 mm an odd one with a single
    // middle line along the centre, 4.3 mm beads off their optimal width.
    for (const double height : {4.0, 4.4, 4.3}) {
        SCOPED_TRACE(height);
        const BeadingStrategyPtr strategy = make_strategy(40);
        const Polygons outline = rectangle(10, height);
        auto st = build(outline, *strategy);
        mark_rectangle_centre(*st);
        std::vector<VariableWidthLines> output;
        st->output = &output;
        st->generateSegments();

        const coord_t beads = strategy->getOptimalBeadCount(mm(height));
        if (height == 4.0) {
            EXPECT_EQ(beads, 10);
        }
        if (height == 4.4) {
            EXPECT_EQ(beads, 11);
        }
        const BeadingStrategy::Beading beading = strategy->compute(mm(height), beads);
        ASSERT_EQ(beading.bead_widths.size(), size_t(beads));
        const size_t loops = size_t(beads) / 2;
        ASSERT_EQ(output.size(), size_t(beads + 1) / 2);
        for (size_t inset = 0; inset < output.size(); ++inset) {
            SCOPED_TRACE(inset);
            ASSERT_FALSE(output[inset].empty());
            const double d = to_mm(double(beading.toolpath_locations[inset]));
            for (const ExtrusionLine &line : output[inset]) {
                EXPECT_EQ(line.inset_index, inset);
                EXPECT_EQ(line.odd, inset == loops);
                for (const ExtrusionJunction &j : line.junctions) {
                    EXPECT_EQ(j.inset_index, inset);
                    EXPECT_EQ(j.width, beading.bead_widths[inset]);
                    EXPECT_NEAR(to_mm(distance_to_outline(outline, j.position)), d, 0.00001);
                }
            }
            if (inset < loops) {
                expect_closed_chains(output[inset], mm(0.01));
                EXPECT_NEAR(to_mm(total_length(output[inset])), 2 * (10 - 2 * d + height - 2 * d), 0.001);
            } else {
                // The middle bead along the centre line, once.
                EXPECT_NEAR(to_mm(total_length(output[inset])), 10 - height, 0.001);
            }
        }
    }
}

TEST(SkeletalTrapezoidationToolpaths, BeadingsAndJunctionListsExpireWithTheStep)
{
    const BeadingStrategyPtr strategy = make_strategy(40);
    auto st = build(rectangle(10, 4), *strategy);
    mark_rectangle_centre(*st);
    std::vector<VariableWidthLines> output;
    st->output = &output;
    st->generateSegments();
    for (const node_t &n : st->graph.nodes)
        EXPECT_FALSE(n.data.hasBeading());
    for (const edge_t &e : st->graph.edges)
        EXPECT_TRUE(e.data.junction_list.expired());
}


// ---------------------------------------------------------------------------
// The whole generation on generated outlines

TEST(SkeletalTrapezoidationToolpaths, RectangleGetsOneClosedLoopPerInset)
{
    const BeadingStrategyPtr strategy = make_strategy(40);
    const Polygons outline = rectangle(10, 4);
    const std::vector<VariableWidthLines> output = generate(outline, *strategy);
    expect_sound_output(outline, output);
    // Ten beads of 0.4 mm across 4 mm: five loops.
    ASSERT_EQ(output.size(), 5u);
    for (size_t inset = 0; inset < output.size(); ++inset) {
        SCOPED_TRACE(inset);
        const Chains c = chains(output[inset], mm(0.01));
        EXPECT_EQ(c.count, 1u);
        EXPECT_EQ(c.closed, 1u);
        const double d = 0.2 + 0.4 * double(inset);
        EXPECT_NEAR(to_mm(total_length(output[inset])), 2 * (10 - 2 * d + 4 - 2 * d), 0.001);
        for (const ExtrusionLine &line : output[inset]) {
            EXPECT_FALSE(line.odd);
            for (const ExtrusionJunction &j : line.junctions) {
                EXPECT_EQ(j.width, mm(0.4));
                EXPECT_NEAR(to_mm(distance_to_outline(outline, j.position)), d, 0.00001);
            }
        }
    }
}

TEST(SkeletalTrapezoidationToolpaths, RingGetsALoopAroundEachContourPerInset)
{
    // A 20 mm square with a 12 mm square hole: walls 4 mm thick, thicker
    // in the corners.
    const BeadingStrategyPtr strategy = make_strategy(40);
    const Polygons outline = {Polygon({P(0, 0), P(20, 0), P(20, 20), P(0, 20)}),
                              Polygon({P(4, 4), P(4, 16), P(16, 16), P(16, 4)})};
    const std::vector<VariableWidthLines> output = generate(outline, *strategy);
    expect_sound_output(outline, output);
    ASSERT_GE(output.size(), 5u);
    for (size_t inset = 0; inset < 5; ++inset) {
        SCOPED_TRACE(inset);
        const Chains c = chains(output[inset], mm(0.01));
        EXPECT_EQ(c.count, 2u);
        EXPECT_EQ(c.closed, 2u);
        // Straight around the outer contour, round about the hole's corners
        // (arcs drawn as chords, a little shorter).
        const double d = 0.2 + 0.4 * double(inset);
        EXPECT_NEAR(to_mm(total_length(output[inset])), 4 * (20 - 2 * d) + 4 * 12 + 2 * M_PI * d, 0.1);
        for (const ExtrusionLine &line : output[inset])
            EXPECT_FALSE(line.odd);
    }
    // Beyond the ten beads of the sides, only short odd lines in the corners.
    for (size_t inset = 5; inset < output.size(); ++inset)
        for (const ExtrusionLine &line : output[inset]) {
            EXPECT_TRUE(line.odd);
            EXPECT_LT(to_mm(length(line)), 1.);
        }
}

TEST(SkeletalTrapezoidationToolpaths, WedgeBeadCountRisesWithThicknessAndWidthsFillIt)
{
    // 40 mm long, 4 mm wide at the end: sides closer than the transitioning
    // angle, so the whole axis is central.
    const BeadingStrategyPtr strategy = make_strategy(40);
    const Polygons outline = {Polygon({P(0, 0), P(40, -2), P(40, 2)})};
    const std::vector<VariableWidthLines> output = generate(outline, *strategy);
    expect_sound_output(outline, output);

    // Halfway between the thicknesses where n - 1 beads step up to n and n
    // up to n + 1, the wedge holds n beads.
    const double thickness_per_mm = 2 * std::sin(std::atan(0.05));
    size_t odd_middles = 0;
    for (coord_t n = 2; n <= 9; ++n) {
        SCOPED_TRACE(n);
        const double thickness = to_mm(double(strategy->getTransitionThickness(n - 1) +
                                              strategy->getTransitionThickness(n))) / 2;
        const std::vector<Crossing> section = cross_section(output, thickness / thickness_per_mm);
        ASSERT_EQ(section.size(), size_t(n));
        double sum = 0;
        for (size_t k = 0; k < section.size(); ++k) {
            const Crossing &c = section[k];
            sum += c.width;
            EXPECT_GE(c.width, 0.2);
            EXPECT_LE(c.width, 0.8);
            // Insets rise from both sides toward the middle.
            EXPECT_EQ(c.inset, std::min(k, section.size() - 1 - k));
            EXPECT_EQ(c.odd, n % 2 == 1 && k == section.size() / 2);
            odd_middles += c.odd;
        }
        EXPECT_NEAR(sum, thickness, 0.01);
    }
    EXPECT_EQ(odd_middles, 4u);
}

TEST(SkeletalTrapezoidationToolpaths, ThinStripGetsOneOddLineOrNone)
{
    struct Case
    {
        double width;
        size_t lines;
        double bead_width;
    };
    // 0.4 mm: one bead of its own width; 0.3 mm: widened to the minimum
    // bead width; 0.05 mm: below the smallest feature printed.
    for (const Case c : {Case{0.4, 1, 0.4}, Case{0.3, 1, 0.34}, Case{0.05, 0, 0}}) {
        SCOPED_TRACE(c.width);
        const BeadingStrategyPtr strategy = make_strategy(40);
        const Polygons outline = rectangle(20, c.width);
        const std::vector<VariableWidthLines> output = generate(outline, *strategy);
        expect_sound_output(outline, output);
        size_t lines = 0;
        for (const VariableWidthLines &inset : output)
            lines += inset.size();
        ASSERT_EQ(lines, c.lines);
        if (c.lines == 0)
            continue;
        ASSERT_EQ(output.size(), 1u);
        const ExtrusionLine &line = output[0][0];
        EXPECT_TRUE(line.odd);
        // Along the middle, from half the width in from each end.
        EXPECT_NEAR(to_mm(length(line)), 20 - c.width, 0.001);
        for (const ExtrusionJunction &j : line.junctions) {
            EXPECT_EQ(j.position.y(), mm(c.width / 2));
            EXPECT_EQ(j.width, mm(c.bead_width));
        }
    }
}

TEST(SkeletalTrapezoidationToolpaths, SameOutlineGivesTheSameLinesEveryRun)
{
    const BeadingStrategyPtr strategy = make_strategy(40);
    const std::vector<Polygons> outlines = {
        {Polygon({P(0, 0), P(20, 0), P(20, 20), P(0, 20)}), Polygon({P(4, 4), P(4, 16), P(16, 16), P(16, 4)})},
        {Polygon({P(0, 0), P(40, -2), P(40, 2)})},
        {Polygon({P(0, 0), P(10, 4), P(20, 0), P(20, 20), P(10, 16), P(0, 20)})},
    };
    for (const Polygons &outline : outlines) {
        const std::vector<VariableWidthLines> first = generate(outline, *strategy);
        const std::vector<VariableWidthLines> second = generate(outline, *strategy);
        ASSERT_EQ(first.size(), second.size());
        for (size_t inset = 0; inset < first.size(); ++inset) {
            ASSERT_EQ(first[inset].size(), second[inset].size());
            for (size_t i = 0; i < first[inset].size(); ++i) {
                EXPECT_EQ(first[inset][i].odd, second[inset][i].odd);
                EXPECT_EQ(first[inset][i].junctions, second[inset][i].junctions);
            }
        }
    }
}

namespace {

Polygons circle(double cx, double cy, double r, int n, bool hole = false)
{
    Points pts;
    for (int i = 0; i < n; ++i)
        pts.push_back(P(cx + r * std::cos(2 * M_PI * i / n), cy + r * std::sin(2 * M_PI * i / n)));
    if (hole)
        std::reverse(pts.begin(), pts.end());
    return {Polygon(pts)};
}

} // namespace

TEST(SkeletalTrapezoidationToolpaths, AwkwardOutlinesGiveSoundLines)
{
    Points near_collinear{P(0, 0), Point(mm(5), 1), P(10, 0), Point(mm(10) + 2, mm(3)), Point(mm(10) - 1, mm(6)),
                          P(10, 10)};
    for (int i = 9; i >= 1; --i)
        near_collinear.push_back(Point(mm(i), mm(10) + (i % 2)));
    near_collinear.push_back(P(0, 10));
    Polygons disc_ring = circle(0, 0, 5, 120);
    disc_ring.push_back(circle(0, 0, 3.5, 90, true).front());
    struct Case
    {
        std::string name;
        Polygons outline;
        size_t outer_loops; // closed chains of inset 0
    };
    const std::vector<Case> cases = {
        {"near-collinear points", {Polygon(near_collinear)}, 1},
        {"notches", {Polygon({P(0, 0), P(10, 4), P(20, 0), P(20, 20), P(10, 16), P(0, 20)})}, 1},
        {"repeated point", {Polygon({P(0, 0), P(8, 0), P(8, 0), P(8, 5), P(0, 5)})}, 1},
        {"L shape", {Polygon({P(0, 0), P(12, 0), P(12, 3), P(3, 3), P(3, 12), P(0, 12)})}, 1},
        {"disc", circle(0, 0, 5, 200), 1},
        {"round ring", disc_ring, 2},
        {"squares touching at a corner",
         {Polygon({P(0, 0), P(5, 0), P(5, 5), P(0, 5)}), Polygon({P(5, 5), P(10, 5), P(10, 10), P(5, 10)})}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const BeadingStrategyPtr strategy = make_strategy(40);
        KerfaTest::LogCapture log;
        const std::vector<VariableWidthLines> output = generate(c.outline, *strategy);
        // The steps found nothing inconsistent in each other's results.
        for (const KerfaTest::LogCapture::Record &r : log.records())
            EXPECT_LT(r.severity, boost::log::trivial::warning) << r.message;
        expect_sound_output(c.outline, output);
        ASSERT_FALSE(output.empty());
        const Chains outer = chains(output[0], mm(0.01));
        EXPECT_EQ(outer.count, c.outer_loops);
        EXPECT_EQ(outer.closed, c.outer_loops);
    }
}

TEST(SkeletalTrapezoidationToolpaths, RandomStarOutlinesGiveSoundLines)
{
    // Star-shaped polygons with random radii (fixed seed): many transitions,
    // branches and local maxima.
    std::mt19937 rng(36);
    std::uniform_real_distribution<double> radius(2., 8.);
    const BeadingStrategyPtr strategy = make_strategy(40);
    for (int shape = 0; shape < 40; ++shape) {
        SCOPED_TRACE(shape);
        const int n = 5 + shape % 17;
        Points pts;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * i / n, r = radius(rng);
            pts.push_back(P(r * std::cos(a), r * std::sin(a)));
        }
        const Polygons outline{Polygon(pts)};
        KerfaTest::LogCapture log;
        const std::vector<VariableWidthLines> output = generate(outline, *strategy);
        for (const KerfaTest::LogCapture::Record &r : log.records())
            EXPECT_LT(r.severity, boost::log::trivial::warning) << r.message;
        expect_sound_output(outline, output);
        ASSERT_FALSE(output.empty());
        const Chains outer = chains(output[0], mm(0.01));
        EXPECT_EQ(outer.count, 1u);
        EXPECT_EQ(outer.closed, 1u);
    }
}
