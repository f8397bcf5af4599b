#pragma once
// Nodes of layer-based support trees and the per-object cache behind the
// tree stages: simplified layer outlines and, per rounded branch radius and
// layer, the collision and avoidance areas. Positions scaled, other lengths
// in mm.

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Point.hpp"

#include <oneapi/tbb/concurrent_unordered_map.h>
#include <oneapi/tbb/spin_mutex.h>

#include <cstddef>
#include <list>
#include <memory>
#include <vector>

namespace Kerfa {

class PrintObject;
class TreeSupportProfiler;

struct SupportNode
{
    // `diameter_angle_scale_factor` (radians per mm of depth) belongs to the
    // run that creates the node: it widens a node derived from its parent.
    SupportNode(const Point &position, int distance_to_top, int obj_layer_nr, int support_roof_layers_below,
                bool to_buildplate, SupportNode *parent, double print_z, double height, double dist_mm_to_top = 0,
                double radius = 0, double diameter_angle_scale_factor = 0);

    int     distance_to_top;
    double  dist_mm_to_top;
    Point   position;
    Point   movement { 0, 0 };
    double  radius;
    double  max_move_dist { 0 };
    int     type { 0 };          // 0: circle of radius; 2: the node's overhang polygon
    bool    is_corner { false };
    bool    is_processed { false };
    bool    need_extra_wall { false };
    bool    is_sharp_tail { false };
    bool    valid { true };
    ExPolygon overhang;
    Point   tail_direction { 0, 0 };
    int     support_roof_layers_below;
    int     obj_layer_nr;
    bool    to_buildplate;
    SupportNode *parent;
    std::vector<SupportNode *> parents;
    SupportNode *child { nullptr };
    std::list<SupportNode *> merged_neighbours;
    double  print_z;
    double  height;
};

struct LayerHeightData
{
    double print_z { 0 };
    double height { 0 };
    size_t obj_layer_nr { 0 };
};

struct RadiusLayerPair
{
    double radius;
    size_t layer_nr;
    bool operator==(const RadiusLayerPair &o) const { return radius == o.radius && layer_nr == o.layer_nr; }
};

struct RadiusLayerPairHash
{
    size_t operator()(const RadiusLayerPair &k) const { return size_t(int64_t(k.radius)) ^ (k.layer_nr * 7919); }
};

class TreeSupportData
{
public:
    TreeSupportData(const PrintObject &object, double xy_distance, double radius_sample_resolution,
                    double diameter_angle_scale_factor = 0);
    ~TreeSupportData() { this->clear_nodes(); }
    TreeSupportData(const TreeSupportData &) = delete;
    TreeSupportData &operator=(const TreeSupportData &) = delete;

    // A node owned by the data; it never moves while the data lives.
    SupportNode *create_node(const Point &position, int distance_to_top, int obj_layer_nr, int support_roof_layers_below,
                             bool to_buildplate, SupportNode *parent, double print_z, double height,
                             double dist_mm_to_top = 0, double radius = 0);
    void clear_nodes();
    size_t node_count() const { return m_owned_nodes.size(); }

    double ceil_radius(double radius) const;
    // Where the centre of a branch of `radius` may not be on the layer. The
    // reference stays valid while the data lives.
    const ExPolygons &get_collision(double radius, size_t layer_nr) const;
    // Where it may not be because it could not move away in time below.
    const ExPolygons &get_avoidance(double radius, size_t layer_nr) const;
    Polygons get_contours(size_t layer_nr) const;
    Polygons get_contours_with_holes(size_t layer_nr) const;
    // Outlines of an object layer; none above the object's top layer.
    const ExPolygons &layer_outlines(size_t layer_nr) const;
    const ExPolygons &layer_outlines_below(size_t layer_nr) const;
    size_t avoidance_cache_size() const { return m_avoidance_cache.size(); }
    size_t layer_count() const { return m_layer_outlines.size(); }
    double radius_sample_resolution() const { return m_radius_sample_resolution; }
    double xy_distance() const { return m_xy_distance; }
    // Serialises node creation; stages take it for appends to shared node lists.
    tbb::spin_mutex &mutex() const { return m_mutex; }
    bool avoidance_cached(double radius, size_t layer_nr) const
    {
        return m_avoidance_cache.find({ this->ceil_radius(radius), layer_nr }) != m_avoidance_cache.end();
    }

    std::vector<LayerHeightData> layer_heights;
    bool   is_slim { false };
    double diameter_angle_scale_factor { 0 };
    // Stage timings of the current run, or none.
    TreeSupportProfiler *profiler { nullptr };

private:
    std::vector<std::unique_ptr<SupportNode>> m_owned_nodes;
    mutable tbb::spin_mutex m_mutex;
    double m_xy_distance;
    double m_branch_slope { 0 };
    double m_radius_sample_resolution;
    std::vector<ExPolygons> m_layer_outlines;
    std::vector<ExPolygons> m_layer_outlines_below;
    std::vector<double>     m_max_move_distances;
    using Cache = tbb::concurrent_unordered_map<RadiusLayerPair, ExPolygons, RadiusLayerPairHash>;
    mutable Cache m_collision_cache;
    mutable Cache m_avoidance_cache;
};

} // namespace Kerfa
