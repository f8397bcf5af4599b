#include "core/perimeters/OverhangDegree.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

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

} // namespace Kerfa
