#include "core/print/PrintObjectRegions.hpp"

#include <algorithm>

namespace Kerfa {

const PrintObjectRegions::VolumeExtents *PrintObjectRegions::LayerRangeRegions::find_volume_extents(ObjectID volume_id) const
{
    auto it = std::lower_bound(volume_extents.begin(), volume_extents.end(), volume_id,
                               [](const VolumeExtents &e, ObjectID id) { return e.volume_id < id; });
    return it != volume_extents.end() && it->volume_id == volume_id ? &*it : nullptr;
}

} // namespace Kerfa
