#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/perimeters/ArachneTraversal.hpp"
#include "core/perimeters/FuzzySkin.hpp"
#include "core/perimeters/VariableWidth.hpp"
#include "core/perimeters/arachne/ExtrusionLine.hpp"
#include "WallsFixture.hpp"

using namespace Kerfa;
using namespace KerfaTest;
using ZPoint = ClipperLib_Z::ZPoint;
using ZPath = ClipperLib_Z::Path;
using ZPaths = ClipperLib_Z::Paths;

namespace {

ZPoint zp(double x_mm, double y_mm, double width_mm) { return ZPoint(mm(x_mm), mm(y_mm), mm(width_mm)); }

ZPath zrect(double x0, double y0, double x1, double y1)
{
    return { zp(x0, y0, 0), zp(x1, y0, 0), zp(x1, y1, 0), zp(x0, y1, 0) };
}

// (x, y, width) in mm per junction; a closed line repeats its first junction.
Arachne::ExtrusionLine make_line(size_t inset, bool closed, const std::vector<std::tuple<double, double, double>> &points)
{
    Arachne::ExtrusionLine line(inset, false);
    line.closed = closed;
    for (const auto &[x, y, w] : points)
        line.junctions.emplace_back(Point(mm(x), mm(y)), mm(w), inset);
    if (closed && !line.junctions.empty())
        line.junctions.push_back(line.junctions.front());
    return line;
}

// A square wall line of constant width; `clockwise` as the outer wall of an island runs.
Arachne::ExtrusionLine square_line(size_t inset, double x0, double y0, double size, double width, bool clockwise)
{
    std::vector<std::tuple<double, double, double>> pts{ { x0, y0, width },
                                                         { x0 + size, y0, width },
                                                         { x0 + size, y0 + size, width },
                                                         { x0, y0 + size, width } };
    if (clockwise)
        std::reverse(pts.begin(), pts.end());
    return make_line(inset, true, pts);
}

struct Traversal
{
    WallsFixture f;
    SteepOverhangFlags steep;
    // Told apart by their heights.
    Flow outer_flow = wall_flow(0.45f, 0.2f);
    Flow inner_flow = wall_flow(0.45f, 0.24f);

    Traversal() { f.region.overhang_reverse_threshold.value = 50.; }

    ExtrusionEntityCollection run(std::vector<Arachne::ExtrusionLine> &lines)
    {
        PerimeterGeneratorArachneExtrusions ordered;
        for (Arachne::ExtrusionLine &l : lines)
            ordered.push_back({ &l, l.is_contour() });
        return run(ordered);
    }

    ExtrusionEntityCollection run(PerimeterGeneratorArachneExtrusions &ordered)
    {
        auto g = f.generator();
        g->ext_perimeter_flow = outer_flow;
        g->perimeter_flow = inner_flow;
        group_region_by_fuzzify(*g);
        if (f.has_lower)
            g->lower_slices_polygons = offset(f.lower, float(scale_(0.2)));
        return traverse_extrusions(*g, ordered, steep);
    }
};

std::vector<const ExtrusionPath *> all_paths(const ExtrusionEntity *e)
{
    std::vector<const ExtrusionPath *> out;
    if (e->is_loop())
        for (const ExtrusionPath &p : static_cast<const ExtrusionLoop *>(e)->paths)
            out.push_back(&p);
    else if (auto *m = dynamic_cast<const ExtrusionMultiPath *>(e))
        for (const ExtrusionPath &p : m->paths)
            out.push_back(&p);
    return out;
}

float path_width(double junction_width_mm, const Flow &flow)
{
    return variable_width_flow(double(mm(junction_width_mm)), flow).width();
}

} // namespace

// ---- clip_extrusion -------------------------------------------------------------

TEST(ClipExtrusion, CrossingWidthsAreInterpolatedAlongTheSubjectSegment)
{
    struct Case
    {
        ZPath subject;
        double clip_x; // clip square spans x in [-5, clip_x]
        coord_t crossing_width;
    };
    const Case cases[] = {
        { { zp(0, 0, 0.4), zp(2, 0, 0.6) }, 1., mm(0.5) },
        { { zp(0, 0, 0.4), zp(2, 0, 0.6) }, 0.5, mm(0.45) },
        { { zp(0, 0, 0.6), zp(2, 0, 0.4) }, 1.5, mm(0.45) },
        // Diagonal segment: the fraction is along the segment, not along x alone.
        { { zp(0, -1, 0.3), zp(2, 1, 0.7) }, 1., mm(0.5) },
        // Second segment of a longer subject.
        { { zp(-1, 0, 0.2), zp(0, 0, 0.4), zp(4, 0, 0.8) }, 1., mm(0.5) },
    };
    for (const Case &c : cases) {
        const ZPaths clip{ zrect(-5, -5, c.clip_x, 5) };
        const ZPaths inside = clip_extrusion(c.subject, clip, ClipperLib_Z::ctIntersection);
        const ZPaths outside = clip_extrusion(c.subject, clip, ClipperLib_Z::ctDifference);
        ASSERT_EQ(inside.size(), 1u) << c.clip_x;
        ASSERT_EQ(outside.size(), 1u) << c.clip_x;
        // The crossing is an end of both pieces, whichever way round they come out.
        const ZPath &in = inside.front(), &out = outside.front();
        const ZPoint crossing = in.front().x() == mm(c.clip_x) ? in.front() : in.back();
        EXPECT_EQ(crossing.x(), mm(c.clip_x));
        EXPECT_NEAR(double(crossing.z()), double(c.crossing_width), 2.) << c.clip_x;
        const ZPoint other = out.front().x() == mm(c.clip_x) ? out.front() : out.back();
        EXPECT_EQ(other.z(), crossing.z());
        // Subject vertices keep their own widths.
        for (const ZPath *piece : { &in, &out })
            for (const ZPoint &p : *piece)
                for (const ZPoint &s : c.subject) {
                    if (p.x() == s.x() && p.y() == s.y()) {
                        EXPECT_EQ(p.z(), s.z());
                    }
                }
    }
}

TEST(ClipExtrusion, CrossingAtAClipVertexTakesTheNearestSegmentsWidth)
{
    // The subject enters a triangle through its tip: that point is a clip
    // vertex, which carries no width of its own.
    const ZPaths clip{ { zp(1, 0, 0), zp(3, -1, 0), zp(3, 1, 0) } };
    struct Case
    {
        ZPath subject;
        coord_t tip_width;
    };
    const Case cases[] = {
        { { zp(-1, 0, 0.2), zp(0, 0, 0.4), zp(2, 0, 0.6) }, mm(0.5) },
        { { zp(0, 0, 0.4), zp(2, 0, 0.6), zp(2, 3, 0.6) }, mm(0.5) },
        // A single segment gets its width too, rather than a width of 0.
        { { zp(0, 0, 0.4), zp(2, 0, 0.6) }, mm(0.5) },
    };
    for (const Case &c : cases) {
        for (const auto type : { ClipperLib_Z::ctIntersection, ClipperLib_Z::ctDifference }) {
            const ZPaths pieces = clip_extrusion(c.subject, clip, type);
            ASSERT_FALSE(pieces.empty());
            bool seen_tip = false;
            for (const ZPath &piece : pieces)
                for (const ZPoint &p : piece) {
                    EXPECT_GT(p.z(), 0);
                    if (p.x() == mm(1) && p.y() == 0) {
                        seen_tip = true;
                        EXPECT_NEAR(double(p.z()), double(c.tip_width), 2.);
                    }
                }
            EXPECT_TRUE(seen_tip) << c.subject.size();
        }
    }
}

TEST(ClipExtrusion, WhollyInsideOrOutside)
{
    const ZPath subject{ zp(0, 0, 0.4), zp(1, 0, 0.5), zp(1, 1, 0.45) };
    const ZPaths around{ zrect(-5, -5, 5, 5) };
    const ZPaths far{ zrect(10, 10, 12, 12) };

    ZPaths inside = clip_extrusion(subject, around, ClipperLib_Z::ctIntersection);
    ASSERT_EQ(inside.size(), 1u);
    if (inside.front().front() != subject.front())
        std::reverse(inside.front().begin(), inside.front().end());
    EXPECT_EQ(inside.front(), subject);
    EXPECT_TRUE(clip_extrusion(subject, around, ClipperLib_Z::ctDifference).empty());

    EXPECT_TRUE(clip_extrusion(subject, far, ClipperLib_Z::ctIntersection).empty());
    ASSERT_EQ(clip_extrusion(subject, far, ClipperLib_Z::ctDifference).size(), 1u);
    ASSERT_EQ(clip_extrusion(subject, {}, ClipperLib_Z::ctDifference).size(), 1u);
    EXPECT_TRUE(clip_extrusion(ZPath{}, around, ClipperLib_Z::ctIntersection).empty());

    // A single horizontal segment, either way round, outside everything.
    for (const ZPath &flat : { ZPath{ zp(0, 0, 0.4), zp(2, 0, 0.6) }, ZPath{ zp(2, 0, 0.6), zp(0, 0, 0.4) } }) {
        for (const ZPaths &clip : { far, ZPaths{} }) {
            const ZPaths pieces = clip_extrusion(flat, clip, ClipperLib_Z::ctDifference);
            ASSERT_EQ(pieces.size(), 1u);
            ZPath piece = pieces.front();
            if (piece.front() != flat.front())
                std::reverse(piece.begin(), piece.end());
            EXPECT_EQ(piece.front(), flat.front());
            EXPECT_EQ(piece.back(), flat.back());
            for (const ZPoint &p : pieces.front())
                EXPECT_NEAR(double(p.z()), double(mm(0.4) + p.x() / 10), 2.);
        }
        EXPECT_TRUE(clip_extrusion(flat, far, ClipperLib_Z::ctIntersection).empty());
    }
}

// ---- traverse_extrusions: shapes and roles --------------------------------------

TEST(ArachneTraversal, NoLinesOrEmptyLinesGiveNoEntities)
{
    Traversal t;
    std::vector<Arachne::ExtrusionLine> none;
    EXPECT_TRUE(t.run(none).entities.empty());

    std::vector<Arachne::ExtrusionLine> empties(2);
    empties[1].closed = true;
    EXPECT_TRUE(t.run(empties).entities.empty());

    PerimeterGeneratorArachneExtrusions null_record{ {} };
    EXPECT_TRUE(t.run(null_record).entities.empty());

    // A single junction is no wall, over the lower layer or not.
    for (const bool detect : { false, true }) {
        Traversal d;
        d.f.region.detect_overhang_wall.value = detect;
        d.f.has_lower = true;
        d.f.lower = { square(-10, -10, 40) };
        std::vector<Arachne::ExtrusionLine> dots{ make_line(0, false, { { 1, 1, 0.4 } }),
                                                  make_line(1, true, { { 2, 2, 0.4 } }) };
        EXPECT_TRUE(d.run(dots).entities.empty()) << detect;
    }
}

TEST(ArachneTraversal, ClosedLinesBecomeLoopsAndOpenLinesMultiPathsInInputOrder)
{
    for (const bool detect : { false, true }) {
        Traversal t;
        t.f.region.detect_overhang_wall.value = detect;
        t.f.has_lower = true;
        t.f.lower = { square(-10, -10, 40) }; // everything is carried
        std::vector<Arachne::ExtrusionLine> lines;
        lines.push_back(square_line(1, 2, 2, 6, 0.45, true));                              // inner contour wall
        lines.push_back(square_line(0, 0, 0, 10, 0.42, true));                             // outer contour
        lines.push_back(square_line(0, 4, 4, 2, 0.40, false));                             // hole wall
        lines.push_back(make_line(1, false, { { 0, 12, 0.3 }, { 5, 12, 0.3 }, { 10, 12, 0.5 } })); // odd line
        const ExtrusionEntityCollection out = t.run(lines);
        ASSERT_EQ(out.entities.size(), 4u) << detect;

        struct Expect
        {
            bool loop;
            ExtrusionLoopRole loop_role;
            ExtrusionRole role;
            const Flow *flow;
        };
        const Expect expect[] = {
            { true, elrDefault, ExtrusionRole::InnerWall, &t.inner_flow },
            { true, elrDefault, ExtrusionRole::OuterWall, &t.outer_flow },
            { true, elrHole, ExtrusionRole::OuterWall, &t.outer_flow },
            { false, elrDefault, ExtrusionRole::InnerWall, &t.inner_flow },
        };
        for (size_t i = 0; i < 4; ++i) {
            const ExtrusionEntity *e = out.entities[i];
            ASSERT_EQ(e->is_loop(), expect[i].loop) << i;
            EXPECT_EQ(e->inset_idx, -1);
            for (const ExtrusionPath *p : all_paths(e)) {
                EXPECT_EQ(p->role(), expect[i].role) << i;
                EXPECT_EQ(p->overhang_degree, 0.) << i;
                EXPECT_FLOAT_EQ(p->height, expect[i].flow->height()) << i;
            }
            if (expect[i].loop) {
                auto *loop = static_cast<const ExtrusionLoop *>(e);
                EXPECT_EQ(loop->loop_role(), expect[i].loop_role) << i;
                EXPECT_TRUE(loop->polygon().is_counter_clockwise()) << i;
                EXPECT_EQ(loop->paths.front().first_point(), loop->paths.back().last_point());
                EXPECT_NEAR(loop->length(), double(lines[i].getLength()), 10.) << i;
            } else {
                EXPECT_TRUE(e->can_reverse());
            }
        }
        // Widths come from the junctions, through the wall's flow.
        const float outer = path_width(0.42, t.outer_flow);
        for (const ExtrusionPath *p : all_paths(out.entities[1]))
            EXPECT_FLOAT_EQ(p->width, outer);
        const auto odd = all_paths(out.entities[3]);
        ASSERT_GE(odd.size(), 2u);
        EXPECT_FLOAT_EQ(odd.front()->width, path_width(0.3, t.inner_flow));
        EXPECT_GT(odd.back()->width, odd.front()->width);
        EXPECT_LE(odd.back()->width, path_width(0.5, t.inner_flow) + 1e-6f);
        EXPECT_EQ(odd.front()->first_point(), Point(0, mm(12)));
        EXPECT_EQ(odd.back()->last_point(), Point(mm(10), mm(12)));
    }
}

TEST(ArachneTraversal, RaftLayersAndFirstLayersAreNotSplit)
{
    // Nothing below these lines, yet they stay whole walls.
    struct Case
    {
        int layer_id, raft_layers;
        bool has_lower;
    };
    for (const Case &c : { Case{ 2, 2, true }, Case{ 1, 3, true }, Case{ 0, 0, false }, Case{ 3, 0, false } }) {
        Traversal t;
        t.f.layer_id = c.layer_id;
        t.f.object.raft_layers.value = c.raft_layers;
        t.f.has_lower = c.has_lower;
        t.f.lower = { square(50, 50, 5) };
        std::vector<Arachne::ExtrusionLine> lines{ make_line(0, false, { { 0, 0, 0.4 }, { 5, 0, 0.4 }, { 5, 5, 0.4 } }) };
        const ExtrusionEntityCollection out = t.run(lines);
        ASSERT_EQ(out.entities.size(), 1u) << c.layer_id;
        const auto paths = all_paths(out.entities.front());
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(paths.front()->role(), ExtrusionRole::OuterWall);
        EXPECT_EQ(paths.front()->polyline.points, Points({ Point(0, 0), Point(mm(5), 0), Point(mm(5), mm(5)) }));
    }
}

// ---- overhangs ------------------------------------------------------------------

TEST(ArachneTraversal, OpenLineBridgingInTheMiddleIsCarriedBridgingCarried)
{
    Traversal t;
    t.f.region.overhang_speed_classic.value = false; // no degree bands
        t.f.has_lower = true;
    t.f.lower = { ExPolygon(rectangle(-10, -5, 2, 5)), ExPolygon(rectangle(8, -5, 20, 5)) };
    std::vector<Arachne::ExtrusionLine> lines{ make_line(1, false, { { 0, 0, 0.4 }, { 10, 0, 0.4 } }) };
    const ExtrusionEntityCollection out = t.run(lines);
    ASSERT_EQ(out.entities.size(), 1u);
    const auto paths = all_paths(out.entities.front());
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0]->role(), ExtrusionRole::InnerWall);
    EXPECT_EQ(paths[1]->role(), ExtrusionRole::OverhangWall);
    EXPECT_EQ(paths[2]->role(), ExtrusionRole::InnerWall);
    EXPECT_FLOAT_EQ(paths[1]->width, 0.4f);
    EXPECT_EQ(paths[1]->overhang_degree, 5.);
    // Starts at an open end, one touching chain.
    const Point start = paths[0]->first_point();
    EXPECT_TRUE(start == Point(0, 0) || start == Point(mm(10), 0));
    for (size_t i = 1; i < paths.size(); ++i)
        EXPECT_EQ(paths[i - 1]->last_point(), paths[i]->first_point());
    // The bridge spans the gap of the grown lower layer (grown by 0.2 mm).
    const coord_t lo = std::min(paths[1]->first_point().x(), paths[1]->last_point().x());
    const coord_t hi = std::max(paths[1]->first_point().x(), paths[1]->last_point().x());
    EXPECT_NEAR(double(lo), double(mm(2.2)), 2.);
    EXPECT_NEAR(double(hi), double(mm(7.8)), 2.);
}

TEST(ArachneTraversal, OpenLineCarriedAtOneEndStartsThere)
{
    for (const bool carried_first : { true, false }) {
        Traversal t;
        t.f.region.overhang_speed_classic.value = false; // no degree bands
        t.f.has_lower = true;
        t.f.lower = { ExPolygon(rectangle(-10, -5, 3, 5)) };
        std::vector<std::tuple<double, double, double>> pts{ { 0, 0, 0.4 }, { 6, 0, 0.4 }, { 6, 4, 0.4 } };
        if (!carried_first)
            std::reverse(pts.begin(), pts.end());
        std::vector<Arachne::ExtrusionLine> lines{ make_line(0, false, pts) };
        const ExtrusionEntityCollection out = t.run(lines);
        ASSERT_EQ(out.entities.size(), 1u);
        const auto paths = all_paths(out.entities.front());
        ASSERT_EQ(paths.size(), 2u) << carried_first;
        EXPECT_EQ(paths.front()->first_point(), Point(0, 0)) << carried_first;
        EXPECT_EQ(paths.front()->role(), ExtrusionRole::OuterWall);
        EXPECT_EQ(paths.back()->role(), ExtrusionRole::OverhangWall);
        EXPECT_EQ(paths.back()->last_point(), Point(mm(6), mm(4)));
    }
}

TEST(ArachneTraversal, MultiPathsAreCutWherePathsDoNotTouch)
{
    // The line cuts the corner of the grown lower layer (a square corner at
    // (1.2, 1.2) mm) so closely that the carried piece is too short to print:
    // the bridging pieces on either side no longer touch.
    Traversal t;
    t.f.has_lower = true;
    t.f.lower = { ExPolygon(rectangle(0, 0, 1, 1)) };
    const double s = 30e-6; // mm
    std::vector<Arachne::ExtrusionLine> lines{ make_line(0, false, { { -2, 4.4 - s, 0.4 }, { 4, -1.6 - s, 0.4 } }) };
    const ExtrusionEntityCollection out = t.run(lines);
    ASSERT_EQ(out.entities.size(), 2u);
    for (const ExtrusionEntity *e : out.entities) {
        EXPECT_FALSE(e->is_loop());
        EXPECT_TRUE(e->can_reverse());
        const auto paths = all_paths(e);
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_EQ(paths.front()->role(), ExtrusionRole::OverhangWall);
    }
    EXPECT_NE(out.entities[0]->last_point(), out.entities[1]->first_point());
    EXPECT_LT((out.entities[0]->last_point() - out.entities[1]->first_point()).cast<double>().norm(), 100.);
}

TEST(ArachneTraversal, BandedDegreesOfCarriedStretches)
{
    // Lower layer below y = 0; a straight 0.4 mm line at height y. The path
    // width w (0.4 plus the rounded ends) sets bands of w / 5 around the edge.
    const Flow flow = wall_flow();
    const double w = double(path_width(0.4, flow));
    struct Case
    {
        double y;
        ExtrusionRole role;
        double degree;
    };
    const Case cases[] = {
        { -1.0, ExtrusionRole::OuterWall, 0. },
        { -0.3 * w, ExtrusionRole::OuterWall, 1. },
        { -0.1 * w, ExtrusionRole::OuterWall, 2. },
        { 0.1 * w, ExtrusionRole::OuterWall, 3. },
        { 0.3 * w, ExtrusionRole::OuterWall, 4. },
        { 0.19, ExtrusionRole::OuterWall, 5. },
        { 0.25, ExtrusionRole::OverhangWall, 5. }, // beyond the lower layer grown by 0.2 mm
    };
    for (const Case &c : cases) {
        Traversal t;
        t.f.has_lower = true;
        t.f.lower = { ExPolygon(rectangle(-20, -20, 20, 0)) };
        std::vector<Arachne::ExtrusionLine> lines{ make_line(0, false, { { -5, c.y, 0.4 }, { 5, c.y, 0.4 } }) };
        const ExtrusionEntityCollection out = t.run(lines);
        ASSERT_EQ(out.entities.size(), 1u) << c.y;
        const auto paths = all_paths(out.entities.front());
        ASSERT_EQ(paths.size(), 1u) << c.y;
        EXPECT_EQ(paths.front()->role(), c.role) << c.y;
        EXPECT_EQ(paths.front()->overhang_degree, c.degree) << c.y;
    }
    // Without classic overhang speeds carried stretches keep degree 0.
    Traversal t;
    t.f.region.overhang_speed_classic.value = false;
    t.f.has_lower = true;
    t.f.lower = { ExPolygon(rectangle(-20, -20, 20, 0)) };
    std::vector<Arachne::ExtrusionLine> lines{ make_line(0, false, { { -5, 0.1, 0.4 }, { 5, 0.1, 0.4 } }) };
    const ExtrusionEntityCollection out = t.run(lines);
    const auto paths = all_paths(out.entities.front());
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths.front()->role(), ExtrusionRole::OuterWall);
    EXPECT_EQ(paths.front()->overhang_degree, 0.);
}

TEST(ArachneTraversal, LoopOverAnEdgeKeepsItsWidthsAndClosesUp)
{
    // A loop of varying width whose right part hangs over nothing.
    Traversal t;
    t.f.has_lower = true;
    t.f.lower = { ExPolygon(rectangle(-10, -10, 5, 20)) };
    std::vector<Arachne::ExtrusionLine> lines{ make_line(
        0, true, { { 0, 0, 0.4 }, { 0, 10, 0.6 }, { 10, 10, 0.4 }, { 10, 0, 0.6 } }) };
    const ExtrusionEntityCollection out = t.run(lines);
    ASSERT_EQ(out.entities.size(), 1u);
    ASSERT_TRUE(out.entities.front()->is_loop());
    auto *loop = static_cast<const ExtrusionLoop *>(out.entities.front());
    EXPECT_TRUE(loop->polygon().is_counter_clockwise());
    EXPECT_EQ(loop->loop_role(), elrDefault);
    EXPECT_NEAR(loop->length(), double(lines[0].getLength()), 50.);
    for (size_t i = 0; i < loop->paths.size(); ++i)
        EXPECT_EQ(loop->paths[i].last_point(), loop->paths[(i + 1) % loop->paths.size()].first_point()) << i;

    const Flow flow = t.outer_flow;
    bool bridged = false;
    for (const ExtrusionPath &p : loop->paths) {
        if (p.role() == ExtrusionRole::OverhangWall) {
            bridged = true;
            EXPECT_GT(p.first_point().x(), mm(5.2) - 2);
            continue;
        }
        // Carried stretches stay within the widths of the junctions.
        EXPECT_GE(p.width, path_width(0.4, flow) - 1e-6f);
        EXPECT_LE(p.width, path_width(0.6, flow) + 1e-6f);
    }
    EXPECT_TRUE(bridged);
}

// ---- steep overhang flags -------------------------------------------------------

TEST(ArachneTraversal, SteepFlagsOnReversalLayers)
{
    struct Case
    {
        const char *name;
        int layer_id;
        bool detect;
        bool hole;       // a hole wall rather than a contour
        bool bridging;   // part of the line hangs over nothing
        double threshold; // percent of the width
        bool contour_flag, hole_flag;
    };
    const Case cases[] = {
        { "carried contour, large threshold", 1, true, false, false, 50., false, false },
        { "carried contour, zero threshold", 1, true, false, false, 0., true, false },
        { "bridging hole, large threshold", 1, true, true, true, 1000., false, true },
        { "bridging contour, even layer", 2, true, false, true, 0., false, false },
        { "no detection sets both", 1, false, false, false, 50., true, true },
        { "no detection, even layer", 2, false, false, false, 50., false, false },
    };
    for (const Case &c : cases) {
        Traversal t;
        t.f.region.overhang_reverse.value = true;
        t.f.region.overhang_reverse_threshold.value = c.threshold;
        t.f.region.detect_overhang_wall.value = c.detect;
        t.f.layer_id = c.layer_id;
        t.f.has_lower = true;
        t.f.lower = { ExPolygon(rectangle(-10, -10, c.bridging ? 5 : 20, 20)) };
        std::vector<Arachne::ExtrusionLine> lines{ square_line(0, 0, 0, 10, 0.4, !c.hole) };
        PerimeterGeneratorArachneExtrusions ordered{ { &lines[0], !c.hole } };
        const ExtrusionEntityCollection out = t.run(ordered);
        ASSERT_EQ(out.entities.size(), 1u) << c.name;
        EXPECT_EQ(t.steep.contour, c.contour_flag) << c.name;
        EXPECT_EQ(t.steep.hole, c.hole_flag) << c.name;
    }
}

TEST(ArachneTraversal, SteepTestSeesStretchesBeyondTheThreshold)
{
    // A contour just outside the lower layer's edge but still carried (within
    // the 0.2 mm growth): steep for a small threshold, not for a large one.
    for (const auto &[threshold, steep] : { std::pair{ 10., true }, std::pair{ 100., false } }) {
        Traversal t;
        t.f.region.overhang_reverse.value = true;
        t.f.region.overhang_reverse_threshold.value = threshold;
        t.f.has_lower = true;
        t.f.lower = { ExPolygon(rectangle(-10, -10, 9.9, 20)) };
        std::vector<Arachne::ExtrusionLine> lines{ square_line(0, 0, 0, 10, 0.4, true) };
        const ExtrusionEntityCollection out = t.run(lines);
        for (const ExtrusionPath *p : all_paths(out.entities.front()))
            ASSERT_NE(p->role(), ExtrusionRole::OverhangWall);
        EXPECT_EQ(t.steep.contour, steep) << threshold;
        EXPECT_FALSE(t.steep.hole);
    }
    // The same for a single straight segment 0.15 mm beyond the edge (an
    // open line counts as a hole wall).
    for (const auto &[threshold, steep] : { std::pair{ 10., true }, std::pair{ 100., false } }) {
        Traversal t;
        t.f.region.overhang_reverse.value = true;
        t.f.region.overhang_reverse_threshold.value = threshold;
        t.f.has_lower = true;
        t.f.lower = { ExPolygon(rectangle(-10, -10, 10, 0)) };
        std::vector<Arachne::ExtrusionLine> lines{ make_line(1, false, { { -5, 0.15, 0.4 }, { 5, 0.15, 0.4 } }) };
        const ExtrusionEntityCollection out = t.run(lines);
        ASSERT_EQ(out.entities.size(), 1u);
        for (const ExtrusionPath *p : all_paths(out.entities.front()))
            ASSERT_NE(p->role(), ExtrusionRole::OverhangWall);
        EXPECT_EQ(t.steep.hole, steep) << threshold;
        EXPECT_FALSE(t.steep.contour);
    }
}

TEST(ArachneTraversal, FuzzySkinOnReversalLayersMarksWallsSteep)
{
    // Fully carried walls with a large threshold: only fuzzy skin sets flags,
    // holes only when fuzzy skin reaches holes.
    struct Case
    {
        FuzzySkinType type;
        bool hole;
        bool contour_flag, hole_flag;
    };
    const Case cases[] = {
        { fstExternal, false, true, false },
        { fstExternal, true, false, false },
        { fstAll, true, false, true },
        { fstAll, false, true, false },
    };
    for (const Case &c : cases) {
        Traversal t;
        t.f.region.overhang_reverse.value = true;
        t.f.region.overhang_reverse_threshold.value = 1000.;
        t.f.region.fuzzy_skin.value = c.type;
        t.f.region.fuzzy_skin_thickness.value = 0.1;
        t.f.region.fuzzy_skin_point_distance.value = 0.8;
        t.f.has_lower = true;
        t.f.lower = { ExPolygon(rectangle(-10, -10, 20, 20)) };
        fuzzy_skin_seed_for_tests(3);
        std::vector<Arachne::ExtrusionLine> lines{ square_line(0, 0, 0, 10, 0.4, !c.hole) };
        PerimeterGeneratorArachneExtrusions ordered{ { &lines[0], !c.hole } };
        const ExtrusionEntityCollection out = t.run(ordered);
        ASSERT_EQ(out.entities.size(), 1u);
        EXPECT_EQ(t.steep.contour, c.contour_flag) << c.type << c.hole;
        EXPECT_EQ(t.steep.hole, c.hole_flag) << c.type << c.hole;
    }
}

// ---- fuzzy skin -----------------------------------------------------------------

TEST(ArachneTraversal, FuzzySkinRewritesOuterLinesOnly)
{
    Traversal t;
    t.f.region.fuzzy_skin.value = fstExternal;
    t.f.region.fuzzy_skin_thickness.value = 0.3;
    t.f.region.fuzzy_skin_point_distance.value = 0.5;
    t.f.region.detect_overhang_wall.value = false;
    fuzzy_skin_seed_for_tests(7);
    std::vector<Arachne::ExtrusionLine> lines;
    lines.push_back(square_line(0, 0, 0, 10, 0.4, true));                           // outer contour
    lines.push_back(make_line(0, false, { { 0, 12, 0.4 }, { 10, 12, 0.4 } }));         // open outer line
    lines.push_back(square_line(1, 1, 1, 8, 0.4, true));                            // inner wall
    lines.push_back(square_line(0, 4, 4, 2, 0.4, false));                           // hole: not "Contour"
    const std::vector<Arachne::ExtrusionLine> before = lines;
    const ExtrusionEntityCollection out = t.run(lines);
    ASSERT_EQ(out.entities.size(), 4u);
    EXPECT_GT(lines[0].junctions.size(), before[0].junctions.size());
    EXPECT_GT(lines[1].junctions.size(), before[1].junctions.size());
    EXPECT_EQ(lines[2].junctions, before[2].junctions);
    EXPECT_EQ(lines[3].junctions, before[3].junctions);
    // Rewritten junctions keep the widths and the loop stays closed.
    for (const Arachne::ExtrusionJunction &j : lines[0].junctions)
        EXPECT_EQ(j.width, mm(0.4));
    EXPECT_EQ(lines[0].junctions.front().position, lines[0].junctions.back().position);
    // The entities follow the rewritten lines.
    auto *loop = static_cast<const ExtrusionLoop *>(out.entities[0]);
    EXPECT_GT(loop->polygon().points.size(), 5u);
}

TEST(ArachneTraversal, StraightStretchPastASmallFeatureKeepsItsCarriedPiece)
{
    // 0.1 mm above a 1 mm square of the layer below: the carried piece is one
    // straight segment lying wholly in a middle degree band.
    Traversal t;
    t.f.has_lower = true;
    t.f.lower = { square(0, 0, 1) };
    for (const double y : { 1.1, -0.1 }) {
    std::vector<Arachne::ExtrusionLine> lines{ make_line(0, false, { { -1, y, 0.4 }, { 5, y, 0.4 } }) };
    const ExtrusionEntityCollection out = t.run(lines);
    double carried = 0., bridging = 0.;
    for (const ExtrusionEntity *e : out.entities)
        for (const ExtrusionPath *p : all_paths(e)) {
            if (p->role() == ExtrusionRole::OverhangWall) {
                bridging += p->length();
            } else {
                carried += p->length();
                EXPECT_EQ(p->overhang_degree, 4.);
            }
        }
    EXPECT_NEAR(carried, double(mm(1.4)), 1000.) << y;
    EXPECT_NEAR(carried + bridging, double(mm(6)), 10.) << y;
    }
}
