// The per-layer areas of an object's support enforcers or blockers, for the
// support generators.

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/mesh/MeshEdgeIdsCache.hpp"
#include "core/mesh/TriangleMeshSlicer.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/VolumeSlices.hpp"
#include "core/utils/Parallel.hpp"

#include <algorithm>

namespace Kerfa {

std::vector<Polygons> PrintObject::slice_support_volumes(ModelVolumeType type) const
{
    const auto &volumes = m_model_object->volumes;
    if (std::none_of(volumes.begin(), volumes.end(), [type](const auto &v) { return v->type() == type; }))
        return {};
    const std::vector<float> zs = zs_from_layers(m_layers);
    MeshSlicingParamsEx params;
    params.trafo = this->trafo_centered();
    const PrintBase *print = m_print;
    const std::function<void()> throw_on_cancel = [print]() { print->throw_if_canceled(); };

    // Numbered once per object, shared with the slicing step and the other
    // support passes.
    MeshEdgeIdsCache &edge_ids = m_edge_ids_cache;
    std::vector<Polygons> out;
    std::vector<bool> merged;
    bool any_merge = false;
    for (const auto &volume : volumes) {
        if (volume->type() != type)
            continue;
        std::vector<ExPolygons> slices = slice_volume(*volume, zs, params, throw_on_cancel, &edge_ids);
        if (out.empty()) {
            out.reserve(slices.size());
            for (const ExPolygons &s : slices)
                out.push_back(to_polygons(s));
        } else if (!slices.empty()) {
            if (merged.empty())
                merged.assign(out.size(), false);
            for (size_t i = 0; i < out.size() && i < slices.size(); ++i) {
                if (out[i].empty())
                    out[i] = to_polygons(slices[i]);
                else if (!slices[i].empty()) {
                    polygons_append(out[i], to_polygons(slices[i]));
                    merged[i] = true;
                    any_merge = true;
                }
            }
        }
    }
    if (any_merge) {
        std::vector<size_t> to_merge;
        for (size_t i = 0; i < merged.size(); ++i)
            if (merged[i])
                to_merge.push_back(i);
        parallel_for(size_t(0), to_merge.size(), [&](size_t k) { out[to_merge[k]] = union_(out[to_merge[k]]); });
    }
    return out;
}

} // namespace Kerfa
