#include "core/print/ExtrusionEntity.hpp"

#include <algorithm>
#include <cmath>

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Flow.hpp"

namespace Kerfa {

namespace {

constexpr const char *role_names[] = {
    "Undefined", "Inner wall", "Outer wall", "Overhang wall", "Sparse infill", "Internal solid infill",
    "Top surface", "Bottom surface", "Ironing", "Bridge", "Internal Bridge", "Gap infill", "Skirt", "Brim",
    "Support", "Support interface", "Support transition", "Prime tower", "Custom", "Multiple"};
static_assert(std::size(role_names) == size_t(ExtrusionRole::Count));

} // namespace

std::string ExtrusionEntity::role_to_string(ExtrusionRole role)
{
    const auto idx = size_t(role);
    return idx < std::size(role_names) ? role_names[idx] : std::string();
}

ExtrusionRole ExtrusionEntity::string_to_role(std::string_view role)
{
    for (size_t i = 0; i < std::size(role_names); ++i)
        if (role == role_names[i])
            return ExtrusionRole(i);
    return ExtrusionRole::Undefined;
}

// --- ExtrusionPath ---------------------------------------------------------

void ExtrusionPath::polygons_covered_by_width(Polygons &out, float extra_offset) const
{
    const float delta = float(double(0.5f * width) / SCALING_FACTOR) + extra_offset;
    polygons_append(out, offset(polyline, delta, ClipperLib::jtSquare, 0., ClipperLib::etOpenButt));
}

void ExtrusionPath::polygons_covered_by_spacing(Polygons &out, float extra_offset) const
{
    const float spacing = is_overhang_role(m_role) ? Flow::bridge_extrusion_spacing(width)
                                                   : Flow::rounded_rectangle_extrusion_spacing(width, height);
    const auto scaled = int64_t(double(spacing) / SCALING_FACTOR);
    const float delta = float(scaled) * 0.5f + extra_offset;
    polygons_append(out, offset(polyline, delta, ClipperLib::jtSquare, 0., ClipperLib::etOpenButt));
}

double ExtrusionPath::total_volume() const
{
    return mm3_per_mm * length() * SCALING_FACTOR;
}

void ExtrusionPath::intersect_expolygons(const ExPolygons &regions, ExtrusionEntityCollection *out) const
{
    _inflate_collection(intersection_pl(Polylines{polyline}, regions), out);
}

void ExtrusionPath::subtract_expolygons(const ExPolygons &regions, ExtrusionEntityCollection *out) const
{
    _inflate_collection(diff_pl(Polylines{polyline}, regions), out);
}

void ExtrusionPath::_inflate_collection(const Polylines &polylines, ExtrusionEntityCollection *out) const
{
    for (const Polyline &pl : polylines)
        out->entities.push_back(new ExtrusionPath(Polyline(pl), *this));
}

// --- ExtrusionMultiPath ----------------------------------------------------

namespace {

template<typename Paths> double min_mm3(const Paths &paths)
{
    double out = std::numeric_limits<double>::max();
    for (const ExtrusionPath &p : paths)
        out = std::min(out, p.mm3_per_mm);
    return out;
}

template<typename Paths> void reverse_paths(Paths &paths)
{
    for (ExtrusionPath &p : paths)
        p.reverse();
    std::reverse(paths.begin(), paths.end());
}

void collect_all_points(const ExtrusionPaths &paths, Points &dst)
{
    size_t n = 0;
    for (const ExtrusionPath &p : paths)
        n += p.polyline.points.size();
    dst.reserve(dst.size() + n);
    for (const ExtrusionPath &p : paths)
        dst.insert(dst.end(), p.polyline.points.begin(), p.polyline.points.end());
}

double paths_length(const ExtrusionPaths &paths)
{
    double len = 0.;
    for (const ExtrusionPath &p : paths)
        len += p.polyline.length();
    return len;
}

double paths_volume(const ExtrusionPaths &paths)
{
    double v = 0.;
    for (const ExtrusionPath &p : paths)
        v += p.total_volume();
    return v;
}

} // namespace

ExtrusionEntity *ExtrusionMultiPath::clone_move()
{
    auto *out = new ExtrusionMultiPath(std::move(paths));
    out->m_can_reverse = m_can_reverse;
    out->inset_idx = inset_idx;
    paths.clear();
    return out;
}

void ExtrusionMultiPath::reverse() { reverse_paths(paths); }

void ExtrusionMultiPath::polygons_covered_by_width(Polygons &out, float extra_offset) const
{
    for (const ExtrusionPath &p : paths)
        p.polygons_covered_by_width(out, extra_offset);
}

void ExtrusionMultiPath::polygons_covered_by_spacing(Polygons &out, float extra_offset) const
{
    for (const ExtrusionPath &p : paths)
        p.polygons_covered_by_spacing(out, extra_offset);
}

double ExtrusionMultiPath::min_mm3_per_mm() const { return min_mm3(paths); }

Polyline ExtrusionMultiPath::as_polyline() const
{
    Polyline out;
    if (paths.empty())
        return out;
    size_t n = 0;
    for (const ExtrusionPath &p : paths)
        n += p.polyline.points.size();
    out.points.reserve(n - paths.size() + 1);
    out.points.push_back(paths.front().polyline.points.front());
    for (const ExtrusionPath &p : paths)
        out.points.insert(out.points.end(), p.polyline.points.begin() + 1, p.polyline.points.end());
    return out;
}

void ExtrusionMultiPath::collect_polylines(Polylines &dst) const
{
    Polyline pl = as_polyline();
    if (!pl.empty())
        dst.emplace_back(std::move(pl));
}

void ExtrusionMultiPath::collect_points(Points &dst) const { collect_all_points(paths, dst); }
double ExtrusionMultiPath::length() const { return paths_length(paths); }
double ExtrusionMultiPath::total_volume() const { return paths_volume(paths); }

// --- ExtrusionLoop ---------------------------------------------------------

ExtrusionEntity *ExtrusionLoop::clone_move()
{
    auto *out = new ExtrusionLoop(std::move(paths), m_loop_role);
    out->inset_idx = inset_idx;
    paths.clear();
    return out;
}

void ExtrusionLoop::reverse() { reverse_paths(paths); }

void ExtrusionLoop::polygons_covered_by_width(Polygons &out, float extra_offset) const
{
    for (const ExtrusionPath &p : paths)
        p.polygons_covered_by_width(out, extra_offset);
}

void ExtrusionLoop::polygons_covered_by_spacing(Polygons &out, float extra_offset) const
{
    for (const ExtrusionPath &p : paths)
        p.polygons_covered_by_spacing(out, extra_offset);
}

double ExtrusionLoop::min_mm3_per_mm() const { return min_mm3(paths); }

void ExtrusionLoop::collect_polylines(Polylines &dst) const
{
    Polyline pl = as_polyline();
    if (!pl.empty())
        dst.emplace_back(std::move(pl));
}

void ExtrusionLoop::collect_points(Points &dst) const { collect_all_points(paths, dst); }
double ExtrusionLoop::length() const { return paths_length(paths); }
double ExtrusionLoop::total_volume() const { return paths_volume(paths); }

Polygon ExtrusionLoop::polygon() const
{
    Polygon out;
    for (const ExtrusionPath &p : paths)
        if (p.polyline.points.size() >= 2)
            out.points.insert(out.points.end(), p.polyline.points.begin(), p.polyline.points.end() - 1);
    return out;
}

bool ExtrusionLoop::make_clockwise()
{
    if (polygon().is_counter_clockwise()) {
        reverse();
        return true;
    }
    return false;
}

bool ExtrusionLoop::make_counter_clockwise()
{
    if (polygon().is_clockwise()) {
        reverse();
        return true;
    }
    return false;
}

LoopClosestPoint ExtrusionLoop::get_closest_path_and_point(const Point &point, bool avoid_overhangs) const
{
    LoopClosestPoint best, best_non_overhang;
    double d2_best = std::numeric_limits<double>::max();
    double d2_non_overhang = std::numeric_limits<double>::max();
    bool have_non_overhang = false;
    for (size_t i = 0; i < paths.size(); ++i) {
        const auto [seg, foot] = foot_pt(paths[i].polyline.points, point);
        if (seg < 0)
            continue;
        const double d2 = (foot - point).cast<double>().squaredNorm();
        if (d2 < d2_best) {
            d2_best = d2;
            best = LoopClosestPoint{i, size_t(seg), foot};
        }
        if (avoid_overhangs && !is_overhang_role(paths[i].role()) && d2 < d2_non_overhang) {
            d2_non_overhang = d2;
            best_non_overhang = LoopClosestPoint{i, size_t(seg), foot};
            have_non_overhang = true;
        }
    }
    return have_non_overhang ? best_non_overhang : best;
}

void ExtrusionLoop::split_at(const Point &point, bool avoid_overhangs, double snap_distance)
{
    if (paths.empty())
        return;
    const LoopClosestPoint closest = get_closest_path_and_point(point, avoid_overhangs);
    const ExtrusionPath &path = paths[closest.path_index];
    const Points &pts = path.polyline.points;
    const Point &a = pts[closest.segment_index];
    const Point &b = pts[std::min(closest.segment_index + 1, pts.size() - 1)];
    const double da = (a - point).cast<double>().squaredNorm();
    const double db = (b - point).cast<double>().squaredNorm();
    const double m = snap_distance * snap_distance;
    Point split_point = closest.foot;
    if (da < db && da < m)
        split_point = a;
    else if (!(da < db) && db < m)
        split_point = b;

    ExtrusionPath p1(path.overhang_degree, path.curve_degree, path.role(), path.mm3_per_mm, path.width, path.height);
    ExtrusionPath p2(p1);
    path.polyline.split_at(split_point, &p1.polyline, &p2.polyline);

    if (paths.size() == 1) {
        ExtrusionPath &only = paths.front();
        if (p1.polyline.points.size() >= 2 && p2.polyline.points.size() >= 2) {
            p2.polyline.append(std::move(p1.polyline));
            only.polyline = std::move(p2.polyline);
        } else if (p1.polyline.points.size() >= 2)
            only.polyline = std::move(p1.polyline);
        else if (p2.polyline.points.size() >= 2)
            only.polyline = std::move(p2.polyline);
    } else {
        const auto at = paths.begin() + std::ptrdiff_t(closest.path_index);
        auto it = paths.erase(at);
        if (p2.polyline.points.size() >= 2)
            it = paths.insert(it, std::move(p2));
        if (p1.polyline.points.size() >= 2)
            paths.insert(it, std::move(p1));
    }
    split_at_vertex(split_point, 0.001 / SCALING_FACTOR);
}

bool ExtrusionLoop::split_at_vertex(const Point &point, double tolerance)
{
    for (size_t i = 0; i < paths.size(); ++i) {
        const int idx = paths[i].polyline.find_point(point, tolerance);
        if (idx < 0)
            continue;
        Polyline head, tail;
        paths[i].polyline.split_at_index(size_t(idx), &head, &tail);
        if (paths.size() == 1) {
            if (head.points.size() >= 2 && tail.points.size() >= 2) {
                tail.append(std::move(head));
                paths.front().polyline = std::move(tail);
            }
            return true;
        }
        ExtrusionPaths out;
        out.reserve(paths.size() + 1);
        if (tail.points.size() >= 2)
            out.emplace_back(std::move(tail), paths[i]);
        out.insert(out.end(), paths.begin() + std::ptrdiff_t(i) + 1, paths.end());
        out.insert(out.end(), paths.begin(), paths.begin() + std::ptrdiff_t(i));
        if (head.points.size() >= 2)
            out.emplace_back(std::move(head), paths[i]);
        paths = std::move(out);
        return true;
    }
    return false;
}

void ExtrusionLoop::clip_end(double distance, ExtrusionPaths *out) const
{
    if (out != &paths)
        *out = paths;
    while (distance > 0. && !out->empty()) {
        ExtrusionPath &last = out->back();
        const double len = last.length();
        if (len > distance) {
            last.clip_end(distance);
            break;
        }
        out->pop_back();
        distance -= len;
    }
}

bool ExtrusionLoop::has_overhang_point(const Point &point) const
{
    for (const ExtrusionPath &path : paths) {
        const int pos = path.polyline.find_point(point);
        if (pos < 0)
            continue;
        return is_overhang_role(path.role()) && pos != 0 && size_t(pos) + 1 != path.polyline.points.size();
    }
    return false;
}

bool ExtrusionLoop::is_smooth(double min_angle, double arm_length) const
{
    const Polygon poly = polygon();
    const Points &P = poly.points;
    const size_t n = P.size();
    if (n == 0)
        return true;
    std::vector<float> lengths(n);
    for (size_t i = 0; i + 1 < n; ++i)
        lengths[i] = float((P[i + 1].cast<double>() * SCALING_FACTOR - P[i].cast<double>() * SCALING_FACTOR).norm());
    lengths[n - 1] =
        std::max(0.1f, float((P[0].cast<double>() * SCALING_FACTOR - P[n - 1].cast<double>() * SCALING_FACTOR).norm()));
    auto next = [n](size_t i) { return i + 1 == n ? 0 : i + 1; };
    size_t b = 0, f = 0;
    float s = 0.f, t = 0.f;
    if (arm_length > 0.)
        do {
            b = b == 0 ? n - 1 : b - 1;
            s += lengths[b];
        } while (double(s) < arm_length);
    for (size_t i = 0; i < n; ++i) {
        while (double(s - lengths[b]) > arm_length) {
            s -= lengths[b];
            b = next(b);
        }
        while (double(t) < arm_length) {
            t += lengths[f];
            f = next(f);
        }
        const Vec2f64 u = (P[b] - P[i]).cast<double>();
        const Vec2f64 v = (P[f] - P[i]).cast<double>();
        const double angle = std::atan2(u.x() * v.y() - u.y() * v.x(), u.x() * v.x() + u.y() * v.y());
        if ((angle > 0. && angle < min_angle) || (angle <= 0. && angle > -min_angle))
            return false;
        s += lengths[i];
        t -= lengths[i];
    }
    return true;
}

} // namespace Kerfa
