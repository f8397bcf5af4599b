#pragma once
// The layer-based tree-support generator of one print object: its settings,
// the overhang detection that both the generator and the support-necessity
// check run, and the stage profiler of one run. Lengths in mm unless marked
// scaled.

#include "core/config/PrintConfigEnums.hpp"
#include "core/fill/FillLightning.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/print/Slicing.hpp"
#include "core/support/SupportParameters.hpp"
#include "core/support/TreeSupportData.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Kerfa {

class PrintObject;
class PrintObjectConfig;
class PrintConfig;
class SupportLayer;

// Stage times of one tree-support run, in milliseconds. Parallel stages add
// to the counters atomically, each measuring its own interval. The organic
// style fills DetectOverhangs, its own Organic* stages and Total.
class TreeSupportProfiler
{
public:
    enum Stage : size_t {
        DetectOverhangs, GenerateContactNodes, LayerHeights, DropDownNodes, SmoothNodes, DrawCircles,
        BaseInfill, // part of DrawCircles
        GenerateToolpaths,
        MinimumSpanningTree, GetAvoidance, ProjectionOnto, GetCollision, Intersection,
        OrganicVolumes, OrganicTips, OrganicGrowth, OrganicPlacement, OrganicDraw, OrganicLayers,
        Total, Count
    };
    static const char *name(Stage s);

    void start(Stage s) { m_start[s] = now_us(); }
    // Overwrites the counter with the time since start(s).
    void stop(Stage s) { m_ms[s].store(uint32_t((now_us() - m_start[s]) / 1000), std::memory_order_relaxed); }
    void add(Stage s, uint32_t ms) { m_ms[s].fetch_add(ms, std::memory_order_relaxed); }
    uint32_t ms(Stage s) const { return m_ms[s].load(std::memory_order_relaxed); }
    std::string report() const;

    static int64_t now_us()
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

private:
    std::array<std::atomic<uint32_t>, Count> m_ms {};
    std::array<int64_t, Count> m_start {};
};

enum class OverhangType : int { Detected = 0, Enforced = 1, SharpTail = 2 };

class TreeSupport
{
public:
    TreeSupport(PrintObject &object, const SlicingParameters &slicing_params);
    // Unhooks the profiler from the object's tree data, which lives on.
    ~TreeSupport();
    TreeSupport(const TreeSupport &) = delete;
    TreeSupport &operator=(const TreeSupport &) = delete;

    // Finds each layer's overhang areas, sharp tails and cantilevers. With
    // `check_support_necessity` it runs with support off too and stops after
    // the per-layer detection.
    void detect_overhangs(bool check_support_necessity = false);
    // Runs the whole generator for a tree support type.
    void generate();
    // The raft and gap layers below the object.
    void create_tree_support_layers();

    // Time allowed to the per-layer overhang detection before the sharp-tail
    // and cantilever tests are switched off; none: no limit. The budget makes
    // results depend on machine speed, so it is a parameter of the run.
    void set_detect_time_budget(std::optional<std::chrono::milliseconds> budget) { m_detect_time_budget = budget; }
    // True when the time or piece guard switched detection down in the last run.
    bool detect_guard_fired() const { return m_detect_guard_fired; }

    const TreeSupportProfiler &profiler() const { return m_profiler; }
    TreeSupportProfiler &profiler() { return m_profiler; }

    bool   has_sharp_tails { false };
    bool   has_cantilever { false };
    double max_cantilever_dist { 0 }; // scaled
    SupportType m_support_type { stNormalAuto };
    std::function<void()> throw_on_cancel;

    // Per object layer, the areas to support on it. Kept here, not on the
    // layer, whose overhang list serves the travel lift.
    std::vector<ExPolygons> overhang_areas;
    // Kind of every overhang in `overhang_areas`, by address.
    std::map<const ExPolygon *, OverhangType> m_overhang_types;

    double base_radius { 0 };
    double max_branch_radius { 10 };
    double min_branch_radius { 0.4 };
    double max_branch_radius_first_layer { 12 };
    double min_branch_radius_first_layer { 2 };
    double diameter_angle_scale_factor { 0 };
    double min_interface_area { 0 };
    float  top_z_distance { 0 };
    bool   is_strong { false };
    bool   is_slim { false };
    bool   with_infill { false };
    SupportMaterialPattern base_pattern { smpDefault };
    SupportMaterialStyle   resolved_style { smsDefault };
    size_t m_raft_layers { 0 };
    size_t m_highest_overhang_layer { 0 };

    static bool is_tree(SupportType t) { return t == stTreeAuto || t == stTree; }

    // ---- Contact points, layer plan, dropping and smoothing of the nodes ----
    // Contact nodes under every overhang: list i - 1 of `contact_nodes` gets
    // the nodes of the overhangs of object layer i.
    void generate_contact_points();
    // The support layers to print (one per object layer, or independent
    // heights); creates them on the object and re-files `contact_nodes` by
    // planned layer.
    std::vector<LayerHeightData> plan_layer_heights();
    // Grows the trees down to the bed or the model, one planned layer at a time.
    void drop_nodes();
    // Straightens every chain of nodes and marks the ones needing an extra wall.
    void smooth_nodes();
    // Moves `pt` out of `polygons` grown by `move_dist` (mm), by at most
    // `max_move_dist`; false when the point is inside and cannot get out.
    static bool move_out_expolys(const ExPolygons &polygons, Point &pt, double move_dist, double max_move_dist);
    // Appends `node` unless the list holds it already.
    void insert_dropped_node(std::vector<SupportNode *> &nodes_layer, SupportNode *node);

    // Branch radius (mm) at `mm_to_top` below the contact.
    double calc_radius(double mm_to_top) const;
    double calc_branch_radius(double base_radius, double mm_to_top, double diameter_angle_scale_factor, bool use_min_distance = true) const;
    double calc_branch_radius(double base_radius, size_t layers_to_top, size_t tip_layers, double diameter_angle_scale_factor) const;
    // Fills in a node's radius when it is still 0.
    void get_radius(SupportNode *node) const;
    ExPolygons get_collision(double radius, size_t layer_nr) const;
    ExPolygons get_avoidance(double radius, size_t layer_nr) const;

    int   avg_node_per_layer { 0 };
    float nodes_angle { 0 };     // radians
    // Points (scaled, z in mm) and face directions of painted vertical enforcers.
    std::vector<std::pair<Vec3f, Vec3f>> m_vertical_enforcer_points;
    // The nodes of each layer (object layer until the plan, then planned
    // layer); owned by `m_tree_data`.
    std::vector<std::vector<SupportNode *>> contact_nodes;
    // The nodes and caches of one run, shared by its stages: the object's
    // tree-support preview cache, which outlives the generator.
    std::shared_ptr<TreeSupportData> m_tree_data;

private:
    PrintObject             *m_object;
    const PrintObjectConfig *m_object_config;
    const PrintConfig       *m_print_config;
    SlicingParameters        m_slicing_params;
    SupportParameters        m_support_params;
    TreeSupportProfiler      m_profiler;
    std::optional<std::chrono::milliseconds> m_detect_time_budget { std::chrono::seconds(30) };
    bool m_detect_guard_fired { false };

    // ---- branch areas, base infill and tool paths ----
public:
    // Turns the nodes of every support layer into base, roof, floor and
    // interface areas, then prepares the base infill.
    void draw_circles();
    // Extrusions of the raft, gap and tree-support layers.
    void generate_toolpaths();
    // The collision area of a radius on an object layer, holes after their contour.
    Polygons get_collision_polys(double radius, size_t layer_nr) const;
    // The object regions a support layer must keep clear of (gaps in mm).
    Polygons get_trim_support_regions(const PrintObject &object, SupportLayer *layer, double gap_extra_above,
                                      double gap_extra_below, double gap_xy) const;

    // Bed outline without the excluded areas, in object coordinates.
    ExPolygon m_machine_border;
    // Lightning trees of the base areas, and the index of each layer's trees by print z.
    FillLightning::GeneratorPtr m_lightning_generator;
    std::unordered_map<double, size_t> m_lightning_layer_by_print_z;

private:
    void prepare_lightning_base();
    void propagate_base_holes();
    double tree_support_line_width_mm() const;
};

// One closed loop per polygon of at least three points; `polygons` is consumed.
void extrusion_entities_append_loops(ExtrusionEntitiesPtr &dst, Polygons &&polygons, ExtrusionRole role, double mm3_per_mm,
                                     float width, float height);

// `area` minus `avoid`, of which only the largest piece is kept.
ExPolygons avoid_object_remove_extra_small_parts(const ExPolygon &area, const ExPolygons &avoid);

// The union of `areas` less `cut`, cut to `bed` when there is one: the pieces
// of one operation over all of them, taken per group of areas whose boxes
// touch; the order of the pieces is the groups' order.
ExPolygons union_diff_by_groups(ExPolygons &&areas, const ExPolygons &cut, const ExPolygon *bed);

} // namespace Kerfa
