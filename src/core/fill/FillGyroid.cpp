#include "core/fill/FillGyroid.hpp"

#include <algorithm>
#include <cmath>

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/ShortestPath.hpp"

namespace Kerfa {

namespace {

constexpr double EPS = 1e-4;

struct Vec { double x, y; };

// Height of the wave at x, in pattern units (one period is 2 pi).
double wave_f(double x, double z_sin, double z_cos, bool vertical, bool flip)
{
    if (vertical) {
        const double phase = z_cos < 0 ? 2. * M_PI : M_PI;
        const double a = std::sin(x + phase);
        const double r = std::sqrt(z_cos * z_cos + a * a);
        const double t = z_sin * std::cos(x + phase + (flip ? M_PI : 0.));
        return M_PI + std::asin(a / r) + std::asin(t / r);
    }
    const double phase = z_sin < 0 ? M_PI : 0.;
    const double a = std::cos(x + phase);
    const double r = std::sqrt(z_sin * z_sin + a * a);
    const double t = z_cos * std::sin(x + phase + (flip ? 0. : M_PI));
    return M_PI / 2. + std::asin(a / r) + std::asin(t / r);
}

// One period sampled finely enough that no chord strays from the curve by
// more than the tolerance.
std::vector<Vec> make_one_period(double width, double z_cos, double z_sin, bool vertical, bool flip, double tolerance)
{
    std::vector<Vec> points;
    const double limit = std::min(width, 2. * M_PI);
    points.reserve(size_t(std::ceil(limit / tolerance / 3.)));
    for (double x = 0.; x < limit - EPS; x += M_PI / 2.)
        points.push_back({ x, wave_f(x, z_sin, z_cos, vertical, flip) });
    points.push_back({ limit, wave_f(limit, z_sin, z_cos, vertical, flip) });

    const double tol2 = tolerance * tolerance;
    for (;;) {
        const size_t n = points.size();
        for (size_t i = 1; i < n; ++i) {
            const Vec lp = points[i - 1], rp = points[i];
            const double x = lp.x + (rp.x - lp.x) * 0.5;
            const Vec q { x, wave_f(x, z_sin, z_cos, vertical, flip) };
            const double ax = q.x - lp.x, ay = q.y - lp.y, bx = q.x - rp.x, by = q.y - rp.y;
            if (std::abs(ax * by - ay * bx) > tol2)
                points.push_back(q);
        }
        if (points.size() == n)
            break;
        std::sort(points.begin(), points.end(), [](const Vec &a, const Vec &b) { return a.x < b.x; });
    }
    return points;
}

// The period repeated across `width`, shifted up by `offset`, clamped to
// the pattern's height and scaled to integer coordinates.
Polyline make_wave(const std::vector<Vec> &one_period, double width, double height, double offset, double scale,
                   double z_cos, double z_sin, bool vertical, bool flip)
{
    std::vector<Vec> points = one_period;
    const double period = points.back().x;
    if (width != period) {
        points.reserve(points.size() * size_t(std::max(0., std::floor(width / period))));
        points.pop_back();
        const size_t n = points.size();
        do {
            const Vec p = points[points.size() - n];
            points.push_back({ p.x + period, p.y });
        } while (points.back().x < width - EPS);
        points.push_back({ width, wave_f(width, z_sin, z_cos, vertical, flip) });
    }
    Polyline polyline;
    polyline.points.reserve(points.size());
    for (const Vec &p : points) {
        const double y = std::clamp(p.y + offset, 0., height);
        const double X = vertical ? y : p.x;
        const double Y = vertical ? p.x : y;
        polyline.points.emplace_back(coord_t(X * scale), coord_t(Y * scale));
    }
    return polyline;
}

// c rounded down to a multiple of m (m > 0), also below zero.
coord_t align_down(coord_t c, coord_t m)
{
    return c >= 0 ? c / m * m : (c - m + 1) / m * m;
}

} // namespace

void FillGyroid::_fill_surface_single(const FillParams &params, unsigned int /*thickness_layers*/,
                                      const InfillDirection & /*direction*/, ExPolygon expolygon,
                                      Polylines &polylines_out)
{
    const auto infill_angle = float(double(this->angle) - M_PI / 4.);
    const bool rotated = std::abs(infill_angle) >= EPS;
    if (rotated)
        expolygon.rotate(-double(infill_angle));

    BoundingBox bb = get_extents(expolygon.contour);
    const double density_adjusted = std::max(0., double(params.density) * DENSITY_ADJUST);
    const double s = this->spacing / SCALING_FACTOR / density_adjusted; // scaled units per pattern unit
    // Nothing sensible to draw for an empty area or a zero (or non-finite) line distance.
    if (!bb.defined || !std::isfinite(s) || s < 1.)
        return;
    const auto distance = coord_t(s);
    const auto module = coord_t(std::llround(2. * M_PI * double(distance)));
    bb.merge(Point(align_down(bb.min.x(), module), align_down(bb.min.y(), module)));
    const double W = double(bb.size().x() / distance + 1);
    const double H = double(bb.size().y() / distance + 1);

    const double tolerance = std::min(this->spacing / 2., PATTERN_TOLERANCE) / (s * SCALING_FACTOR);
    const double zp = this->z / SCALING_FACTOR / s;
    const double z_sin = std::sin(zp), z_cos = std::cos(zp);
    const bool vertical = std::abs(z_sin) <= std::abs(z_cos);

    double lower, upper, wave_width, wave_height;
    bool flip_odd;
    if (vertical) {
        wave_width = H;
        wave_height = W;
        lower = -M_PI;
        upper = W - M_PI / 2.;
        flip_odd = false;
    } else {
        wave_width = W;
        wave_height = H;
        lower = 0.;
        upper = H;
        flip_odd = true;
    }
    const bool flip_even = !flip_odd;
    const std::vector<Vec> odd  = make_one_period(wave_width, z_cos, z_sin, vertical, flip_odd, tolerance);
    const std::vector<Vec> even = make_one_period(wave_width, z_cos, z_sin, vertical, flip_even, tolerance);

    Polylines waves;
    for (double y0 = lower; y0 < upper + EPS; y0 += M_PI) {
        waves.push_back(make_wave(odd, wave_width, wave_height, y0, s, z_cos, z_sin, vertical, flip_odd));
        y0 += M_PI;
        if (y0 < upper + EPS)
            waves.push_back(make_wave(even, wave_width, wave_height, y0, s, z_cos, z_sin, vertical, flip_even));
    }
    for (Polyline &wave : waves)
        wave.translate(bb.min);

    Polylines pieces = intersection_pl(waves, expolygon);
    const double min_length = 0.8 * this->spacing / SCALING_FACTOR;
    pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                                [min_length](const Polyline &p) { return p.length() < min_length; }),
                 pieces.end());
    if (pieces.empty())
        return;

    const size_t first = polylines_out.size();
    if (params.anchor_length_max < 0.05f) {
        for (Polyline &pl : chain_polylines(std::move(pieces)))
            polylines_out.push_back(std::move(pl));
    } else {
        Fill::connect_infill(std::move(pieces), expolygon, polylines_out, this->spacing, params);
    }

    if (rotated) {
        const double c = std::cos(double(infill_angle)), sn = std::sin(double(infill_angle));
        for (size_t i = first; i < polylines_out.size(); ++i)
            polylines_out[i].rotate(c, sn);
    }
}

} // namespace Kerfa
