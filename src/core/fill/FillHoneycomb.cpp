#include "core/fill/FillHoneycomb.hpp"

#include <algorithm>

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/ShortestPath.hpp"

namespace Kerfa {

namespace {

// c rounded down to a multiple of m (m > 0), also below zero.
coord_t align_down(coord_t c, coord_t m)
{
    return c >= 0 ? c / m * m : (c - m + 1) / m * m;
}

} // namespace

void FillHoneycomb::_fill_surface_single(const FillParams &params, unsigned int /*thickness_layers*/,
                                         const InfillDirection &direction, ExPolygon expolygon,
                                         Polylines &polylines_out)
{
    // No cells at zero density (the caller normally skips such areas).
    if (!(params.density > 0.f) || !(this->spacing > 0.))
        return;
    const CacheID cache_id(params.density, this->spacing);
    auto it = m_cache.find(cache_id);
    if (it == m_cache.end()) {
        CacheData m;
        const auto min_spacing = coord_t(this->spacing / SCALING_FACTOR);
        m.line_distance  = coord_t(float(min_spacing) / params.density);
        m.side_length    = coord_t(double(m.line_distance) / 0.8660254037844386);
        m.cell_width     = 2 * m.line_distance;
        m.row_period     = 3 * m.side_length;
        m.short_rise     = coord_t(double(m.line_distance) * 1.7320508075688772 / 3.);
        m.x_inset        = min_spacing / 2;
        m.y_inset        = coord_t(double(m.x_inset) * 1.7320508075688772 / 3.);
        m.rotation_center = Point(m.line_distance, m.side_length);
        it = m_cache.emplace(cache_id, m).first;
    }
    const CacheData &m = it->second;
    // A degenerate cell (zero spacing, or a density so low the sizes overflow) draws nothing.
    if (m.line_distance <= 0 || m.side_length <= 0 || m.row_period <= 0)
        return;

    const double angle = double(direction.first);
    BoundingBox bb;
    {
        const BoundingBox extents = get_extents(expolygon.contour);
        if (!extents.defined)
            return;
        Polygon corners({ extents.min, Point(extents.max.x(), extents.min.y()), extents.max,
                          Point(extents.min.x(), extents.max.y()) });
        corners.rotate(angle, m.rotation_center);
        bb = get_extents(corners);
        bb.merge(Point(align_down(bb.min.x(), m.cell_width), align_down(bb.min.y(), m.row_period)));
    }

    const coord_t d = m.line_distance, s = m.side_length, r = m.short_rise;
    Polylines columns;
    for (coord_t x = bb.min.x(); x <= bb.max.x();) {
        Polyline p;
        coord_t a0 = x + m.x_inset;
        coord_t a1 = x + d - m.x_inset;
        for (int half = 0; half < 2; ++half) {
            std::reverse(p.points.begin(), p.points.end());
            for (coord_t y = bb.min.y(); y <= bb.max.y(); y += 2 * (r + s)) {
                p.points.emplace_back(a1, y + m.y_inset);
                p.points.emplace_back(a0, y + r - m.y_inset);
                p.points.emplace_back(a0, y + r + s + m.y_inset);
                p.points.emplace_back(a1, y + s + 2 * r - m.y_inset);
                p.points.emplace_back(a1, y + 2 * (r + s) + m.y_inset);
            }
            a0 += d;
            a1 += d;
            std::swap(a0, a1);
            x += d;
        }
        p.rotate(-angle, m.rotation_center);
        columns.push_back(std::move(p));
    }

    Polylines pieces = intersection_pl(columns, expolygon);
    if (params.anchor_length_max < 0.05f || pieces.size() <= 1) {
        for (Polyline &pl : chain_polylines(std::move(pieces)))
            polylines_out.push_back(std::move(pl));
    } else {
        Fill::connect_infill(std::move(pieces), expolygon, polylines_out, this->spacing, params);
    }
}

} // namespace Kerfa
