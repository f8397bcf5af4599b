// Colour segmentation driver: owns the working data of one object and runs
// the stages in order, polling cancellation between them.

#include "core/print/MultiMaterialSegmentation.hpp"

#include "core/geometry/index/EdgeGrid.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/Layer.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/utils/Log.hpp"
#include "core/utils/Parallel.hpp"

#include <boost/log/trivial.hpp>

namespace Kerfa {

std::vector<std::vector<ExPolygons>> multi_material_segmentation_by_painting(const PrintObject &object,
                                                                             const ThrowOnCancel &throw_on_cancel)
{
    const size_t filament_count = object.print()->config().filament_colour.values.size();
    const std::vector<Layer *> &layers = object.layers();
    const size_t num_layers = layers.size();

    std::vector<std::vector<ExPolygons>> layer_colour_regions(num_layers, std::vector<ExPolygons>(filament_count + 1));
    std::vector<PaintedLines> layer_painted_lines(num_layers);
    PaintedLinesMutexes painted_lines_locks;
    std::vector<EdgeGrid::Grid> layer_edge_grids(num_layers);
    std::vector<ExPolygons> layer_outlines(num_layers);

    throw_on_cancel();

    BOOST_LOG_TRIVIAL(debug) << "MM segmentation - slices preparation in parallel - begin";
    parallel_for(size_t(0), num_layers, [&](size_t i) {
        throw_on_cancel();
        layer_outlines[i] = prepare_layer_slices(*layers[i]);
    });
    BOOST_LOG_TRIVIAL(debug) << "MM segmentation - slices preparation in parallel - end";

    std::vector<BoundingBox> layer_boxes(num_layers);
    for (size_t i = 0; i < num_layers; ++i) {
        throw_on_cancel();
        layer_boxes[i] = get_extents(layers[i]->regions());
        if (!layer_outlines[i].empty())
            layer_boxes[i].merge(get_extents(layer_outlines[i]));
    }
    for (size_t i = 0; i < num_layers; ++i) {
        throw_on_cancel();
        BoundingBox box = layer_boxes[i];
        if (i >= 2)
            box.merge(layer_boxes[i - 1]);
        if (i + 1 < num_layers)
            box.merge(layer_boxes[i + 1]);
        box.offset(20. * (0.0001 / SCALING_FACTOR));
        layer_edge_grids[i].set_bbox(box);
        layer_edge_grids[i].create(layer_outlines[i], coord_t(10. / SCALING_FACTOR));
    }

    BOOST_LOG_TRIVIAL(debug) << "MM segmentation - projection of painted triangles - begin";
    if (object.model_object() != nullptr && filament_count > 0)
        for (const auto &volume : object.model_object()->volumes)
            parallel_for(size_t(1), filament_count + 1, [&](size_t extruder) {
                throw_on_cancel();
                project_painted_facets(object, *volume, int(extruder), layer_edge_grids, layer_outlines, layer_painted_lines,
                                       painted_lines_locks);
            });
    BOOST_LOG_TRIVIAL(debug) << "MM segmentation - projection of painted triangles - end";
    BOOST_LOG_TRIVIAL(debug) << "MM segmentation - painted layers count: "
                             << std::count_if(layer_painted_lines.begin(), layer_painted_lines.end(),
                                              [](const PaintedLines &l) { return !l.empty(); });

    BOOST_LOG_TRIVIAL(debug) << "MM segmentation - layers segmentation in parallel - begin";
    parallel_for_chunks(size_t(0), num_layers, [&](size_t begin, size_t end) {
        segment_painted_layer(begin, end, layer_edge_grids, layer_outlines, layer_painted_lines, layer_colour_regions, filament_count,
                              throw_on_cancel);
    });
    BOOST_LOG_TRIVIAL(debug) << "MM segmentation - layers segmentation in parallel - end";
    throw_on_cancel();

    const PrintObjectConfig &config = object.config();
    if (!config.interlocking_beam.value &&
        (config.mmu_segmented_region_max_width.value > 0. || config.mmu_segmented_region_interlocking_depth.value > 0.)) {
        BOOST_LOG_TRIVIAL(debug) << "MM segmentation - cutting segmented layers in parallel - begin";
        cut_segmented_layers(layer_outlines, layer_colour_regions, float(config.mmu_segmented_region_max_width.value / SCALING_FACTOR),
                             float(config.mmu_segmented_region_interlocking_depth.value / SCALING_FACTOR), throw_on_cancel);
        BOOST_LOG_TRIVIAL(debug) << "MM segmentation - cutting segmented layers in parallel - end";
        throw_on_cancel();
    }

    std::vector<std::vector<ExPolygons>> top_bottom_colour_regions =
        mmu_segmentation_top_and_bottom_layers(object, layer_outlines, throw_on_cancel);

    BOOST_LOG_TRIVIAL(debug) << "MM segmentation - merging segmented layers in parallel - begin";
    std::vector<std::vector<ExPolygons>> result =
        merge_segmented_layers(layer_colour_regions, std::move(top_bottom_colour_regions), filament_count, throw_on_cancel);
    BOOST_LOG_TRIVIAL(debug) << "MM segmentation - merging segmented layers in parallel - end";
    throw_on_cancel();
    return result;
}

} // namespace Kerfa
