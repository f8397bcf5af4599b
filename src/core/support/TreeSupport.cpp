#include "core/support/TreeSupport.hpp"

#include "core/Exception.hpp"
#include "core/config/BedShape.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/model/Model.hpp"
#include "core/model/TriangleSplittingData.hpp"
#include "core/print/CustomFacets.hpp"
#include "core/print/Layer.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/SupportLayer.hpp"
#include "core/support/TreeSupport3D.hpp"
#include "core/utils/I18N.hpp"

#include <boost/log/trivial.hpp>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

namespace Kerfa {

std::string TreeSupportProfiler::report() const
{
    std::ostringstream out;
    out << "total overhange cost: " << ms(Total) << "; STAGE_DETECT_OVERHANGS: " << ms(DetectOverhangs)
        << "; STAGE_GENERATE_CONTACT_NODES: " << ms(GenerateContactNodes) << "; STAGE_DROP_DOWN_NODES: " << ms(DropDownNodes)
        << "; STAGE_DRAW_CIRCLES: " << ms(DrawCircles) << "; STAGE_GENERATE_TOOLPATHS: " << ms(GenerateToolpaths)
        << "; STAGE_MinimumSpanningTree: " << ms(MinimumSpanningTree) << "; STAGE_GET_AVOIDANCE: " << ms(GetAvoidance)
        << "; STAGE_projection_onto_ex: " << ms(ProjectionOnto) << "; STAGE_get_collision: " << ms(GetCollision)
        << "; STAGE_intersection_ln: " << ms(Intersection);
    return out.str();
}

const char *TreeSupportProfiler::name(Stage s)
{
    static constexpr std::array<const char *, Count> names {
        "detect overhangs", "contact points", "layer heights", "drop nodes", "smooth nodes", "draw areas",
        "base infill", "tool paths", "minimum spanning tree", "avoidance", "projection onto", "collision",
        "intersection", "model volumes", "tips", "growth and merge", "node placement", "draw branches",
        "support layers and tool paths", "total"
    };
    return s < Count ? names[s] : "";
}

namespace {

double scaled_mm(double v) { return v / SCALING_FACTOR; }

double first_nozzle(const PrintConfig &cfg)
{
    return cfg.nozzle_diameter.values.empty() ? 0. : cfg.nozzle_diameter.values.front();
}

// The bed without its excluded areas, moved into the object's coordinates.
ExPolygon machine_border(const PrintObject &object)
{
    ExPolygon border;
    border.contour = get_bed_shape_with_excluded_area(object.print()->config());
    const Vec3d &origin = object.print()->get_plate_origin();
    Point shift(coord_t(std::round(origin.x() / SCALING_FACTOR)), coord_t(std::round(origin.y() / SCALING_FACTOR)));
    if (!object.instances().empty())
        shift -= object.instances().front().shift;
    border.translate(shift);
    return border;
}

} // namespace

TreeSupport::TreeSupport(PrintObject &object, const SlicingParameters &slicing_params)
    : m_object(&object)
    , m_object_config(&object.config())
    , m_print_config(&object.print()->config())
    , m_slicing_params(slicing_params)
    , m_support_params(object)
{
    const PrintObjectConfig &cfg = *m_object_config;
    m_raft_layers  = slicing_params.raft_base_layers + slicing_params.raft_interface_layers;
    m_support_type = cfg.support_type.value;
    resolved_style = m_support_params.resolved_support_style;

    base_pattern = cfg.support_base_pattern.value;
    if (base_pattern == smpDefault && resolved_style == smsTreeHybrid)
        base_pattern = smpRectilinear;
    if (base_pattern == smpLightning)
        m_support_params.base_fill_pattern = ipLightning;

    diameter_angle_scale_factor = std::clamp(cfg.tree_support_branch_diameter_angle.value * std::numbers::pi / 180., 0.,
                                             std::numbers::pi / 2. - 0.0001);
    const bool tree = is_tree(m_support_type);
    is_slim   = tree && resolved_style == smsTreeSlim;
    is_strong = tree && resolved_style == smsTreeStrong;
    base_radius = std::max(min_branch_radius, cfg.tree_support_branch_diameter.value * 0.5);
    with_infill = base_pattern != smpHollow && base_pattern != smpDefault;
    min_interface_area = 1. / (SCALING_FACTOR * SCALING_FACTOR);
    m_machine_border = machine_border(object);
    top_z_distance = float(cfg.support_top_z_distance.value);
    if (top_z_distance > 0.0001f)
        top_z_distance = std::max(top_z_distance, float(slicing_params.min_layer_height));
}

TreeSupport::~TreeSupport()
{
    if (m_tree_data && m_tree_data->profiler == &m_profiler)
        m_tree_data->profiler = nullptr;
}

void TreeSupport::create_tree_support_layers()
{
    if (m_raft_layers == 0)
        return;
    const SlicingParameters &p = m_slicing_params;
    int    id = 0;
    double z  = 0;
    auto add = [&](double height) {
        z += height;
        m_object->add_tree_support_layer(id++, height, z, z - height / 2.);
    };
    add(p.print_first_layer_height);
    for (size_t i = 1; i < p.raft_base_layers; ++i)
        add(p.raft_base_layer_height);
    for (size_t i = 0; i < p.raft_interface_layers; ++i)
        add(p.raft_interface_layer_height);
    const double gap = p.raft_contact_top + p.raft_object_gap - z;
    if (gap > 0. && p.max_support_layer_height > 0.) {
        const int n = int(std::ceil(gap / p.max_support_layer_height));
        for (int i = 0; i < n; ++i)
            add(gap / n);
    }
    m_raft_layers = size_t(id);
}

void TreeSupport::generate()
{
    if (!is_tree(m_object_config->support_type.value))
        return;
    if (resolved_style == smsTreeOrganic) {
        generate_tree_support_3D(*m_object, this, throw_on_cancel);
        return;
    }
    const Print &print = *m_object->print();
    m_profiler.start(TreeSupportProfiler::Total);
    m_profiler.start(TreeSupportProfiler::DetectOverhangs);
    print.set_status(55, I18N::translate("Generating support"));
    this->detect_overhangs(false);
    m_profiler.stop(TreeSupportProfiler::DetectOverhangs);

    this->create_tree_support_layers();
    m_tree_data = m_object->alloc_tree_support_preview_cache();
    m_tree_data->is_slim = is_slim;
    m_tree_data->profiler = &m_profiler;

    m_profiler.start(TreeSupportProfiler::GenerateContactNodes);
    print.set_status(56, I18N::translate("Support: generate contact points"));
    this->generate_contact_points();
    m_profiler.stop(TreeSupportProfiler::GenerateContactNodes);

    m_profiler.start(TreeSupportProfiler::LayerHeights);
    m_tree_data->layer_heights = this->plan_layer_heights();
    m_profiler.stop(TreeSupportProfiler::LayerHeights);

    m_profiler.start(TreeSupportProfiler::DropDownNodes);
    print.set_status(60, I18N::translate("Generating support"));
    this->drop_nodes();
    m_profiler.stop(TreeSupportProfiler::DropDownNodes);
    // A cancelled drop leaves the lower layers without nodes: stop here.
    if (throw_on_cancel)
        throw_on_cancel();

    m_profiler.start(TreeSupportProfiler::SmoothNodes);
    this->smooth_nodes();
    m_profiler.stop(TreeSupportProfiler::SmoothNodes);

    m_profiler.start(TreeSupportProfiler::DrawCircles);
    print.set_status(65, I18N::translate("Generating support"));
    this->draw_circles();
    m_profiler.stop(TreeSupportProfiler::DrawCircles);

    m_profiler.start(TreeSupportProfiler::GenerateToolpaths);
    print.set_status(70, I18N::translate("Generating support"));
    this->generate_toolpaths();
    m_profiler.stop(TreeSupportProfiler::GenerateToolpaths);
    m_profiler.stop(TreeSupportProfiler::Total);

    BOOST_LOG_TRIVIAL(info) << "tree support time " << m_profiler.report();
}

namespace {

struct OverhangCluster
{
    std::map<int, const ExPolygon *> layer_overhangs;
    ExPolygons  merged_poly;
    BoundingBox merged_bbox;
    int  min_layer { 10000000 };
    int  max_layer { 0 };
    bool is_cantilever { false };
    bool is_sharp_tail { false };
    bool is_small { false };

    OverhangCluster(const ExPolygon *o, int layer)
    {
        layer_overhangs.emplace(layer, o);
        merged_poly = union_ex(offset_ex(*o, 0.f));
        min_layer = max_layer = layer;
        merged_bbox = get_extents(merged_poly);
    }

    void insert(const ExPolygon *o, const ExPolygons &grown, const BoundingBox &grown_bbox, int layer)
    {
        layer_overhangs.emplace(layer, o); // keeps the first overhang of a layer
        merged_poly = union_ex(merged_poly, grown, true);
        min_layer = std::min(min_layer, layer);
        max_layer = std::max(max_layer, layer);
        merged_bbox.merge(grown_bbox);
    }
};

bool boxes_overlap(const BoundingBox &a, const BoundingBox &b)
{
    return a.defined && b.defined && a.min.x() <= b.max.x() && b.min.x() <= a.max.x() && a.min.y() <= b.max.y() &&
           b.min.y() <= a.max.y();
}

// Distance from the contour of `o` to the nearest vertex of `anchor`, at its furthest.
double reach_from(const ExPolygon &o, const Polygons &anchor)
{
    double longest = 0;
    for (const Point &p : o.contour.points) {
        double nearest = std::numeric_limits<double>::max();
        for (const Polygon &a : anchor)
            for (const Point &v : a.points)
                nearest = std::min(nearest, (v - p).cast<double>().norm());
        longest = std::max(longest, nearest);
    }
    return longest;
}

} // namespace

void TreeSupport::detect_overhangs(bool check_support_necessity)
{
    const PrintObjectConfig &cfg = *m_object_config;
    if (!((cfg.enable_support.value && is_tree(cfg.support_type.value)) || check_support_necessity)) {
        BOOST_LOG_TRIVIAL(info) << "Tree support is disabled.";
        return;
    }
    m_object->clear_support_layers();
    if (m_tree_data && m_tree_data->profiler == &m_profiler)
        m_tree_data->profiler = nullptr;
    m_tree_data.reset();
    m_object->reset_tree_support_preview_cache();
    if (!is_tree(m_support_type))
        return;

    has_sharp_tails     = false;
    has_cantilever      = false;
    max_cantilever_dist = 0;
    m_highest_overhang_layer = 0;
    m_detect_guard_fired = false;
    m_overhang_types.clear();
    m_vertical_enforcer_points.clear();

    const Print &print = *m_object->print();
    const std::vector<Layer *> &layers = m_object->layers();
    const size_t num_layers = layers.size();

    const double w_mm = cfg.line_width.get_abs_value(first_nozzle(*m_print_config));
    const float  w    = float(scaled_mm(w_mm));
    const int    threshold = cfg.support_threshold_angle.value;
    const double theta = (threshold <= 0 ? 30. : std::min(threshold + 1, 89)) * std::numbers::pi / 180.;
    const float  max_bridge_length = float(scaled_mm(cfg.max_bridge_length.value));
    const int    enforce_layers = cfg.enforce_support_layers.value;
    const double island_size = scaled_mm(6.);

    overhang_areas.assign(num_layers, ExPolygons());

    // Step A: extrudable slices.
    tbb::parallel_for(size_t(0), num_layers, [&](size_t i) {
        if (print.canceled())
            return;
        Layer *layer = layers[i];
        layer->extrudable_polygons = intersection_ex(layer->sliced_polygons, offset2_ex(layer->sliced_polygons, -w / 2.f, w));
        layer->sharp_tails.clear();
        layer->sharp_tails_height.clear();
        layer->cantilevers.clear();
    });

    // Step B: overhangs, sharp-tail islands and cantilevers per layer.
    std::vector<ExPolygons> overhangs(num_layers);
    std::atomic<bool> detect_tails { true };   // read before each layer; only a time budget clears it
    std::atomic<bool> piece_guard { false };   // too many pieces on some layer: later serial steps off
    std::atomic<bool> sharp_tails_found { false };
    std::atomic<bool> cantilever_found { false };
    std::atomic<double> max_cantilever { 0. };
    const int64_t start_us = TreeSupportProfiler::now_us();
    tbb::parallel_for(size_t(0), num_layers, [&](size_t i) {
        if (print.canceled())
            return;
        Layer *layer = layers[i];
        const Layer *lower_layer = layer->lower_layer;
        if (lower_layer == nullptr) {
            for (const ExPolygon &piece : layer->extrudable_polygons) {
                const Point size = get_extents(piece.contour).size();
                if (double(size.x()) <= island_size || double(size.y()) <= island_size) {
                    layer->sharp_tails.push_back(piece);
                    layer->sharp_tails_height.push_back(float(layer->height));
                }
            }
            return;
        }
        const double t = int(i) < enforce_layers ? -0.15 * double(w) : scaled_mm(lower_layer->height) / std::tan(theta);
        const Polygons lower = offset(lower_layer->extrudable_polygons, float(t), ClipperLib::jtSquare, 0.);
        overhangs[i] = diff_ex(layer->extrudable_polygons, lower);

        const double elapsed_ms = double(TreeSupportProfiler::now_us() - start_us) / 1000.;
        const bool out_of_time = m_detect_time_budget && elapsed_ms > double(m_detect_time_budget->count());
        if (out_of_time || overhangs[i].size() > 100) {
            BOOST_LOG_TRIVIAL(info) << "detect_overhangs takes more than 30 secs, skip cantilever and sharp tails detection: layer_nr="
                                    << i << " duration=" << elapsed_ms / 1000.;
            // The piece guard depends on the layer only; the time guard
            // also stops the tail test of layers not yet started.
            piece_guard = true;
            if (out_of_time)
                detect_tails = false;
            return;
        }

        if (detect_tails) {
            const ExPolygons lower_grown = offset_ex(lower_layer->extrudable_polygons, 0.1f * w);
            for (const ExPolygon &piece : layer->extrudable_polygons) {
                if (overlaps(lower_grown, piece))
                    continue;
                if (offset_ex(piece, -0.1f * w).empty())
                    continue;
                layer->sharp_tails.push_back(piece);
                layer->sharp_tails_height.push_back(0.f);
                sharp_tails_found = true;
            }
        }

        const double grow = double(w) - t < 0 ? scaled_mm(0.1) : double(w) - t + scaled_mm(0.1);
        const Polygons lower_for_cantilever = offset(lower, float(grow));
        for (const ExPolygon &o : overhangs[i]) {
            const Polygons anchor = intersection(Polygons(to_polygons(o)), lower_for_cantilever);
            if (anchor.empty())
                continue;
            const double length = reach_from(o, anchor);
            if (length > scaled_mm(3.)) {
                double prev = max_cantilever.load();
                while (length > prev && !max_cantilever.compare_exchange_weak(prev, length)) {
                }
                layer->cantilevers.push_back(o);
                cantilever_found = true;
                BOOST_LOG_TRIVIAL(debug) << "found a cantilever cluster. layer_nr=" << i << " length=" << length;
            }
        }
    });
    has_sharp_tails     = sharp_tails_found;
    has_cantilever      = cantilever_found;
    max_cantilever_dist = max_cantilever;
    m_detect_guard_fired = piece_guard;
    const bool tails_on = detect_tails && !piece_guard;
    BOOST_LOG_TRIVIAL(info) << "max_cantilever_dist=" << max_cantilever_dist;
    if (check_support_necessity)
        return;

    // Step C: spikes growing from sharp tails stay tails for a while.
    for (size_t i = 1; tails_on && i < num_layers && !print.canceled(); ++i) {
        Layer *layer = layers[i];
        const Layer *lower_layer = layer->lower_layer;
        if (lower_layer == nullptr || lower_layer->sharp_tails.empty())
            continue;
        const BoundingBox lower_tails_bbox = get_extents(lower_layer->sharp_tails);
        for (const ExPolygon &q : std::vector<ExPolygon>(layer->extrudable_polygons)) {
            const ExPolygons c = intersection_ex(ExPolygons { q }, lower_layer->sharp_tails);
            if (c.empty())
                continue;
            const Point c_size = get_extents(c).size();
            if (double(c_size.x()) > island_size && double(c_size.y()) > island_size)
                continue;
            double height = layer->height;
            for (size_t k = 0; k < lower_layer->sharp_tails.size(); ++k)
                if (q.overlaps(lower_layer->sharp_tails[k])) {
                    height += lower_layer->sharp_tails_height[k];
                    break;
                }
            if (height > 16.)
                continue;
            const ExPolygons d = diff_ex(ExPolygons { q }, lower_layer->sharp_tails);
            const Point d_size = get_extents(d).size();
            const Point t_size = lower_tails_bbox.size();
            if ((double(d_size.x() - t_size.x()) > scaled_mm(5.) && double(d_size.y() - t_size.y()) > scaled_mm(5.)) ||
                !offset_ex(d, -5.f * w).empty())
                continue;
            layer->sharp_tails.push_back(q);
            layer->sharp_tails_height.push_back(float(height));
        }
    }

    // Step D: clusters of overhangs over consecutive layers.
    std::vector<OverhangCluster> clusters;
    for (size_t i = 0; i < num_layers && !print.canceled(); ++i) {
        for (const ExPolygon &o : overhangs[i]) {
            const ExPolygons grown = offset_ex(o, w);
            const BoundingBox grown_bbox = get_extents(grown);
            OverhangCluster *match = nullptr;
            for (OverhangCluster &cluster : clusters) {
                if (i == 0)
                    break;
                auto below = cluster.layer_overhangs.find(int(i) - 1);
                if (below == cluster.layer_overhangs.end() || !boxes_overlap(grown_bbox, cluster.merged_bbox) ||
                    !overlaps(grown, *below->second))
                    continue;
                match = &cluster;
                break;
            }
            if (match != nullptr)
                match->insert(&o, grown, grown_bbox, int(i));
            else {
                clusters.emplace_back(&o, int(i));
                match = &clusters.back();
            }
            if (overlaps(layers[i]->cantilevers, o))
                match->is_cantilever = true;
        }
    }

    // Step E: enforcer and blocker volumes plus the painted facets; painted
    // enforcers on vertical faces become enforcer points for the contacts.
    std::vector<Polygons> enforcers, blockers;
    if (m_object->model_object() != nullptr) {
        enforcers = m_object->slice_support_volumes(ModelVolumeType::SupportEnforcer);
        project_and_append_custom_facets(*m_object, false, EnforcerBlockerType::ENFORCER, enforcers, &m_vertical_enforcer_points);
        blockers = m_object->slice_support_volumes(ModelVolumeType::SupportBlocker);
        project_and_append_custom_facets(*m_object, false, EnforcerBlockerType::BLOCKER, blockers);
    }

    // Step F: drop small clusters, keep the rest.
    const bool remove_small = cfg.support_remove_small_overhang.value && tails_on;
    for (OverhangCluster &cluster : clusters) {
        if (remove_small) {
            for (int l = cluster.min_layer; l <= cluster.max_layer && !cluster.is_sharp_tail; ++l)
                cluster.is_sharp_tail = overlaps(cluster.merged_poly, layers[size_t(l)]->sharp_tails);
            if (!cluster.is_sharp_tail && !cluster.is_cantilever) {
                const ExPolygons shrunk = offset_ex(cluster.merged_poly, -w);
                const Point size = get_extents(shrunk).size();
                cluster.is_small = shrunk.empty() || double(size.x()) < 2. * w || double(size.y()) < 2. * w;
            }
        }
        if (!cluster.is_small)
            for (const auto &[l, o] : cluster.layer_overhangs)
                overhang_areas[size_t(l)].push_back(*o);
    }

    // Step G: final areas per layer.
    size_t layers_with_overhangs = 0, layers_with_plain_overhangs = 0;
    for (size_t i = 0; i < num_layers && !print.canceled(); ++i) {
        Layer *layer = layers[i];
        const Layer *lower_layer = layer->lower_layer;
        ExPolygons &overhangs_here = overhang_areas[i];
        ExPolygons tail_contacts;
        if (lower_layer == nullptr)
            tail_contacts = layer->sharp_tails;
        else {
            const ExPolygons lower_grown = offset_ex(lower_layer->extrudable_polygons, float(scaled_mm(0.0125)));
            for (size_t k = 0; k < layer->sharp_tails.size(); ++k) {
                ExPolygons part = diff_ex(ExPolygons { layer->sharp_tails[k] }, lower_grown);
                if (part.empty() || int(layer->sharp_tails_height[k] * 10.f) % 5 != 0)
                    continue;
                append(tail_contacts, std::move(part));
                has_sharp_tails = true;
            }
        }
        if (i < blockers.size() && !blockers[i].empty()) {
            const Polygons blocked = offset(union_(blockers[i]), float(scaled_mm(0.2)));
            overhangs_here = diff_ex(overhangs_here, blocked);
            layer->cantilevers       = diff_ex(layer->cantilevers, blocked);
            tail_contacts            = diff_ex(tail_contacts, blocked);
        }
        if (cfg.support_critical_regions_only.value)
            overhangs_here = layer->cantilevers;
        if (max_bridge_length > 0.f && lower_layer != nullptr && !overhangs_here.empty())
            PrintObject::remove_bridges_from_contacts(lower_layer, layer, w, &overhangs_here, max_bridge_length, false);
        const size_t detected = overhangs_here.size();
        if (lower_layer != nullptr && i < enforcers.size() && !enforcers[i].empty()) {
            const ExPolygons e = intersection_ex(diff_ex(layer->extrudable_polygons, lower_layer->extrudable_polygons), enforcers[i]);
            if (!e.empty())
                append(overhangs_here, diff_ex(offset_ex(e, float(scaled_mm(0.8))), lower_layer->extrudable_polygons));
        }
        const size_t before_tails = overhangs_here.size();
        append(overhangs_here, std::move(tail_contacts));
        for (size_t k = 0; k < overhangs_here.size(); ++k)
            m_overhang_types.emplace(&overhangs_here[k],
                                     k < detected ? OverhangType::Detected : k < before_tails ? OverhangType::Enforced : OverhangType::SharpTail);
        if (!overhangs_here.empty()) {
            ++layers_with_overhangs;
            m_highest_overhang_layer = std::max(m_highest_overhang_layer, i);
        }
        if (before_tails > 0)
            ++layers_with_plain_overhangs;
        if (!layer->cantilevers.empty())
            has_cantilever = true;
    }
    BOOST_LOG_TRIVIAL(info) << "Tree support overhang detection done. " << layers_with_overhangs
                            << " layers with overhangs. nEnforced=" << layers_with_plain_overhangs;
}

} // namespace Kerfa
