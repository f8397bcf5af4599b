// Support areas drawn as walls rather than filled: one closed wall along
// every ring of an island (and a second, inner one on large islands), each
// starting with a short anchor inside the island so that the wall's start is
// held down. The walls keep their direction, so the anchor always comes first.

#include "core/support/SupportCommon.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/clipping/ClipperZ.hpp"
#include "core/geometry/clipping/OutlineOffset.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <cmath>
#include <memory>

namespace Kerfa {

namespace {

using ZPoint = ClipperLib_Z::ZPoint;
using ZPath  = ClipperLib_Z::Path;
using ZPaths = ClipperLib_Z::Paths;

ZPaths tagged(const Polygons &polygons, coord_t tag)
{
    ZPaths out;
    out.reserve(polygons.size());
    for (const Polygon &polygon : polygons) {
        ZPath z;
        z.reserve(polygon.points.size());
        for (const Point &p : polygon.points)
            z.emplace_back(p.x(), p.y(), tag);
        out.push_back(std::move(z));
    }
    return out;
}

double signed_area(const ZPath &path)
{
    double a = 0.;
    for (size_t i = 0, j = path.size() - 1; i < path.size(); j = i++)
        a += (double(path[j].x()) + double(path[i].x())) * (double(path[j].y()) - double(path[i].y()));
    return -0.5 * a;
}

// Paths one line width inside the island, each point tagged with the ring it
// follows (0 the contour, k + 1 hole k, -1 where two rings' offsets cross),
// all running clockwise.
ZPaths anchor_candidates(const ExPolygon &island, double w)
{
    const Polygons contour = offset_outlines(Polygons{ island.contour }, -float(w), 1.2);
    if (contour.empty())
        return {};
    ZPaths candidates = tagged(contour, 0);
    if (!island.holes.empty()) {
        ZPaths holes;
        for (size_t k = 0; k < island.holes.size(); ++k) {
            Polygon hole = island.holes[k];
            hole.make_counter_clockwise();
            const ZPaths grown = tagged(offset_outlines(Polygons{ std::move(hole) }, float(w), 1.2), coord_t(k + 1));
            holes.insert(holes.end(), grown.begin(), grown.end());
        }
        if (!holes.empty()) {
            ClipperLib_Z::Clipper clipper;
            clipper.ZFillFunction([](const ZPoint &, const ZPoint &, const ZPoint &, const ZPoint &, ZPoint &pt) { pt.z() = -1; });
            clipper.AddPaths(candidates, ClipperLib::ptSubject, true);
            clipper.AddPaths(holes, ClipperLib::ptClip, true);
            ZPaths difference;
            clipper.Execute(ClipperLib::ctDifference, difference, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
            candidates = std::move(difference);
        }
    }
    for (ZPath &path : candidates)
        if (path.size() >= 3 && signed_area(path) > 0.)
            std::reverse(path.begin(), path.end());
    return candidates;
}

Vec2d plane(const ZPoint &p) { return Vec2d(double(p.x()), double(p.y())); }
Point truncated(const Vec2d &p) { return Point(coord_t(p.x()), coord_t(p.y())); }

// Extends `wall` (ending at its seam) by the anchor along the nearest
// candidate of ring `ring`, when one lies within reach.
void add_anchor(Polyline &wall, const ZPaths &candidates, coord_t ring, double w, double anchor_length)
{
    const Vec2d seam = wall.last_point().cast<double>();
    const ZPath *best_path = nullptr;
    size_t       best_j = 0;
    double       best_t = 0., best_d2 = std::numeric_limits<double>::max();
    Vec2d        best_foot;
    for (const ZPath &path : candidates) {
        for (size_t j = 0; j < path.size(); ++j) {
            const size_t k = j + 1 == path.size() ? 0 : j + 1;
            if (path[j].z() != ring && path[k].z() != ring)
                continue;
            const Vec2d  pj = plane(path[j]);
            const Vec2d  v  = plane(path[k]) - pj;
            const double l2 = v.squaredNorm();
            const double t  = l2 == 0. ? 0. : std::clamp((seam - pj).dot(v) / l2, 0., 1.);
            if (!(path[j].z() == ring || t > 1e-4) || !(path[k].z() == ring || t < 0.9999))
                continue;
            const Vec2d  foot = pj + v * t;
            const double d2   = (foot - seam).squaredNorm();
            if (d2 < best_d2) {
                best_d2 = d2, best_path = &path, best_j = j, best_t = t, best_foot = foot;
            }
        }
    }
    if (best_path == nullptr || best_d2 >= (3. * w) * (3. * w))
        return;
    const ZPath &path = *best_path;
    const size_t n = path.size();
    wall.points.push_back(truncated(best_foot));
    double       remaining = anchor_length - std::sqrt(best_d2);
    const size_t k = best_j + 1 == n ? 0 : best_j + 1;
    const Vec2d  v = plane(path[k]) - plane(path[best_j]);
    const double length = v.norm();
    if (remaining < (1. - best_t) * length) {
        wall.points.push_back(truncated(best_foot + v * (remaining / length)));
        return;
    }
    wall.points.push_back(truncated(plane(path[k])));
    for (size_t cur = k; path[cur].z() == ring && remaining > 0. && cur != best_j;) {
        const size_t next = cur + 1 == n ? 0 : cur + 1;
        const Vec2d  seg  = plane(path[next]) - plane(path[cur]);
        const double L    = seg.norm();
        if (remaining > L) {
            wall.points.push_back(truncated(plane(path[next])));
            remaining -= L;
            cur = next;
        } else {
            wall.points.push_back(truncated(plane(path[cur]) + seg * (remaining / L)));
            break;
        }
    }
}

} // namespace

void tree_supports_generate_paths(ExtrusionEntitiesPtr &dst, const Polygons &polygons, const Flow &flow,
                                  const SupportParameters &support_params)
{
    const double w             = double(coord_t(flow.width() / SCALING_FACTOR));
    const double s             = double(coord_t(flow.spacing() / SCALING_FACTOR));
    const double clip_length   = 0.15 * s;
    const double anchor_length = 6. * s;
    const double threshold     = support_params.double_wall_area_threshold;

    for (const ExPolygon &island : closing_regions_ex(polygons, 100.f, float(100. + 0.5 * w))) {
        ExPolygons                                 walled{ island };
        std::unique_ptr<ExtrusionEntityCollection> collection;
        if (threshold > 0. && island.area() > threshold) {
            BOOST_LOG_TRIVIAL(debug) << "TreeSupports: double wall area: " << island.area() << " > " << threshold;
            collection          = std::make_unique<ExtrusionEntityCollection>();
            collection->no_sort = true;
            ExPolygons inner    = offset2_regions_ex(ExPolygons{ island }, -1.5f * float(w), 0.5f * float(w), 3.);
            if (!inner.empty()) {
                walled = std::move(inner);
                extrusion_entities_append_paths(collection->entities, draw_perimeters(island, clip_length), ExtrusionRole::Support,
                                                flow.mm3_per_mm(), flow.width(), flow.height(), false);
            }
        }
        ExtrusionEntitiesPtr &out = collection ? collection->entities : dst;
        for (const ExPolygon &area : walled) {
            const ZPaths candidates = anchor_candidates(area, w);
            Polylines    walls;
            for (size_t r = 0; r <= area.holes.size(); ++r) {
                Polyline wall;
                wall.points = r == 0 ? area.contour.points : area.holes[r - 1].points;
                if (wall.points.empty())
                    continue;
                if (r == 0)
                    std::reverse(wall.points.begin(), wall.points.end());
                wall.points.push_back(wall.points.front());
                wall.clip_end(clip_length);
                if (wall.points.size() < 2)
                    continue;
                add_anchor(wall, candidates, coord_t(r), w, anchor_length);
                wall.reverse();
                walls.push_back(std::move(wall));
            }
            extrusion_entities_append_paths(out, std::move(walls), ExtrusionRole::Support, flow.mm3_per_mm(), flow.width(),
                                            flow.height(), false);
        }
        if (collection) {
            std::reverse(collection->entities.begin(), collection->entities.end());
            dst.push_back(collection.release());
        }
    }
}

} // namespace Kerfa
