// Object steps and prepare-infill stages whose machinery is not built yet.
// Each one does its whole job when the settings leave it nothing to do, and
// otherwise fails with a message saying what is missing, so a print never
// comes out silently without it. Each function moves to its own file when
// its stage is built.

#include "core/Exception.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/utils/Log.hpp"

#include <boost/log/trivial.hpp>

namespace Kerfa {

void PrintObject::discover_vertical_shells()
{
    BOOST_LOG_TRIVIAL(info) << "Discovering vertical shells..." << log_memory_info();
    for (const PrintRegion *region : m_all_regions)
        if (region->config().ensure_vertical_shell_thickness.value == evstAll)
            throw RuntimeError("Vertical shells are not available yet. Set \"Ensure vertical shell thickness\" to "
                               "another value than \"All\" to slice this object.");
}

void PrintObject::discover_horizontal_shells()
{
    BOOST_LOG_TRIVIAL(info) << "Discovering horizontal shells..." << log_memory_info();
    for (const PrintRegion *region : m_all_regions) {
        const PrintRegionConfig &config = region->config();
        if (config.ensure_vertical_shell_thickness.value == evstAll)
            continue;
        if (config.top_shell_layers.value > 0 || config.bottom_shell_layers.value > 0 ||
            config.top_shell_thickness.value > 0 || config.bottom_shell_thickness.value > 0)
            throw RuntimeError("Horizontal shells are not available yet: top and bottom shells need zero shell layers "
                               "and zero shell thickness to slice this object.");
    }
}

void PrintObject::bridge_over_infill()
{
    BOOST_LOG_TRIVIAL(info) << "Bridge over infill - Start" << log_memory_info();
    // Internal bridges over sparse infill are not built yet. Internal solid
    // infill resting on sparse infill then prints without them: say so.
    bool candidates = false;
    for (size_t idx = 1; idx < m_layers.size() && !candidates; ++idx)
        for (const LayerRegion *region : m_layers[idx]->regions())
            if (region->region().config().sparse_infill_density.value > 0 &&
                region->fill_surfaces.has(SurfaceType::InternalSolid)) {
                candidates = true;
                break;
            }
    if (candidates)
        this->active_step_add_warning(PrintStateBase::WarningLevel::Notice,
                                      "Internal bridges over sparse infill are not generated yet: solid infill above "
                                      "sparse infill is printed without a bridge layer.");
}

void PrintObject::combine_infill()
{
    for (const PrintRegion *region : m_all_regions)
        if (region->config().infill_combination.value && region->config().sparse_infill_density.value != 0)
            throw RuntimeError("Infill combination is not available yet. Turn off \"Infill combination\" to slice this object.");
}

} // namespace Kerfa
