// Interface loops of top contact areas: a line along the contact outline
// under the overhang, broken by hexagonal gaps so that the support comes
// away from the part more easily.

#include "core/support/SupportCommon.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/index/ClosestPointInRadiusLookup.hpp"

#include <cmath>
#include <functional>
#include <map>

namespace Kerfa {

namespace {

struct PointOf
{
    const Point *operator()(const Point &p) const { return &p; }
};

} // namespace

LoopInterfaceProcessor::LoopInterfaceProcessor(double radius) : circle_radius(radius), circle_distance(radius * 3.)
{
    circle.points.reserve(6);
    for (int k = 0; k < 6; ++k) {
        const double angle = double(k) * M_PI / 3.;
        circle.points.emplace_back(coord_t(std::lround(radius * std::cos(angle))), coord_t(std::lround(radius * std::sin(angle))));
    }
}

void LoopInterfaceProcessor::generate(SupportGeneratorLayerExtruded &top_contact_layer, const Flow &interface_flow_src) const
{
    if (n_contact_loops == 0 || top_contact_layer.empty())
        return;
    SupportGeneratorLayer &layer = *top_contact_layer.layer;
    const Flow    flow = flow_with_height(interface_flow_src, layer.height);
    const coord_t w = coord_t(flow.width() / SCALING_FACTOR);
    const coord_t s = coord_t(flow.spacing() / SCALING_FACTOR);

    Polygons overhang_polygons;
    if (layer.overhang_areas)
        overhang_polygons = std::move(*layer.overhang_areas);
    layer.overhang_areas.reset(new Polygons());

    // Centre line of the outermost loop, and the overhang with a margin.
    const ExPolygons contacts = offset_ex(union_ex(layer.polygons), -0.5f * float(w), ClipperLib::jtMiter, 3.);
    const Polygons   overhang_with_margin = offset(union_ex(overhang_polygons), 0.5f * float(w), ClipperLib::jtMiter, 3.);

    Polygons external_loops;
    Polygons circles;
    for (const ExPolygon &contact : contacts) {
        Points centres;
        ClosestPointInRadiusLookup<Point, PointOf> lookup(double(coord_t(circle_distance - 100.)));
        Point  c;
        bool   have_start = false;
        Point  segment_start;
        double t_current = 0.;
        auto place = [&](const Point &centre, const Point &p1, double t) {
            lookup.insert(centre);
            centres.push_back(centre);
            c             = centre;
            segment_start = p1;
            have_start    = true;
            t_current     = t;
        };
        for (size_t r = 0; r <= contact.holes.size(); ++r) {
            const Polygon &ring = r == 0 ? contact.contour : contact.holes[r - 1];
            if (ring.points.empty() || intersection_pl(Polylines{ ring.split_at_index(0) }, overhang_with_margin).empty())
                continue;
            if (centres.empty())
                place(ring.points.front(), ring.points.front(), 0.);
            else
                have_start = false;
            for (size_t k = 0; k + 1 < ring.points.size(); ++k) {
                const Point &p1 = ring.points[k];
                const Point &p2 = ring.points[k + 1];
                // Each pass either places a centre, gives up on the segment,
                // or moves the reference further along it.
                for (;;) {
                    const Vec2d  v  = (p2 - p1).cast<double>();
                    const Vec2d  u  = (p1 - c).cast<double>();
                    const double a  = v.dot(v);
                    const double b  = 2. * v.dot(u);
                    const double d  = u.dot(u) - circle_distance * circle_distance;
                    const double disc = b * b - 4. * a * d;
                    if (disc > 0.) {
                        const double root = std::sqrt(disc);
                        const double t1   = (-b - root) / (2. * a);
                        const double t2   = (root - b) / (2. * a);
                        const double t0   = have_start && segment_start == p1 ? t_current : 0.;
                        double       t;
                        if (t0 <= t1)
                            t = t0;
                        else if (t2 <= 1.)
                            t = t2;
                        else {
                            have_start = false;
                            break;
                        }
                        const Point candidate(coord_t(double(p1.x()) + v.x() * t), coord_t(double(p1.y()) + v.y() * t));
                        if (lookup.find(Vec2i64(candidate.x(), candidate.y())).first != nullptr) {
                            if (have_start && segment_start == p1 && t <= t_current && candidate == c)
                                break; // no progress along this segment
                            c             = candidate;
                            segment_start = p1;
                            have_start    = true;
                            t_current     = t;
                            continue;
                        }
                        place(candidate, p1, t);
                    } else
                        place(p1, p1, 0.);
                    break;
                }
            }
            external_loops.push_back(ring);
            for (const Point &centre : centres) {
                Polygon gap = circle;
                gap.translate(centre);
                circles.push_back(std::move(gap));
            }
        }
    }

    Polygons loops = diff(external_loops, circles);
    const Polygons first_loops = loops;
    for (int i = 1; i < n_contact_loops; ++i) {
        const Polygons more = opening(first_loops, float(i * s) + 0.5f * float(s), 0.5f * float(s), ClipperLib::jtMiter, 3.);
        loops.insert(loops.end(), more.begin(), more.end());
    }

    // Opened at their first points, kept only near the overhang.
    std::map<Point, int, std::function<bool(const Point &, const Point &)>> starts(
        [](const Point &l, const Point &r) { return l.x() < r.x() || (l.x() == r.x() && l.y() < r.y()); });
    Polylines opened;
    opened.reserve(loops.size());
    for (const Polygon &loop : loops) {
        if (loop.points.empty())
            continue;
        starts[loop.points.front()] = -1;
        opened.push_back(loop.split_at_index(0));
    }
    Polylines pieces = intersection_pl(opened, offset(overhang_polygons, float(scale_(1.5)), ClipperLib::jtMiter, 3.));

    // Join the two pieces that clipping split at a loop's first point.
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].points.empty())
            continue;
        auto first = starts.find(pieces[i].first_point());
        if (first != starts.end()) {
            if (first->second < 0)
                first->second = int(i);
            else {
                Polyline &other = pieces[size_t(first->second)];
                if (other.first_point() == first->first)
                    other.reverse();
                other.append(std::move(pieces[i]));
                pieces[i].points.clear();
                first->second = -2;
            }
            continue;
        }
        auto last = starts.find(pieces[i].last_point());
        if (last != starts.end()) {
            if (last->second < 0)
                last->second = int(i);
            else {
                Polyline &other = pieces[size_t(last->second)];
                if (other.first_point() == last->first)
                    other.reverse();
                pieces[i].reverse();
                other.append(std::move(pieces[i]));
                pieces[i].points.clear();
                last->second = -2;
            }
        }
    }
    remove_degenerate(pieces);

    top_contact_layer.set_polygons_to_extrude(
        diff(layer.polygons, offset(pieces, float(1.1 * circle_radius), ClipperLib::jtSquare, 0., ClipperLib::etOpenButt)));
    extrusion_entities_append_paths(top_contact_layer.extrusions, std::move(pieces), ExtrusionRole::SupportInterface,
                                    flow.mm3_per_mm(), flow.width(), flow.height(), true);
}

} // namespace Kerfa
