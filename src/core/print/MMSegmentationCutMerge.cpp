// Colour segmentation, closing stages: side-wall colours cut to a band along
// the outline (alternating widths interlock neighbouring layers), then merged
// with the top and bottom colours, which take precedence where they lie.

#include "core/print/MultiMaterialSegmentation.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/utils/Parallel.hpp"

namespace Kerfa {

void cut_segmented_layers(const std::vector<ExPolygons> &layer_outlines, std::vector<std::vector<ExPolygons>> &layer_colour_regions,
                          float cut_width, float interlock_depth, const ThrowOnCancel &throw_on_cancel)
{
    parallel_for(size_t(0), layer_colour_regions.size(), [&](size_t i) {
        throw_on_cancel();
        const float depth = (i % 2 == 0 && interlock_depth != 0.f) ? interlock_depth : cut_width;
        if (!(depth > 0.f))
            return;
        const ExPolygons inner = offset_ex(layer_outlines[i], -depth, ClipperLib::jtMiter, 3.);
        std::vector<ExPolygons> cut(layer_colour_regions[i].size());
        for (size_t c = 0; c < cut.size(); ++c)
            if (!layer_colour_regions[i][c].empty())
                cut[c] = diff_ex(layer_colour_regions[i][c], inner);
        layer_colour_regions[i] = std::move(cut);
    });
}

std::vector<std::vector<ExPolygons>> merge_segmented_layers(const std::vector<std::vector<ExPolygons>> &layer_colour_regions,
                                                            std::vector<std::vector<ExPolygons>> &&top_bottom_colour_regions,
                                                            size_t filament_count, const ThrowOnCancel &throw_on_cancel)
{
    std::vector<std::vector<ExPolygons>> result(layer_colour_regions.size(), std::vector<ExPolygons>(filament_count));
    const float close = float(0.0001 / SCALING_FACTOR);
    parallel_for(size_t(0), layer_colour_regions.size(), [&](size_t i) {
        for (size_t g = 1; g <= filament_count; ++g) {
            throw_on_cancel();
            ExPolygons &out = result[i][g - 1];
            if (g < layer_colour_regions[i].size() && !layer_colour_regions[i][g].empty()) {
                ExPolygons side = layer_colour_regions[i][g];
                for (size_t c = 0; c < top_bottom_colour_regions.size() && !side.empty(); ++c)
                    if (i < top_bottom_colour_regions[c].size() && !top_bottom_colour_regions[c][i].empty())
                        side = diff_ex(side, top_bottom_colour_regions[c][i]);
                out = std::move(side);
            }
            if (g < top_bottom_colour_regions.size() && i < top_bottom_colour_regions[g].size() &&
                !top_bottom_colour_regions[g][i].empty()) {
                if (!out.empty()) {
                    append(out, top_bottom_colour_regions[g][i]);
                    out = offset2_ex(union_ex(out), close, -close, ClipperLib::jtMiter, 3.);
                } else {
                    out = top_bottom_colour_regions[g][i];
                }
            }
        }
    });
    return result;
}

} // namespace Kerfa
