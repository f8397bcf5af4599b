#include "core/support/TreeSupport3DTipLines.hpp"

#include "core/Exception.hpp"
#include "core/fill/FillBase.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/Surface.hpp"
#include "core/support/SupportParameters.hpp"
#include "core/support/TreeModelVolumes.hpp"
#include "core/support/TreeSupport3DReport.hpp"
#include "core/support/TreeSupport3DSettings.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace Kerfa::TreeSupport3D {

namespace {

coord_t scaled_mm(double v) { return coord_t(v / SCALING_FACTOR); }

bool in_range(const Point &p)
{
    return p.x() >= -tip_coordinate_limit && p.x() <= tip_coordinate_limit && p.y() >= -tip_coordinate_limit &&
           p.y() <= tip_coordinate_limit;
}

[[noreturn]] void throw_out_of_range() { throw SlicingError("Coordinate outside allowed range"); }

bool min_xy_dist(const TreeSupportSettings &config) { return config.xy_distance > config.xy_min_distance; }

double open_length(const Points &points)
{
    double len = 0;
    for (size_t i = 1; i < points.size(); ++i)
        len += (points[i] - points[i - 1]).cast<double>().norm();
    return len;
}

} // namespace

void check_coordinate_range(const TipLines &lines)
{
    for (const TipLine &line : lines)
        for (const auto &[p, status] : line)
            if (!in_range(p))
                throw_out_of_range();
}

void check_coordinate_range(const Polylines &lines)
{
    for (const Polyline &line : lines)
        for (const Point &p : line.points)
            if (!in_range(p))
                throw_out_of_range();
}

LineStatus get_avoidance_status(const Point &point, coord_t radius, int32_t layer_idx, const TreeModelVolumes &volumes,
                                const TreeSupportSettings &config)
{
    const bool min_xy = min_xy_dist(config);
    using AT = AvoidanceType;
    if (!contains(volumes.getAvoidance(radius, layer_idx, AT::FastSafe, false, min_xy), point, true))
        return LineStatus::ToBuildPlateSafe;
    if (!contains(volumes.getAvoidance(radius, layer_idx, AT::Fast, false, min_xy), point, true))
        return LineStatus::ToBuildPlate;
    if (!config.rests_on_model)
        return LineStatus::Invalid;
    if (!contains(volumes.getAvoidance(radius, layer_idx, AT::FastSafe, true, min_xy), point, true))
        return LineStatus::ToModelGraciousSafe;
    if (!contains(volumes.getAvoidance(radius, layer_idx, AT::Fast, true, min_xy), point, true))
        return LineStatus::ToModelGracious;
    if (!contains(volumes.getCollision(radius, layer_idx, min_xy), point, true))
        return LineStatus::ToModel;
    return LineStatus::Invalid;
}

TipLines convert_lines_to_internal(const TreeModelVolumes &volumes, const TreeSupportSettings &config,
                                   const Polylines &polylines, int32_t layer_idx)
{
    const coord_t radius = config.get_radius(0);
    TipLines result;
    for (const Polyline &polyline : polylines) {
        TipLine run;
        for (const Point &p : polyline.points) {
            const LineStatus status = get_avoidance_status(p, radius, layer_idx, volumes, config);
            if (status == LineStatus::Invalid) {
                if (!run.empty())
                    result.emplace_back(std::move(run));
                run = {};
            } else
                run.emplace_back(p, status);
        }
        if (!run.empty())
            result.emplace_back(std::move(run));
    }
    check_coordinate_range(result);
    return result;
}

bool valid_on_layer_below(const TreeModelVolumes &volumes, const TreeSupportSettings &config, int32_t layer_idx,
                          const std::pair<Point, LineStatus> &tip)
{
    // Layer 0 stands on the bed: there is no layer below to carry it to.
    if (layer_idx < 1)
        return false;
    const auto &[p, s] = tip;
    const bool min_xy = min_xy_dist(config);
    const int32_t below = layer_idx - 1;
    using AT = AvoidanceType;
    if (!contains(volumes.getAvoidance(config.min_radius, below, s == LineStatus::ToBuildPlateSafe ? AT::FastSafe : AT::Fast,
                                       false, min_xy),
                  p, true))
        return true;
    if (config.rests_on_model && s != LineStatus::ToBuildPlate && s != LineStatus::ToBuildPlateSafe) {
        const Polygons &area = s == LineStatus::ToModelGracious || s == LineStatus::ToModelGraciousSafe
            ? volumes.getAvoidance(config.min_radius, below, s == LineStatus::ToModelGraciousSafe ? AT::FastSafe : AT::Fast,
                                   true, min_xy)
            : volumes.getCollision(config.min_radius, below, min_xy);
        return !contains(area, p, true);
    }
    return false;
}

std::pair<TipLines, TipLines> split_tip_lines(const TipLines &lines,
                                              const std::function<bool(const std::pair<Point, LineStatus> &)> &pred)
{
    TipLines kept, freed;
    for (const TipLine &line : lines) {
        TipLine run;
        bool keep = true;
        for (const auto &tip : line) {
            if (pred(tip) != keep) {
                if (!run.empty())
                    (keep ? kept : freed).emplace_back(std::move(run));
                run  = {};
                keep = !keep;
            }
            run.push_back(tip);
        }
        if (!run.empty())
            (keep ? kept : freed).emplace_back(std::move(run));
    }
    check_coordinate_range(kept);
    check_coordinate_range(freed);
    return { std::move(kept), std::move(freed) };
}

std::optional<std::pair<Point, size_t>> polyline_sample_next_point_at_distance(const Points &points,
                                                                               const Point &start_point,
                                                                               size_t start_index, double distance)
{
    const double eps = double(scaled_mm(0.01));
    const double d2 = distance * distance;
    const int64_t d2_int = d2 >= double(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                               : int64_t(d2);
    for (size_t i = start_index; i + 1 < points.size(); ++i) {
        const Point &p0 = points[i];
        const Point &p1 = points[i + 1];
        const Vec2d to_p1 = (p1 - start_point).cast<double>();
        // Compared as doubles so that far-apart points cannot overflow.
        if (to_p1.squaredNorm() < double(d2_int))
            continue;
        const Vec2d v = (p1 - p0).cast<double>();
        const double l2 = v.squaredNorm();
        if (l2 < eps * eps) {
            const Point m((p0.x() + p1.x()) / 2, (p0.y() + p1.y()) / 2);
            if (std::abs((start_point - m).cast<double>().norm() - distance) < eps) {
                if (!in_range(m))
                    throw_out_of_range();
                return std::make_pair(m, i);
            }
            continue;
        }
        const Vec2d w = (start_point - p0).cast<double>();
        const Vec2d q = (v.dot(w) / l2) * v;
        double h = d2 - (w - q).squaredNorm();
        if (!(h > -double(scaled_mm(0.0001))))
            continue;
        h = std::max(h, 0.);
        if ((v - q).squaredNorm() < h)
            continue;
        const Vec2d offset = q + v * std::sqrt(h / l2);
        if (!std::isfinite(offset.x()) || !std::isfinite(offset.y()) || std::abs(offset.x()) > 4e18 ||
            std::abs(offset.y()) > 4e18)
            throw_out_of_range();
        const Point result(p0.x() + coord_t(offset.x()), p0.y() + coord_t(offset.y()));
        if (!in_range(result))
            throw_out_of_range();
        return std::make_pair(result, i);
    }
    return std::nullopt;
}

Polylines ensure_maximum_distance_polyline(const Polylines &polylines, double distance, size_t min_points)
{
    const double min_step = double(scaled_mm(0.1));
    Polylines result;
    for (const Polyline &input : polylines) {
        if (input.points.empty())
            continue;
        Polyline part = input;
        const size_t n = part.points.size();
        const double len = open_length(part.points);
        double current = std::max(distance, min_step);

        if (min_points <= 1 && len < 2. * distance) {
            Polyline half = part;
            half.clip_end(len / 2.);
            Polyline single;
            single.points.push_back(half.points.empty() ? part.points.front() : half.points.back());
            result.emplace_back(std::move(single));
            continue;
        }

        size_t end_index = n - 1;
        if (part.is_closed()) {
            // Start from one end of the longest diagonal, so that the far end is a natural second point.
            int64_t best = 0;
            size_t bi = 0, bj = 0;
            for (size_t i = 0; i + 1 < n; ++i)
                for (size_t j = 0; j + 1 < n; ++j) {
                    const double d2 = (part.points[i] - part.points[j]).cast<double>().squaredNorm();
                    if (d2 > double(best)) {
                        best = d2 >= 9.2e18 ? std::numeric_limits<int64_t>::max() : int64_t(d2);
                        bi   = i;
                        bj   = j;
                    }
                }
            std::rotate(part.points.begin(), part.points.begin() + ptrdiff_t(bi), part.points.begin() + ptrdiff_t(n - 1));
            part.points[n - 1] = part.points.front();
            end_index = n == 1 ? 0 : (n + bj - bi - 1) % (n - 1);
        }

        Polyline out;
        while (out.points.size() < min_points && current >= min_step) {
            out.points.clear();
            out.points.push_back(part.points.front());
            if (min_points > 1 || (part.points.front() - part.points[end_index]).cast<double>().norm() > current)
                out.points.push_back(part.points[end_index]);
            Point  cur_point     = part.points.front();
            size_t cur_index     = 0;
            double next_distance = current;
            for (;;) {
                const auto next = polyline_sample_next_point_at_distance(part.points, cur_point, cur_index, next_distance);
                if (!next)
                    break;
                double nearest = std::numeric_limits<double>::max();
                for (const Point &p : out.points)
                    nearest = std::min(nearest, (p - next->first).cast<double>().norm());
                if (nearest >= current) {
                    out.points.push_back(next->first);
                    cur_point     = next->first;
                    cur_index     = next->second;
                    next_distance = current;
                } else if (next->first == cur_point) {
                    BOOST_LOG_TRIVIAL(warning)
                        << "Tree Support: Encountered a fixpoint in polyline_sample_next_point_at_distance. This is "
                           "expected to happen if the distance (currently "
                        << next_distance << ") is smaller than 100";
                    tree_support_error_report("Encountered issue while placing tips. Some tips may be missing.", true);
                    if (next_distance > 2. * current)
                        break;
                    next_distance += current;
                } else {
                    cur_point     = next->first;
                    cur_index     = next->second;
                    next_distance = std::max(current - nearest, min_step);
                }
            }
            current *= 0.9;
        }
        result.emplace_back(std::move(out));
    }
    check_coordinate_range(result);
    return result;
}

Polylines generate_support_infill_lines(const Polygons &polygons, const SupportParameters &support_params, bool roof,
                                        int32_t layer_idx, coord_t support_infill_distance)
{
    std::unique_ptr<Fill> filler(
        Fill::new_from_type(roof ? support_params.interface_fill_pattern : support_params.base_fill_pattern));
    filler->layer_id = size_t(std::max(0, layer_idx));
    filler->spacing  = roof ? support_params.top_interface_flow.spacing() : support_params.support_base_flow.spacing();
    constexpr float quarter = float(M_PI / 4.);
    filler->angle = roof ? support_params.interface_angle + ((layer_idx & 1) == 0 ? quarter : -quarter)
                         : support_params.base_angle;

    FillParams params;
    // A solid roof keeps its line spacing instead of spreading over the area.
    params.keep_spacing = true;
    if (roof)
        params.density = float(support_params.interface_density);
    else {
        const float s = float(filler->spacing / SCALING_FACTOR);
        params.density = s / (float(support_infill_distance) + s);
    }

    Polylines result;
    for (ExPolygon &expoly : union_ex(polygons)) {
        Surface surface(SurfaceType::Internal, std::move(expoly));
        try {
            Polylines lines = filler->fill_surface(&surface, params);
            result.insert(result.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
        } catch (const InfillFailedException &) {
            // This area gets no lines; the others still do.
        }
    }
    check_coordinate_range(result);
    return result;
}

} // namespace Kerfa::TreeSupport3D
