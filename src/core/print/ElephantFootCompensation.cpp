#include "core/print/ElephantFootCompensation.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/index/EdgeGrid.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/print/Flow.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Kerfa {

namespace {

constexpr double RESAMPLE_STEP_MM = 0.5;

double cross2(const Vec2d &a, const Vec2d &b) { return a.x() * b.y() - a.y() * b.x(); }
Vec2d to_vec(const Point &p) { return p.cast<double>(); }

// True when p lies strictly left of the edge a -> b.
bool left_of(const Point &a, const Point &b, const Point &p) { return cross2(to_vec(b) - to_vec(a), to_vec(p) - to_vec(a)) > 0.; }

// p lies on the inner side of the corner at v between the edges in -> v and
// v -> out: left of both at a left turn, left of one at a right turn.
bool inside_corner(const Point &in, const Point &v, const Point &out, const Point &p)
{
    const bool l1 = left_of(in, v, p), l2 = left_of(v, out, p);
    const bool left_turn = cross2(to_vec(v) - to_vec(in), to_vec(out) - to_vec(v)) > 0.;
    return left_turn ? (l1 && l2) : (l1 || l2);
}

// The offset at the smoothing reach from point k, walking in `dir` (+1 or -1).
float walk_offset(const std::vector<Vec2f> &pts, const std::vector<float> &offsets, size_t k, int dir, float reach)
{
    const size_t n = pts.size();
    size_t cur = k;
    float walked = 0.f;
    for (size_t steps = 0; steps < n; ++steps) {
        const size_t next = dir > 0 ? (cur + 1) % n : (cur + n - 1) % n;
        if (next == k)
            return offsets[cur];
        const float seg = (pts[next] - pts[cur]).norm();
        if (steps == 0 && seg >= reach)
            return offsets[next];
        if (walked + seg > reach) {
            const float t = (reach - walked) / seg;
            return offsets[cur] + t * (offsets[next] - offsets[cur]);
        }
        walked += seg;
        cur = next;
    }
    return offsets[cur];
}

// Narrow places spread their smaller shrinking to their neighbours; never
// shrinks more than before.
std::vector<float> smooth_offsets(const Points &contour, const std::vector<float> &offsets, float reach)
{
    std::vector<Vec2f> pts;
    pts.reserve(contour.size());
    for (const Point &p : contour)
        pts.emplace_back(float(p.x()), float(p.y()));
    std::vector<float> out(offsets.size());
    for (size_t k = 0; k < offsets.size(); ++k) {
        const float u = walk_offset(pts, offsets, k, -1, reach);
        const float f = walk_offset(pts, offsets, k, +1, reach);
        out[k] = std::max(0.7f * offsets[k] + 0.15f * (u + f), offsets[k]);
    }
    return out;
}

} // namespace

Points resample_polygon(const Points &contour, double step, std::vector<ResampledPoint> &params)
{
    Points out;
    if (contour.size() < 3)
        return out;
    const size_t first_record = params.size();
    out.reserve(contour.size());
    for (size_t i = 0; i < contour.size(); ++i) {
        const Point &a = contour[i == 0 ? contour.size() - 1 : i - 1];
        const Point &b = contour[i];
        const Vec2d  v = to_vec(b) - to_vec(a);
        const double len = v.norm();
        const size_t n = std::max<size_t>(1, size_t(std::ceil(len / step)));
        const double s = len / double(n);
        for (size_t j = 1; j < n; ++j) {
            const Vec2d p = to_vec(a) + v * (double(j) / double(n));
            out.emplace_back(coord_t(p.x()), coord_t(p.y()));
            params.emplace_back(i, true, s);
        }
        out.push_back(b);
        params.emplace_back(i, false, s);
    }
    double sum = 0.;
    for (size_t k = first_record; k < params.size(); ++k) {
        sum += params[k].arc_position;
        params[k].arc_position = sum;
    }
    return out;
}

std::vector<float> contour_distance2(const EdgeGrid::Grid &grid, size_t idx_contour, const Points &contour,
                                     const std::vector<ResampledPoint> &params, double compensation, double search_radius)
{
    std::vector<float> out;
    if (contour.size() < 3)
        return out;
    const double eps = SCALED_GEOMETRY_EPSILON;
    const double perimeter = params.back().arc_position;
    const coord_t h = coord_t(std::llround(search_radius));

    // Arc positions of the original vertices of this contour.
    const EdgeGrid::Contour &own = grid.contours()[idx_contour];
    std::vector<double> vertex_arc(own.size(), 0.);
    for (const ResampledPoint &rp : params)
        if (!rp.is_interpolated && rp.source_index < vertex_arc.size())
            vertex_arc[rp.source_index] = rp.arc_position;

    const BoundingBox &gbox = grid.bbox();
    const double res = double(grid.resolution());
    out.reserve(contour.size());
    for (size_t k = 0; k < contour.size(); ++k) {
        const Point &p = contour[k];
        const Point &prev = contour[k == 0 ? contour.size() - 1 : k - 1];
        const Point &next = contour[k + 1 == contour.size() ? 0 : k + 1];
        const Vec2d inward(-double(next.y() - prev.y()), double(next.x() - prev.x()));
        const Vec2d pv = to_vec(p);

        const long c_lo = std::max<long>(0, long(std::floor(double(p.x() - h - gbox.min.x()) / res)));
        const long c_hi = std::min<long>(long(grid.cols()) - 1, long(std::floor(double(p.x() + h - gbox.min.x()) / res)));
        const long r_lo = std::max<long>(0, long(std::floor(double(p.y() - h - gbox.min.y()) / res)));
        const long r_hi = std::min<long>(long(grid.rows()) - 1, long(std::floor(double(p.y() + h - gbox.min.y()) / res)));
        if (c_lo > c_hi || r_lo > r_hi) {
            out.push_back(float(search_radius));
            continue;
        }
        bool   found = false;
        double best = 0.;
        for (long r = r_lo; r <= r_hi; ++r)
            for (long c = c_lo; c <= c_hi; ++c) {
                auto [begin, end] = grid.cell_edges(size_t(r), size_t(c));
                for (auto it = begin; it != end; ++it) {
                    const EdgeGrid::Contour &ec = grid.contours()[it->first];
                    const size_t e = it->second;
                    const Point &a = ec.segment_start(e);
                    const Point &b = ec.segment_end(e);
                    const Vec2d  ab = to_vec(b) - to_vec(a);
                    const double l2 = ab.squaredNorm();
                    const double t = l2 > 0. ? std::clamp((pv - to_vec(a)).dot(ab) / l2, 0., 1.) : 0.;
                    const Vec2d  foot = to_vec(a) + t * ab;
                    const double d = (foot - pv).norm();
                    if (found && !(d < best))
                        continue;
                    if (!(inward.dot(foot - pv) > 0.))
                        continue;
                    if (it->first != idx_contour) {
                        found = true;
                        best = d;
                        continue;
                    }
                    const bool closing = e + 1 == ec.size();
                    const double foot_arc = (closing ? 0. : vertex_arc[e]) + t * std::sqrt(l2);
                    const double g = std::abs(foot_arc - params[k].arc_position);
                    const double arc_dist = std::min(g, perimeter - g);
                    if (arc_dist < compensation * std::numbers::pi / 2.)
                        continue;
                    if (d >= search_radius + eps) {
                        found = true;
                        best = d;
                        continue;
                    }
                    bool inside;
                    if (t > 0. && t < 1.)
                        inside = left_of(a, b, p);
                    else if (t <= 0.)
                        inside = inside_corner(ec.segment_prev(e), a, b, p);
                    else
                        inside = inside_corner(a, b, ec.segment_end(e + 1 == ec.size() ? 0 : e + 1), p);
                    if (inside && arc_dist > 1.8849555921538759 * d) {
                        found = true;
                        best = d;
                    }
                }
            }
        out.push_back(float(found && best <= search_radius ? best : search_radius));
    }
    return out;
}

ExPolygon elephant_foot_compensation(const ExPolygon &input, double min_contour_width, double compensation)
{
    const double eps = SCALED_GEOMETRY_EPSILON;
    const double c = scale_(compensation);
    const double w = scale_(min_contour_width);
    const double full_width = w + 2. * c;
    const double search_radius = full_width + w / 2.;

    const BoundingBox bbox = get_extents(input.contour);
    const Point size = bbox.size();
    if (double(size.x()) < full_width + eps || double(size.y()) < full_width + eps)
        return input;
    if (input.area() < 5. * full_width * full_width)
        return input;
    const coord_t cell = coord_t(search_radius * 0.7);
    if (cell <= 0)
        return input;

    ExPolygons simplified = input.simplify(eps);
    if (simplified.empty())
        return input;
    const ExPolygon &area = simplified.front();

    EdgeGrid::Grid grid;
    BoundingBox grid_box = get_extents(area.contour);
    grid_box.offset(coord_t(eps));
    grid.set_bbox(grid_box);
    grid.create(area, cell);

    ExPolygon resampled = area;
    std::vector<std::vector<float>> deltas;
    deltas.reserve(1 + area.holes.size());
    const float reach = float(0.8 * scale_(RESAMPLE_STEP_MM));
    for (size_t idx = 0; idx <= resampled.holes.size(); ++idx) {
        Points &pts = idx == 0 ? resampled.contour.points : resampled.holes[idx - 1].points;
        std::vector<ResampledPoint> records;
        Points res = resample_polygon(pts, scale_(RESAMPLE_STEP_MM), records);
        const std::vector<float> dist = contour_distance2(grid, idx, res, records, c, search_radius);
        std::vector<float> offsets(dist.size());
        for (size_t k = 0; k < dist.size(); ++k) {
            const float d = dist[k];
            offsets[k] = d < float(w) ? 0.f : d > float(full_width) ? -float(c) : -(d - float(w)) / 2.f;
        }
        for (int pass = 0; pass < 3; ++pass)
            offsets = smooth_offsets(res, offsets, reach);
        pts = std::move(res);
        deltas.push_back(std::move(offsets));
    }
    ExPolygons out = variable_offset_inner_ex(resampled, deltas, 2.);
    return out.size() == 1 ? std::move(out.front()) : input;
}

ExPolygon elephant_foot_compensation(const ExPolygon &input, const Flow &flow, double compensation)
{
    return elephant_foot_compensation(input, double(flow.width() + flow.spacing()), compensation);
}

ExPolygons elephant_foot_compensation(const ExPolygons &input, double min_contour_width, double compensation)
{
    ExPolygons out;
    out.reserve(input.size());
    for (const ExPolygon &expoly : input)
        out.push_back(elephant_foot_compensation(expoly, min_contour_width, compensation));
    return out;
}

ExPolygons elephant_foot_compensation(const ExPolygons &input, const Flow &flow, double compensation)
{
    return elephant_foot_compensation(input, double(flow.width() + flow.spacing()), compensation);
}

} // namespace Kerfa
