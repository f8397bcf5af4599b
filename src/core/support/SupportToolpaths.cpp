// Extrusions of the support layers: raft fills, contact and interface fills,
// base fills with or without a sheath, and the slots that pair a generator
// layer with its extrusions.

#include "core/support/SupportCommon.hpp"

#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/Surface.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/SupportLayer.hpp"
#include "core/support/SupportMaterial.hpp"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace Kerfa {

namespace {

constexpr double EPS = SUPPORT_EPSILON;

Polygons union_safety_offset(const Polygons &polygons) { return offset(polygons, 10.f, ClipperLib::jtMiter, 3.); }

Flow bridging_flow(double height, const Flow &nozzle_source)
{
    const float h = float(height);
    return Flow(h, h, Flow::bridge_extrusion_spacing(h), nozzle_source.nozzle_diameter(), true);
}

void delete_entities(ExtrusionEntitiesPtr &entities)
{
    for (ExtrusionEntity *e : entities)
        delete e;
    entities.clear();
}

} // namespace

SupportGeneratorLayerExtruded::~SupportGeneratorLayerExtruded() { delete_entities(extrusions); }

SupportGeneratorLayerExtruded &SupportGeneratorLayerExtruded::operator=(SupportGeneratorLayerExtruded &&other) noexcept
{
    if (this == &other)
        return *this;
    delete_entities(extrusions);
    layer                 = other.layer;
    extrusions            = std::move(other.extrusions);
    other.extrusions.clear();
    m_polygons_to_extrude = std::move(other.m_polygons_to_extrude);
    other.layer           = nullptr;
    return *this;
}

void SupportGeneratorLayerExtruded::set_polygons_to_extrude(Polygons &&polygons)
{
    if (m_polygons_to_extrude)
        *m_polygons_to_extrude = std::move(polygons);
    else
        m_polygons_to_extrude = std::make_unique<Polygons>(std::move(polygons));
}

bool SupportGeneratorLayerExtruded::could_merge(const SupportGeneratorLayerExtruded &other) const
{
    return !this->empty() && !other.empty() && std::abs(this->layer->height - other.layer->height) < EPS &&
           this->layer->printed_as_bridge == other.layer->printed_as_bridge;
}

void SupportGeneratorLayerExtruded::merge(SupportGeneratorLayerExtruded &&other)
{
    if (other.m_polygons_to_extrude) {
        if (!m_polygons_to_extrude)
            m_polygons_to_extrude = std::make_unique<Polygons>(this->layer->polygons);
        if (m_polygons_to_extrude->empty())
            *m_polygons_to_extrude = std::move(*other.m_polygons_to_extrude);
        else
            polygons_append(*m_polygons_to_extrude, std::move(*other.m_polygons_to_extrude));
        *m_polygons_to_extrude = union_safety_offset(*m_polygons_to_extrude);
        other.m_polygons_to_extrude.reset();
    } else if (m_polygons_to_extrude) {
        polygons_append(*m_polygons_to_extrude, other.layer->polygons);
        *m_polygons_to_extrude = union_safety_offset(*m_polygons_to_extrude);
    }
    extrusions.insert(extrusions.end(), other.extrusions.begin(), other.extrusions.end());
    other.extrusions.clear();
    if (this->layer->polygons.empty())
        this->layer->polygons = std::move(other.layer->polygons);
    else
        polygons_append(this->layer->polygons, std::move(other.layer->polygons));
    this->layer->polygons = union_safety_offset(this->layer->polygons);
    other.layer->polygons.clear();
}

void fill_expolygons_generate_paths(ExtrusionEntitiesPtr &dst, ExPolygons &&expolygons, Fill *filler,
                                    const FillParams &fill_params, ExtrusionRole role, const Flow &flow)
{
    for (ExPolygon &expoly : expolygons) {
        Surface surface(SurfaceType::Internal, std::move(expoly));
        surface.thickness        = -1.;
        surface.bridge_angle     = -1.;
        surface.thickness_layers = 1;
        surface.extra_perimeters = 0;
        Polylines polylines;
        try {
            polylines = filler->fill_surface(&surface, fill_params);
        } catch (const InfillFailedException &) {
        }
        extrusion_entities_append_paths(dst, std::move(polylines), role, flow.mm3_per_mm(), flow.width(), flow.height(), true);
    }
}

Polylines draw_perimeters(const ExPolygon &expolygon, double clip_length)
{
    Polylines out;
    out.reserve(expolygon.holes.size() + 1);
    auto add = [&](const Polygon &ring, bool hole) {
        Polyline pl;
        pl.points = ring.points;
        if (!pl.points.empty())
            pl.points.push_back(pl.points.front());
        if (hole)
            pl.reverse();
        pl.clip_end(clip_length);
        out.emplace_back(std::move(pl));
    };
    add(expolygon.contour, false);
    for (const Polygon &hole : expolygon.holes)
        add(hole, true);
    return out;
}

void fill_expolygons_with_sheath_generate_paths(ExtrusionEntitiesPtr &dst, const Polygons &polygons, Fill *filler,
                                                float density, ExtrusionRole role, const Flow &flow,
                                                const SupportParameters &support_params, bool with_sheath, bool no_sort)
{
    if (polygons.empty())
        return;
    FillParams fill_params;
    fill_params.density      = density;
    fill_params.keep_spacing = true;
    const float eps = float(EPS / SCALING_FACTOR);
    if (!with_sheath) {
        fill_expolygons_generate_paths(dst, closing_ex(polygons, eps, eps), filler, fill_params, role, flow);
        return;
    }
    if (density == 0.f) {
        tree_supports_generate_paths(dst, polygons, flow, support_params);
        return;
    }

    const double s       = double(int64_t(flow.spacing() / SCALING_FACTOR));
    const double clip    = 0.15 * s;
    const float  inner   = float(-0.4 * s);
    const double w       = double(int64_t(flow.width() / SCALING_FACTOR));
    for (ExPolygon &island : closing_ex(polygons, eps, float(eps + 0.5 * w))) {
        std::unique_ptr<ExtrusionEntityCollection> collection;
        if (no_sort) {
            collection = std::make_unique<ExtrusionEntityCollection>();
            collection->no_sort = true;
        }
        ExtrusionEntitiesPtr &out = collection ? collection->entities : dst;
        extrusion_entities_append_paths(out, draw_perimeters(island, clip), ExtrusionRole::Support, flow.mm3_per_mm(),
                                        flow.width(), flow.height(), true);
        fill_expolygons_generate_paths(out, offset_ex(island, inner, ClipperLib::jtMiter, 3.), filler, fill_params, role, flow);
        if (collection && !collection->entities.empty())
            dst.push_back(collection.release());
    }
}

namespace {

enum class InterfaceLayerType { TopContact = 0, BottomContact = 1, RaftContact = 2, Interface = 3, InterfaceAsBase = 4 };

struct LayerCacheItem
{
    SupportGeneratorLayerExtruded *layer_extruded { nullptr };
    SupportGeneratorLayersPtr      overlapping;
};

struct LayerCache
{
    SupportGeneratorLayerExtruded bottom_contact_layer;
    SupportGeneratorLayerExtruded top_contact_layer;
    SupportGeneratorLayerExtruded base_layer;
    SupportGeneratorLayerExtruded interface_layer;
    SupportGeneratorLayerExtruded base_interface_layer;
    std::vector<LayerCacheItem>   nonempty;

    void add_nonempty_and_sort()
    {
        nonempty.reserve(5);
        for (SupportGeneratorLayerExtruded *slot :
             { &bottom_contact_layer, &top_contact_layer, &interface_layer, &base_interface_layer, &base_layer })
            if (!slot->empty())
                nonempty.push_back(LayerCacheItem { slot, {} });
        std::stable_sort(nonempty.begin(), nonempty.end(), [](const LayerCacheItem &a, const LayerCacheItem &b) {
            return a.layer_extruded->layer->height > b.layer_extruded->layer->height;
        });
    }
};

using FillPtr = std::unique_ptr<Fill>;

FillPtr make_filler(InfillPattern pattern, const BoundingBox &bbox)
{
    FillPtr f(Fill::new_from_type(pattern));
    f->bounding_box    = bbox;
    f->max_link_length = 0;
    return f;
}

float interface_angle_by_parity(const SupportParameters &p, const SupportLayer &layer)
{
    constexpr float quarter = 0.7853982f;
    return p.raft_interface_angle + ((layer.interface_id & 1) ? -quarter : quarter);
}

// Index of the first layer with print_z >= z - EPS; `idx` is the search
// position carried from the previous layer of the chunk (-1: unset).
size_t find_at_z(const SupportGeneratorLayersPtr &layers, double z, long &idx)
{
    auto qualifies = [&](size_t i) { return layers[i]->print_z >= z - EPS; };
    if (layers.empty()) {
        idx = 0;
        return 0;
    }
    if (idx < 0) {
        long lo = 0, hi = std::max<long>(0, long(layers.size()) - 1);
        while (lo + 1 < hi) {
            const long mid = (lo + hi) / 2;
            if (qualifies(size_t(mid)))
                hi = mid;
            else
                lo = mid;
        }
        idx = qualifies(size_t(lo)) ? lo : qualifies(size_t(hi)) ? hi : long(layers.size());
    } else
        while (size_t(idx) < layers.size() && !qualifies(size_t(idx)))
            ++idx;
    return size_t(idx);
}

} // namespace

Flow flow_with_height(const Flow &flow, double height)
{
    const float h = float(height);
    return Flow(flow.width(), h, Flow::rounded_rectangle_extrusion_spacing(flow.width(), h), flow.nozzle_diameter(), flow.bridge());
}

void generate_support_toolpaths(std::vector<SupportLayer *> &support_layers, const PrintObjectConfig &config,
                                const SupportParameters &support_params, const SlicingParameters &slicing_params,
                                const SupportGeneratorLayersPtr &raft_layers, const SupportGeneratorLayersPtr &bottom_contacts,
                                const SupportGeneratorLayersPtr &top_contacts, const SupportGeneratorLayersPtr &intermediate_layers,
                                const SupportGeneratorLayersPtr &interface_layers,
                                const SupportGeneratorLayersPtr &base_interface_layers)
{
    if (support_layers.empty())
        return;
    LoopInterfaceProcessor loop_interface_processor(
        1.5 * double(coord_t(support_params.top_interface_flow.width() / SCALING_FACTOR)));
    loop_interface_processor.n_contact_loops = config.support_interface_loop_pattern.value ? 1 : 0;

    std::vector<float> angles { support_params.base_angle };
    if (config.support_base_pattern.value == smpRectilinearGrid)
        angles.push_back(support_params.interface_angle);
    const coord_t one_mm = coord_t(std::lround(1. / SCALING_FACTOR));
    const BoundingBox bbox(Point(-one_mm, -one_mm), Point(one_mm, one_mm));
    const size_t raft_count = slicing_params.raft_base_layers + slicing_params.raft_interface_layers;
    const size_t n_raft_layers = std::min(support_layers.size(), std::max<size_t>(raft_count, 1) - 1);
    const size_t nb = slicing_params.raft_base_layers;

    // Raft stage.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n_raft_layers, 1), [&](const tbb::blocked_range<size_t> &range) {
        for (size_t i = range.begin(); i < range.end(); ++i) {
            SupportGeneratorLayer &raft = *raft_layers[i];
            SupportLayer &layer = *support_layers[i];
            FillPtr filler_interface = make_filler(support_params.raft_interface_fill_pattern, bbox);
            FillPtr filler_base      = make_filler(support_params.base_fill_pattern, bbox);
            // Tree supports passing through the raft are drawn as walls, and
            // kept out of the raft's own fills.
            Polygons tree;
            if (i > 0 && i < intermediate_layers.size() && std::abs(intermediate_layers[i]->print_z - layer.print_z) < EPS)
                tree = intermediate_layers[i]->polygons;
            auto without_tree = [&tree](const Polygons &area) { return tree.empty() ? area : diff(area, tree); };
            if (i > 0) {
                const Polygons *area = i < nb ? &raft.polygons : raft.contact_areas ? raft.contact_areas.get() : nullptr;
                const Flow flow = flow_with_height(support_params.support_base_flow, raft.height);
                if (area != nullptr && !area->empty()) {
                    filler_base->angle   = support_params.raft_base_angle;
                    filler_base->spacing = support_params.support_base_flow.spacing();
                    fill_expolygons_with_sheath_generate_paths(layer.support_fills.entities, without_tree(*area), filler_base.get(),
                                                               float(support_params.base_density), ExtrusionRole::Support, flow,
                                                               support_params, support_params.base_with_sheath, false);
                }
                if (!tree.empty())
                    tree_supports_generate_paths(layer.support_fills.entities, tree, flow, support_params);
                if (i < nb)
                    continue;
            }
            float density;
            Flow flow = support_params.first_layer_support_flow;
            if (i == 0) {
                filler_interface->angle   = support_params.raft_first_layer_angle;
                filler_interface->spacing = support_params.first_layer_support_flow.spacing();
                density = float(config.raft_first_layer_density.value * 0.01);
            } else {
                filler_interface->angle   = interface_angle_by_parity(support_params, layer);
                filler_interface->spacing = support_params.support_base_flow.spacing();
                flow    = flow_with_height(support_params.raft_interface_layer_flow, raft.height);
                density = float(support_params.raft_interface_density);
            }
            fill_expolygons_with_sheath_generate_paths(layer.support_fills.entities, without_tree(raft.polygons), filler_interface.get(),
                                                       density, i < nb ? ExtrusionRole::Support : ExtrusionRole::SupportInterface,
                                                       flow, support_params, i == 0, i == 0);
        }
    });

    // Main stage.
    std::vector<LayerCache> caches(support_layers.size());
    const bool top_interfaces = config.support_interface_top_layers.value != 0;
    const bool bottom_interfaces = config.support_interface_bottom_layers.value != 0;
    tbb::parallel_for(tbb::blocked_range<size_t>(n_raft_layers, support_layers.size(), 1), [&](const tbb::blocked_range<size_t> &range) {
        FillPtr filler_contact = make_filler(support_params.contact_fill_pattern, bbox);
        FillPtr filler_first_layer_own, filler_raft_contact_own, filler_base_interface;
        Fill *filler_first_layer = filler_contact.get();
        Fill *filler_raft_contact = filler_contact.get();
        if (range.begin() == 0 && support_params.contact_fill_pattern != ipRectilinear) {
            filler_first_layer_own = make_filler(ipRectilinear, bbox);
            filler_first_layer     = filler_first_layer_own.get();
        }
        if (range.begin() == n_raft_layers && !top_interfaces) {
            filler_raft_contact_own = make_filler(support_params.raft_interface_fill_pattern, bbox);
            filler_raft_contact     = filler_raft_contact_own.get();
        }
        if (!base_interface_layers.empty())
            filler_base_interface = make_filler(support_params.interface_density > 0.95 || support_params.base_with_sheath
                                                    ? ipRectilinear
                                                    : InfillPattern(19),
                                                bbox);
        FillPtr filler_base = make_filler(support_params.base_fill_pattern, bbox);
        long idx_bottom = -1, idx_top = -1, idx_mid = -1, idx_if = -1, idx_base_if = -1;

        for (size_t i = range.begin(); i < range.end(); ++i) {
            SupportLayer &layer = *support_layers[i];
            LayerCache &cache = caches[i];
            const float interface_angle =
                support_params.resolved_support_style == smsGrid || config.support_interface_pattern.value == smipRectilinear
                    ? support_params.interface_angle
                    : interface_angle_by_parity(support_params, layer);
            const double z = layer.print_z;
            auto assign = [&](const SupportGeneratorLayersPtr &list, long &idx, SupportGeneratorLayerExtruded &slot) {
                const size_t k = find_at_z(list, z, idx);
                if (k < list.size() && list[k]->print_z < z + EPS)
                    slot.layer = list[k];
            };
            assign(bottom_contacts, idx_bottom, cache.bottom_contact_layer);
            assign(top_contacts, idx_top, cache.top_contact_layer);
            assign(intermediate_layers, idx_mid, cache.base_layer);
            assign(interface_layers, idx_if, cache.interface_layer);
            assign(base_interface_layers, idx_base_if, cache.base_interface_layer);

            const bool raft_contact = slicing_params.raft_interface_layers > 0 && cache.top_contact_layer.layer != nullptr &&
                                      std::abs(cache.top_contact_layer.layer->print_z - slicing_params.raft_contact_top) < EPS;

            if (!top_interfaces) {
                if (support_params.same_filament_for_interface && !raft_contact) {
                    if (cache.base_layer.could_merge(cache.top_contact_layer))
                        cache.base_layer.merge(std::move(cache.top_contact_layer));
                    else if (cache.base_layer.empty())
                        cache.base_layer = std::move(cache.top_contact_layer);
                }
            } else {
                loop_interface_processor.generate(cache.top_contact_layer, support_params.top_interface_flow);
                if (cache.top_contact_layer.could_merge(cache.interface_layer) && !raft_contact)
                    cache.top_contact_layer.merge(std::move(cache.interface_layer));
            }

            if ((!top_interfaces || !bottom_interfaces) && support_params.same_filament_for_interface) {
                if (cache.base_layer.could_merge(cache.bottom_contact_layer))
                    cache.base_layer.merge(std::move(cache.bottom_contact_layer));
                else if (cache.base_layer.empty() && !cache.bottom_contact_layer.empty() &&
                         !cache.bottom_contact_layer.layer->printed_as_bridge)
                    cache.base_layer = std::move(cache.bottom_contact_layer);
            } else if (!cache.bottom_contact_layer.empty()) {
                if (cache.top_contact_layer.could_merge(cache.bottom_contact_layer) && !raft_contact)
                    cache.top_contact_layer.merge(std::move(cache.bottom_contact_layer));
                else if (cache.bottom_contact_layer.could_merge(cache.interface_layer))
                    cache.bottom_contact_layer.merge(std::move(cache.interface_layer));
            }

            auto extrude_interface = [&](SupportGeneratorLayerExtruded &slot, InterfaceLayerType type) {
                if (slot.empty() || slot.polygons_to_extrude().empty())
                    return;
                const SupportGeneratorLayer &l = *slot.layer;
                const bool raft = type == InterfaceLayerType::RaftContact;
                const bool as_base = type == InterfaceLayerType::InterfaceAsBase;
                Fill *filler = raft ? filler_raft_contact : filler_contact.get();
                const Flow flow = l.printed_as_bridge ? bridging_flow(l.height, support_params.bottom_interface_flow)
                                  : raft              ? flow_with_height(support_params.raft_interface_layer_flow, l.height)
                                  : as_base           ? flow_with_height(support_params.support_base_flow, l.height)
                                                      : flow_with_height(support_params.top_interface_flow, l.height);
                filler->angle = as_base ? angles[i % angles.size()]
                                : raft  ? interface_angle_by_parity(support_params, layer)
                                        : interface_angle;
                FillParams params;
                params.keep_spacing = true;
                if (raft) {
                    params.density  = float(support_params.raft_interface_density);
                    filler->spacing = support_params.raft_interface_layer_flow.spacing();
                } else if (as_base) {
                    params.density  = float(support_params.base_density);
                    filler->spacing = support_params.support_base_flow.spacing();
                } else {
                    params.density  = float(support_params.interface_density);
                    filler->spacing = support_params.top_interface_flow.spacing();
                }
                fill_expolygons_generate_paths(slot.extrusions,
                                               offset_ex(slot.polygons_to_extrude(), 10.f, ClipperLib::jtMiter, 3.), filler,
                                               params, as_base ? ExtrusionRole::Support : ExtrusionRole::SupportInterface, flow);
            };
            extrude_interface(cache.top_contact_layer, raft_contact     ? InterfaceLayerType::RaftContact
                                                       : top_interfaces ? InterfaceLayerType::TopContact
                                                                        : InterfaceLayerType::InterfaceAsBase);
            extrude_interface(cache.bottom_contact_layer, top_interfaces && bottom_interfaces ? InterfaceLayerType::BottomContact
                                                                                              : InterfaceLayerType::InterfaceAsBase);
            extrude_interface(cache.interface_layer,
                              top_interfaces ? InterfaceLayerType::Interface : InterfaceLayerType::InterfaceAsBase);

            if (!cache.base_interface_layer.empty() && !cache.base_interface_layer.polygons_to_extrude().empty()) {
                const Flow flow = flow_with_height(support_params.support_base_flow, cache.base_interface_layer.layer->height);
                filler_base_interface->angle   = interface_angle;
                filler_base_interface->spacing = support_params.top_interface_flow.spacing();
                FillParams params;
                params.density      = float(support_params.interface_density);
                params.keep_spacing = true;
                fill_expolygons_generate_paths(cache.base_interface_layer.extrusions,
                                               offset_ex(cache.base_interface_layer.polygons_to_extrude(), 10.f, ClipperLib::jtMiter, 3.),
                                               filler_base_interface.get(), params, ExtrusionRole::Support, flow);
            }

            if (!cache.base_layer.empty() && !cache.base_layer.polygons_to_extrude().empty()) {
                const SupportGeneratorLayer &l = *cache.base_layer.layer;
                Fill *filler = filler_base.get();
                filler->angle   = angles[i % angles.size()];
                filler->spacing = support_params.support_base_flow.spacing();
                Flow flow = flow_with_height(support_params.support_base_flow, l.height);
                float density = float(support_params.base_density);
                bool sheath = support_params.base_with_sheath;
                bool no_sort = false;
                if (l.bottom_z < EPS) {
                    filler = filler_first_layer;
                    filler->angle = float(float(config.support_angle.value + 90.) * 3.1415927f / 180.f);
                    density = float(config.raft_first_layer_density.value * 0.01);
                    flow = support_params.first_layer_support_flow;
                    filler->spacing = flow.spacing();
                    sheath = no_sort = true;
                } else if (support_params.resolved_support_style == smsTreeOrganic) {
                    // Organic bases are walls; high up every area gets the second wall.
                    SupportParameters params = support_params;
                    if (layer.print_z > 100.)
                        params.double_wall_area_threshold = 0.1;
                    tree_supports_generate_paths(cache.base_layer.extrusions, cache.base_layer.polygons_to_extrude(), flow, params);
                    filler = nullptr;
                }
                if (filler != nullptr)
                    fill_expolygons_with_sheath_generate_paths(cache.base_layer.extrusions, cache.base_layer.polygons_to_extrude(),
                                                               filler, density, ExtrusionRole::Support, flow, support_params,
                                                               sheath, no_sort);
            }

            if (!cache.base_layer.empty() && !cache.base_layer.polygons_to_extrude().empty() &&
                !cache.base_interface_layer.empty() && !cache.base_interface_layer.polygons_to_extrude().empty() &&
                cache.base_layer.could_merge(cache.base_interface_layer))
                cache.base_layer.merge(std::move(cache.base_interface_layer));

            cache.add_nonempty_and_sort();
            Polygons islands;
            for (LayerCacheItem &item : cache.nonempty) {
                const SupportGeneratorLayer &l = *item.layer_extruded->layer;
                polygons_append(islands, l.polygons);
                item.overlapping.reserve(20);
                const double bottom = l.print_z - l.height + EPS;
                auto walk = [&](const SupportGeneratorLayersPtr &list, long idx) {
                    for (long k = std::min<long>(idx, long(list.size())) - 1; k >= 0 && list[size_t(k)]->print_z > bottom; --k)
                        item.overlapping.push_back(list[size_t(k)]);
                };
                walk(top_contacts, idx_top);
                if (l.layer_type == SupporLayerType::BottomContact) {
                    walk(intermediate_layers, idx_mid);
                    walk(interface_layers, idx_if);
                    walk(base_interface_layers, idx_base_if);
                }
                std::stable_sort(item.overlapping.begin(), item.overlapping.end(),
                                 [](const SupportGeneratorLayer *a, const SupportGeneratorLayer *b) {
                                     if (a->print_z != b->print_z)
                                         return a->print_z < b->print_z;
                                     if (a->height != b->height)
                                         return a->height > b->height;
                                     return a->printed_as_bridge && !b->printed_as_bridge;
                                 });
            }
            if (!islands.empty())
                layer.support_islands = union_ex(islands, ClipperLib::pftNonZero);
        }
    });

    // Hand-over stage.
    tbb::parallel_for(tbb::blocked_range<size_t>(n_raft_layers, support_layers.size(), 1), [&](const tbb::blocked_range<size_t> &range) {
        for (size_t i = range.begin(); i < range.end(); ++i) {
            SupportLayer &layer = *support_layers[i];
            for (LayerCacheItem &item : caches[i].nonempty) {
                ExtrusionEntitiesPtr &ext = item.layer_extruded->extrusions;
                if (!item.overlapping.empty() && !ext.empty())
                    modulate_extrusion_by_overlapping_layers(ext, *item.layer_extruded->layer, item.overlapping);
                if (layer.support_fills.entities.empty())
                    layer.support_fills.entities = std::move(ext);
                else
                    layer.support_fills.entities.insert(layer.support_fills.entities.end(), ext.begin(), ext.end());
                ext.clear();
            }
        }
    });
}

} // namespace Kerfa
