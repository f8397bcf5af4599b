#pragma once
// The one sink through which the overhang stage of the organic tree supports
// writes its roofs (top contact and top interface layers) and its tips (the
// first support elements of the branches), and the raft contact of a run.
//
// Thread safety: the add_* operations may be called from many threads on one
// placer; one lock guards the layer lists and the storage, another the
// element queues and tip cells, never both at once. A deferred placer
// (deferred()) records the writes of one worker instead; commit() applies
// them later in a fixed order, so that results do not depend on timing.

#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/support/SupportGeneratorLayer.hpp"
#include "core/support/TreeSupport3DElements.hpp"
#include "core/support/TreeSupport3DTipLines.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Kerfa {

class PrintObject;
struct SlicingParameters;
struct SupportParameters;

namespace TreeSupport3D {

class TreeModelVolumes;
struct TreeSupportSettings;

class InterfacePlacer
{
public:
    InterfacePlacer(const SlicingParameters &slicing_params, const SupportParameters &support_params,
                    const TreeSupportSettings &config, SupportGeneratorLayerStorage &layer_storage,
                    SupportGeneratorLayersPtr &top_contacts, SupportGeneratorLayersPtr &top_interfaces,
                    SupportGeneratorLayersPtr &top_base_interfaces);
    // Copies the references; the copy has its own lock and writes through.
    InterfacePlacer(const InterfacePlacer &other);
    InterfacePlacer &operator=(const InterfacePlacer &) = delete;
    ~InterfacePlacer();

    // A roof of depth `dtt_roof` below the overhang (0: the contact layer)
    // on `insert_layer_idx`; creates the layer even for empty polygons.
    void add_roof(Polygons &&polygons, size_t insert_layer_idx, size_t dtt_roof);
    // Entry k is the roof of depth k on `insert_layer_idx` - k; empty
    // entries create no layer.
    void add_roofs(std::vector<Polygons> &&roofs, size_t insert_layer_idx);
    // A roof that reached the bed, on layer 0, depth capped to the number of
    // top interface layers.
    void add_roof_build_plate(Polygons &&polygons, size_t dtt_roof);

    const SlicingParameters   &slicing_params;
    const SupportParameters   &support_params;
    const TreeSupportSettings &config;
    SupportGeneratorLayerStorage &layer_storage;
    SupportGeneratorLayersPtr    &top_contacts;
    SupportGeneratorLayersPtr    &top_interfaces;
    SupportGeneratorLayersPtr    &top_base_interfaces;
    std::mutex layer_lock;

protected:
    struct Pending;
    // Non-null for a deferred placer: writes go here until committed.
    std::unique_ptr<Pending> m_pending;

    // The list and layer type for a roof of depth `dtt_roof`.
    std::pair<SupportGeneratorLayersPtr *, SupporLayerType> roof_target(size_t dtt_roof);
    // Appends to the layer of the list's slot, creating it. Caller holds layer_lock.
    void put_roof_unguarded(Polygons &&polygons, size_t layer_idx, size_t dtt_roof);
    void put_roof_build_plate_unguarded(Polygons &&polygons, size_t dtt_roof);
    [[noreturn]] static void throw_out_of_range_roof(size_t layer_idx, size_t count);
};

class RichInterfacePlacer : public InterfacePlacer
{
public:
    // `num_layers` cell sets; `move_bounds` receives the tips (one queue per
    // support layer).
    RichInterfacePlacer(const InterfacePlacer &base, const TreeModelVolumes &volumes, bool tips_to_roof,
                        size_t num_layers, std::vector<SupportElements> &move_bounds);
    RichInterfacePlacer(const RichInterfacePlacer &) = delete;
    RichInterfacePlacer &operator=(const RichInterfacePlacer &) = delete;
    ~RichInterfacePlacer();

    // A placer with the same references that records its writes; see commit().
    std::unique_ptr<RichInterfacePlacer> deferred() const;
    // Applies the writes recorded by a deferred placer of this one, in the
    // order they were made. The recorded placer is left empty.
    void commit(RichInterfacePlacer &recorded);

    // One tip element at the point unless a tip already sits in its cell on
    // that layer. A tip that must rest on the model when branches may not is
    // refused with a report.
    void add_point_as_influence_area(const std::pair<Point, LineStatus> &tip, size_t insert_layer,
                                     size_t dont_move_until, bool roof);
    // Roof tips for `roof_tip_layers` layers (as long as the lines stay valid
    // one layer lower), then tips for every remaining point.
    void add_points_along_lines(TipLines lines, size_t insert_layer_idx, size_t roof_tip_layers,
                                size_t supports_roof_layers, size_t dont_move_until);

    // Edge length (scaled) of the grid cells in which only one tip is kept.
    coord_t tip_cell_size() const;

    const TreeModelVolumes &volumes;
    const bool tips_to_roof;
    const bool min_xy_dist;
    std::vector<SupportElements> &move_bounds;
    const coord_t tip_circle_radius;
    const Polygon tip_circle;
    std::mutex element_lock;
    std::vector<std::unordered_set<Point, PointHash>> inserted_tip_cells;

private:
    struct DeferTag {};
    RichInterfacePlacer(const RichInterfacePlacer &target, DeferTag);
    void put_tip_unguarded(const std::pair<Point, LineStatus> &tip, size_t insert_layer, size_t dont_move_until,
                           bool roof);
};

// Puts the first object layer's outline (grown by raft_expansion) into the
// top contact layer of the raft; returns that layer's index, or -1 when the
// object has no raft or no layers. Runs before any worker starts (no lock).
int32_t generate_raft_contact(const PrintObject &print_object, const TreeSupportSettings &config,
                              InterfacePlacer &interface_placer);

// Drops the contact layers and tips below the raft's top layer and the tips
// on it that the expanded raft contact already carries. Nothing happens for a
// negative index.
void finalize_raft_contact(const PrintObject &print_object, int32_t raft_contact_layer_idx,
                           SupportGeneratorLayersPtr &top_contacts, std::vector<SupportElements> &move_bounds);

} // namespace TreeSupport3D
} // namespace Kerfa
