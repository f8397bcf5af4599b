// The organic tree-support driver: one group per object, stages in order,
// each timed and logged, ending in the object's support layers.

#include "core/support/TreeSupport3D.hpp"

#include "core/Exception.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/BuildVolume.hpp"
#include "core/print/Layer.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/VolumeSlices.hpp"
#include "core/support/SupportCommon.hpp"
#include "core/support/SupportParameters.hpp"
#include "core/support/TreeModelVolumes.hpp"
#include "core/support/TreeSupport.hpp"
#include "core/support/TreeSupport3DGrowth.hpp"
#include "core/support/TreeSupport3DPlacement.hpp"
#include "core/support/TreeSupport3DSettings.hpp"
#include "core/support/TreeSupport3DSmooth.hpp"
#include "core/utils/I18N.hpp"

#include "core/support/TreeSupport3DInterfacePlacer.hpp"
#include "core/support/TreeSupport3DTips.hpp"


#include <boost/log/trivial.hpp>

#include <algorithm>
#include <chrono>
#include <memory>

namespace Kerfa {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds between two stamps, through whole microseconds.
double ms_between(Clock::time_point a, Clock::time_point b)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count();
    return double(ns / 1000) * 0.001;
}

void remove_null_slots(SupportGeneratorLayersPtr &layers)
{
    layers.erase(std::remove(layers.begin(), layers.end(), nullptr), layers.end());
}

// The bed outline in the coordinates of the object's slices: the same for
// every instance only where all instances' beds overlap.
std::vector<Vec2d> bed_in_object_coordinates(const PrintObject &object)
{
    const Print *print = object.print();
    std::vector<Vec2d> bed_mm;
    for (const Vec2d &p : print->config().printable_area.values)
        bed_mm.push_back(p);
    if (object.instances().empty() || bed_mm.size() < 3)
        return bed_mm;
    Polygons common;
    bool first = true;
    for (const PrintInstance &instance : object.instances()) {
        const Point shift = instance.shift_without_plate_offset();
        Polygon bed = Polygon::new_scale(bed_mm);
        bed.translate(-shift.x(), -shift.y());
        common = first ? Polygons{ bed } : intersection(common, Polygons{ bed });
        first = false;
    }
    std::vector<Vec2d> out;
    if (common.empty())
        return out;
    const Polygon &largest =
        *std::max_element(common.begin(), common.end(), [](const Polygon &a, const Polygon &b) { return a.area() < b.area(); });
    for (const Point &p : largest.points)
        out.emplace_back(double(p.x()) * SCALING_FACTOR, double(p.y()) * SCALING_FACTOR);
    return out;
}

} // namespace

void generate_tree_support_3D(PrintObject &print_object, TreeSupport *tree_support, std::function<void()> throw_on_cancel)
{
    Print *print = print_object.print();
    const std::vector<PrintObject *> &objects = print->objects();
    const size_t index = size_t(std::find(objects.begin(), objects.end(), &print_object) - objects.begin());
    const BuildVolume build_volume({ bed_in_object_coordinates(print_object) }, print->config().printable_height.value);
    TreeSupport3D::generate_support_areas(*print, tree_support, build_volume, { index }, std::move(throw_on_cancel));
}

namespace TreeSupport3D {

namespace {

// Overhangs per support layer: detection's areas, sharp tails grown a little,
// and the painted vertical enforcer points.
std::vector<Polygons> collect_overhangs(const PrintObject &object, const TreeSupport &tree_support, size_t raft_layers)
{
    const size_t object_layers = object.layers().size();
    std::vector<Polygons> overhangs(raft_layers + object_layers);
    for (size_t i = 0; i < object_layers && i < tree_support.overhang_areas.size(); ++i) {
        for (const ExPolygon &area : tree_support.overhang_areas[i]) {
            Polygons polygons = to_polygons(area);
            auto type = tree_support.m_overhang_types.find(&area);
            if (type != tree_support.m_overhang_types.end() && type->second == OverhangType::SharpTail)
                polygons = offset(polygons, float(0.2 / SCALING_FACTOR), ClipperLib::jtMiter, 3.);
            Polygons &dst = overhangs[i + raft_layers];
            if (dst.empty())
                dst = std::move(polygons);
            else
                append(dst, std::move(polygons));
        }
    }
    // Painted vertical enforcers: a small disc on the first layer not below
    // each point. Points under the first slice or over the last one have no
    // layer to carry them.
    if (!tree_support.m_vertical_enforcer_points.empty()) {
        const std::vector<float> zs = zs_from_layers(object.layers());
        const Polygon disc = make_circle(0.5 / SCALING_FACTOR, 25.);
        for (const auto &[p, direction] : tree_support.m_vertical_enforcer_points) {
            const size_t k = size_t(std::lower_bound(zs.begin(), zs.end(), p.z()) - zs.begin());
            if (k == 0 || k >= object_layers)
                continue;
            Polygon circle = disc;
            circle.translate(coord_t(p.x()), coord_t(p.y()));
            overhangs[k + raft_layers].push_back(std::move(circle));
        }
    }
    return overhangs;
}

void generate_one_object(Print &print, PrintObject &object, TreeSupport *tree_support, const BuildVolume &build_volume,
                         size_t object_index, const TreeSupportSettings &config, size_t group, size_t groups,
                         const std::function<void()> &throw_on_cancel)
{
    BOOST_LOG_TRIVIAL(info) << "Processing support tree mesh group " << group + 1 << " of " << groups << " containing "
                            << 1 << " meshes.";
    const auto t_start = Clock::now();
    const size_t r = config.raft_z.size();
    TreeSupportProfiler &profiler = tree_support->profiler();
    auto add_time = [&profiler](TreeSupportProfiler::Stage stage, Clock::time_point a, Clock::time_point b) {
        profiler.add(stage, uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count()));
    };

    TreeModelVolumes volumes(object, build_volume, config.max_move, config.max_move_slow, object_index, {});

    tree_support->detect_overhangs(false);
    std::vector<Polygons> overhangs = collect_overhangs(object, *tree_support, r);
    const auto t_detect = Clock::now();
    add_time(TreeSupportProfiler::DetectOverhangs, t_start, t_detect);

    // Highest support layer carrying an overhang.
    size_t highest = 0;
    for (size_t l = overhangs.size(); l-- > std::max<size_t>(r, 1);)
        if (!overhangs[l].empty()) {
            highest = l;
            break;
        }
    coord_t max_layer = coord_t(highest) - coord_t(config.z_distance_top_layers);
    if (max_layer >= 1)
        volumes.precalculate(object, max_layer, throw_on_cancel);
    else
        max_layer = 0;
    const auto t_volumes = Clock::now();
    add_time(TreeSupportProfiler::OrganicVolumes, t_detect, t_volumes);

    const size_t num_support_layers = std::max<size_t>(r, size_t(max_layer));
    if (num_support_layers == 0) {
        add_time(TreeSupportProfiler::Total, t_start, Clock::now());
        return;
    }

    SupportParameters support_params(object);
    support_params.base_with_sheath = true; // walls around tree support areas
    const SlicingParameters &slicing_params = object.slicing_parameters();
    SupportGeneratorLayerStorage layer_storage;
    SupportGeneratorLayersPtr top_contacts, bottom_contacts, interface_layers, base_interface_layers;
    SupportGeneratorLayersPtr intermediate_layers(num_support_layers, nullptr);
    if (support_params.top_contacts_enabled || r > 0)
        top_contacts.assign(num_support_layers, nullptr);
    if (support_params.bottom_contacts_enabled)
        bottom_contacts.assign(num_support_layers, nullptr);
    if (support_params.top_interface_layer_count + support_params.bottom_interface_layer_count > 0 || r > 0)
        interface_layers.assign(num_support_layers, nullptr);
    if (support_params.top_base_interface_layer_count + support_params.bottom_base_interface_layer_count > 0 || r > 0)
        base_interface_layers.assign(num_support_layers, nullptr);
    // The drawing writes a bottom contact wherever a branch rests on the
    // model; without bottom contacts these areas print as plain base.
    const bool bottom_contacts_wanted = !bottom_contacts.empty();
    if (!bottom_contacts_wanted)
        bottom_contacts.assign(num_support_layers, nullptr);

    InterfacePlacer interface_placer(slicing_params, support_params, config, layer_storage, top_contacts,
                                     interface_layers, base_interface_layers);
    auto strip_nulls = [&]() {
        for (SupportGeneratorLayersPtr *list :
             { &bottom_contacts, &top_contacts, &interface_layers, &base_interface_layers, &intermediate_layers })
            remove_null_slots(*list);
    };
    if (max_layer == 0) {
        if (generate_raft_contact(object, config, interface_placer) < 0) {
            add_time(TreeSupportProfiler::Total, t_start, Clock::now());
            return;
        }
        strip_nulls();
    } else {
        const auto t_precalc = Clock::now();
        std::vector<SupportElements> move_bounds(num_support_layers);
        generate_initial_areas(object, volumes, config, overhangs, move_bounds, interface_placer, throw_on_cancel);
        const auto t_init = Clock::now();
        print.set_status(60, I18N::translate("Generating support"), 0, -1);

        create_layer_pathing(volumes, config, move_bounds, throw_on_cancel);
        const auto t_path = Clock::now();

        create_nodes_from_area(volumes, config, move_bounds, throw_on_cancel);
        const auto t_place = Clock::now();

        organic_draw_branches(object, volumes, config, move_bounds, bottom_contacts, top_contacts, intermediate_layers,
                              layer_storage, throw_on_cancel);
        if (!bottom_contacts_wanted) {
            for (size_t i = 0; i < num_support_layers; ++i)
                if (SupportGeneratorLayer *contact = bottom_contacts[i]; contact != nullptr) {
                    if (intermediate_layers[i] == nullptr) {
                        contact->layer_type = SupporLayerType::Base;
                        intermediate_layers[i] = contact;
                    } else {
                        intermediate_layers[i]->polygons = union_(intermediate_layers[i]->polygons, contact->polygons);
                    }
                }
            bottom_contacts.clear();
        }
        strip_nulls();
        auto [interfaces, base_interfaces] =
            generate_interface_layers(object.config(), support_params, bottom_contacts, top_contacts, interface_layers,
                                      base_interface_layers, intermediate_layers, layer_storage);
        interface_layers = std::move(interfaces);
        base_interface_layers = std::move(base_interfaces);
        const auto t_draw = Clock::now();
        add_time(TreeSupportProfiler::OrganicTips, t_precalc, t_init);
        add_time(TreeSupportProfiler::OrganicGrowth, t_init, t_path);
        add_time(TreeSupportProfiler::OrganicPlacement, t_path, t_place);
        add_time(TreeSupportProfiler::OrganicDraw, t_place, t_draw);
        BOOST_LOG_TRIVIAL(info)
            << "Total time used creating Tree support for the currently grouped meshes: " << ms_between(t_start, t_draw)
            << " ms. Different subtasks:\nCalculating Avoidance: " << ms_between(t_start, t_precalc)
            << " ms Creating inital influence areas: " << ms_between(t_precalc, t_init)
            << " ms Influence area creation: " << ms_between(t_init, t_path)
            << "ms Placement of Points in InfluenceAreas: " << ms_between(t_path, t_place)
            << "ms Drawing result as support " << ms_between(t_place, t_draw) << " ms";
    }

    const auto t_layers = Clock::now();
    SupportGeneratorLayersPtr raft_layers = generate_raft_base(object, support_params, slicing_params, top_contacts,
                                                               interface_layers, base_interface_layers,
                                                               intermediate_layers, layer_storage);
    SupportGeneratorLayersPtr layers_sorted = generate_support_layers(
        object, raft_layers, bottom_contacts, top_contacts, intermediate_layers, interface_layers, base_interface_layers);
    clip_layers_to_bed(layers_sorted, volumes);
    print.set_status(69, I18N::translate("Generating support"), 0, -1);
    std::vector<SupportLayer *> support_layers = object.support_layers();
    generate_support_toolpaths(support_layers, object.config(), support_params, slicing_params, raft_layers,
                               bottom_contacts, top_contacts, intermediate_layers, interface_layers,
                               base_interface_layers);
    const auto t_end = Clock::now();
    add_time(TreeSupportProfiler::OrganicLayers, t_layers, t_end);
    add_time(TreeSupportProfiler::Total, t_start, t_end);
    BOOST_LOG_TRIVIAL(info) << "Total time of organic tree support: " << ms_between(t_start, t_end) << " ms";
}

} // namespace

void generate_support_areas(Print &print, TreeSupport *tree_support, const BuildVolume &build_volume,
                            const std::vector<size_t> &object_indices, std::function<void()> throw_on_cancel)
{
    if (object_indices.empty())
        return;
    // Soluble supports belong to this run only, never to later ones.
    std::vector<const PrintObject *> objects;
    for (size_t i : object_indices)
        objects.push_back(print.objects()[i]);
    const bool soluble = tree_support_run_is_soluble(objects);

    std::vector<std::pair<TreeSupportSettings, size_t>> groups;
    for (size_t i : object_indices) {
        const PrintObject &object = *print.objects()[i];
        groups.emplace_back(TreeSupportSettings(TreeSupportMeshGroupSettings(object), object.slicing_parameters(), soluble),
                            i);
    }
    for (size_t g = 0; g < groups.size(); ++g)
        generate_one_object(print, *print.objects()[groups[g].second], tree_support, build_volume, groups[g].second,
                            groups[g].first, g, groups.size(), throw_on_cancel);
}

} // namespace TreeSupport3D
} // namespace Kerfa
