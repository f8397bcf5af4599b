#include "core/print/Layer.hpp"

#include "core/Exception.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/ShortestPath.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"

namespace Kerfa {

Layer::Layer(size_t id, PrintObject *object, double height, double print_z, double slice_z)
    : slice_z(slice_z), print_z(print_z), height(height), m_id(id), m_object(object)
{}

Layer::~Layer()
{
    upper_layer = lower_layer = nullptr;
    this->clear_regions();
}

LayerRegion *Layer::add_region(const PrintRegion *print_region)
{
    m_regions.push_back(new LayerRegion(this, print_region));
    return m_regions.back();
}

void Layer::clear_regions()
{
    for (LayerRegion *region : m_regions)
        delete region;
    m_regions.clear();
}

bool Layer::has_extrusions() const
{
    for (const LayerRegion *region : m_regions)
        if (!region->perimeters.entities.empty() || !region->fills.entities.empty())
            return true;
    return false;
}

bool Layer::empty() const
{
    for (const LayerRegion *region : m_regions)
        if (region != nullptr && !region->slices.empty())
            return false;
    return true;
}

void Layer::make_slices()
{
    ExPolygons islands;
    if (m_regions.size() == 1) {
        islands.reserve(m_regions.front()->slices.size());
        for (const Surface &surface : m_regions.front()->slices)
            islands.push_back(surface.expolygon);
    } else {
        Polygons polygons;
        for (const LayerRegion *region : m_regions)
            polygons_append(polygons, to_polygons(region->slices.surfaces));
        // One outward offset unites touching regions and closes hairline gaps.
        islands = offset_ex(polygons, 10.f);
    }
    Points ordering_points;
    ordering_points.reserve(islands.size());
    for (const ExPolygon &island : islands)
        ordering_points.push_back(island.contour.points.front());
    sliced_polygons.clear();
    sliced_polygons.reserve(islands.size());
    for (size_t idx : chain_points(ordering_points))
        sliced_polygons.push_back(std::move(islands[idx]));
}

ExPolygons Layer::merged(float offset_scaled) const
{
    assert(offset_scaled >= 0.f);
    // With no offset asked for, grow by a hair and shrink back so touching
    // regions still fuse.
    const float offset_eps = 1e-4f;
    const float growth     = offset_scaled == 0.f ? offset_eps : offset_scaled;
    Polygons polygons;
    for (const LayerRegion *region : m_regions) {
        const PrintRegionConfig &config = region->region().config();
        const bool prints = config.bottom_shell_layers.value > 0 || config.top_shell_layers.value > 0 ||
                            config.sparse_infill_density.value > 0 || config.wall_loops.value >= 1;
        if (prints)
            polygons_append(polygons, offset(region->slices.surfaces, growth));
    }
    ExPolygons out = union_ex(polygons);
    if (offset_scaled == 0.f)
        out = offset_ex(out, -offset_eps);
    return out;
}

void Layer::backup_untyped_slices()
{
    for (LayerRegion *region : m_regions) {
        region->raw_slices.clear();
        region->raw_slices.reserve(region->slices.size());
        for (const Surface &surface : region->slices)
            region->raw_slices.push_back(surface.expolygon);
    }
}

void Layer::restore_untyped_slices()
{
    for (LayerRegion *region : m_regions) {
        region->slices.clear();
        surfaces_append(region->slices.surfaces, region->raw_slices, SurfaceType::Internal);
    }
}

void Layer::restore_untyped_slices_no_extra_perimeters()
{
    this->restore_untyped_slices();
}

double Layer::get_sparse_infill_max_void_area() const
{
    double max_void_area = 0.;
    for (const LayerRegion *region : m_regions) {
        const Flow  flow    = region->flow(frSparseInfill);
        const float density = float(region->region().config().sparse_infill_density.value);
        if (density == 0.f)
            return -1.;
        const auto  spacing = float(int64_t(double(flow.spacing()) / 1e-6));
        const float distance = (100.f - density) * spacing / density;
        double factor = 1.;
        switch (region->region().config().sparse_infill_pattern.value) {
        case ipCubic:
        case ipTriangles:
        case ipStars:
        case ipAdaptiveCubic:
        case ipSupportCubic: factor = 4.5; break;
        case ipGrid:
        case ip2DLattice:
        case ipHoneycomb:
        case ipLightning: factor = 4.; break;
        default: break;
        }
        max_void_area = std::max(max_void_area, factor * double(distance) * double(distance));
    }
    return max_void_area;
}

namespace {

// How support and wall paths are simplified, decided once per entity.
struct SimplifyRule
{
    bool   fit_arcs;
    double tolerance;
};

SimplifyRule support_simplify_rule(const PrintConfig &config)
{
    if (config.enable_arc_fitting.value && !config.spiral_mode.value)
        return { true, scale_(0.1) };
    return { false, scale_(config.resolution.value) };
}

void apply_rule(ExtrusionPath &path, const SimplifyRule &rule)
{
    if (rule.fit_arcs)
        path.simplify_by_fitting_arc(rule.tolerance);
    else
        path.simplify(rule.tolerance);
}

} // namespace

void Layer::simplify_support_path(ExtrusionPath *path)
{
    apply_rule(*path, support_simplify_rule(m_object->print()->config()));
}

void Layer::simplify_support_multi_path(ExtrusionMultiPath *multipath)
{
    const SimplifyRule rule = support_simplify_rule(m_object->print()->config());
    for (ExtrusionPath &path : multipath->paths)
        apply_rule(path, rule);
}

void Layer::simplify_support_loop(ExtrusionLoop *loop)
{
    const SimplifyRule rule = support_simplify_rule(m_object->print()->config());
    for (ExtrusionPath &path : loop->paths)
        apply_rule(path, rule);
}

void Layer::simplify_support_entity_collection(ExtrusionEntityCollection *entity_collection)
{
    for (ExtrusionEntity *entity : entity_collection->entities) {
        if (auto *collection = dynamic_cast<ExtrusionEntityCollection *>(entity))
            this->simplify_support_entity_collection(collection);
        else if (auto *path = dynamic_cast<ExtrusionPath *>(entity))
            this->simplify_support_path(path);
        else if (auto *multipath = dynamic_cast<ExtrusionMultiPath *>(entity))
            this->simplify_support_multi_path(multipath);
        else if (auto *loop = dynamic_cast<ExtrusionLoop *>(entity))
            this->simplify_support_loop(loop);
        else
            throw InvalidArgument("Invalid extrusion entity supplied to simplify_support_entity_collection()");
    }
}

Polygons to_polygons(const Surfaces &surfaces)
{
    size_t n = 0;
    for (const Surface &surface : surfaces)
        n += surface.expolygon.holes.size() + 1;
    Polygons out;
    out.reserve(n);
    for (const Surface &surface : surfaces) {
        out.push_back(surface.expolygon.contour);
        out.insert(out.end(), surface.expolygon.holes.begin(), surface.expolygon.holes.end());
    }
    return out;
}

void surfaces_append(Surfaces &dst, const ExPolygons &src, SurfaceType type)
{
    dst.reserve(dst.size() + src.size());
    for (const ExPolygon &expolygon : src)
        dst.emplace_back(type, expolygon);
}

void surfaces_append(Surfaces &dst, ExPolygons &&src, const Surface &surface_template)
{
    dst.reserve(dst.size() + src.size());
    for (ExPolygon &expolygon : src)
        dst.emplace_back(surface_template, std::move(expolygon));
    src.clear();
}

void surfaces_append(Surfaces &dst, ExPolygons &&src, SurfaceType type)
{
    dst.reserve(dst.size() + src.size());
    for (ExPolygon &expolygon : src)
        dst.emplace_back(type, std::move(expolygon));
    src.clear();
}

void surfaces_append(Surfaces &dst, Surfaces &&src)
{
    if (dst.empty())
        dst = std::move(src);
    else
        std::move(src.begin(), src.end(), std::back_inserter(dst));
    src.clear();
}

BoundingBox get_extents(const LayerRegion &layer_region)
{
    return get_extents(layer_region.slices.surfaces);
}

BoundingBox get_extents(const LayerRegionPtrs &layer_regions)
{
    BoundingBox bbox;
    for (const LayerRegion *region : layer_regions)
        bbox.merge(get_extents(*region));
    return bbox;
}

} // namespace Kerfa
