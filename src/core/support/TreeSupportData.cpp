#include "core/support/TreeSupportData.hpp"

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/Layer.hpp"
#include "core/print/PrintObject.hpp"
#include "core/support/TreeSupport.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Kerfa {

SupportNode::SupportNode(const Point &position, int distance_to_top, int obj_layer_nr, int support_roof_layers_below,
                         bool to_buildplate, SupportNode *parent, double print_z, double height, double dist_mm_to_top,
                         double radius, double diameter_angle_scale_factor)
    : distance_to_top(distance_to_top)
    , dist_mm_to_top(dist_mm_to_top)
    , position(position)
    , radius(radius)
    , support_roof_layers_below(support_roof_layers_below)
    , obj_layer_nr(obj_layer_nr)
    , to_buildplate(to_buildplate)
    , parent(parent)
    , print_z(print_z)
    , height(height)
{
    if (parent == nullptr)
        return;
    parents.push_back(parent);
    type = parent->type;
    if (parent != this)
        overhang = parent->overhang;
    if (this->dist_mm_to_top == 0)
        this->dist_mm_to_top = parent->dist_mm_to_top + parent->height;
    if (this->radius == 0 && parent->radius > 0)
        this->radius = parent->radius + (this->dist_mm_to_top - parent->dist_mm_to_top) * diameter_angle_scale_factor;
    parent->child = this;
    for (SupportNode *neighbour : parent->merged_neighbours) {
        neighbour->child = this;
        parents.push_back(neighbour);
    }
    is_sharp_tail  = parent->is_sharp_tail;
    tail_direction = parent->tail_direction;
}

namespace {

double scaled_mm(double v) { return v / SCALING_FACTOR; }

ExPolygons simplified(const ExPolygons &src, double tolerance)
{
    ExPolygons out;
    for (const ExPolygon &e : src)
        e.simplify(tolerance, &out);
    return out;
}

// Adds the time since construction to one profiler counter.
struct StageTimer
{
    TreeSupportProfiler *profiler;
    TreeSupportProfiler::Stage stage;
    int64_t start { TreeSupportProfiler::now_us() };
    ~StageTimer()
    {
        if (profiler != nullptr)
            profiler->add(stage, uint32_t((TreeSupportProfiler::now_us() - start) / 1000));
    }
};

} // namespace

TreeSupportData::TreeSupportData(const PrintObject &object, double xy_distance, double radius_sample_resolution,
                                 double diameter_angle_scale_factor)
    : diameter_angle_scale_factor(diameter_angle_scale_factor)
    , m_xy_distance(xy_distance)
    , m_radius_sample_resolution(radius_sample_resolution)
{
    m_branch_slope = std::tan(object.config().tree_support_branch_angle.value * std::numbers::pi / 180.);
    const size_t n = object.layer_count();
    m_max_move_distances.resize(n);
    m_layer_outlines.resize(n);
    m_layer_outlines_below.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const Layer *layer = object.layers()[i];
        m_max_move_distances[i] = layer->height * m_branch_slope;
        m_layer_outlines[i] = simplified(layer->sliced_polygons, scaled_mm(m_radius_sample_resolution));
        m_layer_outlines_below[i] = i == 0 ? m_layer_outlines[0] : union_ex(m_layer_outlines_below[i - 1], m_layer_outlines[i], true);
    }
}

SupportNode *TreeSupportData::create_node(const Point &position, int distance_to_top, int obj_layer_nr,
                                          int support_roof_layers_below, bool to_buildplate, SupportNode *parent,
                                          double print_z, double height, double dist_mm_to_top, double radius)
{
    SupportNode *node;
    {
        tbb::spin_mutex::scoped_lock lock(m_mutex);
        m_owned_nodes.push_back(std::make_unique<SupportNode>(position, distance_to_top, obj_layer_nr, support_roof_layers_below,
                                                              to_buildplate, parent, print_z, height, dist_mm_to_top, radius,
                                                              diameter_angle_scale_factor));
        node = m_owned_nodes.back().get();
    }
    if (parent != nullptr)
        node->movement = node->position - parent->position;
    return node;
}

void TreeSupportData::clear_nodes()
{
    tbb::spin_mutex::scoped_lock lock(m_mutex);
    while (!m_owned_nodes.empty())
        m_owned_nodes.pop_back();
}

double TreeSupportData::ceil_radius(double radius) const
{
    const double s = m_radius_sample_resolution;
    if (s <= 0)
        return radius;
    const double rest = radius - s * std::trunc(radius / s);
    return rest > 0.0001 ? radius + s - rest : radius;
}

const ExPolygons &TreeSupportData::get_collision(double radius, size_t layer_nr) const
{
    StageTimer timer { profiler, TreeSupportProfiler::GetCollision };
    const RadiusLayerPair key { this->ceil_radius(radius), layer_nr };
    if (auto it = m_collision_cache.find(key); it != m_collision_cache.end())
        return it->second;
    const ExPolygons grown = offset_ex(this->layer_outlines(layer_nr), float(scaled_mm(key.radius + m_xy_distance)));
    // The first insertion wins; a concurrent duplicate is dropped.
    return m_collision_cache.insert({ key, simplified(grown, scaled_mm(m_radius_sample_resolution)) }).first->second;
}

const ExPolygons &TreeSupportData::get_avoidance(double radius, size_t layer_nr) const
{
    StageTimer timer { profiler, TreeSupportProfiler::GetAvoidance };
    const RadiusLayerPair key { this->ceil_radius(radius), layer_nr };
    if (auto it = m_avoidance_cache.find(key); it != m_avoidance_cache.end())
        return it->second;
    ExPolygons avoidance;
    if (layer_nr > 0) {
        // Build deep stacks 100 layers at a time to bound the recursion.
        if (layer_nr >= 100 && !this->avoidance_cached(key.radius, layer_nr - 100))
            this->get_avoidance(key.radius, layer_nr - 100);
        // Support layers planned above the object's top use the top layer's step.
        const double step = m_max_move_distances.empty() ? 0. : m_max_move_distances[std::min(layer_nr, m_max_move_distances.size()) - 1];
        avoidance = offset_ex(this->get_avoidance(key.radius, layer_nr - 1), float(-scaled_mm(step)));
    }
    avoidance = union_ex(avoidance, this->get_collision(key.radius, layer_nr), true);
    return m_avoidance_cache.insert({ key, std::move(avoidance) }).first->second;
}

const ExPolygons &TreeSupportData::layer_outlines(size_t layer_nr) const
{
    static const ExPolygons none;
    return layer_nr < m_layer_outlines.size() ? m_layer_outlines[layer_nr] : none;
}

const ExPolygons &TreeSupportData::layer_outlines_below(size_t layer_nr) const
{
    if (m_layer_outlines_below.empty()) {
        static const ExPolygons none;
        return none;
    }
    // Above the top, everything below is the whole object.
    return m_layer_outlines_below[std::min(layer_nr, m_layer_outlines_below.size() - 1)];
}

Polygons TreeSupportData::get_contours(size_t layer_nr) const
{
    Polygons out;
    for (const ExPolygon &e : this->layer_outlines(layer_nr))
        out.push_back(e.contour);
    return out;
}

Polygons TreeSupportData::get_contours_with_holes(size_t layer_nr) const
{
    return to_polygons(this->layer_outlines(layer_nr));
}

} // namespace Kerfa
