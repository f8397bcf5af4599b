#include "core/print/VolumeSlices.hpp"

#include "core/mesh/MeshEdgeIdsCache.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/Layer.hpp"
#include "core/print/PrintObject.hpp"

#include <cstdint>

namespace Kerfa {

std::vector<Layer *> new_layers(PrintObject *print_object, const std::vector<double> &object_layers)
{
    const SlicingParameters &params = print_object->slicing_parameters();
    const size_t             first_id = params.raft_layers();
    std::vector<Layer *>     layers;
    layers.reserve(object_layers.size() / 2);
    Layer *prev = nullptr;
    for (size_t i = 0; i + 1 < object_layers.size(); i += 2) {
        const double bottom = object_layers[i], top = object_layers[i + 1];
        auto *layer = new Layer(first_id + i / 2, print_object, top - bottom, top + params.object_bottom_z,
                                0.5 * (bottom + top));
        if (prev != nullptr) {
            prev->upper_layer  = layer;
            layer->lower_layer = prev;
        }
        layers.push_back(layer);
        prev = layer;
    }
    return layers;
}

std::vector<float> zs_from_layers(const std::vector<Layer *> &layers)
{
    std::vector<float> zs;
    zs.reserve(layers.size());
    for (const Layer *layer : layers)
        zs.push_back(float(layer->slice_z));
    return zs;
}

std::vector<ExPolygons> slice_volume(const ModelVolume &volume, const std::vector<float> &zs,
                                     const MeshSlicingParamsEx &params, const std::function<void()> &throw_on_cancel,
                                     MeshEdgeIdsCache *edge_ids)
{
    if (zs.empty())
        return {};
    const indexed_triangle_set &mesh = volume.mesh().its;
    if (mesh.indices.empty())
        return {};
    MeshSlicingParamsEx volume_params = params;
    volume_params.trafo               = params.trafo * volume.get_matrix();
    std::vector<ExPolygons> slices;
    // A mirroring placement would turn the slices inside out; only then is
    // the mesh copied.
    const bool mirrored = volume_params.trafo.linear().determinant() < 0.;
    const MeshEdgeIdsCache::EdgeIds ids = edge_ids ? edge_ids->get(volume.mesh_ptr(), mirrored, throw_on_cancel) : nullptr;
    if (mirrored) {
        indexed_triangle_set flipped = mesh;
        its_flip_triangles(flipped);
        slices = ids ? slice_mesh_ex(flipped, *ids, zs, volume_params, throw_on_cancel)
                     : slice_mesh_ex(flipped, zs, volume_params, throw_on_cancel);
    } else {
        slices = ids ? slice_mesh_ex(mesh, *ids, zs, volume_params, throw_on_cancel)
                     : slice_mesh_ex(mesh, zs, volume_params, throw_on_cancel);
    }
    throw_on_cancel();
    return slices;
}

std::vector<ExPolygons> slice_volume(const ModelVolume &volume, const std::vector<float> &zs,
                                     const std::vector<std::pair<double, double>> &ranges,
                                     const MeshSlicingParamsEx &params, const std::function<void()> &throw_on_cancel,
                                     MeshEdgeIdsCache *edge_ids)
{
    if (zs.empty() || ranges.empty())
        return {};
    if (ranges.size() == 1 && ranges.front().first <= zs.front() && ranges.front().second > zs.back())
        return slice_volume(volume, zs, params, throw_on_cancel, edge_ids);

    std::vector<float>                   filtered;
    std::vector<std::pair<size_t, size_t>> spans;
    size_t                                i = 0;
    for (const auto &[low, high] : ranges) {
        while (i < zs.size() && zs[i] < low)
            ++i;
        const size_t begin = i;
        while (i < zs.size() && zs[i] < high)
            filtered.push_back(zs[i++]);
        if (i > begin)
            spans.emplace_back(begin, i);
    }
    if (spans.empty())
        return {};
    std::vector<ExPolygons> sliced = slice_volume(volume, filtered, params, throw_on_cancel, edge_ids);
    std::vector<ExPolygons> out(zs.size());
    size_t                  next = 0;
    for (const auto &[begin, end] : spans)
        for (size_t k = begin; k < end && next < sliced.size(); ++k)
            out[k] = std::move(sliced[next++]);
    return out;
}

ExPolygons to_expolygons(Surfaces &&surfaces)
{
    ExPolygons out;
    out.reserve(surfaces.size());
    for (Surface &surface : surfaces)
        out.push_back(std::move(surface.expolygon));
    surfaces.clear();
    return out;
}

} // namespace Kerfa
