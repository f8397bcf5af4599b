#include "core/fill/LayerFill.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/fill/FillLightning.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"

namespace Kerfa {

namespace {

bool is_solid_kind(SurfaceType type)
{
    return type == SurfaceType::Top || type == SurfaceType::Bottom || type == SurfaceType::BottomBridge ||
           type == SurfaceType::InternalSolid || type == SurfaceType::InternalBridge;
}

// "crosszag" moves its pattern by one step more every second layer,
// alternating sides.
int64_t crosszag_shift(size_t n, const PrintRegionConfig &config)
{
    const double step = config.infill_shift_step.value / SCALING_FACTOR;
    return int64_t((n % 2 == 1 ? 1. : -1.) * step * double(n / 2));
}

// Mirrors the area for a mirrored pattern; the filler mirrors its lines back.
void mirror_for_pattern(const Fill &filler, FillParams &params, ExPolygon &area)
{
    if (!params.symmetric_infill)
        return;
    BoundingBox box = filler.bounding_box;
    box.merge(Point(box.min.y(), box.min.x()));
    box.merge(Point(box.max.y(), box.max.x()));
    box.scale(std::sqrt(2.));
    params.symmetry_axis_x = box.center().x();
    area.symmetric_y(coord_t(params.symmetry_axis_x));
}

// Lightning fillers read the object's trees by the layer's index in the object.
void attach_lightning(Fill &filler, const Layer &layer, const FillLightning::Generator *generator)
{
    auto *lightning = dynamic_cast<FillLightning::Filler *>(&filler);
    if (lightning == nullptr)
        return;
    lightning->generator = generator;
    const auto &layers = layer.object()->layers();
    lightning->layer_id = layers.empty() ? 0 : layer.id() - layers.front()->id();
}

} // namespace

BoundingBox fill_bounding_box(const PrintObject &object)
{
    BoundingBox islands;
    for (const Layer *layer : object.layers()) {
        if (layer->sliced_bboxes.size() == layer->sliced_polygons.size()) {
            for (const BoundingBox &b : layer->sliced_bboxes)
                if (b.defined)
                    islands.merge(b);
        } else {
            for (const ExPolygon &island : layer->sliced_polygons)
                islands.merge(get_extents(island.contour));
        }
    }
    if (!islands.defined)
        return BoundingBox();
    // Centred on the origin: patterns laid over this box, turned by any angle
    // about the origin, must still cover every island, and mirrored patterns
    // mirror about its centre line x = 0.
    const coord_t half_x = std::max(std::abs(islands.min.x()), std::abs(islands.max.x()));
    const coord_t half_y = std::max(std::abs(islands.min.y()), std::abs(islands.max.y()));
    BoundingBox box(Point(-half_x, -half_y), Point(half_x, half_y));
    if (!(box.min.x() < box.max.x() && box.min.y() < box.max.y()))
        box.defined = false;
    return box;
}

void setup_filler(const Layer &layer, const SurfaceFill &fill, const BoundingBox &box,
                  const FillAdaptive::Octree *adaptive_fill_octree, const FillAdaptive::Octree *support_fill_octree,
                  Fill &filler, FillParams &params)
{
    const PrintObject &object = *layer.object();
    const PrintRegionConfig &region_config = layer.get_region(fill.region_id)->region().config();
    const SurfaceFillParams &group = fill.params;

    filler.bounding_box = box;
    filler.layer_id = layer.id();
    filler.z = layer.print_z;
    filler.angle = group.angle;
    filler.rotate_odd_layers = group.alternate_direction;
    filler.adaptive_octree = group.pattern == ipSupportCubic ? support_fill_octree : adaptive_fill_octree;
    filler.print_config = &object.print()->config();
    filler.object_config = &object.config();
    // Dense fills may link neighbouring lines along the outline; bridges never.
    filler.max_link_length =
        (!group.bridge && group.density > 80.f) ? int64_t(3. * group.spacing / SCALING_FACTOR) : int64_t(0);
    filler.loop_clip_length =
        int64_t(region_config.seam_gap.get_abs_value(double(group.flow.nozzle_diameter())) / SCALING_FACTOR);

    params = FillParams();
    params.density = float(0.01 * double(group.density));
    params.anchor_length = group.anchor_length;
    params.anchor_length_max = group.anchor_length_max;
    params.resolution = object.print()->config().resolution.value;
    params.keep_spacing = false;
    params.monotonic = false;
    params.use_arachne = group.pattern == ipConcentric || group.pattern == ipConcentricInternal;
    params.layer_height = layer.height;
    params.lattice_angle_1 = double(group.lattice_angle_1);
    params.lattice_angle_2 = double(group.lattice_angle_2);
    params.flow = group.flow;
    params.extrusion_role = group.extrusion_role;
    params.internal_flow = !group.bridge && !is_solid_kind(fill.surface.surface_type);
    params.region_config = &region_config;
    params.reversible = group.pattern != ipGrid;
    params.pattern = group.pattern;
    if (group.pattern == ipCrossZag) {
        params.pattern_shift = crosszag_shift(filler.layer_id, region_config);
        params.symmetric_infill = group.symmetric_infill_y_axis;
    }
}

void Layer::make_fills(const FillAdaptive::Octree *adaptive_fill_octree, const FillAdaptive::Octree *support_fill_octree,
                       const FillLightning::Generator *lightning_generator)
{
    for (LayerRegion *layerm : m_regions)
        layerm->fills.clear();

    SurfaceFills groups = group_fills(*this);
    const BoundingBox box = groups.empty() ? BoundingBox() : fill_bounding_box(*m_object);

    for (SurfaceFill &fill : groups) {
        std::unique_ptr<Fill> filler(Fill::new_from_type(fill.params.pattern));
        FillParams params;
        setup_filler(*this, fill, box, adaptive_fill_octree, support_fill_octree, *filler, params);
        attach_lightning(*filler, *this, lightning_generator);

        LayerRegion &layerm = *m_regions[fill.region_id];
        const PrintRegionConfig &region_config = layerm.region().config();
        const SurfaceType kind = fill.surface.surface_type;
        for (ExPolygon &area : fill.expolygons) {
            filler->no_overlap_areas =
                intersection_ex(fill.no_overlap_expolygons, ExPolygons { area }, ApplySafetyOffset::On);
            mirror_for_pattern(*filler, params, area);
            filler->spacing = fill.params.spacing;
            fill.surface.expolygon = std::move(area);
            if (fill.params.bridge && fill.params.density > 99.f &&
                (kind == SurfaceType::Top || kind == SurfaceType::Bottom || kind == SurfaceType::BottomBridge)) {
                params.density = float(region_config.bridge_density.value * 0.01);
                params.keep_spacing = true;
            } else if (kind == SurfaceType::InternalBridge) {
                params.density = float(m_object->config().internal_bridge_density.value * 0.01);
                params.keep_spacing = true;
            }
            filler->fill_surface_extrusion(&fill.surface, params, layerm.fills.entities);
        }
    }

    // Thin fills always follow all infill of their region.
    for (LayerRegion *layerm : m_regions)
        for (const ExtrusionEntity *entity : layerm->thin_fills.entities) {
            auto *collection = new ExtrusionEntityCollection();
            layerm->fills.entities.push_back(collection);
            collection->entities.push_back(entity->clone());
        }
}

Polylines generate_sparse_infill_polylines_for_anchoring(const Layer &layer,
                                                         const FillAdaptive::Octree *adaptive_fill_octree,
                                                         const FillAdaptive::Octree *support_fill_octree,
                                                         const FillLightning::Generator *lightning_generator)
{
    Polylines out;
    SurfaceFills groups = group_fills(layer);
    const PrintObject &object = *layer.object();
    const BoundingBox box = groups.empty() ? BoundingBox() : fill_bounding_box(object);
    const size_t first_layer_id = object.layers().empty() ? 0 : object.layers().front()->id();

    for (SurfaceFill &fill : groups) {
        if (fill.surface.surface_type != SurfaceType::Internal || fill.params.pattern == ipSupportBase ||
            fill.params.pattern == ipConcentricInternal)
            continue;
        std::unique_ptr<Fill> filler(Fill::new_from_type(fill.params.pattern));
        FillParams params;
        setup_filler(layer, fill, box, adaptive_fill_octree, support_fill_octree, *filler, params);
        // Counted from the object's first layer; lines only, no extrusion settings.
        filler->layer_id = layer.id() - first_layer_id;
        const PrintRegionConfig &region_config = layer.get_region(fill.region_id)->region().config();
        attach_lightning(*filler, layer, lightning_generator);
        params.pattern_shift = fill.params.pattern == ipCrossZag ? crosszag_shift(filler->layer_id, region_config) : 0;
        params.flow = Flow();
        params.extrusion_role = ExtrusionRole::Undefined;
        params.region_config = nullptr;
        params.use_arachne = false;
        params.keep_spacing = false;
        params.monotonic = false;
        params.internal_flow = false;
        params.reversible = true;

        for (ExPolygon &area : fill.expolygons) {
            mirror_for_pattern(*filler, params, area);
            filler->spacing = fill.params.spacing;
            fill.surface.expolygon = std::move(area);
            try {
                Polylines lines = filler->fill_surface(&fill.surface, params);
                out.insert(out.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
            } catch (const InfillFailedException &) {
                // Only this area has no anchoring lines.
            }
        }
    }
    return out;
}

} // namespace Kerfa
