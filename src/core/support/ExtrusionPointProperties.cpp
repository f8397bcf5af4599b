#include "core/support/ExtrusionPointProperties.hpp"

#include <cmath>
#include <limits>

namespace Kerfa::SupportSpotsGenerator {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Distance from the nearest piece below, asked at float precision as the
// pieces are stored.
float distance_below(const ExtrusionLinesIndex &below, const Vec2d &position)
{
    if (below.get_lines().empty())
        return kInfinity;
    const Vec2d p = position.cast<float>().cast<double>();
    const double d = std::get<0>(below.distance_from_lines_extra<false>(p));
    return std::isnan(d) || d < 0. ? kInfinity : float(d);
}

// One end of a curvature window: walks from point i along `step` (prev or
// next) until `half` millimetres are covered. Stays at point i when the path
// ends first.
template<class Step>
Vec2d window_end(const std::vector<ExtendedPoint> &points, size_t i, double half, Step step)
{
    Vec2d end = points[i].position;
    size_t j = i;
    double covered = 0.;
    while (covered < half && step(j) != j) {
        const Vec2d &from = points[j].position;
        const Vec2d &to = points[step(j)].position;
        const double s = (to - from).norm();
        if (covered + s > half) {
            Vec2d u = to - from;
            if (s > 0.)
                u /= s;
            end = from + (half - covered) * u;
            covered = half + 1e-4;
        } else {
            covered += s;
            j = step(j);
        }
    }
    return end;
}

} // namespace

std::vector<ExtendedPoint> estimate_points_properties(const Points &input, const ExtrusionLinesIndex &below,
                                                      float flow_width, float max_line_length, float /*unused*/)
{
    std::vector<ExtendedPoint> points;
    if (input.empty())
        return points;
    points.reserve(input.size() * 3 / 2);
    const bool looped = input.front() == input.back();
    const double min_gap = 0.25 * double(flow_width);

    // Points with the crossings of the material edge below.
    for (size_t i = 0; i < input.size(); ++i) {
        const Vec2d position = input[i].cast<double>() * SCALING_FACTOR;
        const ExtendedPoint current { position, distance_below(below, position), 0.f };
        if (i > 0) {
            const ExtendedPoint previous = points.back();
            if ((previous.distance > 1e-4f) != (current.distance > 1e-4f)) {
                const ExtrusionLine probe(previous.position.cast<float>(), current.position.cast<float>());
                for (const auto &[crossing, idx] : below.intersections_with_line<true>(probe)) {
                    const Vec2d c = crossing.cast<double>();
                    if ((c - previous.position).norm() > min_gap && (c - current.position).norm() > min_gap)
                        points.push_back({ c, 0.f, 0.f });
                }
            }
        }
        points.push_back(current);
    }

    // Short pieces, so that every piece later gets ends close to its middle.
    if (max_line_length > 0.f) {
        const float max2 = max_line_length * max_line_length;
        std::vector<ExtendedPoint> split;
        split.reserve(points.size() * 3 / 2);
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            const ExtendedPoint &p = points[i], &q = points[i + 1];
            split.push_back(p);
            const double len2 = (q.position - p.position).squaredNorm();
            if (len2 == 0.)
                continue;
            const double t = std::sqrt(double(max2) / len2);
            const auto count = size_t(1. / t);
            for (size_t j = 1; j <= count; ++j) {
                const double f = double(j) * t;
                const Vec2d position = p.position * (1. - f) + q.position * f;
                if ((position - p.position).norm() > min_gap && (position - q.position).norm() > min_gap)
                    split.push_back({ position, distance_below(below, position), 0.f });
            }
        }
        split.push_back(points.back());
        points = std::move(split);
    }

    // Curvature: the strongest turn over windows of growing length.
    const size_t n = points.size();
    auto prev = [n, looped](size_t i) { return i > 0 ? i - 1 : (looped ? n - 1 : 0); };
    auto next = [n, looped](size_t i) { return i + 1 < n ? i + 1 : (looped ? 0 : n - 1); };
    double total = 0.;
    for (size_t i = 0; i < n; ++i)
        total += (points[i].position - points[prev(i)].position).norm();
    if (total <= 1e-4)
        return points;

    for (const double window : { 3., 9., 16. }) {
        const double half = window / 2.;
        for (size_t i = 0; i < n; ++i) {
            const Vec2d &here = points[i].position;
            const Vec2d in = here - window_end(points, i, half, prev);
            const Vec2d out = window_end(points, i, half, next) - here;
            const auto curvature =
                float(std::atan2(in.x() * out.y() - in.y() * out.x(), in.x() * out.x() + in.y() * out.y()) / window);
            if (std::abs(points[i].curvature) < std::abs(curvature))
                points[i].curvature = curvature;
        }
    }
    return points;
}

} // namespace Kerfa::SupportSpotsGenerator
