#include "core/support/TreeSupport3DPlacement.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/support/TreeModelVolumes.hpp"
#include "core/support/TreeSupport3DReport.hpp"
#include "core/support/TreeSupport3DSafeOffset.hpp"

#include <boost/log/trivial.hpp>
#include <tbb/parallel_for_each.h>

namespace Kerfa::TreeSupport3D {

bool set_points_on_areas(const SupportElement &element, SupportElements *layer_above, const WarningSink &warn)
{
    if (!element.state.result_on_layer_is_set()) {
        static const char *message = "Uninitialized support element. A branch may be missing.";
        BOOST_LOG_TRIVIAL(warning) << "Uninitialized support element";
        tree_support_error_report(message, true);
        // Missing support must be visible to the user, not only in the log.
        if (warn)
            warn(message);
        return false;
    }
    if (layer_above == nullptr || element.parents.empty())
        return true;
    for (int32_t index : element.parents) {
        SupportElement &parent = (*layer_above)[size_t(index)];
        if (!parent.state.result_on_layer_is_set())
            parent.state.result_on_layer = move_inside_if_outside(parent.influence_area, element.state.result_on_layer);
        parent.state.marked = true;
    }
    return true;
}

void set_to_model_contact_simple(SupportElement &element)
{
    const Point best = move_inside_if_outside(element.influence_area, element.state.next_position);
    element.state.result_on_layer = best;
    BOOST_LOG_TRIVIAL(debug) << "Added NON gracious Support On Model Point (" << best.x() << "," << best.y()
                             << "). The current layer is " << element.state.layer_idx;
}

void clip_layers_to_bed(SupportGeneratorLayersPtr &layers, const TreeModelVolumes &volumes)
{
    const Polygons bed { volumes.bed_outline() };
    tbb::parallel_for_each(layers.begin(), layers.end(), [&bed](SupportGeneratorLayer *layer) {
        if (layer != nullptr)
            layer->polygons = intersection(layer->polygons, bed);
    });
}

} // namespace Kerfa::TreeSupport3D
