#include "core/perimeters/OverhangDegree.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/index/AABBTreeLines.hpp"
#include "core/geometry/primitives/Line.hpp"

namespace Kerfa {

namespace {

constexpr double max_degree = 5.;
constexpr double band_width = 0.1;
constexpr double insertion_degree_step = 0.05;

double band_value(double degree)
{
    return std::min(max_degree, std::trunc(degree / band_width) * band_width + band_width);
}

} // namespace

struct OverhangDistancer::Impl
{
    AABBTreeLines::LinesDistancer<Linef> distancer;
};

OverhangDistancer::OverhangDistancer(const Polygons &polygons) : m_impl(std::make_unique<Impl>())
{
    std::vector<Linef> lines;
    for (const Polygon &polygon : polygons) {
        const Points &pts = polygon.points;
        for (size_t i = 0; i < pts.size(); ++i) {
            const Point &a = pts[i];
            const Point &b = pts[(i + 1) % pts.size()];
            lines.emplace_back(Vec2f64(double(a.x()), double(a.y())), Vec2f64(double(b.x()), double(b.y())));
        }
    }
    m_impl->distancer = AABBTreeLines::LinesDistancer<Linef>(std::move(lines));
}

OverhangDistancer::~OverhangDistancer() = default;

float OverhangDistancer::distance_from_perimeter(const Point &point) const
{
    const Eigen::Vector2d p(double(float(point.x())), double(float(point.y())));
    const double d = m_impl->distancer.distance_from_lines<false>(p);
    if (!std::isfinite(d))
        return std::numeric_limits<float>::max();
    return float(d);
}

double overhang_point_degree(const Point &point, const std::pair<double, double> &boundary,
                             const OverhangDistancer &distancer)
{
    const float d = distancer.distance_from_perimeter(point);
    const auto m = float(boundary.second < double(d) ? boundary.second : double(d));
    double t = (double(m) - boundary.first) / (boundary.second - boundary.first);
    if (t > 1.)
        t = 1.;
    if (t < 1e-4 || !std::isfinite(t))
        t = 0.;
    return max_degree * t;
}

void insert_point_to_line(double left_degree, const Point &left_point, double right_degree, const Point &right_point,
                          std::deque<double> &degrees, Polyline &polyline)
{
    if (std::abs(left_degree - right_degree) <= insertion_degree_step)
        return;
    if ((right_point - left_point).cast<double>().norm() < 1.5 / SCALING_FACTOR)
        return;
    const Point mid((left_point.x() + right_point.x()) / 2, (left_point.y() + right_point.y()) / 2);
    const double mid_degree = (left_degree + right_degree) / 2.;
    std::deque<double> left_degrees, right_degrees;
    Polyline left, right;
    insert_point_to_line(left_degree, left_point, mid_degree, mid, left_degrees, left);
    insert_point_to_line(mid_degree, mid, right_degree, right_point, right_degrees, right);

    auto push = [&](const Point &p, double degree) {
        polyline.points.push_back(p);
        polyline.append_fitting_result_after_append_points();
        degrees.push_back(degree);
    };
    for (size_t i = 0; i < left.points.size(); ++i)
        push(left.points[i], left_degrees[i]);
    if (polyline.points.empty() || polyline.points.back() != mid)
        push(mid, mid_degree);
    for (size_t i = 0; i < right.points.size(); ++i)
        push(right.points[i], right_degrees[i]);
}

void split_by_overhang_degree(Polylines &&partly_carried, const std::pair<double, double> &boundary,
                              const OverhangDistancer &distancer, Polylines &short_stretches,
                              PolylinesWithDegree &pieces)
{
    for (Polyline &polyline : partly_carried) {
        if (polyline.length() < 1. / SCALING_FACTOR) {
            short_stretches.push_back(std::move(polyline));
            continue;
        }
        Polyline q;
        std::deque<double> degrees;
        double previous_degree = 0.;
        for (size_t j = 0; j < polyline.points.size(); ++j) {
            const Point &p = polyline.points[j];
            const double degree = overhang_point_degree(p, boundary, distancer);
            if (j >= 1)
                insert_point_to_line(previous_degree, polyline.points[j - 1], degree, p, degrees, q);
            if (q.points.empty() || q.points.back() != p) {
                q.points.push_back(p);
                q.append_fitting_result_after_append_points();
                degrees.push_back(degree);
            }
            previous_degree = degree;
        }
        const size_t n = q.points.size();
        if (n == 0)
            continue;
        // Bands from the end towards the start.
        double band = band_value(degrees[n - 1]);
        for (size_t i = n - 1; i-- > 1;) {
            if (band - band_width <= degrees[i] && degrees[i] <= band)
                continue;
            Polyline left, right;
            q.split_at_index(i, &left, &right);
            pieces.emplace_back(std::move(right), band);
            q = std::move(left);
            band = band_value(degrees[i]);
        }
        if (!q.points.empty())
            pieces.emplace_back(std::move(q), band);
    }
}

ExtrusionPaths split_by_overhang_bands(ExtrusionPaths &&carried, const ExPolygons &lower_slices)
{
    // Groups by width, narrowest first; paths keep their order within a group.
    std::map<double, std::vector<ExtrusionPath *>> groups;
    for (ExtrusionPath &path : carried)
        groups[double(path.width)].push_back(&path);

    ExtrusionPaths out;
    for (auto &[width, paths] : groups) {
        const ExtrusionPath &attributes = *paths.front();
        Polylines rest;
        for (ExtrusionPath *p : paths)
            rest.push_back(std::move(p->polyline));
        BoundingBox box = get_extents(rest);
        // The bands reach 0.6 of the width beyond the lower layer: keep what can grow into the box.
        box.offset(scale_(0.6 * width) + 10.);
        const Polygons lower = ClipperUtils::clip_clipper_polygons_with_subject_bbox(lower_slices, box);
        auto emit = [&](Polylines &&polylines, double degree, ExtrusionRole role) {
            for (Polyline &pl : polylines)
                if (pl.points.size() >= 2) {
                    out.emplace_back(degree, 0, role, attributes.mm3_per_mm, attributes.width, attributes.height);
                    out.back().polyline = std::move(pl);
                }
        };
        for (int band = 0; band <= 5 && !rest.empty(); ++band) {
            const Polygons edge = offset(lower, float(scale_(-width / 2. + width * (band + 0.5) / 5.)));
            if (edge.empty())
                continue; // nothing of this band near: all of it lies outside
            emit(intersection_pl(rest, edge), double(band), attributes.role());
            rest = diff_pl(rest, edge);
        }
        if (!rest.empty())
            emit(std::move(rest), max_degree, ExtrusionRole::OverhangWall);
    }
    return out;
}

void smooth_overhang_degrees(ExtrusionPaths &paths)
{
    const size_t k = paths.size();
    if (k <= 1)
        return;
    auto is_wall = [](ExtrusionRole r) { return r == ExtrusionRole::InnerWall || r == ExtrusionRole::OuterWall; };
    std::vector<double> length(k);
    std::vector<int> degree(k);
    for (size_t j = 0; j < k; ++j) {
        length[j] = paths[j].length();
        const ExtrusionRole r = paths[j].role();
        degree[j] = is_wall(r) || r == ExtrusionRole::OverhangWall ? int(paths[j].overhang_degree) : 0;
    }
    // Rounded: a run of exactly 0.8 mm must not count as short.
    const double short_run = double(std::llround(0.8 / SCALING_FACTOR));
    const double window = 6.5 / SCALING_FACTOR;

    for (size_t j = 0; j < k;) {
        if (!is_wall(paths[j].role())) {
            ++j;
            continue;
        }
        size_t end = j;
        while (end + 1 < k && degree[end + 1] == degree[j] && is_wall(paths[end + 1].role()))
            ++end;
        double run = 0.;
        for (size_t i = j; i <= end; ++i)
            run += length[i];
        if (run < short_run) {
            const double half = (window - run) / 2.;
            double weight_sum = 0., weighted = 0.;
            // Walks away from the run in one direction, wrapping, never into the run.
            auto walk = [&](size_t start, bool forward) {
                double budget = half;
                size_t idx = start;
                for (size_t steps = 0; steps + (end - j + 1) < k; ++steps) {
                    if (paths[idx].role() == ExtrusionRole::OverhangWall)
                        break;
                    const double w = std::min(length[idx], budget);
                    weight_sum += w;
                    weighted += w * double(degree[idx]);
                    budget -= length[idx];
                    if (budget <= 0.)
                        break;
                    idx = forward ? (idx + 1) % k : (idx + k - 1) % k;
                }
            };
            walk((j + k - 1) % k, false);
            walk((end + 1) % k, true);
            const double total = run + weight_sum;
            const int smoothed = total > 0. ? std::clamp(int((run * degree[j] + weighted) / total), 0, 10) : degree[j];
            for (size_t i = j; i <= end; ++i) {
                const ExtrusionRole r = paths[i].role();
                if (is_wall(r) || is_overhang_role(r))
                    paths[i].overhang_degree = double(smoothed);
            }
        }
        j = end + 1;
    }
}

} // namespace Kerfa
