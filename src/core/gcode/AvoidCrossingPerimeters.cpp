// Travel routing around walls. Inside an object a travel that leaves its
// shrunk island follows the internal boundary; while routing externally the
// plan is made in bed coordinates along the widened holes of every object.

#include "core/gcode/AvoidCrossingPerimeters.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/Geometry.hpp"
#include "core/geometry/primitives/Line.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/SupportLayer.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace Kerfa {

namespace {

constexpr double LAYER_EPSILON = 1e-4;

coord_t scaled_epsilon() { return coord_t(1e-4 / SCALING_FACTOR); }
coord_t scaled_mm() { return coord_t(1. / SCALING_FACTOR); }

struct PairHash
{
    size_t operator()(const std::pair<size_t, size_t> &p) const { return std::hash<size_t>()(p.first * 1000003u ^ p.second); }
};
using PairSet = std::unordered_set<std::pair<size_t, size_t>, PairHash>;

int sign_of(__int128 v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

__int128 cross_i(const Point &a, const Point &b) { return __int128(a.x()) * b.y() - __int128(a.y()) * b.x(); }

bool counts(const LayerRegion *region) { return region != nullptr && !region->slices.surfaces.empty(); }

// The mean of per-extruder nozzle diameters; an object without extruders
// falls back to the first extruder's nozzle rather than dividing by zero.
float default_perimeter_spacing(const PrintObject &object)
{
    const Print *print = object.print();
    if (print == nullptr)
        return 0.f;
    const std::vector<double> &nozzles = print->config().nozzle_diameter.values;
    if (nozzles.empty())
        return 0.f;
    std::vector<unsigned int> extruders = object.object_extruders();
    if (extruders.empty())
        extruders.push_back(0);
    float sum = 0.f;
    for (unsigned int e : extruders)
        sum += float(nozzles[e < nozzles.size() ? e : 0] / SCALING_FACTOR);
    return sum / float(extruders.size());
}

float shrink_width(const Layer &layer)
{
    float sum = 0.f;
    size_t n = 0;
    for (const LayerRegion *region : layer.regions())
        if (counts(region)) {
            sum += float(int64_t(region->flow(frOuterWall).width() / SCALING_FACTOR));
            ++n;
        }
    return n > 0 ? sum / float(n) : default_perimeter_spacing(*layer.object());
}

float external_perimeter_spacing(const Print *print, const Layer &layer)
{
    float sum = 0.f;
    size_t n = 0;
    auto add = [&](const Layer &l) {
        for (const LayerRegion *region : l.regions())
            if (counts(region)) {
                sum += float(int64_t(region->flow(frInnerWall).spacing() / SCALING_FACTOR));
                ++n;
            }
    };
    if (print != nullptr) {
        for (const PrintObject *object : print->objects())
            if (const Layer *l = object->get_layer_at_printz(layer.print_z, LAYER_EPSILON))
                add(*l);
    } else
        add(layer);
    return n > 0 ? sum / float(n) : default_perimeter_spacing(*layer.object());
}

BoundingBox enlarged_extents(const Polygons &polygons)
{
    BoundingBox box = get_extents(polygons);
    box.offset(double(scaled_epsilon()));
    return box;
}

std::vector<float> arc_lengths_of(const Points &pts)
{
    std::vector<float> out;
    out.reserve(pts.size() + 1);
    out.push_back(0.f);
    for (size_t k = 1; k <= pts.size(); ++k) {
        const Point &a = pts[k - 1];
        const Point &b = pts[k % pts.size()];
        out.push_back(out.back() + float((b - a).cast<double>().norm()));
    }
    if (pts.size() == 1)
        out.back() = 0.f;
    return out;
}

// Walk end points held inside the grid's box; a point a unit outside (from
// truncation) would otherwise address a cell past the last one.
Point into_grid(const EdgeGrid::Grid &grid, const Point &p)
{
    const BoundingBox &b = grid.bbox();
    return Point(std::clamp(p.x(), b.min.x(), b.max.x()), std::clamp(p.y(), b.min.y(), b.max.y()));
}

float flen(const Point &a, const Point &b) { return float((b - a).cast<double>().norm()); }

float intersection_distance(const AvoidCrossingPerimeters::Boundary &b, size_t poly, size_t edge, const Point &pt)
{
    return b.arc_lengths[poly][edge] + flen(b.polygons[poly].points[edge], pt);
}

Point vertex_offset(const Polygon &polygon, size_t i)
{
    const size_t n = polygon.points.size();
    return AvoidCrossingPerimeters::get_middle_point_offset(polygon, (i + n - 1) % n, (i + 1) % n, polygon.points[i],
                                                            scaled_epsilon());
}

} // namespace

bool AvoidCrossingPerimeters::segments_cross(const Point &p, const Point &n, const Point &q1, const Point &q2)
{
    const int o1 = sign_of(cross_i(q2 - q1, p - q1));
    const int o2 = sign_of(cross_i(q2 - q1, n - q1));
    const int o3 = sign_of(cross_i(n - p, q1 - p));
    const int o4 = sign_of(cross_i(n - p, q2 - p));
    const int a = o1 * o2, b = o3 * o4;
    if (a > 0 || b > 0)
        return false;
    if (a != 0 || b != 0)
        return true;
    if (o1 == 0 && o2 == 0) {
        const coord_t ex = std::abs(q2.x() - q1.x()), ey = std::abs(q2.y() - q1.y());
        const int axis = ex > ey ? 0 : 1;
        const coord_t s0 = std::min(p[axis], n[axis]), s1 = std::max(p[axis], n[axis]);
        const coord_t e0 = std::min(q1[axis], q2[axis]), e1 = std::max(q1[axis], q2[axis]);
        return s0 <= e1 && e0 <= s1;
    }
    return false;
}

bool AvoidCrossingPerimeters::grid_crosses(const EdgeGrid::Grid &grid, const Point &a, const Point &b)
{
    if (grid.contours().empty())
        return false;
    bool crossed = false;
    grid.visit_cells_intersecting_line(into_grid(grid, a), into_grid(grid, b), [&](size_t row, size_t col) {
        auto [begin, end] = grid.cell_edges(row, col);
        for (auto it = begin; it != end; ++it) {
            auto [q1, q2] = grid.segment(*it);
            if (segments_cross(a, b, q1, q2)) {
                crossed = true;
                return false;
            }
        }
        return true;
    });
    return crossed;
}

void AvoidCrossingPerimeters::init_boundary(Boundary &boundary, Polygons &&polygons)
{
    boundary.polygons = std::move(polygons);
    boundary.arc_lengths.clear();
    const BoundingBox box = enlarged_extents(boundary.polygons);
    boundary.bounding_box = BoundingBoxf(box.min.cast<double>(), box.max.cast<double>());
    boundary.bounding_box.defined = box.max.x() > box.min.x() && box.max.y() > box.min.y();
    boundary.grid = EdgeGrid::Grid();
    boundary.grid.set_bbox(box);
    if (!boundary.polygons.empty())
        boundary.grid.create(boundary.polygons, scaled_mm());
    for (const Polygon &p : boundary.polygons)
        boundary.arc_lengths.push_back(arc_lengths_of(p.points));
}

float AvoidCrossingPerimeters::get_perimeter_spacing(const Layer &layer)
{
    float sum = 0.f;
    size_t n = 0;
    for (const LayerRegion *region : layer.regions())
        if (counts(region)) {
            sum += float(int64_t(region->flow(frInnerWall).spacing() / SCALING_FACTOR));
            ++n;
        }
    return n > 0 ? sum / float(n) : default_perimeter_spacing(*layer.object());
}

void AvoidCrossingPerimeters::init_layer(const Layer &layer)
{
    m_internal.polygons.clear();
    m_internal.arc_lengths.clear();
    m_external.polygons.clear();
    m_external.arc_lengths.clear();
    m_shrunk_islands.clear();
    m_shrunk_island_boxes.clear();

    const float w = shrink_width(layer);
    m_shrunk_islands = offset_ex(layer.sliced_polygons, -0.5f * w, ClipperLib::jtMiter, 3.);
    for (const ExPolygon &island : m_shrunk_islands)
        m_shrunk_island_boxes.push_back(get_extents(island.contour));
    BoundingBox box = get_extents(layer.sliced_polygons);
    box.offset(double(scaled_epsilon()));
    m_shrunk_island_grid = EdgeGrid::Grid();
    m_shrunk_island_grid.set_bbox(box);
    m_shrunk_grid_valid = !m_shrunk_islands.empty();
    if (m_shrunk_grid_valid)
        m_shrunk_island_grid.create(m_shrunk_islands, scaled_mm());
}

void AvoidCrossingPerimeters::build_internal_boundary(const Layer &layer)
{
    const float s = get_perimeter_spacing(layer);
    const double o = 1.5 * double(s);
    ExPolygons b = union_ex(inner_offset(layer.sliced_polygons, o));
    if (dynamic_cast<const SupportLayer *>(&layer) != nullptr) {
        if (const Layer *below = layer.object()->get_first_layer_bellow_printz(layer.print_z, LAYER_EPSILON)) {
            ExPolygons more = inner_offset(below->sliced_polygons, o);
            b.insert(b.end(), more.begin(), more.end());
        }
        b = union_ex(b);
    }
    ExPolygons top;
    for (const LayerRegion *region : layer.regions())
        for (const Surface &surface : region->fill_surfaces.surfaces)
            if (surface.surface_type == SurfaceType::Top)
                top.push_back(surface.expolygon);
    if (!top.empty())
        b = diff_ex(b, offset_ex(union_ex(top), -0.5f * s, ClipperLib::jtMiter, 3.));
    init_boundary(m_internal, to_polygons(std::move(b)));
}

void AvoidCrossingPerimeters::build_external_boundary(const TravelRequest &request)
{
    const Layer &layer = *request.layer;
    const float s = external_perimeter_spacing(request.print, layer);
    const bool support = dynamic_cast<const SupportLayer *>(&layer) != nullptr;
    Polygons collected;
    auto add_object = [&](const PrintObject &object, const Layer *at) {
        Polygons holes;
        auto take = [&](const Layer *l) {
            if (l == nullptr)
                return;
            for (const ExPolygon &ex : l->sliced_polygons)
                for (const Polygon &h : ex.holes) {
                    holes.push_back(h);
                    holes.back().reverse();
                }
        };
        take(at);
        if (support)
            take(object.get_first_layer_bellow_printz(layer.print_z, LAYER_EPSILON));
        for (const PrintInstance &instance : object.instances())
            for (Polygon h : holes) {
                h.translate(instance.shift);
                collected.push_back(std::move(h));
            }
    };
    if (request.print != nullptr) {
        for (const PrintObject *object : request.print->objects())
            add_object(*object, object->get_layer_at_printz(layer.print_z, LAYER_EPSILON));
    } else
        add_object(*layer.object(), support ? nullptr : &layer);
    Polygons p = offset(collected, 0.5f * s, ClipperLib::jtMiter, 3.);
    for (Polygon &poly : p)
        poly.reverse();
    init_boundary(m_external, std::move(p));
}

bool AvoidCrossingPerimeters::any_expolygon_contains(const ExPolygons &islands, const std::vector<BoundingBox> &boxes,
                                                     const EdgeGrid::Grid &grid, const Point &a, const Point &b)
{
    const BoundingBox &gb = grid.bbox();
    auto inside = [&gb](const Point &p) {
        return p.x() >= gb.min.x() && p.x() <= gb.max.x() && p.y() >= gb.min.y() && p.y() <= gb.max.y();
    };
    if (!inside(a) || !inside(b))
        return false;
    if (grid_crosses(grid, a, b))
        return false;
    for (size_t i = 0; i < islands.size(); ++i)
        if (boxes[i].contains(a) && boxes[i].contains(b) && islands[i].contains(a, true))
            return true;
    return false;
}

Point AvoidCrossingPerimeters::get_middle_point_offset(const Polygon &polygon, size_t left, size_t right, const Point &p,
                                                       coord_t k)
{
    const Points &v = polygon.points;
    const size_t n = v.size();
    Point a = v[left];
    if (a == p)
        for (size_t step = 1; step <= n; ++step) {
            const size_t idx = (left + n - step % n) % n;
            a = v[idx];
            if (a != p || idx == left)
                break;
        }
    Point c = v[right];
    if (c == p)
        for (size_t step = 1; step <= n; ++step) {
            const size_t idx = (right + step) % n;
            c = v[idx];
            if (c != p || idx == right)
                break;
        }
    auto left_normal = [](const Vec2d &d) {
        Vec2d nrm(-d.y(), d.x());
        const double l = nrm.norm();
        return l > 0. ? Vec2d(nrm / l) : nrm;
    };
    Vec2d m = left_normal((p - a).cast<double>()) + left_normal((c - p).cast<double>());
    const double ml = m.norm();
    if (ml > 0.)
        m /= ml;
    return Point(p.x() + coord_t(m.x() * double(k)), p.y() + coord_t(m.y() * double(k)));
}

std::vector<AvoidCrossingPerimeters::ClosestLine>
AvoidCrossingPerimeters::get_closest_lines_in_radius(const Boundary &boundary, const Point &p, float radius)
{
    std::vector<ClosestLine> out;
    std::vector<double> dist2;
    const EdgeGrid::Grid &grid = boundary.grid;
    if (grid.contours().empty())
        return out;
    const coord_t q = coord_t(std::llround(double(radius)));
    const BoundingBox box(Point(p.x() - q, p.y() - q), Point(p.x() + q, p.y() + q));
    const double max_d2 = double(radius * radius);
    PairSet recorded;
    grid.visit_cells_intersecting_box(box, [&](size_t row, size_t col) {
        auto [begin, end] = grid.cell_edges(row, col);
        for (auto it = begin; it != end; ++it) {
            const std::pair<size_t, size_t> key(it->first, it->second);
            if (recorded.count(key))
                continue;
            auto [q1, q2] = grid.segment(*it);
            const Vec2d v = (q2 - q1).cast<double>();
            const Vec2d u = (p - q1).cast<double>();
            const double l2 = v.squaredNorm();
            Point foot;
            double d2;
            const double t = l2 == 0. ? 0. : u.dot(v) / l2;
            if (l2 == 0. || t <= 0.) {
                foot = q1;
                d2 = u.squaredNorm();
            } else if (t >= 1.) {
                foot = q2;
                d2 = (p - q2).cast<double>().squaredNorm();
            } else {
                const Vec2d tv = t * v;
                foot = Point(q1.x() + coord_t(tv.x()), q1.y() + coord_t(tv.y()));
                d2 = (tv - u).squaredNorm();
            }
            if (d2 <= max_d2) {
                out.push_back({it->first, it->second, foot});
                dist2.push_back((foot - p).cast<double>().squaredNorm());
                recorded.insert(key);
            }
        }
    });
    std::vector<size_t> order(out.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return dist2[a] < dist2[b]; });
    std::vector<ClosestLine> sorted;
    sorted.reserve(out.size());
    for (size_t i : order)
        sorted.push_back(out[i]);
    return sorted;
}

namespace {

using ACP = AvoidCrossingPerimeters;

float fdist2(const Point &a, const Point &b)
{
    const float dx = float(a.x()) - float(b.x()), dy = float(a.y()) - float(b.y());
    return dx * dx + dy * dy;
}

ACP::Intersection from_line(const ACP::Boundary &b, const ACP::ClosestLine &l)
{
    return {l.polygon_index, l.edge_index, l.point, intersection_distance(b, l.polygon_index, l.edge_index, l.point), true};
}

void extend_for_closest_lines(const ACP::Boundary &boundary, std::vector<ACP::Intersection> &xs, const Point &s,
                              const Point &e, const std::vector<ACP::ClosestLine> &S,
                              const std::vector<ACP::ClosestLine> &E, float r)
{
    auto in_lines = [](const std::vector<ACP::ClosestLine> &lines, size_t poly) {
        return std::any_of(lines.begin(), lines.end(), [poly](const ACP::ClosestLine &l) { return l.polygon_index == poly; });
    };
    auto first_with = [](const std::vector<ACP::ClosestLine> &lines, size_t poly) -> const ACP::ClosestLine * {
        for (const ACP::ClosestLine &l : lines)
            if (l.polygon_index == poly)
                return &l;
        return nullptr;
    };
    if (!S.empty() && !E.empty()) {
        for (const ACP::ClosestLine &el : E)
            if (in_lines(S, el.polygon_index)) {
                const ACP::ClosestLine *sl = first_with(S, el.polygon_index);
                xs = {from_line(boundary, *sl), from_line(boundary, el)};
                return;
            }
    }
    if (xs.empty())
        return;
    const float r2 = r * r;
    if (!S.empty()) {
        const float q = fdist2(s, xs.front().point);
        const ACP::ClosestLine *replacement = nullptr;
        if (q <= r2)
            for (const ACP::ClosestLine &l : S)
                if (l.polygon_index == xs.front().polygon_index && fdist2(s, l.point) < q) {
                    replacement = &l;
                    break;
                }
        if (replacement != nullptr)
            xs.front() = from_line(boundary, *replacement);
        else {
            const ACP::ClosestLine *insert = &S.front();
            for (auto it = xs.rbegin(); it != xs.rend(); ++it)
                if (in_lines(S, it->polygon_index)) {
                    insert = first_with(S, it->polygon_index);
                    break;
                }
            xs.insert(xs.begin(), from_line(boundary, *insert));
        }
    }
    if (!E.empty()) {
        const float q = fdist2(e, xs.back().point);
        const ACP::ClosestLine *replacement = nullptr;
        if (q <= r2)
            for (const ACP::ClosestLine &l : E)
                if (l.polygon_index == xs.back().polygon_index && fdist2(e, l.point) < q) {
                    replacement = &l;
                    break;
                }
        if (replacement != nullptr)
            xs.back() = from_line(boundary, *replacement);
        else {
            const ACP::ClosestLine *append = &E.front();
            for (const ACP::Intersection &x : xs)
                if (in_lines(E, x.polygon_index)) {
                    append = first_with(E, x.polygon_index);
                    break;
                }
            xs.push_back(from_line(boundary, *append));
        }
    }
}

} // namespace

size_t AvoidCrossingPerimeters::avoid_perimeters(const Boundary &boundary, const Point &start, const Point &end,
                                                 const Layer &layer, Polyline &path)
{
    return avoid_perimeters(boundary, start, end, get_perimeter_spacing(layer), path);
}

size_t AvoidCrossingPerimeters::avoid_perimeters(const Boundary &boundary, const Point &s, const Point &e,
                                                 float perimeter_spacing, Polyline &path)
{
    path.points.clear();
    const EdgeGrid::Grid &grid = boundary.grid;
    std::vector<Intersection> xs;
    xs.reserve(boundary.polygons.size());
    {
        PairSet recorded;
        const Line travel(s, e);
        grid.visit_cells_intersecting_line(into_grid(grid, s), into_grid(grid, e), [&](size_t row, size_t col) {
            auto [begin, end] = grid.cell_edges(row, col);
            for (auto it = begin; it != end; ++it) {
                const std::pair<size_t, size_t> key(it->first, it->second);
                if (recorded.count(key))
                    continue;
                auto [q1, q2] = grid.segment(*it);
                Point pt;
                if (travel.intersection(Line(q1, q2), &pt)) {
                    xs.push_back({it->first, it->second, pt, 0.f, false});
                    recorded.insert(key);
                }
            }
            return true;
        });
    }
    for (Intersection &x : xs)
        x.distance = intersection_distance(boundary, x.polygon_index, x.edge_index, x.point);
    const Vec2d d = (e - s).cast<double>();
    std::stable_sort(xs.begin(), xs.end(), [&d](const Intersection &a, const Intersection &b) {
        return d.dot(a.point.cast<double>()) < d.dot(b.point.cast<double>());
    });

    const float r = 2.f * perimeter_spacing;
    const std::vector<ClosestLine> S = get_closest_lines_in_radius(boundary, s, r);
    const std::vector<ClosestLine> E = get_closest_lines_in_radius(boundary, e, r);
    extend_for_closest_lines(boundary, xs, s, e, S, E, r);

    std::vector<TravelPoint> pts{{s, -1, false}};
    for (size_t fi = 0; fi < xs.size();) {
        const Intersection &f = xs[fi];
        size_t gi = fi;
        for (size_t k = xs.size(); k-- > fi + 1;)
            if (xs[k].polygon_index == f.polygon_index) {
                gi = k;
                break;
            }
        const Polygon &poly = boundary.polygons[f.polygon_index];
        const size_t n = poly.points.size();
        pts.push_back({get_middle_point_offset(poly, f.edge_index, (f.edge_index + 1) % n, f.point, scaled_epsilon()),
                       int32_t(f.polygon_index), f.keep});
        if (gi != fi) {
            const Intersection &g = xs[gi];
            const Points &V = poly.points;
            const size_t i1 = f.edge_index, i2 = g.edge_index;
            const float d1 = f.distance, d2 = g.distance;
            const float L = boundary.arc_lengths[f.polygon_index].back();
            const float fwd = (d1 > d2 ? d2 + L - d1 : d2 - d1) - flen(V[i1], f.point) - flen(g.point, V[(i2 + 1) % n]);
            const float bwd = (d1 <= d2 ? d1 + L - d2 : d1 - d2) - flen(f.point, V[(i1 + 1) % n]) - flen(V[i2], g.point);
            if (i1 != i2) {
                if (bwd <= fwd) {
                    for (size_t i = i1; i != i2; i = (i + n - 1) % n)
                        pts.push_back({vertex_offset(poly, i), int32_t(f.polygon_index), false});
                } else {
                    for (size_t i = (i1 + 1) % n;; i = (i + 1) % n) {
                        pts.push_back({vertex_offset(poly, i), int32_t(f.polygon_index), false});
                        if (i == i2)
                            break;
                    }
                }
            }
            pts.push_back({get_middle_point_offset(poly, g.edge_index, (g.edge_index + 1) % n, g.point, scaled_epsilon()),
                           int32_t(g.polygon_index), g.keep});
        }
        fi = gi + 1;
    }
    pts.push_back({e, -1, false});

    // Drop points that a straight segment can skip without crossing an edge.
    std::vector<TravelPoint> simple{pts.front()};
    for (size_t i = 1; i < pts.size(); ++i) {
        const TravelPoint &current = pts[i - 1];
        size_t chosen = i;
        if (!pts[i].keep)
            for (size_t j = i + 1; j < pts.size(); ++j) {
                if (pts[j].point == current.point || !grid_crosses(grid, current.point, pts[j].point)) {
                    chosen = j;
                    i = j;
                }
                if (pts[j].keep)
                    break;
            }
        simple.push_back(pts[chosen]);
    }
    for (const TravelPoint &tp : simple)
        if (path.points.empty() || path.points.back() != tp.point)
            path.append(tp.point);
    return xs.size();
}

Polyline AvoidCrossingPerimeters::travel_to(const TravelRequest &request, const Point &point)
{
    const bool ext = request.external;
    const Point o = ext ? Point(coord_t(request.origin.x() / SCALING_FACTOR), coord_t(request.origin.y() / SCALING_FACTOR))
                        : Point(0, 0);
    const Point start = request.last_position + o;
    const Point end = point + o;
    Polyline path;
    size_t count = 0;
    const Layer *layer = request.layer;

    Boundary *boundary = nullptr;
    if (layer != nullptr) {
        if (ext) {
            if (m_external.polygons.empty())
                build_external_boundary(request);
            boundary = &m_external;
        } else if (dynamic_cast<const SupportLayer *>(layer) != nullptr ||
                   (!m_shrunk_islands.empty() &&
                    !any_expolygon_contains(m_shrunk_islands, m_shrunk_island_boxes, m_shrunk_island_grid, start, end))) {
            if (m_internal.polygons.empty())
                build_internal_boundary(*layer);
            boundary = &m_internal;
        }
    }

    if (boundary != nullptr && !boundary->polygons.empty() && boundary->bounding_box.defined) {
        const Vec2d a = start.cast<double>();
        const Vec2d v = (end - start).cast<double>();
        double t0 = 0., t1 = 1.;
        if (Geometry::liang_barsky_line_clipping_interval(a, v, boundary->bounding_box, t0, t1)) {
            const Point s1(coord_t(a.x() + t0 * v.x()), coord_t(a.y() + t0 * v.y()));
            const Point e1(coord_t(a.x() + t1 * v.x()), coord_t(a.y() + t1 * v.y()));
            count = avoid_perimeters(*boundary, s1, e1, *layer, path);
            if (!path.points.empty()) {
                path.points.front() = start;
                path.points.back() = end;
                // A plan that collapsed to one point still runs from start to end.
                if (path.points.size() == 1)
                    path.points = {start, end};
            }
        }
    }
    if (path.points.empty()) {
        path.points = {start, end};
        count = 0;
    }
    if (request.max_detour > 0.) {
        const double direct = (end - start).cast<double>().norm();
        const double detour = path.length() - direct;
        const double limit = request.max_detour_percent ? direct * 0.01 * request.max_detour
                                                        : request.max_detour / SCALING_FACTOR;
        if (detour > limit) {
            path.points = {start, end};
            count = 0;
        }
    }
    if (ext)
        path.translate(-o.x(), -o.y());
    m_last_count = count;
    return path;
}

// ---------------------------------------------------------------- inner offset

void resample_polygon(Points &polygon, double a, double m)
{
    Points out;
    out.reserve(polygon.size() * 3);
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; ++i) {
        const Point &pi = polygon[i];
        const Point &pj = polygon[(i + 1) % n];
        out.push_back(pi);
        const Vec2d v = (pj - pi).cast<double>();
        const double len = v.norm();
        if (len > 2. * a) {
            const Vec2d hd = v / len * a;
            const Point h(coord_t(hd.x()), coord_t(hd.y()));
            if (h != Point(0, 0)) {
                const Point A = pi + h;
                out.push_back(A);
                const Vec2d M = v - 2. * h.cast<double>();
                const double mlen = M.norm();
                if (mlen > m) {
                    const size_t k = size_t(std::ceil(mlen / m));
                    if (k >= 2)
                        for (size_t s = 1; s < k; ++s) {
                            const Vec2d step = M * (double(s) / double(k));
                            out.emplace_back(A.x() + coord_t(step.x()), A.y() + coord_t(step.y()));
                        }
                }
                out.push_back(pj - h);
            }
        }
    }
    polygon = std::move(out);
}

namespace {

double cross_d(const Vec2d &a, const Vec2d &b) { return a.x() * b.y() - a.y() * b.x(); }

// Whether p lies on the inner side of polygon c at vertex idx.
bool corner_inner(const std::vector<const Points *> &polys, size_t c, size_t idx, const Vec2d &p)
{
    const Points &pts = *polys[c];
    const size_t n = pts.size();
    const Vec2d v = pts[idx].cast<double>();
    const Vec2d vm = pts[(idx + n - 1) % n].cast<double>();
    const Vec2d vp = pts[(idx + 1) % n].cast<double>();
    const Vec2d w1 = v - vm, w2 = vp - v;
    const bool left1 = cross_d(w1, p - vm) > 0., left2 = cross_d(w2, p - v) > 0.;
    return cross_d(w1, w2) > 0. ? (left1 && left2) : (left1 || left2);
}

std::vector<float> vertex_distances(const EdgeGrid::Grid &grid, const std::vector<const Points *> &polys,
                                    const std::vector<std::vector<float>> &tables, size_t p, double R, double depth)
{
    const Points &pts = *polys[p];
    const size_t n = pts.size();
    std::vector<float> out(n, float(R));
    const coord_t r = coord_t(std::llround(R));
    const BoundingBox &gb = grid.bbox();
    for (size_t i = 0; i < n; ++i) {
        const Point &P = pts[i];
        const Point &U = pts[(i + n - 1) % n];
        const Point &W = pts[(i + 1) % n];
        const Vec2d e1 = (P - U).cast<double>(), e2 = (W - P).cast<double>();
        const Vec2d D(-(e1.y() + e2.y()), e1.x() + e2.x());
        const BoundingBox box(Point(P.x() - r, P.y() - r), Point(P.x() + r, P.y() + r));
        if (box.max.x() < gb.min.x() || box.min.x() > gb.max.x() || box.max.y() < gb.min.y() || box.min.y() > gb.max.y())
            continue;
        bool accepted = false;
        double best = 0.;
        const Vec2d Pd = P.cast<double>();
        grid.visit_cells_intersecting_box(box, [&](size_t row, size_t col) {
            auto [begin, end] = grid.cell_edges(row, col);
            for (auto it = begin; it != end; ++it) {
                const size_t c = it->first, e = it->second;
                const Points &cp = *polys[c];
                const Vec2d Q = cp[e].cast<double>();
                const Vec2d Q2 = cp[(e + 1) % cp.size()].cast<double>();
                const Vec2d v = Q2 - Q;
                const double l2 = v.squaredNorm();
                double t = l2 == 0. ? 0. : std::clamp((Pd - Q).dot(v) / l2, 0., 1.);
                const Vec2d F = Q + t * v;
                const Vec2d B = F - Pd;
                const double dist = B.norm();
                if ((accepted && !(dist < best)) || !(D.dot(B) > 0.))
                    continue;
                bool ok = true;
                if (c == p) {
                    const std::vector<float> &table = tables[p];
                    double lo = table[i];
                    double hi = t * std::sqrt(l2) + (e + 1 != cp.size() ? double(table[e]) : 0.);
                    if (lo > hi)
                        std::swap(lo, hi);
                    const double along = std::min(hi - lo, lo + double(table.back()) - hi);
                    if (along < 0.5 * M_PI * depth)
                        ok = false;
                    else if (dist >= R + double(scaled_epsilon()))
                        ok = true;
                    else {
                        bool inner;
                        if (t == 0.)
                            inner = corner_inner(polys, c, e, Pd);
                        else if (t == 1.)
                            inner = corner_inner(polys, c, (e + 1) % cp.size(), Pd);
                        else
                            inner = cross_d(v, Pd - Q) > 0.;
                        ok = inner && along > 0.6 * M_PI * dist;
                    }
                }
                if (ok) {
                    accepted = true;
                    best = dist;
                }
            }
        });
        out[i] = float(accepted ? std::min(best, R) : R);
    }
    return out;
}

} // namespace

ExPolygons inner_offset(const ExPolygons &islands, double depth)
{
    const double eps = double(scaled_epsilon());
    const double candidates[3] = {depth / 2., depth, 2. * depth + eps};
    ExPolygons out = islands;
    for (ExPolygon &ex : out) {
        resample_polygon(ex.contour.points, depth / 2., 0.5 / SCALING_FACTOR);
        for (Polygon &h : ex.holes)
            resample_polygon(h.points, depth / 2., 0.5 / SCALING_FACTOR);
    }
    const double min_area = std::pow(double(0.1f) / SCALING_FACTOR, 2);
    for (ExPolygon &island : out) {
        BoundingBox box = get_extents(island.contour);
        box.offset(eps);
        if (double(box.max.x() - box.min.x()) * double(box.max.y() - box.min.y()) < min_area)
            continue;
        std::vector<const Points *> polys{&island.contour.points};
        for (const Polygon &h : island.holes)
            polys.push_back(&h.points);
        std::vector<std::vector<float>> tables;
        for (const Points *p : polys)
            tables.push_back(arc_lengths_of(*p));
        for (int attempt = 0; attempt < 3; ++attempt) {
            const double mcw = candidates[attempt];
            const double R = 2. * (mcw + depth);
            EdgeGrid::Grid grid;
            grid.set_bbox(box);
            grid.create(island, std::max<coord_t>(1, coord_t(R * 0.7)));
            std::vector<std::vector<float>> deltas;
            for (size_t p = 0; p < polys.size(); ++p) {
                std::vector<float> d;
                if (polys[p]->size() > 2)
                    d = vertex_distances(grid, polys, tables, p, R, depth);
                for (float &x : d) {
                    const double dd = x;
                    x = dd < mcw ? 0.f : (dd > mcw + 2. * depth ? float(-depth) : float(-(dd - mcw) / 2.));
                }
                deltas.push_back(std::move(d));
            }
            ExPolygons result = variable_offset_inner_ex(island, deltas, 2.);
            const bool last = attempt == 2;
            if (result.size() == 1 && result.front().holes.size() == island.holes.size()) {
                island = std::move(result.front());
                break;
            }
            if (!last)
                continue;
            if (result.size() == 1)
                island = std::move(result.front());
            else if (result.size() > 1) {
                size_t best = 0;
                for (size_t k = 1; k < result.size(); ++k)
                    if (result[k].area() > result[best].area())
                        best = k;
                island = std::move(result[best]);
            }
        }
    }
    return out;
}

} // namespace Kerfa
