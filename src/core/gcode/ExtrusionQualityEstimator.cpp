// Outlines and curled lines of the layer below, per object, and the per-point
// speed profile of a wall or bridge path measured against them.

#include "core/gcode/ExtrusionQualityEstimator.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/index/AABBTreeLines.hpp"
#include "core/print/ExtrusionEntity.hpp"
#include "core/print/Layer.hpp"

#include <algorithm>
#include <cmath>

namespace Kerfa {

struct ExtrusionQualityEstimator::Tables
{
    using Outline = AABBTreeLines::LinesDistancer<Linef>;
    std::map<const PrintObject *, Outline> lower_layer_outlines;
    std::map<const PrintObject *, Outline> this_layer_outlines;
    std::map<const PrintObject *, std::vector<CurledLine>> lower_layer_curls;
    std::map<const PrintObject *, std::vector<CurledLine>> this_layer_curls;
};

ExtrusionQualityEstimator::ExtrusionQualityEstimator() : m_tables(std::make_unique<Tables>()) {}
ExtrusionQualityEstimator::~ExtrusionQualityEstimator() = default;
ExtrusionQualityEstimator::ExtrusionQualityEstimator(ExtrusionQualityEstimator &&) noexcept = default;
ExtrusionQualityEstimator &ExtrusionQualityEstimator::operator=(ExtrusionQualityEstimator &&) noexcept = default;

void ExtrusionQualityEstimator::prepare_for_new_layer(const PrintObject *object, const Layer *layer)
{
    if (layer == nullptr)
        return;
    Tables &t = *m_tables;
    t.lower_layer_outlines[object] = t.this_layer_outlines[object];
    t.this_layer_outlines[object] = Tables::Outline(to_unscaled_linesf(layer->sliced_polygons));
    t.lower_layer_curls[object] = t.this_layer_curls[object];
    t.this_layer_curls[object] = layer->curled_lines;
}

namespace {

using Outline = AABBTreeLines::LinesDistancer<Linef>;

Vec2d to_mm(const Point &p) { return Vec2d(unscale(double(p.x())), unscale(double(p.y()))); }

// Points of a scaled polyline with their distances to the outline; extra
// points where the path crosses the outline and where it leaves or reaches
// the band around it.
std::vector<ExtendedPoint> estimate_points_properties(const Points &input, const Outline &outline, float width,
                                                      float min_distance)
{
    std::vector<ExtendedPoint> points;
    if (input.empty())
        return points;
    const float r = width / 2.f, q = width / 4.f;
    auto distance = [&](const Vec2d &p) { return float(outline.distance_from_lines<true>(p) + r); };
    points.push_back({to_mm(input.front()), distance(to_mm(input.front()))});
    for (size_t i = 1; i < input.size(); ++i) {
        const Vec2d p = to_mm(input[i]);
        const float d = distance(p);
        const ExtendedPoint prev = points.back();
        const float threshold = r + 0.0001f;
        if ((prev.distance > threshold) != (d > threshold)) {
            const auto hits = outline.intersections_with_line<true>(Linef(prev.position, p));
            for (const auto &hit : hits) {
                const Vec2d x = hit.first;
                if ((x - prev.position).norm() > q && (x - p).norm() > q)
                    points.push_back({x, r});
            }
        }
        points.push_back({p, d});
    }

    std::vector<ExtendedPoint> out;
    out.reserve(points.size() * 2);
    out.push_back(points.front());
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const ExtendedPoint &a = points[i];
        const ExtendedPoint &b = points[i + 1];
        const float u = a.distance, v = b.distance;
        auto in_band = [r](float d) { return d > -r && d < r + 2.f; };
        if (in_band(u) || in_band(v)) {
            const double L = (b.position - a.position).norm();
            if ((min_distance > 0 && (std::abs(u) > min_distance || std::abs(v) > min_distance) && L >= 2.) ||
                (min_distance <= 0 && L > 4.)) {
                const double t1 = std::clamp(1. - (3. * r + v) / L, 0., 1.);
                const double t2 = std::clamp((3. * r + u) / L, 0., 1.);
                const double lo = std::min(t1, t2), hi = std::max(t1, t2);
                auto try_insert = [&](double t) {
                    const Vec2d p = a.position + (b.position - a.position) * t;
                    const float d = distance(p);
                    if ((min_distance <= 0 || std::abs(d) > min_distance) && (p - a.position).norm() > q &&
                        (p - b.position).norm() > q)
                        out.push_back({p, d});
                };
                if (lo < 1.)
                    try_insert(lo);
                if (hi > 0.)
                    try_insert(hi);
            }
        }
        out.push_back(b);
    }
    return out;
}

double nearest_whole(double x) { return std::round(x); }

double segment_distance(const Vec2d &p, const Vec2d &a, const Vec2d &b)
{
    const Vec2d d = b - a;
    const double l2 = d.squaredNorm();
    const double t = l2 == 0. ? 0. : std::clamp((p - a).dot(d) / l2, 0., 1.);
    return (a + d * t - p).norm();
}

} // namespace

std::vector<ProcessedPoint> ExtrusionQualityEstimator::estimate_extrusion_quality(
    const ExtrusionPath &path, const std::vector<double> &overlap_levels, const std::vector<double> &speeds,
    bool speeds_percent, float reference_speed, float path_speed, bool use_curls) const
{
    const float w = path.width, h = path.height;
    std::vector<std::pair<float, float>> sections;
    for (size_t k = 0; k < std::min(overlap_levels.size(), speeds.size()); ++k)
        sections.emplace_back(float(w * (1. - overlap_levels[k] / 100.)),
                              float(speeds_percent ? speeds[k] * reference_speed / 100. : speeds[k]));
    std::sort(sections.begin(), sections.end(), [](const auto &l, const auto &r) {
        return l.first < r.first || (l.first == r.first && l.second > r.second);
    });
    for (size_t k = 1; k < sections.size(); ++k)
        if (sections[k].first == sections[k - 1].first)
            sections[k].second = sections[k - 1].second;

    float min_distance = -1.f;
    for (const auto &s : sections)
        if (s.second <= path_speed) {
            min_distance = s.first;
            break;
        }

    static const Outline empty_outline;
    const Tables &t = *m_tables;
    auto outline_it = t.lower_layer_outlines.find(m_active_object);
    const Outline &outline = outline_it != t.lower_layer_outlines.end() ? outline_it->second : empty_outline;
    std::vector<ExtendedPoint> points;
    if (outline.get_lines().empty()) {
        // Nothing below: every point counts as fully supported.
        for (const Point &p : path.polyline.points)
            points.push_back({to_mm(p), 0.f});
    } else
        points = estimate_points_properties(path.polyline.points, outline, w, min_distance);

    auto speed_of = [&](float d) -> float {
        if (sections.empty() || d <= sections.front().first)
            return path_speed;
        if (d >= sections.back().first)
            return sections.back().second;
        size_t k = 0;
        while (k + 1 < sections.size() && sections[k + 1].first < d)
            ++k;
        const float span = sections[k + 1].first - sections[k].first;
        const float f = span > 0 ? std::clamp((d - sections[k].first) / span, 0.f, 1.f) : 1.f;
        return (1.f - f) * sections[k].second + f * sections[k + 1].second;
    };

    const std::vector<CurledLine> *curls = nullptr;
    if (use_curls) {
        auto it = t.lower_layer_curls.find(m_active_object);
        if (it != t.lower_layer_curls.end() && !it->second.empty())
            curls = &it->second;
    }

    std::vector<ProcessedPoint> out;
    out.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const size_t j = i + 1 < points.size() ? i + 1 : i;
        const ExtendedPoint &a = points[i], &b = points[j];
        float curl = 0.f;
        if (curls != nullptr) {
            const Vec2d m = (a.position + b.position) * 0.5;
            std::vector<const CurledLine *> near;
            for (const CurledLine &line : *curls)
                if (segment_distance(m, to_mm(line.a), to_mm(line.b)) <= 10. * w)
                    near.push_back(&line);
            const double seg_len = (b.position - a.position).norm();
            if (!near.empty() && seg_len > 2.) {
                const Vec2d dir = (b.position - a.position) / seg_len;
                const Vec2d n = Vec2d(-dir.y(), dir.x()) * (10. * w);
                auto sp = [](const Vec2d &v) { return Point(coord_t(scale_(v.x())), coord_t(scale_(v.y()))); };
                const Polygon rect({sp(a.position + n), sp(b.position + n), sp(b.position - n), sp(a.position - n)});
                double covered = 0.;
                for (const CurledLine *line : near) {
                    Polylines clipped = intersection_pl(Polylines{Polyline(line->a, line->b)}, Polygons{rect});
                    if (!clipped.empty()) {
                        const Polyline &last = clipped.back();
                        const Vec2d v = to_mm(last.points.back()) - to_mm(last.points.front());
                        covered += std::abs(v.dot(dir));
                    }
                }
                if (covered < 0.4 * seg_len)
                    near.clear();
            }
            const Vec2d m2 = (a.position + b.position) * 0.5;
            for (const CurledLine *line : near) {
                const double e = 1. - segment_distance(m2, to_mm(line->a), to_mm(line->b)) / (10. * w);
                curl = std::max(curl, float(e * e * w * (line->curled_height / (10. * h))));
            }
        }
        float speed = float(std::min(nearest_whole(speed_of(a.distance)), nearest_whole(speed_of(b.distance))));
        if (use_curls)
            speed = std::min(speed, float(nearest_whole(speed_of(curl))));
        const float overlap = std::min(1.f - (curl + a.distance) / w, 1.f - (curl + b.distance) / w);
        out.push_back({Point(coord_t(scale_(a.position.x())), coord_t(scale_(a.position.y()))), speed, overlap});
    }
    return out;
}

} // namespace Kerfa
