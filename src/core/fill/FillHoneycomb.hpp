#pragma once
// Honeycomb infill: regular hexagonal cells drawn as zig-zag columns, one
// polyline per pair of half-columns. The cells are anchored to a grid fixed
// in object coordinates and turn by 60 degrees per layer in a cycle of three.

#include <map>
#include <utility>

#include "core/fill/FillBase.hpp"

namespace Kerfa {

class FillHoneycomb : public Fill
{
public:
    FillHoneycomb() = default;
    FillHoneycomb(const FillHoneycomb &) = default;
    ~FillHoneycomb() override = default;
    Fill *clone() const override { return new FillHoneycomb(*this); }

    // 0, 60 and 120 degrees for layers 0, 1, 2, then again.
    float _layer_angle(size_t idx) const override { return float(idx % 3) * float(M_PI / 3.); }

    // Density, spacing (mm).
    using CacheID = std::pair<float, double>;
    // Cell geometry in scaled units, worked out once per (density, spacing).
    struct CacheData
    {
        coord_t line_distance;  // d: distance between the column axes
        coord_t side_length;    // s: hexagon side
        coord_t cell_width;     // 2 d
        coord_t row_period;     // 3 s
        coord_t short_rise;     // r: rise of a slanted edge
        coord_t x_inset;        // half a line width, keeps the walls of neighbouring cells apart
        coord_t y_inset;
        Point rotation_center;  // (d, s)
    };
    const std::map<CacheID, CacheData> &cache() const { return m_cache; }

protected:
    // Only the direction's angle is used; the layer count is not.
    void _fill_surface_single(const FillParams &params, unsigned int thickness_layers, const InfillDirection &direction,
                              ExPolygon expolygon, Polylines &polylines_out) override;

private:
    std::map<CacheID, CacheData> m_cache;
};

} // namespace Kerfa
