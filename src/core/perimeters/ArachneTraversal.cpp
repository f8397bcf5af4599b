#include "core/perimeters/ArachneTraversal.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>

#include "core/config/PrintConfig.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/ShortestPath.hpp"
#include "core/perimeters/FuzzySkin.hpp"
#include "core/perimeters/OverhangDegree.hpp"
#include "core/perimeters/PerimeterGenerator.hpp"
#include "core/perimeters/arachne/ExtrusionLine.hpp"

namespace Kerfa {

namespace {

using ZPoint = ClipperLib_Z::ZPoint;
using ZPath = ClipperLib_Z::Path;
using ZPaths = ClipperLib_Z::Paths;

double planar_length(const ZPoint &a, const ZPoint &b)
{
    const double dx = double(b.x() - a.x()), dy = double(b.y() - a.y());
    return std::sqrt(dx * dx + dy * dy);
}

// Width at `at` on the segment from `start` to `end`, linear in the planar
// distance from `start`, truncated toward zero.
coord_t interpolate_width(const ZPoint &start, const ZPoint &end, const ZPoint &at)
{
    const double length = planar_length(start, end);
    const double f = length > 0. ? planar_length(start, at) / length : 0.;
    return coord_t(double(start.z()) + double(end.z() - start.z()) * f);
}

// Crossings at a clip vertex come out of the clipper untagged: the width is
// taken from the nearest subject segment at the point's projection on it.
void fill_missing_widths(const ZPath &subject, ZPaths &paths)
{
    if (subject.size() < 2)
        return;
    for (ZPath &path : paths)
        for (ZPoint &pt : path) {
            if (pt.z() != 0)
                continue;
            double best = std::numeric_limits<double>::max();
            size_t best_i = 1;
            ZPoint best_projection = subject.front();
            for (size_t i = 1; i < subject.size(); ++i) {
                const ZPoint &a = subject[i - 1], &b = subject[i];
                const double vx = double(b.x() - a.x()), vy = double(b.y() - a.y());
                const double len2 = vx * vx + vy * vy;
                double t = len2 > 0. ? (double(pt.x() - a.x()) * vx + double(pt.y() - a.y()) * vy) / len2 : 0.;
                t = std::clamp(t, 0., 1.);
                const double px = double(a.x()) + t * vx, py = double(a.y()) + t * vy;
                const double dx = double(pt.x()) - px, dy = double(pt.y()) - py;
                const double d2 = dx * dx + dy * dy;
                if (d2 < best) {
                    best = d2;
                    best_i = i;
                    best_projection = ZPoint(coord_t(std::llround(px)), coord_t(std::llround(py)), 0);
                }
            }
            pt.z() = interpolate_width(subject[best_i - 1], subject[best_i], best_projection);
        }
}

// The clipping library drops an open path that is a single horizontal
// segment when it lies outside every clip path; with a midpoint it keeps it.
ZPath with_horizontal_midpoints(const ZPath &subject)
{
    if (subject.size() < 2 ||
        std::any_of(subject.begin(), subject.end(), [&](const ZPoint &p) { return p.y() != subject.front().y(); }))
        return subject;
    ZPath out;
    out.reserve(2 * subject.size());
    out.push_back(subject.front());
    for (size_t i = 1; i < subject.size(); ++i) {
        const ZPoint &a = subject[i - 1], &b = subject[i];
        if (a.x() != b.x()) {
            const ZPoint mid(a.x() + (b.x() - a.x()) / 2, a.y(), 0);
            out.emplace_back(mid.x(), mid.y(), interpolate_width(a, b, mid));
        }
        out.push_back(b);
    }
    return out;
}

struct LineFlow
{
    ExtrusionRole role;
    const Flow *flow;
};

// Is any carried stretch of some width beyond the reversal threshold?
// Narrowest widths first; stops at the first that is.
bool carried_is_steep(const PerimeterGenerator &g, const ExtrusionPaths &carried)
{
    std::map<float, Polylines> by_width;
    for (const ExtrusionPath &path : carried)
        by_width[path.width].push_back(path.polyline);
    for (const auto &[width, polylines] : by_width) {
        const double t = g.config->overhang_reverse_threshold.get_abs_value(double(width));
        if (t < 1e-4)
            return true;
        // Grown by the offset, or the lower layer just beside a thin box
        // would be cut away before it could grow over the stretch.
        BoundingBox box = get_extents(polylines);
        box.offset(scale_(std::max(0., t - double(width) / 2.)) + 10.);
        const Polygons lower = offset(ClipperUtils::clip_clipper_polygons_with_subject_bbox(*g.lower_slices, box),
                                      float(scale_(t - double(width) / 2.)));
        if (!diff_pl(polylines, lower).empty())
            return true;
    }
    return false;
}

// Where an open line starts: an end used once and not by a bridging path,
// else an end used once, else the start of the first path.
Point open_line_start(const ExtrusionPaths &paths)
{
    struct End
    {
        size_t count = 0;
        bool overhang = false;
    };
    std::unordered_map<Point, End, PointHash> ends;
    Points order;
    order.reserve(2 * paths.size());
    for (const ExtrusionPath &path : paths)
        for (const Point &p : { path.first_point(), path.last_point() }) {
            End &end = ends[p];
            if (end.count++ == 0)
                order.push_back(p);
            end.overhang |= path.role() == ExtrusionRole::OverhangWall;
        }
    for (const Point &p : order)
        if (const End &end = ends[p]; end.count == 1 && !end.overhang)
            return p;
    for (const Point &p : order)
        if (ends[p].count == 1)
            return p;
    return paths.front().first_point();
}

// The line's paths split against the grown layer below, chained.
ExtrusionPaths overhang_split(const PerimeterGenerator &g, const Arachne::ExtrusionLine &line, bool is_contour,
                              const LineFlow &lf, bool reversal, SteepOverhangFlags &steep)
{
    const PrintRegionConfig &config = *g.config;
    ZPath subject;
    subject.reserve(line.junctions.size());
    BoundingBox box;
    for (const Arachne::ExtrusionJunction &j : line.junctions) {
        subject.emplace_back(j.position.x(), j.position.y(), j.width);
        box.merge(j.position);
    }
    box.offset(scale_(1e-4));

    ZPaths clip;
    for (const Polygon &polygon : g.lower_slices_polygons) {
        Polygon clipped = ClipperUtils::clip_clipper_polygon_with_subject_bbox(polygon, box, false);
        if (clipped.points.empty())
            continue;
        ZPath &path = clip.emplace_back();
        path.reserve(clipped.points.size());
        for (const Point &p : clipped.points)
            path.emplace_back(p.x(), p.y(), 0);
    }

    ExtrusionPaths paths;
    extrusion_paths_append(paths, clip_extrusion(subject, clip, ClipperLib_Z::ctIntersection), lf.role, *lf.flow);

    bool &steep_kind = is_contour ? steep.contour : steep.hole;
    if (reversal && g.has_fuzzy_skin) {
        if (is_contour)
            steep.contour = true;
        else if (g.has_fuzzy_hole)
            steep.hole = true;
    }
    if (reversal && !steep_kind && carried_is_steep(g, paths))
        steep_kind = true;

    if (config.overhang_speed_classic.value && config.enable_overhang_speed.value && !g.has_fuzzy_skin)
        paths = split_by_overhang_bands(std::move(paths), *g.lower_slices);

    ExtrusionPaths bridging;
    extrusion_paths_append(bridging, clip_extrusion(subject, clip, ClipperLib_Z::ctDifference), ExtrusionRole::OverhangWall,
                           g.overhang_flow);
    // Beyond the grown layer below is the top of the degree scale.
    for (ExtrusionPath &path : bridging)
        path.overhang_degree = 5.;
    append(paths, std::move(bridging));
    if (paths.empty())
        return paths;

    const Point start = line.closed ? paths.front().first_point() : open_line_start(paths);
    chain_and_reorder_extrusion_paths(paths, &start);
    if (config.enable_overhang_speed.value && !g.has_fuzzy_skin && paths.size() >= 2)
        smooth_overhang_degrees(paths);
    if (reversal && std::any_of(paths.begin(), paths.end(),
                                [](const ExtrusionPath &p) { return p.role() == ExtrusionRole::OverhangWall; }))
        steep_kind = true;
    return paths;
}

void emit(ExtrusionPaths &&paths, bool closed, bool is_contour, ExtrusionEntityCollection &out)
{
    if (paths.empty())
        return;
    if (closed) {
        auto *loop = new ExtrusionLoop(std::move(paths), is_contour ? elrDefault : elrHole);
        loop->make_counter_clockwise();
        out.entities.push_back(loop);
        return;
    }
    // Runs of touching paths become one multi-path each.
    ExtrusionMultiPath multi;
    for (ExtrusionPath &path : paths) {
        if (!multi.paths.empty() && path.first_point() != multi.paths.back().last_point()) {
            out.entities.push_back(new ExtrusionMultiPath(std::move(multi)));
            multi = ExtrusionMultiPath();
        }
        multi.paths.push_back(std::move(path));
    }
    out.entities.push_back(new ExtrusionMultiPath(std::move(multi)));
}

} // namespace

ClipperLib_Z::Paths clip_extrusion(const ClipperLib_Z::Path &subject, const ClipperLib_Z::Paths &clip,
                                   ClipperLib_Z::ClipType clip_type)
{
    ClipperLib_Z::Clipper clipper;
    clipper.ZFillFunction([](const ZPoint &e1bot, const ZPoint &e1top, const ZPoint &e2bot, const ZPoint &e2top, ZPoint &pt) {
        // Clip edges carry no width, so the subject edge is the one that does.
        if (e1bot.z() > 0 || e1top.z() > 0)
            pt.z() = interpolate_width(e1bot, e1top, pt);
        else if (e2bot.z() > 0 || e2top.z() > 0)
            pt.z() = interpolate_width(e2bot, e2top, pt);
        else
            pt.z() = 0;
    });
    clipper.AddPath(with_horizontal_midpoints(subject), ClipperLib_Z::ptSubject, false);
    clipper.AddPaths(clip, ClipperLib_Z::ptClip, true);
    ClipperLib_Z::PolyTree tree;
    clipper.Execute(clip_type, tree, ClipperLib_Z::pftNonZero, ClipperLib_Z::pftNonZero);
    ZPaths out;
    ClipperLib_Z::OpenPathsFromPolyTree(tree, out);
    fill_missing_widths(subject, out);
    return out;
}

ExtrusionEntityCollection traverse_extrusions(const PerimeterGenerator &g, PerimeterGeneratorArachneExtrusions &lines,
                                              SteepOverhangFlags &steep)
{
    const PrintRegionConfig &config = *g.config;
    const int raft_layers = g.object_config->raft_layers.value;
    const bool reversal = config.overhang_reverse.value && g.layer_id % 2 == 1;
    // Without a layer below there is nothing to hang over.
    const bool detect = config.detect_overhang_wall.value && g.layer_id > raft_layers && g.lower_slices != nullptr;

    ExtrusionEntityCollection out;
    for (PerimeterGeneratorArachneExtrusion &record : lines) {
        if (record.extrusion == nullptr || record.extrusion->empty())
            continue;
        Arachne::ExtrusionLine &line = *record.extrusion;
        const LineFlow lf = line.inset_index == 0 ? LineFlow{ ExtrusionRole::OuterWall, &g.ext_perimeter_flow }
                                                  : LineFlow{ ExtrusionRole::InnerWall, &g.perimeter_flow };
        if (g.has_fuzzy_skin)
            fuzzy_skin_wall(line.junctions, !line.closed || record.is_contour, int(line.inset_index), g.layer_id, g.slice_z,
                            g.regions_by_fuzzify);

        ExtrusionPaths paths;
        if (detect) {
            paths = overhang_split(g, line, record.is_contour, lf, reversal, steep);
        } else {
            if (reversal && g.layer_id > raft_layers)
                steep.contour = steep.hole = true;
            extrusion_paths_append(paths, line, lf.role, *lf.flow);
        }
        emit(std::move(paths), line.closed, record.is_contour, out);
    }
    return out;
}

} // namespace Kerfa
