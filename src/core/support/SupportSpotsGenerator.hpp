#pragma once
// Curled extrusions: layer by layer from the bottom up, how high each piece
// of every outer wall curls up, from how far it hangs out over the layer
// below, how sharply the wall turns there and how much the piece under it
// curled. Pieces curling more than a tolerance are stored on their layer
// (Layer::curled_lines), where the G-code generator slows down over them.

#include "core/print/ExtrusionEntity.hpp"

#include <vector>

namespace Kerfa {

class Layer;
class LayerRegion;

namespace SupportSpotsGenerator {

// The estimate's constants. Band limits are in flow widths, the cap in
// layer heights.
struct Params
{
    float subdivision_length { 16.f }; // mm: longest piece after subdividing
    float curl_band_min { 0.2f };
    float curl_band_max { 1.1f };
    float curl_cap_factor { 10.f };
    float distance_factor { 1.f };
    float curl_tolerance { 0.1f }; // mm: lower curls are not stored
};

// Curl-up height (mm) of one piece hanging `distance` mm out over the layer
// below (negative inside it), turning by `curvature` (rad/mm, left positive),
// above a piece that curled `curl_below` mm.
float estimate_curled_up_height(float distance, float curvature, float layer_height, float flow_width,
                                float curl_below, const Params &params);

// Width (mm) of the region's flow used for extrusions of `role`.
float get_flow_width(const LayerRegion &region, ExtrusionRole role);

// Refills every layer's curled_lines; `layers` from the bottom up, each
// linked to the one below. Sequential: a layer needs the result below it.
void estimate_malformations(const std::vector<Layer *> &layers, const Params &params);

} // namespace SupportSpotsGenerator
} // namespace Kerfa
