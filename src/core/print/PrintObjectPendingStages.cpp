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

} // namespace Kerfa
