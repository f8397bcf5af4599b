// The one door to the anti-aliased scanline rasteriser used by the support
// grid: polygons in, 8-bit coverage out.

#include "core/support/SupportGridPattern.hpp"

#include <agg2/agg_basics.h>
#include <agg2/agg_gamma_functions.h>
#include <agg2/agg_path_storage.h>
#include <agg2/agg_pixfmt_gray.h>
#include <agg2/agg_rasterizer_scanline_aa.h>
#include <agg2/agg_renderer_base.h>
#include <agg2/agg_renderer_scanline.h>
#include <agg2/agg_rendering_buffer.h>
#include <agg2/agg_scanline_p.h>

namespace Kerfa {

std::vector<uint8_t> rasterize_polygons(const Vec2i32 &grid_size, double pixel_size, const Point &origin, const Polygons &polygons)
{
    std::vector<uint8_t> out(size_t(std::max(0, grid_size.x())) * size_t(std::max(0, grid_size.y())), 0);
    if (out.empty() || polygons.empty())
        return out;

    agg::rendering_buffer rbuf(out.data(), unsigned(grid_size.x()), unsigned(grid_size.y()), grid_size.x());
    agg::pixfmt_gray8 pixfmt(rbuf);
    agg::renderer_base<agg::pixfmt_gray8> renderer(pixfmt);
    agg::rasterizer_scanline_aa<> rasterizer;
    rasterizer.gamma(agg::gamma_linear());
    rasterizer.filling_rule(agg::fill_non_zero);
    agg::scanline_p8 scanline;

    const double ox = double(origin.x());
    const double oy = double(origin.y());
    agg::path_storage path;
    for (const Polygon &polygon : polygons) {
        if (polygon.points.empty())
            continue;
        auto px = [&](const Point &p) { return (double(p.x()) - ox) / pixel_size; };
        auto py = [&](const Point &p) { return (double(p.y()) - oy) / pixel_size; };
        const Point &first = polygon.points.front();
        path.move_to(px(first), py(first));
        for (size_t i = 1; i < polygon.points.size(); ++i)
            path.line_to(px(polygon.points[i]), py(polygon.points[i]));
        path.line_to(px(first), py(first));
    }
    rasterizer.add_path(path);
    agg::render_scanlines_aa_solid(rasterizer, scanline, renderer, agg::gray8(255));
    return out;
}

} // namespace Kerfa
