// How far each seam candidate overhangs the layer below, and whether it lies
// inside the object's own material (where walls of two regions touch).

#include "core/gcode/SeamPlacer.hpp"

#include "core/geometry/index/AABBTreeLines.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/PrintObject.hpp"
#include "core/utils/Parallel.hpp"

#include <algorithm>
#include <memory>

namespace Kerfa {

void SeamPlacer::calculate_overhangs_and_layer_embedding(const PrintObject *po)
{
    using Distancer = AABBTreeLines::LinesDistancer<Linef>;
    std::vector<PrintObjectSeamData::LayerSeams> &layers = m_seams_by_object.at(po).per_layer;
    auto distancer_of = [po](size_t layer_idx) {
        return std::make_unique<Distancer>(to_unscaled_linesf(po->get_layer(layer_idx)->sliced_polygons));
    };

    // Each distancer serves its layer and then, as the lower one, the next layer
    // of the same range; only the first layer of a range builds one extra.
    parallel_for_chunks(size_t(0), layers.size(), [&](size_t begin, size_t end) {
        std::unique_ptr<Distancer> lower = begin > 0 ? distancer_of(begin - 1) : nullptr;
        for (size_t layer_idx = begin; layer_idx < end; ++layer_idx) {
            const Layer *layer = po->get_layer(layer_idx);
            size_t regions_with_walls = 0;
            for (const LayerRegion *region : layer->regions())
                if (!region->perimeters.entities.empty())
                    ++regions_with_walls;
            std::unique_ptr<Distancer> current = distancer_of(layer_idx);
            for (SeamPlacerImpl::SeamCandidate &candidate : layers[layer_idx].candidates) {
                const Vec2d p = candidate.position.head<2>().cast<double>();
                const double width = candidate.perimeter.line_width;
                if (lower) {
                    const double d = lower->distance_from_lines<true>(p);
                    candidate.overhang = float(std::max(0., d + 0.65 * width - layer->height));
                    candidate.unsupported_distance = float(d + 0.4 * width);
                }
                if (regions_with_walls >= 2)
                    candidate.own_layer_distance = float(current->distance_from_lines<true>(p) + 0.65 * width);
            }
            lower = std::move(current);
        }
    });
}

} // namespace Kerfa
