// Wall lines from whole skeletons of generated outlines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/perimeters/arachne/BeadingStrategyFactory.hpp"
#include "core/perimeters/arachne/SkeletalTrapezoidation.hpp"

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
