#include "core/fill/FillPlanePath.hpp"

#include <cmath>

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/ShortestPath.hpp"

namespace Kerfa {

void InfillPolylineClipper::add_point(double x, double y)
{
    const Point p = scaled(x, y);
    if (m_points.size() < 2) {
        (m_points.empty() ? m_sides_prev : m_sides_this) = side(p);
    } else {
        const int sides_next = side(p);
        if (m_sides_this != 0 && (m_sides_prev & m_sides_this & sides_next) != 0) {
            // The last point lies in a run beyond one side: it adds nothing.
            m_points.pop_back();
        } else {
            m_sides_prev = m_sides_this;
        }
        m_sides_this = sides_next;
    }
    m_points.push_back(p);
}

namespace {

// The generators call add_point of the actual output class; asking clips()
// once keeps the per-point call non-virtual.
template<typename Generate>
void emit(InfillPolylineOutput &output, Generate &&gen)
{
    if (output.clips())
        gen(static_cast<InfillPolylineClipper &>(output));
    else
        gen(output);
}

double spiral_radius(coord_t max_x, coord_t max_y)
{
    return std::sqrt(double(max_x) * double(max_x) + double(max_y) * double(max_y)) * 1.4142135623730951 + 1.5;
}

// Position of index i along a Hilbert curve, by a state machine over the
// base-4 digits of i (most significant first).
void hilbert_position(size_t i, coord_t &x_out, coord_t &y_out)
{
    // States 0, 4, 8, 12: plain, transposed, turned by 180 degrees, turned and transposed.
    static constexpr int next_state[16] = { 4, 0, 0, 12, 0, 4, 4, 8, 12, 8, 8, 4, 8, 12, 12, 0 };
    static constexpr int digit_to_x[16] = { 0, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0 };
    static constexpr int digit_to_y[16] = { 0, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 1 };
    int digits = 0;
    for (size_t v = i; v != 0; v >>= 2)
        ++digits;
    int state = (digits & 1) ? 4 : 0;
    coord_t x = 0, y = 0;
    for (int j = digits - 1; j >= 0; --j) {
        const int d = int((i >> (2 * j)) & 3);
        state += d;
        x |= coord_t(digit_to_x[state]) << j;
        y |= coord_t(digit_to_y[state]) << j;
        state = next_state[state];
    }
    x_out = x;
    y_out = y;
}

} // namespace

void FillArchimedeanChords::generate(coord_t /*min_x*/, coord_t /*min_y*/, coord_t max_x, coord_t max_y,
                                     double resolution, InfillPolylineOutput &output)
{
    emit(output, [&](auto &out) {
        const double rmax = spiral_radius(max_x, max_y);
        out.add_point(0., 0.);
        out.add_point(1., 0.);
        double theta = 0.;
        double r = 1.;
        while (r < rmax) {
            // Chords short enough that they stay within the resolution of the arc.
            theta += 2. * std::acos(1. - resolution / r);
            r = 1. + theta * 0.15915494309189535;
            out.add_point(r * std::cos(theta), r * std::sin(theta));
        }
    });
}

void FillOctagramSpiral::generate(coord_t /*min_x*/, coord_t /*min_y*/, coord_t max_x, coord_t max_y,
                                  double /*resolution*/, InfillPolylineOutput &output)
{
    emit(output, [&](auto &out) {
        const double rmax = spiral_radius(max_x, max_y);
        const double sqrt2 = std::sqrt(2.);
        out.add_point(0., 0.);
        for (double r = 0.; r < rmax;) {
            r += sqrt2;
            const double rx = r / sqrt2;
            const double r2 = r + rx;
            out.add_point(r, 0.);
            out.add_point(r2, rx);
            out.add_point(rx, rx);
            out.add_point(rx, r2);
            out.add_point(0., r);
            out.add_point(-rx, r2);
            out.add_point(-rx, rx);
            out.add_point(-r2, rx);
            out.add_point(-r, 0.);
            out.add_point(-r2, -rx);
            out.add_point(-rx, -rx);
            out.add_point(-rx, -r2);
            out.add_point(0., -r);
            out.add_point(rx, -r2);
            out.add_point(rx, -rx);
            // Leads into the first point of the next, wider turn.
            out.add_point(r2 + sqrt2, -rx);
        }
    });
}

void FillHilbertCurve::generate(coord_t min_x, coord_t min_y, coord_t max_x, coord_t max_y, double /*resolution*/,
                                InfillPolylineOutput &output)
{
    emit(output, [&](auto &out) {
        const coord_t n = std::max(max_x + 1 - min_x, max_y + 1 - min_y);
        size_t size = 2;
        while (coord_t(size) < n)
            size *= 2;
        const size_t count = size * size;
        out.points().reserve(count);
        for (size_t i = 0; i < count; ++i) {
            coord_t x, y;
            hilbert_position(i, x, y);
            out.add_point(double(x + min_x), double(y + min_y));
        }
    });
}

void FillPlanePath::_fill_surface_single(const FillParams &params, unsigned int /*thickness_layers*/,
                                         const InfillDirection &direction, ExPolygon expolygon,
                                         Polylines &polylines_out)
{
    const double angle = double(direction.first);
    expolygon.rotate(-angle);

    BoundingBox snug = get_extents(expolygon);
    if (!snug.defined)
        return;
    snug.offset(1e-4 / SCALING_FACTOR);

    // Sparse infill takes its frame from the whole object so the curve lines
    // up between layers and islands. Without an object box there is nothing
    // to line up with: the area's own box is used.
    const bool align = params.density < 0.995f;
    const bool object_box = bounding_box.defined && bounding_box.min.x() <= bounding_box.max.x() &&
                            bounding_box.min.y() <= bounding_box.max.y();
    BoundingBox frame = align && object_box ? bounding_box.rotated(-angle) : snug;

    const Point shift = centered() ? Point((frame.min.x() + frame.max.x()) / 2, (frame.min.y() + frame.max.y()) / 2)
                                   : frame.min;
    expolygon.translate(-shift);
    frame.min -= shift;
    frame.max -= shift;

    const double line_distance = this->spacing / SCALING_FACTOR / double(params.density);
    if (!std::isfinite(line_distance) || line_distance < 1.)
        return;
    const auto min_x = coord_t(std::ceil(double(frame.min.x()) / line_distance));
    const auto min_y = coord_t(std::ceil(double(frame.min.y()) / line_distance));
    const auto max_x = coord_t(std::ceil(double(frame.max.x()) / line_distance));
    const auto max_y = coord_t(std::ceil(double(frame.max.y()) / line_distance));
    const double resolution = params.resolution / SCALING_FACTOR / line_distance;

    Polyline curve;
    if (align) {
        BoundingBox clip_box = snug;
        clip_box.min -= shift;
        clip_box.max -= shift;
        InfillPolylineClipper output(clip_box, line_distance);
        generate(min_x, min_y, max_x, max_y, resolution, output);
        curve.points = output.result();
    } else {
        InfillPolylineOutput output(line_distance);
        generate(min_x, min_y, max_x, max_y, resolution, output);
        curve.points = output.result();
    }
    if (curve.points.size() < 2)
        return;

    Polylines pieces = intersection_pl(curve, expolygon);
    Polylines joined;
    if (params.anchor_length_max < 0.05f || params.density > 0.5f || pieces.size() <= 1)
        joined = chain_polylines(std::move(pieces));
    else
        Fill::connect_infill(std::move(pieces), expolygon, joined, this->spacing, params);

    polylines_out.reserve(polylines_out.size() + joined.size());
    for (Polyline &pl : joined) {
        pl.translate(shift);
        pl.rotate(angle);
        polylines_out.push_back(std::move(pl));
    }
}

} // namespace Kerfa
