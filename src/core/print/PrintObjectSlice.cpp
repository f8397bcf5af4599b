// The slicing step of a print object and its driver: layers from the layer
// height profile, volume slices, regions, conical overhangs, the hand-off to
// colour segmentation and interlocking, size compensation, islands and the
// first-layer volume groups.

#include "core/Exception.hpp"
#include "core/mesh/MeshEdgeIdsCache.hpp"
#include "core/mesh/TriangleMeshSlicer.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Flow.hpp"
#include "core/print/MultiMaterialSegmentation.hpp"
#include "core/print/PrintObject.hpp"
#include "core/support/InterlockingGenerator.hpp"
#include "core/print/PrintObjectRegions.hpp"
#include "core/print/SliceCompensation.hpp"
#include "core/print/SlicesToRegions.hpp"
#include "core/print/VolumeGrouping.hpp"
#include "core/print/VolumeSlices.hpp"
#include "core/utils/I18N.hpp"
#include "core/utils/Log.hpp"
#include "core/utils/Parallel.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <cmath>

namespace Kerfa {

namespace {

constexpr double EPSILON = 1e-4;

MeshSlicingMode slicing_mode_of(SlicingMode mode)
{
    switch (mode) {
    case smEvenOdd: return MeshSlicingMode::EvenOdd;
    case smCloseHoles: return MeshSlicingMode::Positive;
    default: return MeshSlicingMode::Regular;
    }
}

// Every part, negative volume and modifier of the object sliced at zs, by
// ascending volume id; volumes that give nothing are left out.
std::vector<VolumeSlices> slice_object_volumes(const PrintObject &object, const PrintObjectRegions &regions,
                                               const std::vector<float> &zs, const std::function<void()> &throw_on_cancel)
{
    // Volumes sharing one mesh (copies of a part, mirrored ones) number its
    // edges once, and the later steps of the object (support enforcers and
    // blockers) reuse the numbering. Meshes the object no longer has are let go.
    MeshEdgeIdsCache &edge_ids = object.edge_ids_cache();
    {
        std::vector<std::shared_ptr<const TriangleMesh>> meshes;
        for (const auto &v : object.model_object()->volumes)
            meshes.push_back(v->mesh_ptr());
        edge_ids.retain(meshes);
    }
    const PrintObjectConfig &config = object.config();
    const PrintConfig &print_config = object.print()->config();
    MeshSlicingParamsEx params;
    params.mode = slicing_mode_of(config.slicing_mode.value);
    params.mode_below = params.mode;
    params.mode_below_layers = 0;
    params.trafo = object.trafo_centered();
    params.closing_radius = float(config.slice_closing_radius.value);
    params.extra_offset = 0.f;
    params.resolution = print_config.resolution.value > 0.001 ? 0.0025 : 0.;

    std::vector<const ModelVolume *> volumes;
    for (const auto &v : object.model_object()->volumes)
        volumes.push_back(v.get());
    std::sort(volumes.begin(), volumes.end(), [](const ModelVolume *a, const ModelVolume *b) { return a->id() < b->id(); });

    std::vector<VolumeSlices> out;
    for (const ModelVolume *volume : volumes) {
        if (!(volume->is_model_part() || volume->is_negative_volume() || volume->is_modifier()))
            continue;
        MeshSlicingParamsEx volume_params = params;
        if (regions.layer_ranges.size() == 1) {
            const PrintObjectRegions::LayerRangeRegions &range = regions.layer_ranges.front();
            if (!range.has_volume(volume->id()))
                continue;
            if (volume->is_model_part() && print_config.spiral_mode.value) {
                volume_params.mode = MeshSlicingMode::PositiveLargestContour;
                auto it = std::find_if(range.volume_regions.begin(), range.volume_regions.end(),
                                       [volume](const auto &vr) { return vr.model_volume == volume; });
                if (it != range.volume_regions.end() && it->region != nullptr) {
                    const PrintRegionConfig &rc = it->region->config();
                    size_t below = size_t(std::max(0, rc.bottom_shell_layers.value));
                    while (below < zs.size() && double(zs[below]) < rc.bottom_shell_thickness.value - EPSILON)
                        ++below;
                    volume_params.mode_below_layers = below;
                }
            }
            out.push_back({ volume->id(), slice_volume(*volume, zs, volume_params, throw_on_cancel, &edge_ids) });
        } else {
            std::vector<std::pair<double, double>> ranges;
            for (const auto &range : regions.layer_ranges)
                if (range.has_volume(volume->id()))
                    ranges.push_back(range.z_range);
            if (ranges.empty())
                continue;
            out.push_back({ volume->id(), slice_volume(*volume, zs, ranges, volume_params, throw_on_cancel, &edge_ids) });
        }
        if (out.back().slices.empty())
            out.pop_back();
    }
    return out;
}

} // namespace

Transform3d PrintObject::trafo_centered() const
{
    Transform3d trafo = m_trafo;
    trafo.translation().x() -= double(m_center_offset.x()) * SCALING_FACTOR;
    trafo.translation().y() -= double(m_center_offset.y()) * SCALING_FACTOR;
    return trafo;
}

void PrintObject::slice()
{
    if (!this->set_started(PrintObjectStep::Slice))
        return;
    m_print->set_status(5, I18N::translate("Slicing mesh"), 2);
    std::vector<double> profile;
    update_layer_height_profile(*m_model_object, m_slicing_params, profile);
    m_print->throw_if_canceled();

    m_slices_typed = false;
    this->clear_layers();
    m_layers = new_layers(this, generate_object_layers(m_slicing_params, profile, m_config.precise_z_height.value));
    this->slice_volumes();
    m_print->throw_if_canceled();
    if (m_layers.empty())
        throw SlicingError(I18N::translate("No layers were detected. You might want to repair your STL file(s) or check "
                                           "their size or thickness and retry.") + "\n",
                           size_t(this->id().id));

    this->_transform_hole_to_polyholes();
    groupingVolumesForBrim(this, m_layers, 0);

    const PrintBase *print = m_print;
    parallel_for(size_t(0), m_layers.size(), [this, print](size_t idx) {
        print->throw_if_canceled();
        Layer *layer = m_layers[idx];
        layer->sliced_bboxes.clear();
        layer->sliced_bboxes.reserve(layer->sliced_polygons.size());
        for (const ExPolygon &island : layer->sliced_polygons)
            layer->sliced_bboxes.push_back(get_extents(island));
        layer->backup_untyped_slices();
    });
    this->set_done(PrintObjectStep::Slice);
}

void PrintObject::slice_volumes()
{
    BOOST_LOG_TRIVIAL(info) << "Slicing volumes..." << log_memory_info();
    if (m_shared_regions == nullptr)
        throw SlicingError(I18N::translate("The object has no print regions; apply the model to the print first."),
                           size_t(this->id().id));
    const PrintObjectRegions &regions = *m_shared_regions;
    m_all_regions.clear();
    for (const auto &region : regions.all_regions)
        m_all_regions.push_back(region.get());

    for (Layer *layer : m_layers) {
        layer->clear_regions();
        for (const PrintRegion *region : m_all_regions)
            layer->add_region(region);
    }

    const PrintBase *print = m_print;
    const std::function<void()> throw_on_cancel = [print]() { print->throw_if_canceled(); };
    const std::vector<float> zs = zs_from_layers(m_layers);
    std::vector<VolumeSlices> volume_slices;
    if (!zs.empty())
        volume_slices = slice_object_volumes(*this, regions, zs, throw_on_cancel);
    m_volume_slices = volume_slices;

    std::vector<std::vector<ExPolygons>> by_region =
        slices_to_regions(regions, zs, std::move(volume_slices), clip_multipart_objects, throw_on_cancel);
    for (size_t region_id = 0; region_id < by_region.size(); ++region_id)
        for (size_t layer_id = 0; layer_id < by_region[region_id].size() && layer_id < m_layers.size(); ++layer_id)
            if (!by_region[region_id][layer_id].empty())
                surfaces_append(m_layers[layer_id]->get_region(region_id)->slices.surfaces,
                                std::move(by_region[region_id][layer_id]), SurfaceType::Internal);

    BOOST_LOG_TRIVIAL(debug) << "Slicing volumes - removing top empty layers";
    while (!m_layers.empty() && m_layers.back()->empty()) {
        delete m_layers.back();
        m_layers.pop_back();
    }
    if (!m_layers.empty())
        m_layers.back()->upper_layer = nullptr;

    m_print->throw_if_canceled();
    this->apply_conical_overhang();

    if (m_print->config().filament_diameter.values.size() > 1 && m_model_object->is_mm_painted()) {
        if (m_config.xy_hole_compensation.value != 0. || m_config.xy_contour_compensation.value != 0.) {
            this->active_step_add_warning(PrintStateBase::WarningLevel::Serious,
                                          I18N::translate("An object's XY size compensation will not be used because it is also "
                                                          "color-painted.\nXY Size compensation can not be combined with "
                                                          "color-painting."));
            BOOST_LOG_TRIVIAL(info) << "xy compensation will not work for object " << m_model_object->name
                                    << " for multi filament.";
        }
        BOOST_LOG_TRIVIAL(debug) << "Slicing volumes - MMU segmentation";
        try {
            apply_mm_segmentation(*this, throw_on_cancel);
        } catch (const FlowErrorNegativeSpacing &) {
            throw SlicingError(I18N::translate("Colour segmentation failed for object \"") + m_model_object->name +
                                   I18N::translate("\": an outer wall line width is too small for the layer height."),
                               size_t(this->id().id));
        }
    }
    m_print->throw_if_canceled();
    InterlockingGenerator::generate_interlocking_structure(this);

    m_print->throw_if_canceled();
    BOOST_LOG_TRIVIAL(debug) << "Slicing volumes - make_slices in parallel - begin";
    compensate_layer_slices(*this, throw_on_cancel);
    m_print->throw_if_canceled();
    BOOST_LOG_TRIVIAL(debug) << "Slicing volumes - make_slices in parallel - end";
}

} // namespace Kerfa
