// The multi-sweep patterns (grid, lattice, triangles, stars, cubic, quarter
// cubic), the support base and grid sampling.
#include <algorithm>
#include <cmath>

#include "core/fill/FillRectilinear.hpp"
#include "core/fill/FillRectilinearSlicing.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/ShortestPath.hpp"

namespace Kerfa {

namespace {

inline int64_t floor_div(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b) != 0 && ((a < 0) != (b < 0)))
        --q;
    return q;
}

inline Point rotate_point(const Point &p, double c, double s)
{
    const double x = double(p.x()), y = double(p.y());
    return Point(std::llround(c * x - s * y), std::llround(s * x + c * y));
}

void reverse_all(Polylines &polylines)
{
    for (Polyline &pl : polylines)
        std::reverse(pl.points.begin(), pl.points.end());
}

} // namespace

void make_fill_lines(const ExPolygonWithOffset &region, Point refpt, double angle, coord_t x_margin,
                     coord_t line_spacing, coord_t pan, Polylines &lines_out)
{
    BoundingBox bb = get_extents(region.source);
    const coord_t x_lo = bb.min.x(), x_hi = bb.max.x();
    const coord_t m = pan % line_spacing;
    refpt.x() -= m >= 0 ? m : m + line_spacing;
    bb.merge(Point(refpt.x() + floor_div(bb.min.x() - refpt.x(), line_spacing) * line_spacing,
                   refpt.y() + floor_div(bb.min.y() - refpt.y(), line_spacing) * line_spacing));
    const size_t n = size_t(std::max<coord_t>(0, (bb.max.x() - bb.min.x() + line_spacing - 1) / line_spacing));
    const SegmentedIntersectionLines lines = slice_region_by_vertical_lines(region, n, bb.min.x(), line_spacing);
    const double c = std::cos(angle), s = std::sin(angle);
    for (const SegmentedIntersectionLine &line : lines) {
        if (line.x < x_lo + x_margin)
            continue;
        if (line.x > x_hi - x_margin)
            break;
        const std::vector<SegmentIntersection> &cr = line.crossings;
        for (size_t i = 0; i < cr.size();) {
            if (i + 1 < cr.size() && cr[i].kind == CrossingKind::OuterBottom && cr[i + 1].kind == CrossingKind::OuterTop) {
                Point a(line.x, cr[i].y()), b(line.x, cr[i + 1].y());
                if (angle != 0.) {
                    a = rotate_point(a, c, s);
                    b = rotate_point(b, c, s);
                }
                lines_out.emplace_back(a, b);
                i += 2;
            } else
                ++i;
        }
    }
}

bool FillRectilinear::fill_surface_by_multilines(const Surface *surface, FillParams params,
                                                 const std::initializer_list<SweepParams> &sweep_params,
                                                 Polylines &polylines_out)
{
    if (!(params.density > 0.f) || !(spacing > 0.) || sweep_params.size() == 0)
        return true;
    params.density = float(double(params.density) / double(sweep_params.size()));
    const coord_t o = coord_t(float((overlap - 0.5 * spacing) / SCALING_FACTOR));
    const ExPolygonWithOffset base(surface->expolygon, 0.f, o, 0);
    if (base.contour_count == 0)
        return true;
    const InfillDirection direction = _infill_direction(surface);
    const coord_t w = coord_t(spacing / SCALING_FACTOR);
    const coord_t L = coord_t(spacing / SCALING_FACTOR / double(params.density));
    if (L <= 0)
        return true;

    Polylines lines;
    for (const SweepParams &sweep : sweep_params) {
        const float a = direction.first + sweep.angle_base;
        const ExPolygonWithOffset region(base, -a);
        const Point r = rotate_point(direction.second, std::cos(-double(a)), std::sin(-double(a)));
        make_fill_lines(region, r, double(a), w + coord_t(SCALED_GEOMETRY_EPSILON.value()), L,
                        coord_t(double(sweep.shift) / SCALING_FACTOR), lines);
    }
    if (params.anchor_length_max < 0.05f) {
        if (lines.size() >= 2)
            lines = chain_polylines(std::move(lines));
        polylines_append(polylines_out, std::move(lines));
    } else if (lines.size() < 2) {
        polylines_append(polylines_out, std::move(lines));
    } else {
        Fill::connect_infill(std::move(lines), base.outer_contours, get_extents(surface->expolygon.contour),
                             polylines_out, spacing, params);
    }
    return true;
}

Polylines FillGrid::fill_surface(const Surface *surface, const FillParams &params)
{
    Polylines out;
    fill_surface_by_multilines(surface, params, { { 0.f, 0.f }, { float(M_PI / 2.), 0.f } }, out);
    if (layer_id & 1)
        reverse_all(out);
    return out;
}

Polylines Fill2DLattice::fill_surface(const Surface *surface, const FillParams &params)
{
    const float s1 = float(z * std::tan(params.lattice_angle_1 * M_PI / 180.));
    const float s2 = float(z * std::tan(params.lattice_angle_2 * M_PI / 180.));
    Polylines out;
    fill_surface_by_multilines(surface, params, { { float(M_PI / 2.), s1 }, { float(M_PI / 2.), s2 } }, out);
    if (layer_id & 1)
        reverse_all(out);
    return out;
}

Polylines FillTriangles::fill_surface(const Surface *surface, const FillParams &params)
{
    Polylines out;
    fill_surface_by_multilines(surface, params,
                               { { 0.f, 0.f }, { float(M_PI / 3.), 0.f }, { float(2. * M_PI / 3.), 0.f } }, out);
    return out;
}

Polylines FillStars::fill_surface(const Surface *surface, const FillParams &params)
{
    Polylines out;
    fill_surface_by_multilines(surface, params,
                               { { 0.f, 0.f }, { float(M_PI / 3.), 0.f },
                                 { float(2. * M_PI / 3.), float(1.5 * spacing / double(params.density)) } },
                               out);
    return out;
}

Polylines FillCubic::fill_surface(const Surface *surface, const FillParams &params)
{
    const float d = float(z * 0.7071067811865476);
    Polylines out;
    fill_surface_by_multilines(surface, params,
                               { { 0.f, d }, { float(M_PI / 3.), -d }, { float(2. * M_PI / 3.), d } }, out);
    return out;
}

Polylines FillQuarterCubic::fill_surface(const Surface *surface, const FillParams &params)
{
    if (!(params.density > 0.f))
        return {};
    const int64_t ls = int64_t(spacing / SCALING_FACTOR / double(params.density));
    const int64_t period = 4 * ls;
    const int64_t w = int64_t(spacing / SCALING_FACTOR);
    const double zs = z / SCALING_FACTOR;
    auto phase_shift = [&](double f) {
        if (period <= 0)
            return 0.f;
        int64_t t = int64_t(0.7071067690849304 * (zs + f * double(period) * 2.));
        t %= period;
        t = std::min(t, period - t);
        t = std::min(t, 2 * ls - w / 2);
        t = std::max(t, w / 2);
        return float(SCALING_FACTOR * double(t));
    };
    const float q0 = phase_shift(0.);
    const float q1 = phase_shift(0.5);
    Polylines out;
    fill_surface_by_multilines(surface, params,
                               { { 0.f, q0 }, { 0.f, -q0 }, { float(M_PI / 2.), q1 }, { float(M_PI / 2.), -q1 } }, out);
    return out;
}

Polylines FillSupportBase::fill_surface(const Surface *surface, const FillParams &params)
{
    Polylines out;
    if (!(params.density > 0.f) || !(spacing > 0.))
        return out;
    const InfillDirection direction = _infill_direction(surface);
    const float a = direction.first;
    const coord_t o = coord_t(float((overlap - 0.5 * spacing) / SCALING_FACTOR));
    const ExPolygonWithOffset region(surface->expolygon, -a, o, 0);
    if (region.contour_count == 0)
        return out;
    const coord_t L = coord_t(spacing / SCALING_FACTOR / double(params.density));
    if (L <= 0)
        return out;
    const Point r = rotate_point(direction.second, std::cos(-double(a)), std::sin(-double(a)));
    Polylines lines;
    make_fill_lines(region, r, 0., 0, L, 0, lines);
    Fill::connect_base_support(std::move(lines), region.outer_contours, get_extents(region.outer_contours), out,
                               spacing, params);
    const double c = double(std::cos(a)), s = double(std::sin(a));
    for (Polyline &pl : out)
        for (Point &p : pl.points)
            p = rotate_point(p, c, s);
    return out;
}

Points sample_grid_pattern(const ExPolygon &expolygon, coord_t spacing, const BoundingBox &global_bounding_box)
{
    Points out;
    if (spacing <= 0)
        return out;
    const ExPolygonWithOffset poly(expolygon, 0.f, 0, 0);
    const BoundingBox &g = global_bounding_box;
    const size_t n = size_t(std::max<coord_t>(0, (g.max.x() - g.min.x() + spacing - 1) / spacing));
    const SegmentedIntersectionLines lines = slice_region_by_vertical_lines(poly, n, g.min.x(), spacing);
    for (const SegmentedIntersectionLine &line : lines) {
        const std::vector<SegmentIntersection> &cr = line.crossings;
        for (size_t i = 0; i + 1 < cr.size(); i += 2) {
            const coord_t a = cr[i].y(), b = cr[i + 1].y();
            for (coord_t y = a - (a % spacing) - spacing; y < b; y += spacing)
                if (y > a)
                    out.emplace_back(line.x, y);
        }
    }
    return out;
}

Points sample_grid_pattern(const ExPolygons &expolygons, coord_t spacing, const BoundingBox &global_bounding_box)
{
    Points out;
    for (const ExPolygon &expoly : expolygons) {
        Points pts = sample_grid_pattern(expoly, spacing, global_bounding_box);
        out.insert(out.end(), pts.begin(), pts.end());
    }
    return out;
}

Points sample_grid_pattern(const Polygons &polygons, coord_t spacing, const BoundingBox &global_bounding_box)
{
    return sample_grid_pattern(union_ex(polygons), spacing, global_bounding_box);
}

} // namespace Kerfa
