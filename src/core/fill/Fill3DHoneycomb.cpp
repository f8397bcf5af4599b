#include "core/fill/Fill3DHoneycomb.hpp"

#include <algorithm>
#include <cmath>

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/ShortestPath.hpp"

namespace Kerfa {

namespace {

// Triangle wave of period 2g: 0 at p = 0, g/2 at g/2, -g/2 at 3g/2.
double tri_wave(double p, double grid)
{
    const auto t = float(p / (2. * grid) + 0.25);
    const float f = t - std::trunc(t);
    return (1. - std::abs(8. * double(f) - 4.)) * grid / 4. + grid / 4.;
}

double sign_of(double v)
{
    return double((v > 0.) - (v < 0.));
}

// The triangle wave cut off at the plateau height of this z.
double clamped_wave(double p, double z, double grid)
{
    const double w = tri_wave(p, grid);
    const double m = tri_wave(z, grid) * 0.5;
    return std::abs(w) > std::abs(m) ? m * sign_of(w) : w * sign_of(m);
}

// c rounded down to a multiple of m (m > 0), also below zero.
coord_t align_down(coord_t c, coord_t m)
{
    return c >= 0 ? c / m * m : (c - m + 1) / m * m;
}

} // namespace

std::vector<double> colinearPoints(double grid, const std::vector<double> &breaks, unsigned n)
{
    std::vector<double> out { 0. };
    if (n != 0)
        for (double u = 0.; u < double(n); u += 2. * grid)
            for (double b : breaks)
                out.push_back(u + b);
    out.push_back(double(n));
    return out;
}

std::vector<double> perpendPoints(double z, double grid, const std::vector<double> &breaks, unsigned n,
                                  unsigned base, double side)
{
    std::vector<double> out { double(base) };
    if (n != 0)
        for (double u = 0.; u < double(n); u += 2. * grid)
            for (double b : breaks)
                out.push_back(double(base) + side * clamped_wave(b, z, grid));
    out.push_back(double(base));
    return out;
}

std::vector<Vec2d> zip(const std::vector<double> &first, const std::vector<double> &second)
{
    std::vector<Vec2d> out;
    out.reserve(first.size());
    for (size_t i = 0; i < first.size(); ++i)
        out.emplace_back(first[i], second[i]);
    return out;
}

void Fill3DHoneycomb::_fill_surface_single(const FillParams &params, unsigned int thickness_layers,
                                           const InfillDirection & /*direction*/, ExPolygon expolygon,
                                           Polylines &polylines_out)
{
    const bool rotated = std::abs(this->angle) >= 1e-4f;
    if (rotated)
        expolygon.rotate(-double(this->angle));

    const double s = this->spacing / SCALING_FACTOR;
    const double density = double(params.density);
    // The layer count read as millimetres sets the vertical scale; a count
    // of zero would divide by zero, so it counts as one layer.
    const double layers = double(std::max(thickness_layers, 1u)) / SCALING_FACTOR;
    if (!(density > 0.) || !(s > 0.))
        return;
    double grid, layers_per_module;
    if (density > 0.42) {
        grid = s * 1.1 / density;
        layers_per_module = 2.;
    } else {
        const double a = 2. * s * 1.2071067811865475 / density;
        const double p = std::max(2., std::floor(a / (layers * 1.4142135623730951) + 0.05));
        const double k = a / (layers * p);
        grid = s * ((k + 1.) * 0.5) / density;
        layers_per_module = std::max(2., std::floor(2. * grid / (layers * k) + 0.05));
    }
    const double z_pattern = (2. * grid / (layers * layers_per_module)) * (this->z / SCALING_FACTOR);

    BoundingBox bb = get_extents(expolygon.contour);
    const auto module = coord_t(std::llround(4. * grid));
    if (!bb.defined || module <= 0)
        return;
    bb.merge(Point(align_down(bb.min.x(), module), align_down(bb.min.y(), module)));
    const Point origin = bb.min;
    const auto width = unsigned(bb.size().x());
    const auto height = unsigned(bb.size().y());

    const double plateau = tri_wave(z_pattern, grid) * 0.5;
    const double no = std::abs(plateau) / grid;
    const std::vector<double> breaks = no == 0.
        ? std::vector<double> { 0. }
        : std::vector<double> { 0., grid * no, grid * (1. - no), grid * (1. + no), grid * (2. - no) };

    std::vector<std::vector<Vec2d>> curves;
    const double c = std::fmod(grid / 2. + z_pattern, 2. * grid) / (2. * grid);
    if (c < 0.5) {
        double side = -1.;
        for (double x = 0.; x <= double(width); x += grid, side = -side) {
            curves.push_back(zip(perpendPoints(z_pattern, grid, breaks, height, unsigned(x), side),
                                 colinearPoints(grid, breaks, height)));
            if (side > 0.)
                std::reverse(curves.back().begin(), curves.back().end());
        }
    } else {
        double side = 1.;
        for (double y = grid; y <= double(height); y += grid, side = -side) {
            curves.push_back(zip(colinearPoints(grid, breaks, width),
                                 perpendPoints(z_pattern, grid, breaks, width, unsigned(y), side)));
            if (side < 0.)
                std::reverse(curves.back().begin(), curves.back().end());
        }
    }

    Polylines polylines;
    polylines.reserve(curves.size());
    for (const std::vector<Vec2d> &curve : curves) {
        Polyline pl;
        pl.points.reserve(curve.size());
        for (const Vec2d &p : curve)
            pl.points.emplace_back(coord_t(p.x()) + origin.x(), coord_t(p.y()) + origin.y());
        polylines.push_back(std::move(pl));
    }

    polylines = intersection_pl(polylines, to_polygons(expolygon));
    if (polylines.empty())
        return;

    const size_t first = polylines_out.size();
    if (params.anchor_length_max < 0.05f || polylines.size() == 1) {
        for (Polyline &pl : chain_polylines(std::move(polylines)))
            polylines_out.push_back(std::move(pl));
    } else {
        Fill::connect_infill(std::move(polylines), expolygon, polylines_out, this->spacing, params);
    }

    if (rotated)
        for (size_t i = first; i < polylines_out.size(); ++i)
            polylines_out[i].rotate(double(this->angle));
}

} // namespace Kerfa
