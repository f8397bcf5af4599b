#pragma once
// Regularises one layer's support region on a square lattice one support
// spacing wide, kept away from trimming polygons (the object with its gap).
// Works on a raster: the support is rasterised, filled block by block up to
// the trimming obstacles and traced back into axis-aligned polygons. Polygons
// are scaled; lengths in the parameters are mm unless marked scaled.

#include "core/config/PrintConfigEnums.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"

#include <cstdint>
#include <vector>

namespace Kerfa {

struct SupportGridParams
{
    SupportMaterialStyle style { smsGrid };
    double  grid_resolution { 0 };        // lattice step, mm
    double  support_angle { 0 };          // radians
    double  extrusion_width { 0 };        // mm
    double  support_closing_radius { 2. }; // mm
    coord_t expansion_to_slice { 0 };     // scaled
    coord_t expansion_to_propagate { -3 }; // scaled
};

// 8-bit anti-aliased coverage of `polygons` (non-zero winding) on a raster of
// grid_size pixels of `pixel_size` scaled units whose corner is `origin`.
// Row-major; one byte per pixel.
std::vector<uint8_t> rasterize_polygons(const Vec2i32 &grid_size, double pixel_size, const Point &origin, const Polygons &polygons);

class SupportGridPattern
{
public:
    // Both lists must stay alive and unchanged while the pattern lives (they
    // are copied only when the support angle is not 0).
    SupportGridPattern(const Polygons *support_polygons, const Polygons *trimming_polygons, const SupportGridParams &params);
    SupportGridPattern(const SupportGridPattern &) = delete;
    SupportGridPattern &operator=(const SupportGridPattern &) = delete;

    // The regularised region (contours and holes mixed) grown by `offset`
    // (scaled; negative shrinks). Const: two calls may run concurrently.
    Polygons extract_support(coord_t offset, bool fill_holes) const;

    // Fills the blocks of `grid` from their covered pixels, never through
    // pixels set in `trimming`.
    static void seed_fill_block(std::vector<uint8_t> &grid, const Vec2i32 &grid_size, const std::vector<uint8_t> &trimming,
                                const Vec2i32 &grid_blocks, int32_t block_size);
    // The interior pixels whose whole 3x3 neighbourhood is set.
    static std::vector<uint8_t> dilate_trimming_region(const std::vector<uint8_t> &trimming, const Vec2i32 &grid_size);
    // Up to four points (or a few more) inside each island, sorted by x then y.
    static Points island_samples(const ExPolygons &expolygons);

    const Vec2i32 &grid_size() const { return m_grid_size; }
    double pixel_size() const { return m_pixel_size; }
    const BoundingBox &bbox() const { return m_bbox; }
    const std::vector<uint8_t> &grid() const { return m_grid; }

private:
    SupportMaterialStyle m_style;
    const Polygons *m_support_polygons;
    const Polygons *m_trimming_polygons;
    Polygons m_support_polygons_rotated;
    Polygons m_trimming_polygons_rotated;
    double m_support_angle;
    double m_support_spacing;
    double m_extrusion_width;
    double m_support_material_closing_radius;
    Vec2i32 m_grid_size { 0, 0 };
    double m_pixel_size { 0 };
    BoundingBox m_bbox;
    std::vector<uint8_t> m_grid;
};

} // namespace Kerfa
