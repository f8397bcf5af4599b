// Top contacts: one support layer under every object layer that overhangs
// (one z gap below it), regularised on the support grid, plus a lower one
// under thick bridges; contacts too close in height are merged.

#include "core/support/SupportMaterial.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace Kerfa {

namespace {

bool has_overhang_wall(const ExtrusionEntity &entity)
{
    const auto *loop = dynamic_cast<const ExtrusionLoop *>(&entity);
    if (!loop)
        return false;
    for (const ExtrusionPath &path : loop->paths) {
        if (path.role() != ExtrusionRole::OverhangWall)
            continue;
        const Points &pts = path.polyline.points;
        const bool closed = pts.size() >= 2 && pts.front() == pts.back();
        if (pts.size() >= (closed ? 3u : 2u))
            return true;
    }
    return false;
}

bool region_has_bridging_extrusions(const LayerRegion &region)
{
    for (const ExtrusionEntity *e : region.perimeters.entities) {
        if (has_overhang_wall(*e))
            return true;
        if (const auto *collection = dynamic_cast<const ExtrusionEntityCollection *>(e))
            for (const ExtrusionEntity *inner : collection->entities)
                if (has_overhang_wall(*inner))
                    return true;
    }
    bool bottom_bridge = false;
    for (const Surface &s : region.fill_surfaces.surfaces)
        bottom_bridge |= s.surface_type == SurfaceType::BottomBridge;
    if (!bottom_bridge)
        return false;
    for (const ExtrusionEntity *e : region.fills.entities)
        if (const auto *collection = dynamic_cast<const ExtrusionEntityCollection *>(e)) {
            for (const ExtrusionEntity *inner : collection->entities)
                if (inner->role() == ExtrusionRole::Bridge || inner->role() == ExtrusionRole::InternalBridge)
                    return true;
        } else if (e->role() == ExtrusionRole::Bridge || e->role() == ExtrusionRole::InternalBridge)
            return true;
    return false;
}

// The margin of one layer: the area of the layer below that contacts must not
// cover, plus the build-plate coverage.
struct SlicesMarginCache
{
    float    offset { -1 };
    Polygons polygons;
    Polygons all_polygons;
};

std::unique_ptr<Polygons> copy_of(const Polygons &p) { return std::make_unique<Polygons>(p); }

} // namespace

const Layer *PrintObjectSupportMaterial::sync_gap_with_object_layer(const Layer &layer, double gap, bool top)
{
    const Layer *start = top ? layer.lower_layer : layer.upper_layer;
    if (!start)
        return &layer;
    if (!top && gap <= 0.)
        return start;
    const Layer *c = start;
    float sum = 0.f;
    if (gap > 0.) {
        for (;;) {
            sum = float(double(sum) + c->height);
            const Layer *next = top ? c->lower_layer : c->upper_layer;
            if (next && double(sum) < gap)
                c = next;
            else
                break;
        }
        if (std::abs(double(sum) - c->height - gap) < std::abs(double(sum) - gap)) {
            const Layer *back = top ? c->upper_layer : c->lower_layer;
            if (back)
                c = back;
        }
    }
    const Layer *result = top ? c->lower_layer : c->upper_layer;
    return result ? result : c;
}

void PrintObjectSupportMaterial::merge_contact_layers(const SlicingParameters &slicing_params, double min_support_layer_height,
                                                      SupportGeneratorLayersPtr &layers)
{
    std::stable_sort(layers.begin(), layers.end(), [](const SupportGeneratorLayer *a, const SupportGeneratorLayer *b) {
        return a->print_z < b->print_z;
    });
    const double first = slicing_params.print_first_layer_height;
    size_t k = 0;
    while (k < layers.size() && layers[k]->print_z < first + min_support_layer_height - SUPPORT_EPSILON)
        ++k;
    SupportGeneratorLayersPtr out;
    if (k >= 1) {
        for (size_t i = 1; i < k; ++i)
            layers[0]->merge(std::move(*layers[i]));
        layers[0]->print_z  = first;
        layers[0]->height   = first;
        layers[0]->bottom_z = 0.;
        out.push_back(layers[0]);
    }
    for (size_t i = k; i < layers.size();) {
        SupportGeneratorLayer *kept = layers[i++];
        while (i < layers.size() && layers[i]->print_z < kept->print_z + min_support_layer_height + SUPPORT_EPSILON)
            kept->merge(std::move(*layers[i++]));
        out.push_back(kept);
    }
    layers = std::move(out);
}

SupportGeneratorLayersPtr PrintObjectSupportMaterial::top_contact_layers(PrintObject &object,
                                                                         const std::vector<Polygons> &buildplate_covered,
                                                                         SupportGeneratorLayerStorage &layer_storage) const
{
    if (m_object_cfg->enable_support.value && (m_object_cfg->support_type.value == stTreeAuto || m_object_cfg->support_type.value == stTree))
        return {};
    return this->top_contact_layers(object, SupportAnnotations(object, buildplate_covered), layer_storage);
}

SupportGeneratorLayersPtr PrintObjectSupportMaterial::top_contact_layers(PrintObject &object, const SupportAnnotations &annotations,
                                                                         SupportGeneratorLayerStorage &layer_storage) const
{
    const PrintObjectConfig &cfg     = *m_object_cfg;
    const SlicingParameters &slicing = m_slicing_parameters;
    const SupportParameters &params  = m_support_parameters;
    if (cfg.enable_support.value && (cfg.support_type.value == stTreeAuto || cfg.support_type.value == stTree))
        return {};
    const std::vector<Polygons> &buildplate_covered = annotations.buildplate_covered;
    BOOST_LOG_TRIVIAL(debug) << "PrintObjectSupportMaterial::top_contact_layers() in parallel - start";
    std::vector<ExPolygons> overhangs = this->detect_overhangs(object, annotations);
    if (object.print()->canceled() || overhangs.empty())
        return {};

    const bool   support     = cfg.enable_support.value || cfg.enforce_support_layers.value != 0;
    const size_t range_end   = support ? object.layer_count() : std::min<size_t>(1, object.layer_count());
    const size_t range_begin = slicing.has_raft() ? 0 : 1;
    const size_t raft_layers = slicing.raft_layers();
    const SupportGridParams grid = this->grid_params();
    const bool   independent = m_print_cfg->independent_support_layer_height.value;
    const double gap_support_object = slicing.support_object_gap;
    const auto  &enforcers = annotations.enforcers_layers;

    std::vector<SupportGeneratorLayer *> slots(2 * object.layer_count(), nullptr);
    for (size_t j = range_begin; j < range_end; ++j) {
        const Layer &layer = *object.get_layer(j);
        Polygons overhang_polygons = to_polygons(overhangs[j]);
        const Polygons lower_polygons = j > 0 ? to_polygons(object.get_layer(j - 1)->sliced_polygons) : Polygons();
        const bool layer_has_enforcers = !enforcers.empty() && j < enforcers.size() && !enforcers[j].empty();
        SlicesMarginCache margin;
        coord_t nio = 0;
        auto update_margin = [&]() {
            const float o = std::min(float(scale_(params.xy_gap)), 0.f);
            if (o == margin.offset)
                return;
            margin.offset = o;
            margin.polygons = o == 0.f ? lower_polygons
                                       : offset2(object.get_layer(j - 1)->sliced_polygons, -float(nio) / 2.f, o + float(nio) / 2.f,
                                                 ClipperLib::jtSquare, 0.);
            if (!buildplate_covered.empty() && !buildplate_covered[j].empty()) {
                if (layer_has_enforcers)
                    margin.all_polygons = margin.polygons;
                margin.polygons = union_(margin.polygons, buildplate_covered[j]);
            }
        };

        Polygons contact_polygons, enforcer_polygons;
        if (j == 0) {
            contact_polygons = cfg.raft_expansion.value > 0.
                                   ? offset(overhang_polygons, float(scale_(cfg.raft_expansion.value)), ClipperLib::jtMiter, 3.)
                                   : overhang_polygons;
        } else if (!layer.regions().empty()) {
            nio = std::numeric_limits<coord_t>::max();
            for (const LayerRegion *region : layer.regions())
                nio = std::min(nio, coord_t(scale_(region->flow(frOuterWall).width())));
            for (const LayerRegion *region : layer.regions()) {
                Polygons tmp = intersection(overhang_polygons, to_polygons(region->slices.surfaces));
                if (tmp.empty())
                    continue;
                update_margin();
                polygons_append(contact_polygons, diff(tmp, margin.polygons));
            }
            if (layer_has_enforcers) {
                enforcer_polygons = diff(intersection(layer.sliced_polygons, enforcers[j]),
                                         offset(lower_polygons, 0.05f * float(nio), ClipperLib::jtSquare, 0.));
                if (!enforcer_polygons.empty()) {
                    polygons_append(overhang_polygons, enforcer_polygons);
                    update_margin();
                    polygons_append(contact_polygons,
                                    diff(enforcer_polygons, margin.all_polygons.empty() ? margin.polygons : margin.all_polygons));
                }
            }
        }
        if (contact_polygons.empty() && overhang_polygons.empty())
            continue;

        // Heights.
        const size_t layer_id = layer.id() - raft_layers;
        double print_z = 0, bottom_z = 0, height = 0;
        bool   moved_down = false, gap_placement = false;
        double min_print_z = slicing.print_first_layer_height;
        if (layer_id == 0) {
            print_z  = slicing.raft_contact_top;
            bottom_z = slicing.raft_interface_top;
            height   = slicing.raft_contact_layer_height;
        } else if (slicing.soluble_support_interface) {
            print_z  = layer.print_z - layer.height;
            height   = object.get_layer(j - 1)->height;
            bottom_z = layer_id == 1 ? slicing.object_bottom_z : object.get_layer(j - 2)->print_z;
        } else {
            gap_placement = true;
            if (independent) {
                print_z = layer.print_z - layer.height - gap_support_object;
                height  = 0.;
            } else {
                const Layer *r = sync_gap_with_object_layer(layer, gap_support_object, true);
                print_z = r->print_z;
                height  = r->height;
            }
            if (print_z < slicing.print_first_layer_height - SUPPORT_EPSILON)
                continue;
            if (raft_layers > 1)
                min_print_z = slicing.raft_contact_top;
            if (print_z < min_print_z + params.min_support_layer_height) {
                moved_down = true;
                print_z    = min_print_z;
                if (raft_layers > 1) {
                    bottom_z = slicing.raft_interface_top;
                    height   = slicing.raft_contact_layer_height;
                } else {
                    bottom_z = 0.;
                    height   = slicing.print_first_layer_height;
                }
            } else
                bottom_z = print_z - height;
        }

        // A second, lower contact under thick bridges.
        SupportGeneratorLayer *bridging = nullptr;
        if (gap_placement && cfg.thick_bridges.value && independent && !layer.regions().empty() &&
            std::any_of(layer.regions().begin(), layer.regions().end(),
                        [](const LayerRegion *r) { return region_has_bridging_extrusions(*r); })) {
            double avg = 0.;
            for (const LayerRegion *region : layer.regions())
                avg += region->region().bridging_height_avg(*m_print_cfg);
            avg /= double(layer.regions().size());
            const double bz = layer.print_z - avg - gap_support_object;
            if (bz >= min_print_z && !moved_down && bz < print_z - SUPPORT_EPSILON) {
                bridging = &layer_storage.allocate(SupporLayerType::TopContact);
                bridging->object_layer_above = layer_id;
                bridging->print_z = bz;
                if (bz == slicing.print_first_layer_height) {
                    bridging->bottom_z = 0.;
                    bridging->height   = slicing.print_first_layer_height;
                } else {
                    bridging->bottom_z = bz;
                    bridging->height   = 0.;
                }
            }
        }

        SupportGeneratorLayer &contact = layer_storage.allocate(SupporLayerType::TopContact);
        contact.object_layer_above = layer_id;
        contact.print_z  = print_z;
        contact.bottom_z = bottom_z;
        contact.height   = height;

        // Regularised on the grid.
        const SupportGridPattern pattern(&contact_polygons, &margin.polygons, grid);
        contact.contact_areas = std::make_unique<Polygons>(pattern.extract_support(grid.expansion_to_propagate, true));
        const bool reduced = layer_id > 0 && cfg.support_style.value != smsSnug && !slicing.soluble_support_interface;
        std::optional<Polygons> opened_lower;
        auto lower_opened = [&]() -> const Polygons & {
            if (!opened_lower)
                opened_lower = opening(lower_polygons, 0.5f * float(nio), 1.1f * float(nio), ClipperLib::jtSquare, 0.);
            return *opened_lower;
        };
        auto reduced_region = [&](const Polygons &source, const Polygons &areas, const Polygons &trimming) -> Polygons {
            Polygons dense = diff(source, lower_opened());
            if (dense.empty())
                return {};
            dense = diff(offset(dense, 0.1f * float(nio), ClipperLib::jtMiter, 3.), trimming);
            const Polygons support = intersection(dense, areas);
            return SupportGridPattern(&support, &trimming, grid).extract_support(grid.expansion_to_slice, false);
        };
        if (!reduced)
            contact.polygons = pattern.extract_support(grid.expansion_to_slice, true);
        else
            contact.polygons = reduced_region(overhang_polygons, *contact.contact_areas, margin.polygons);

        if (!enforcer_polygons.empty() && layer_id > 0 && !margin.all_polygons.empty()) {
            const SupportGridPattern enforcer_pattern(&enforcer_polygons, &margin.all_polygons, grid);
            const Polygons enforcer_areas = enforcer_pattern.extract_support(grid.expansion_to_propagate, true);
            Polygons extra = reduced ? reduced_region(enforcer_polygons, enforcer_areas, margin.all_polygons)
                                     : enforcer_pattern.extract_support(grid.expansion_to_slice, true);
            const bool had = !contact.polygons.empty();
            polygons_append(contact.polygons, std::move(extra));
            if (had)
                contact.polygons = union_(contact.polygons);
        }

        contact.overhang_areas = copy_of(overhang_polygons);
        if (!enforcer_polygons.empty())
            contact.enforcer_areas = copy_of(enforcer_polygons);
        if (bridging) {
            bridging->polygons       = contact.polygons;
            bridging->contact_areas  = copy_of(*contact.contact_areas);
            bridging->overhang_areas = copy_of(*contact.overhang_areas);
            if (contact.enforcer_areas)
                bridging->enforcer_areas = copy_of(*contact.enforcer_areas);
        }
        slots[2 * j]     = &contact;
        slots[2 * j + 1] = bridging;
    }

    SupportGeneratorLayersPtr contacts;
    for (SupportGeneratorLayer *layer : slots)
        if (layer)
            contacts.push_back(layer);
    merge_contact_layers(slicing, params.min_support_layer_height, contacts);
    BOOST_LOG_TRIVIAL(debug) << "PrintObjectSupportMaterial::top_contact_layers() in parallel - end";
    return contacts;
}

} // namespace Kerfa
