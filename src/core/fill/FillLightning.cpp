#include "core/fill/FillLightning.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/fill/LightningDistanceField.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/index/EdgeGrid.hpp"
#include "core/geometry/primitives/ShortestPath.hpp"
#include "core/print/Flow.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/utils/Parallel.hpp"

namespace Kerfa {
namespace FillLightning {

namespace {

constexpr coord_t kLocatorCellSize = 4000000; // 4 mm
constexpr coord_t kBoxMargin = 100;           // 0.0001 mm
// Layers whose distance fields are set up together before their trees grow:
// enough to keep the threads busy, few enough to bound the memory.
constexpr size_t kFieldBatch = 32;

// The region that asks for lightning infill: the first with a density above 0.
const PrintRegion *lightning_region(const PrintObject &object)
{
    for (const PrintRegion *region : object.all_regions())
        if (region->config().sparse_infill_density.value > 0 &&
            region->config().sparse_infill_pattern.value == ipLightning)
            return region;
    return nullptr;
}

double max_nozzle(const PrintObject &object)
{
    const std::vector<double> &nozzles = object.print()->config().nozzle_diameter.values;
    return nozzles.empty() ? 0.4 : *std::max_element(nozzles.begin(), nozzles.end());
}

// Infill line width (scaled, single precision) of a region, falling back to
// the object's line width and then to the automatic width.
float infill_width_scaled(const PrintObject &object, const PrintRegionConfig *region)
{
    const double nozzle = max_nozzle(object);
    float width = region ? float(region->sparse_infill_line_width.get_abs_value(nozzle) / SCALING_FACTOR) : 0.f;
    if (width < 0.0001f) {
        const double object_width = object.config().line_width.get_abs_value(nozzle);
        const double mm = object_width >= 0.0001 ? object_width
                                                 : double(Flow::auto_extrusion_width(frSparseInfill, float(nozzle)));
        width = float(mm / SCALING_FACTOR);
    }
    return width;
}

Polygons infill_outlines(const Kerfa::Layer &layer)
{
    Polygons out;
    for (const LayerRegion *region : layer.regions())
        for (const Surface &surface : region->fill_surfaces.surfaces)
            if (surface.surface_type == SurfaceType::Internal || surface.surface_type == SurfaceType::InternalVoid)
                polygons_append(out, to_polygons(surface.expolygon));
    return out;
}

BoundingBox grown(BoundingBox box)
{
    if (box.defined) {
        box.min -= Point(kBoxMargin, kBoxMargin);
        box.max += Point(kBoxMargin, kBoxMargin);
    }
    return box;
}

} // namespace

void GeneratorDeleter::operator()(Generator *p) const { delete p; }

void Generator::set_parameters(const PrintObject &print_object, double)
{
    const double layer_thickness = print_object.config().layer_height.value / SCALING_FACTOR;
    const coord_t per_layer = coord_t(layer_thickness * std::tan(M_PI / 4.));
    m_wall_supporting_radius = per_layer;
    m_prune_length = per_layer;
    m_straightening_max_distance = per_layer;
}

Generator::Generator(const PrintObject &print_object, const std::function<void()> &throw_on_cancel)
{
    const PrintRegion *region = lightning_region(print_object);
    if (region == nullptr)
        throw InvalidArgument("Lightning infill needs a region with the lightning pattern and a density above 0");
    const float width = infill_width_scaled(print_object, &region->config());
    m_supporting_radius =
        coord_t(double(coord_t(width) * 100) / region->config().sparse_infill_density.value);
    set_parameters(print_object, 0.);

    const auto &layers = print_object.layers();
    std::vector<Polygons> outlines(layers.size());
    parallel_for(size_t(0), layers.size(), [&](size_t i) { outlines[i] = infill_outlines(*layers[i]); },
                 ParallelOptions().with_cancel(throw_on_cancel));
    generateInitialInternalOverhangs(outlines, throw_on_cancel);
    generateTrees(outlines, throw_on_cancel);
}

Generator::Generator(const PrintObject *print_object, const std::vector<Polygons> &contours,
                     const std::vector<Polygons> &overhangs, const std::function<void()> &throw_on_cancel,
                     float density)
{
    const PrintRegionConfig *first =
        print_object->num_printing_regions() > 0 ? &print_object->printing_region(0).config() : nullptr;
    const float width = infill_width_scaled(*print_object, first);
    m_supporting_radius = coord_t(float(coord_t(width)) / std::max(density, 0.15f));
    set_parameters(*print_object, 0.);
    m_overhang_per_layer = overhangs;
    if (contours.empty())
        return;
    generateTrees(contours, throw_on_cancel);
}

void Generator::generateInitialInternalOverhangs(const std::vector<Polygons> &outlines,
                                                 const std::function<void()> &throw_on_cancel)
{
    m_overhang_per_layer.assign(outlines.size(), Polygons());
    m_overhang_areas.assign(outlines.size(), ExPolygons());
    const Polygons none;
    parallel_for(
        size_t(0), outlines.size(),
        [&](size_t idx) {
            const Polygons &here = outlines[idx];
            const Polygons &above = idx + 1 < outlines.size() ? outlines[idx + 1] : none;
            if (here.empty())
                return;
            // Most layers' overhang is empty or a sliver along the walls that
            // the distance field would drop unsampled; those skip the costly
            // offset.
            if (DistanceField::too_thin_to_sample(m_supporting_radius, here, m_wall_supporting_radius, above))
                return;
            m_overhang_areas[idx] = diff_ex(offset(here, -float(m_wall_supporting_radius)), above);
            m_overhang_per_layer[idx] = to_polygons(m_overhang_areas[idx]);
        },
        ParallelOptions().with_cancel(throw_on_cancel));
}

void Generator::generateTrees(const std::vector<Polygons> &outlines, const std::function<void()> &throw_on_cancel)
{
    m_lightning_layers.assign(outlines.size(), Layer());
    if (outlines.empty())
        return;
    if (m_overhang_per_layer.size() < outlines.size())
        m_overhang_per_layer.resize(outlines.size());

    EdgeGrid::Grid grid;
    grid.set_bbox(grown(get_extents(outlines.back())));
    grid.create(outlines.back(), kLocatorCellSize);

    // The distance fields depend on their own layer only: a batch of them is
    // set up in parallel, then the trees grow through the batch top-down.
    std::vector<std::optional<DistanceField>> fields;
    size_t batch_end = 0;
    auto needs_trees = [&](size_t layer_id) {
        return get_extents(outlines[layer_id]).defined || !m_overhang_per_layer[layer_id].empty();
    };
    for (size_t layer_id = outlines.size(); layer_id-- > 0;) {
        throw_on_cancel();
        if (layer_id + 1 == outlines.size() || layer_id + 1 == batch_end) {
            batch_end = layer_id + 1 >= kFieldBatch ? layer_id + 1 - kFieldBatch : 0;
            fields.clear();
            fields.resize(layer_id + 1 - batch_end);
            parallel_for(
                batch_end, layer_id + 1,
                [&](size_t i) {
                    if (!needs_trees(i))
                        return;
                    const BoundingBox box = get_extents(outlines[i]);
                    if (i < m_overhang_areas.size()) {
                        fields[i - batch_end].emplace(m_supporting_radius, box, m_overhang_areas[i]);
                        ExPolygons().swap(m_overhang_areas[i]);
                    } else
                        fields[i - batch_end].emplace(m_supporting_radius, box, m_overhang_per_layer[i]);
                },
                ParallelOptions().with_cancel(throw_on_cancel));
        }
        const Polygons &current_outlines = outlines[layer_id];
        const BoundingBox outlines_box = get_extents(current_outlines);
        Layer &current = m_lightning_layers[layer_id];
        std::vector<NodeSPtr> to_reconnect = current.tree_roots;
        if (needs_trees(layer_id)) {
            std::optional<DistanceField> &field = fields[layer_id - batch_end];
            current.generateNewTrees(*field, current_outlines, outlines_box, grid, m_supporting_radius,
                                     m_wall_supporting_radius, throw_on_cancel);
            field.reset();
            current.reconnectRoots(to_reconnect, current_outlines, outlines_box, grid, m_supporting_radius,
                                   m_wall_supporting_radius);
        }
        if (layer_id == 0)
            break;

        const Polygons &below = outlines[layer_id - 1];
        BoundingBox box = grown(get_extents(below));
        if (grid.bbox().defined)
            box.merge(grid.bbox());
        if (!current.tree_roots.empty()) {
            BoundingBox trees;
            for (const NodeSPtr &root : current.tree_roots)
                trees.merge(get_extents(root));
            box.merge(grown(trees));
        }
        grid.set_bbox(box);
        grid.create(below, kLocatorCellSize);

        std::vector<NodeSPtr> &next_roots = m_lightning_layers[layer_id - 1].tree_roots;
        for (const NodeSPtr &root : current.tree_roots)
            root->propagateToNextLayer(next_roots, below, grid, m_prune_length, m_straightening_max_distance,
                                       kLocatorCellSize / 2);
    }
}

GeneratorPtr build_generator(const PrintObject &print_object, const std::function<void()> &throw_on_cancel)
{
    return GeneratorPtr(new Generator(print_object, throw_on_cancel));
}

void Filler::_fill_surface_single(const FillParams &params, unsigned int, const InfillDirection &, ExPolygon expolygon,
                                  Polylines &polylines_out)
{
    if (generator == nullptr)
        throw RuntimeError("Lightning infill was requested without its tree generator");
    if (layer_id >= generator->num_layers())
        return;
    const coord_t overlap_reduction = coord_t((0.5 * spacing - overlap) / SCALING_FACTOR);
    Polylines lines = generator->getTreesForLayer(layer_id).convertToLines(to_polygons(expolygon), overlap_reduction);
    if (params.anchor_length_max < 0.05f || lines.size() <= 1) {
        Polylines chained = chain_polylines(std::move(lines));
        polylines_out.insert(polylines_out.end(), std::make_move_iterator(chained.begin()),
                             std::make_move_iterator(chained.end()));
    } else {
        Fill::connect_infill(std::move(lines), expolygon, polylines_out, spacing, params);
    }
}

} // namespace FillLightning
} // namespace Kerfa
