// Bottom contacts and the per-layer support areas: walking down the object,
// the contact areas of the top contacts are projected on the support grid,
// trimmed by the object; where the projection lands on a top surface a
// bottom contact is placed one z gap above it.

#include "core/support/SupportMaterial.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/PrintObject.hpp"
#include "core/utils/Parallel.hpp"

#include <boost/log/trivial.hpp>

#include <algorithm>

namespace Kerfa {

Polygons collect_region_slices_by_type(const Layer &layer, SurfaceType type)
{
    size_t n = 0;
    for (const LayerRegion *region : layer.regions())
        for (const Surface &s : region->slices.surfaces)
            if (s.surface_type == type)
                n += 1 + s.expolygon.holes.size();
    Polygons out;
    out.reserve(n);
    for (const LayerRegion *region : layer.regions())
        for (const Surface &s : region->slices.surfaces)
            if (s.surface_type == type)
                polygons_append(out, s.expolygon);
    return out;
}

std::pair<Polygons, Polygons> project_support_to_grid(const Layer &layer, const SupportGridParams &grid_params,
                                                      const Polygons &overhangs, Polygons *trimming_in)
{
    Polygons trimming = trimming_in ? std::move(*trimming_in)
                                    : offset(layer.sliced_polygons, float(scale_(SUPPORT_EPSILON)), ClipperLib::jtMiter, 3.);
    if (trimming_in)
        trimming_in->clear();
    Polygons support = diff(overhangs, trimming);
    remove_sticks(support);
    remove_degenerate(support);
    const SupportGridPattern pattern(&support, &trimming, grid_params);
    std::pair<Polygons, Polygons> out;
    // Extraction only reads the pattern.
    parallel_for_chunks(0, 2, [&](int begin, int end) {
        for (int k = begin; k < end; ++k)
            if (k == 0)
                out.first = pattern.extract_support(grid_params.expansion_to_slice, true);
            else
                out.second = pattern.extract_support(grid_params.expansion_to_propagate, true);
    });
    return out;
}

SupportGeneratorLayersPtr PrintObjectSupportMaterial::bottom_contact_layers_and_layer_support_areas(
    const PrintObject &object, const SupportGeneratorLayersPtr &top_contacts, std::vector<Polygons> &buildplate_covered,
    SupportGeneratorLayerStorage &layer_storage, std::vector<Polygons> &layer_support_areas) const
{
    SupportGeneratorLayersPtr bottom_contacts;
    if (top_contacts.empty())
        return bottom_contacts;

    const SlicingParameters &slicing = m_slicing_parameters;
    const SupportParameters &params  = m_support_parameters;
    const SupportGridParams  grid    = this->grid_params();
    const bool independent   = m_print_cfg->independent_support_layer_height.value;
    const bool thick_bridges = m_object_cfg->thick_bridges.value;
    const size_t n = object.layer_count() + object.support_layer_count();
    layer_support_areas.assign(n, Polygons());

    Polygons projection, enforcer_projection;
    int k = int(top_contacts.size()) - 1;
    const size_t raft_layers = slicing.raft_layers();

    for (int i = int(object.layer_count()) - 2; i >= 0; --i) {
        const Layer &layer = *object.get_layer(size_t(i));
        BOOST_LOG_TRIVIAL(trace) << "Support generator - bottom_contact_layers - layer " << i;
        for (; k >= 0 && top_contacts[size_t(k)]->print_z > layer.print_z - SUPPORT_EPSILON; --k) {
            SupportGeneratorLayer &top = *top_contacts[size_t(k)];
            Polygons a;
            if (top.contact_areas)
                a = std::move(*top.contact_areas);
            if (top.contact_areas)
                top.contact_areas->clear();
            if (top.overhang_areas)
                polygons_append(a, offset(*top.overhang_areas, float(scale_(SUPPORT_EPSILON)), ClipperLib::jtMiter, 3.));
            polygons_append(projection, union_(a));
            if (top.enforcer_areas) {
                polygons_append(enforcer_projection, std::move(*top.enforcer_areas));
                top.enforcer_areas->clear();
            }
        }
        if (projection.empty() && enforcer_projection.empty())
            continue;

        const Polygons projection_union = union_(projection);
        const Polygons enforcer_union   = union_(enforcer_projection);
        const Polygons &landing = buildplate_covered.empty() ? projection_union : enforcer_union;
        Polygons enforcer_areas;
        const int top_index = k;

        auto bottom_contact_task = [&]() {
            if (landing.empty())
                return;
            const Polygons touching = intersection(collect_region_slices_by_type(layer, SurfaceType::Top), landing);
            if (touching.empty())
                return;
            SupportGeneratorLayer &contact = layer_storage.allocate_unguarded(SupporLayerType::BottomContact);
            if (independent) {
                const Layer &above = *layer.upper_layer;
                if (slicing.soluble_support_interface) {
                    contact.print_z = above.print_z;
                    contact.height  = above.height;
                } else {
                    contact.height  = params.bottom_interface_flow.height();
                    contact.print_z = layer.print_z + slicing.object_support_gap + contact.height;
                }
            } else {
                const Layer *r = sync_gap_with_object_layer(layer, slicing.object_support_gap, false);
                contact.print_z = r->print_z;
                contact.height  = r->height;
            }
            contact.bottom_z           = layer.print_z;
            contact.object_layer_below = layer.id() - raft_layers;
            contact.printed_as_bridge  = thick_bridges && !slicing.soluble_support_interface;
            contact.polygons = offset(touching, float(coord_t(scale_(params.support_base_flow.width()))), ClipperLib::jtSquare, 0.);

            if (!slicing.soluble_support_interface) {
                const double h_min = params.min_support_layer_height;
                for (size_t t = size_t(std::max(top_index, 0)); t < top_contacts.size(); ++t) {
                    const double tz = top_contacts[t]->print_z;
                    if (tz >= contact.print_z + h_min + SUPPORT_EPSILON)
                        break;
                    if (tz <= contact.print_z - h_min - SUPPORT_EPSILON)
                        continue;
                    const double z = contact.print_z;
                    if (tz < z) {
                        if (contact.height - (z - tz) > h_min) {
                            contact.print_z = tz;
                            contact.height -= z - tz;
                            break;
                        }
                    } else {
                        contact.height += tz - z;
                        contact.print_z = tz;
                        break;
                    }
                }
            }

            // Support above the surface up to the contact's top is replaced by the contact.
            const Polygons grown = offset(touching, float(scale_(SUPPORT_EPSILON)), ClipperLib::jtMiter, 3.);
            for (size_t j = size_t(i) + 1; j < object.layer_count() && object.get_layer(j)->print_z <= contact.print_z - SUPPORT_EPSILON; ++j)
                if (!layer_support_areas[j].empty())
                    layer_support_areas[j] = diff(layer_support_areas[j], grown);
            bottom_contacts.push_back(&contact);
        };
        Polygons *covered = buildplate_covered.empty() ? nullptr : &buildplate_covered[size_t(i)];
        auto projection_task = [&]() {
            std::tie(layer_support_areas[size_t(i)], projection) = project_support_to_grid(layer, grid, projection_union, covered);
        };
        auto enforcer_task = [&]() {
            if (!enforcer_projection.empty())
                std::tie(enforcer_areas, enforcer_projection) = project_support_to_grid(layer, grid, enforcer_union, nullptr);
        };
        parallel_for_chunks(0, 3, [&](int begin, int end) {
            for (int task = begin; task < end; ++task)
                switch (task) {
                case 0: bottom_contact_task(); break;
                case 1: projection_task(); break;
                default: enforcer_task(); break;
                }
        });
        if (!enforcer_areas.empty())
            layer_support_areas[size_t(i)] = layer_support_areas[size_t(i)].empty()
                                                 ? std::move(enforcer_areas)
                                                 : union_(layer_support_areas[size_t(i)], enforcer_areas);
    }

    std::reverse(bottom_contacts.begin(), bottom_contacts.end());
    this->trim_support_layers_by_object(object, bottom_contacts, slicing.support_object_gap, slicing.object_support_gap,
                                        params.xy_gap);
    return bottom_contacts;
}

} // namespace Kerfa
