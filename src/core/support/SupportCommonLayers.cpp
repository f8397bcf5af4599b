// Interface layers, the raft base and the object's support layers.

#include "core/support/SupportCommon.hpp"

#include "core/config/PrintConfig.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/MutablePolygon.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/Layer.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/SupportLayer.hpp"
#include "core/support/SupportMaterial.hpp"

#include <boost/log/trivial.hpp>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Kerfa {

namespace {

constexpr double EPS = SUPPORT_EPSILON;

// Drops empty slots and layers without polygons, keeping the order.
void compact(SupportGeneratorLayersPtr &layers)
{
    layers.erase(std::remove_if(layers.begin(), layers.end(),
                                [](const SupportGeneratorLayer *l) { return l == nullptr || l->polygons.empty(); }),
                 layers.end());
}

// Both compacted, then merged by print_z; on ties `generated` comes first.
SupportGeneratorLayersPtr merge_by_z(SupportGeneratorLayersPtr &generated, SupportGeneratorLayersPtr &precomputed)
{
    compact(generated);
    compact(precomputed);
    if (precomputed.empty())
        return generated;
    if (generated.empty())
        return precomputed;
    SupportGeneratorLayersPtr out;
    out.reserve(generated.size() + precomputed.size());
    std::merge(generated.begin(), generated.end(), precomputed.begin(), precomputed.end(), std::back_inserter(out),
               [](const SupportGeneratorLayer *a, const SupportGeneratorLayer *b) { return a->print_z < b->print_z; });
    return out;
}

// The first layer of a z-sorted list with print_z >= z, by binary search.
size_t lower_bound_print_z(const SupportGeneratorLayersPtr &layers, double z)
{
    return size_t(std::lower_bound(layers.begin(), layers.end(), z,
                                   [](const SupportGeneratorLayer *l, double v) { return l->print_z < v; }) -
                  layers.begin());
}

} // namespace

std::pair<SupportGeneratorLayersPtr, SupportGeneratorLayersPtr> generate_interface_layers(
    const PrintObjectConfig & /*config*/, const SupportParameters &support_params, const SupportGeneratorLayersPtr &bottom_contacts,
    const SupportGeneratorLayersPtr &top_contacts, SupportGeneratorLayersPtr &top_interface_layers,
    SupportGeneratorLayersPtr &top_base_interface_layers, SupportGeneratorLayersPtr &intermediate_layers,
    SupportGeneratorLayerStorage &layer_storage)
{
    std::pair<SupportGeneratorLayersPtr, SupportGeneratorLayersPtr> out;
    const int T  = int(support_params.top_interface_layer_count);
    const int B  = int(support_params.bottom_interface_layer_count);
    const int Tb = int(support_params.top_base_interface_layer_count);
    const int Bb = int(support_params.bottom_base_interface_layer_count);
    if (intermediate_layers.empty() || T + B == 0)
        return out;

    BOOST_LOG_TRIVIAL(debug) << "PrintObjectSupportMaterial::generate_interface_layers() in parallel - start";
    const bool smooth = support_params.resolved_support_style != smsGrid;
    const bool snug   = support_params.resolved_support_style == smsSnug;
    const double s                  = double(int64_t(support_params.top_interface_flow.spacing() / SCALING_FACTOR));
    const double closing_distance   = 1.5 * s;
    const double smoothing_distance = 1.5 * s;
    const double min_island_radius  = s / support_params.interface_density;
    constexpr double inf = std::numeric_limits<double>::max();

    const int n = int(intermediate_layers.size());
    const int o = n - 1;
    SupportGeneratorLayersPtr &interface_out = out.first;
    SupportGeneratorLayersPtr &base_interface_out = out.second;
    interface_out.assign(size_t(n), nullptr);
    if (Tb + Bb != 0)
        base_interface_out.assign(size_t(n), nullptr);

    auto insert_layer = [&](SupportGeneratorLayer &L, Polygons &&bottom, Polygons &&top, SupportGeneratorLayer *Q,
                            const Polygons *subtract, SupporLayerType type) -> SupportGeneratorLayer * {
        polygons_append(bottom, std::move(top));
        Polygons result;
        if (smooth)
            result = smooth_outward(closing(bottom, float(closing_distance + min_island_radius), float(closing_distance),
                                            ClipperLib::jtSquare, 0.),
                                    coord_t(smoothing_distance));
        else
            result = offset(bottom, 10.f, ClipperLib::jtMiter, 3.);
        result = intersection(result, L.polygons);
        if (Q != nullptr && !Q->polygons.empty()) {
            result = union_(result, Q->polygons);
            Q->polygons.clear();
        }
        if (result.empty())
            return nullptr;
        SupportGeneratorLayer &layer = Q != nullptr ? *Q : layer_storage.allocate(type);
        layer.polygons          = std::move(result);
        layer.print_z           = L.print_z;
        layer.bottom_z          = L.bottom_z;
        layer.height            = L.height;
        layer.printed_as_bridge = L.printed_as_bridge;
        L.polygons              = diff(L.polygons, layer.polygons);
        if (subtract != nullptr)
            layer.polygons = diff(layer.polygons, *subtract);
        return &layer;
    };

    auto find_precomputed = [](const SupportGeneratorLayersPtr &list, double z) -> SupportGeneratorLayer * {
        auto it = std::find_if(list.begin(), list.end(),
                               [z](const SupportGeneratorLayer *l) { return l != nullptr && l->print_z > z - EPS; });
        return it != list.end() && (*it)->print_z < z + EPS ? *it : nullptr;
    };

    tbb::parallel_for(tbb::blocked_range<int>(0, n, 1), [&](const tbb::blocked_range<int> &range) {
        for (int i = range.begin(); i < range.end(); ++i) {
            SupportGeneratorLayer &L = *intermediate_layers[size_t(i)];
            Polygons top_interface, top_base, bottom_interface, bottom_base;
            if (T > 0) {
                const double top_z = intermediate_layers[size_t(std::min(i + T - 1, o))]->print_z;
                const double z_ti  = Tb == 0   ? inf
                                     : Tb == T ? -inf
                                               : intermediate_layers[size_t(std::min(i + T - Tb - 1, o))]->print_z;
                for (size_t k = lower_bound_print_z(top_contacts, L.print_z);
                     k < top_contacts.size() && top_contacts[k]->bottom_z - EPS <= top_z; ++k) {
                    const SupportGeneratorLayer &c = *top_contacts[k];
                    const Polygons &src = snug ? *c.overhang_areas : c.polygons;
                    polygons_append(c.bottom_z - EPS > z_ti ? top_base : top_interface, src);
                }
            }
            if (B > 0) {
                const double z_bi = Bb == 0   ? -inf
                                    : Bb == B ? inf
                                              : intermediate_layers[size_t(std::max(i - B + Bb, 0))]->bottom_z;
                const double zb = intermediate_layers[size_t(std::max(i - B + 1, 0))]->bottom_z - EPS;
                for (size_t k = lower_bound_print_z(bottom_contacts, zb);
                     k < bottom_contacts.size() && bottom_contacts[k]->print_z - EPS <= L.bottom_z; ++k) {
                    const SupportGeneratorLayer &c = *bottom_contacts[k];
                    polygons_append(c.print_z - EPS > z_bi ? bottom_interface : bottom_base, c.polygons);
                }
            }
            SupportGeneratorLayer *q_if   = find_precomputed(top_interface_layers, L.print_z);
            SupportGeneratorLayer *q_base = find_precomputed(top_base_interface_layers, L.print_z);
            SupportGeneratorLayer *made   = nullptr;
            if (!bottom_interface.empty() || !top_interface.empty() || (q_if != nullptr && !q_if->polygons.empty())) {
                const SupporLayerType type = top_interface.empty() ? SupporLayerType::BottomInterface : SupporLayerType::TopInterface;
                made = insert_layer(L, std::move(bottom_interface), std::move(top_interface), q_if, nullptr, type);
                interface_out[size_t(i)] = made;
            }
            if (!bottom_base.empty() || !top_base.empty() || (q_base != nullptr && !q_base->polygons.empty()))
                base_interface_out[size_t(i)] = insert_layer(L, std::move(bottom_base), std::move(top_base), q_base,
                                                             made != nullptr ? &made->polygons : nullptr, SupporLayerType::Base);
        }
    });

    out.first  = merge_by_z(interface_out, top_interface_layers);
    out.second = merge_by_z(base_interface_out, top_base_interface_layers);
    BOOST_LOG_TRIVIAL(debug) << "PrintObjectSupportMaterial::generate_interface_layers() in parallel - end";
    return out;
}

SupportGeneratorLayersPtr generate_raft_base(const PrintObject &object, const SupportParameters &support_params,
                                             const SlicingParameters &slicing_params, const SupportGeneratorLayersPtr &top_contacts,
                                             const SupportGeneratorLayersPtr &interface_layers,
                                             const SupportGeneratorLayersPtr &base_interface_layers,
                                             const SupportGeneratorLayersPtr &base_layers, SupportGeneratorLayerStorage &layer_storage)
{
    const PrintObjectConfig &cfg = object.config();
    const ExPolygons empty_islands;
    const ExPolygons &first_islands = object.layer_count() > 0 ? object.get_layer(0)->sliced_polygons : empty_islands;

    // The area kept free for the object's brim on the first layer.
    Polygons brim;
    const BrimType brim_type = cfg.brim_type.value;
    const bool painted_points = object.model_object() != nullptr && !object.model_object()->brim_points.empty();
    if (brim_type != btNoBrim &&
        (((brim_type == btAutoBrim || cfg.brim_width.value > 0) && cfg.raft_layers.value <= 0) ||
         (brim_type == btPainted && painted_points && cfg.raft_layers.value < 1))) {
        const float g = float(cfg.brim_object_gap.value / SCALING_FACTOR);
        const bool outer = brim_type == btOuterOnly || brim_type == btOuterAndInner;
        const bool inner = brim_type == btInnerOnly || brim_type == btOuterAndInner;
        const double arc_tolerance = float(scale_(0.1));
        for (const ExPolygon &island : first_islands) {
            if (outer && inner) {
                polygons_append(brim, offset(island, g, ClipperLib::jtMiter, 3.));
                continue;
            }
            if (outer)
                polygons_append(brim, offset(island.contour, g, ClipperLib::jtRound, arc_tolerance));
            else
                brim.push_back(island.contour);
            if (inner) {
                Polygons holes = island.holes;
                for (Polygon &h : holes)
                    h.reverse();
                Polygons shrunk = offset(holes, -g, ClipperLib::jtRound, arc_tolerance);
                for (Polygon &h : shrunk)
                    h.reverse();
                polygons_append(brim, std::move(shrunk));
            } else
                polygons_append(brim, island.holes);
        }
        brim = union_(brim);
    }

    const size_t nb = slicing_params.raft_base_layers;
    const size_t ni = slicing_params.raft_interface_layers;
    const float fine = float(nb + ni > 1 ? scale_(0.5) : scale_(EPS));
    const float e1   = float(cfg.raft_first_layer_expansion.value / SCALING_FACTOR) - fine;

    auto first_of = [](const SupportGeneratorLayersPtr &l) { return l.empty() ? nullptr : l.front(); };
    SupportGeneratorLayer *contacts = first_of(top_contacts);
    SupportGeneratorLayer *interfaces = first_of(interface_layers);
    SupportGeneratorLayer *base_interfaces = first_of(base_interface_layers);
    SupportGeneratorLayer *columns_base = first_of(base_layers);
    if (contacts != nullptr &&
        contacts->print_z > std::max(slicing_params.print_first_layer_height, slicing_params.raft_contact_top) + EPS)
        contacts = nullptr;
    auto off_raft = [&](SupportGeneratorLayer *&l) {
        if (l != nullptr && l->print_z - l->height > slicing_params.raft_interface_top + EPS)
            l = nullptr;
    };
    off_raft(interfaces);
    off_raft(base_interfaces);
    off_raft(columns_base);

    Polygons interface_polygons;
    for (SupportGeneratorLayer *l : { contacts, interfaces, base_interfaces })
        if (l != nullptr && !l->polygons.empty())
            polygons_append(interface_polygons, offset(l->polygons, fine, ClipperLib::jtSquare, 0.));

    SupportGeneratorLayersPtr raft;
    if (nb + ni >= 2) {
        Polygons base, columns, first;
        if (columns_base != nullptr) {
            if (columns_base->print_z - columns_base->height > slicing_params.raft_interface_top - EPS) {
                base    = columns_base->polygons;
                columns = interface_polygons.empty() ? base : diff(base, interface_polygons);
            } else
                first = columns_base->polygons;
        }
        if (!interface_polygons.empty())
            base = union_(base, interface_polygons);
        SupportGeneratorLayer &l0 = layer_storage.allocate(nb > 0 ? SupporLayerType::RaftBase : SupporLayerType::RaftInterface);
        l0.bottom_z = 0.;
        l0.print_z = l0.height = slicing_params.print_first_layer_height;
        l0.polygons = union_(first, base);
        if (e1 > 0.f)
            l0.polygons = offset(l0.polygons, e1, ClipperLib::jtMiter, 3.);
        raft.push_back(&l0);
        for (size_t i = 1; i < nb; ++i) {
            SupportGeneratorLayer &l = layer_storage.allocate_unguarded(SupporLayerType::RaftBase);
            l.bottom_z = raft.back()->print_z;
            l.height   = slicing_params.raft_base_layer_height;
            l.print_z  = l.bottom_z + l.height;
            l.polygons = base;
            raft.push_back(&l);
        }
        for (size_t i = 1; i < ni; ++i) {
            SupportGeneratorLayer &l = layer_storage.allocate_unguarded(SupporLayerType::RaftInterface);
            l.bottom_z      = raft.back()->print_z;
            l.height        = slicing_params.raft_interface_layer_height;
            l.print_z       = l.bottom_z + l.height;
            l.polygons      = interface_polygons;
            l.contact_areas = std::make_unique<Polygons>(columns);
            raft.push_back(&l);
        }
        return raft;
    }

    if (columns_base != nullptr) {
        const Polygons trimming = offset(first_islands, float(support_params.xy_gap_first_layer / SCALING_FACTOR),
                                         ClipperLib::jtSquare, 0.);
        const float e = std::max(e1, 0.f);
        if (e > float(scale_(EPS))) {
            const double w = double(int64_t(support_params.first_layer_support_flow.width() / SCALING_FACTOR));
            const int steps = std::max(5, int(std::ceil(e / w)));
            const float step = e / float(steps);
            for (int k = 0; k < steps; ++k)
                columns_base->polygons = diff(offset(columns_base->polygons, step, ClipperLib::jtMiter, 3.), trimming);
        } else
            columns_base->polygons = diff(columns_base->polygons, trimming);
        if (!interface_polygons.empty())
            columns_base->polygons = diff(columns_base->polygons, interface_polygons);
    }
    if (!brim.empty())
        for (SupportGeneratorLayer *l : { columns_base, contacts, interfaces, base_interfaces })
            if (l != nullptr)
                l->polygons = diff(l->polygons, brim);
    return raft;
}

SupportGeneratorLayersPtr generate_support_layers(PrintObject &object, const SupportGeneratorLayersPtr &raft_layers,
                                                  const SupportGeneratorLayersPtr &bottom_contacts,
                                                  const SupportGeneratorLayersPtr &top_contacts,
                                                  const SupportGeneratorLayersPtr &intermediate_layers,
                                                  const SupportGeneratorLayersPtr &interface_layers,
                                                  const SupportGeneratorLayersPtr &base_interface_layers)
{
    SupportGeneratorLayersPtr all;
    for (const SupportGeneratorLayersPtr *list :
         { &raft_layers, &bottom_contacts, &top_contacts, &intermediate_layers, &interface_layers, &base_interface_layers })
        all.insert(all.end(), list->begin(), list->end());
    std::sort(all.begin(), all.end(), std::less<SupportGeneratorLayer *>());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    std::sort(all.begin(), all.end(), [](const SupportGeneratorLayer *a, const SupportGeneratorLayer *b) {
        if (a->print_z != b->print_z)
            return a->print_z < b->print_z;
        if (a->height != b->height)
            return a->height > b->height;
        return a->printed_as_bridge && !b->printed_as_bridge;
    });

    auto is_interface = [](SupporLayerType t) {
        return t == SupporLayerType::RaftInterface || t == SupporLayerType::BottomContact ||
               t == SupporLayerType::BottomInterface || t == SupporLayerType::TopContact || t == SupporLayerType::TopInterface;
    };
    int layer_id = 0;
    int interface_id = 0;
    for (size_t i = 0; i < all.size();) {
        const double z0 = all[i]->print_z;
        size_t j = i + 1;
        while (j < all.size() && all[j]->print_z <= z0 + EPS)
            ++j;
        const double zavg = (all[i]->print_z + all[j - 1]->print_z) * 0.5;
        double h = all[i]->height;
        size_t n_if = 0, n_tc = 0, n_nonempty = 0;
        double zc = 0.;
        for (size_t k = i; k < j; ++k) {
            SupportGeneratorLayer &l = *all[k];
            l.print_z = zavg;
            h = std::min(h, l.height);
            if (l.polygons.empty())
                continue;
            ++n_nonempty;
            if (is_interface(l.layer_type)) {
                ++n_if;
                if (l.layer_type == SupporLayerType::TopContact) {
                    ++n_tc;
                    zc = l.bottom_z;
                }
            }
        }
        if (n_nonempty > 0) {
            const bool contacts_only = n_tc > 0 && n_tc == n_if;
            int this_interface_id = interface_id;
            if (contacts_only)
                for (const SupportLayer *below : object.support_layers())
                    if (std::abs(below->print_z - zc) < EPS) {
                        this_interface_id = below->interface_id + 1;
                        break;
                    }
            SupportLayer *layer = object.add_support_layer(layer_id++, h, zavg);
            layer->interface_id = this_interface_id;
            if (n_if > 0 && !contacts_only)
                ++interface_id;
        }
        i = j;
    }
    return all;
}

} // namespace Kerfa
