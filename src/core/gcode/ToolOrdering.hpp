#pragma once
// The per-height extruder plan of a print (or of one object printed on its
// own): for every print height the extruders in print order, the purge-tower
// and skirt flags, the tool changes the tower must hold, the per-height custom
// G-code and the extrusions re-assigned to absorb purge material. Read by the
// purge tower and the G-code generator.
//
// Extruders: while collecting, 1-based filaments with 0 = any extruder; after
// construction every list holds 0-based extruder indices, and -1 (all ones)
// means none. Heights are millimetres; heights closer than 1e-4 mm are one
// layer. Built and used on one thread.

#include "core/model/CustomGCode.hpp"
#include "core/print/ExtrusionEntity.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Kerfa {

class ExtrusionEntityCollection;
class LayerTools;
class Print;
class PrintConfig;
class PrintObject;
class PrintRegion;

// Print heights closer than this (mm) are the same layer.
inline constexpr double TOOL_ORDERING_EPSILON = 1e-4;

// Extrusions of one layer re-assigned to another extruder so that they absorb
// purge material. Holds pointers to entity collections owned by the print's
// layers, which outlive the ordering.
class WipingExtrusions
{
public:
    // One value per object instance: -1 = not re-assigned, e >= 0 = printed by
    // extruder e; after get_extruder_overrides, -e - 1 = printed normally by e.
    using ExtruderPerCopy = std::vector<int32_t>;

    // ---- tests used while the ordering collects extruders ----
    // Whether the collection may be printed by another extruder: its filament
    // is not soluble and the object flushes into objects, or into infill and
    // the collection is sparse infill.
    bool is_overriddable(const ExtrusionEntity &collection, const PrintConfig &print_config,
                         const PrintObject &object, const PrintRegion &region) const;
    // Whether support of that role may be printed by another extruder.
    static bool is_support_overriddable(ExtrusionRole role, const PrintObject &object);

    // ---- filling the record (purge-tower step) ----
    // First / last extruder of the layer's list that is neither soluble nor a
    // support filament; -1 when none.
    unsigned int first_nonsoluble_extruder_on_layer(const PrintConfig &print_config) const;
    unsigned int last_nonsoluble_extruder_on_layer(const PrintConfig &print_config) const;
    // Records `extruder` for one instance (the later call wins when repeated).
    void set_extruder_override(const ExtrusionEntity *entity, const PrintObject *object, size_t copy_id, int extruder,
                               size_t num_of_copies);
    void set_support_extruder_override(const PrintObject *object, size_t copy_id, int extruder, size_t num_of_copies);
    void set_support_interface_extruder_override(const PrintObject *object, size_t copy_id, int extruder,
                                                 size_t num_of_copies);
    // Re-assigns overridable extrusions of this layer to `new_extruder` until
    // `volume_to_wipe` (mm^3) is used up; returns what is left to purge (>= 0).
    float mark_wiping_extrusions(const Print &print, unsigned int old_extruder, unsigned int new_extruder,
                                 float volume_to_wipe);
    // Re-assigns the overridable extrusions left so walls and infill keep
    // their printing order.
    void ensure_perimeters_infills_order(const Print &print);

    // ---- reading (G-code generator) ----
    // Null when the entity was never re-assigned; else the per-instance list,
    // resized to `num_of_copies`, with unassigned entries filled (and kept) as
    // -correct_extruder_id - 1.
    const ExtruderPerCopy *get_extruder_overrides(const ExtrusionEntity *entity, const PrintObject *object,
                                                  int correct_extruder_id, size_t num_of_copies);
    // The object's support (interface) override, -1 when none.
    int get_support_extruder_overrides(const PrintObject *object) const;
    int get_support_interface_extruder_overrides(const PrintObject *object) const;

    bool is_anything_overridden() const { return m_something_overridden; }
    bool has_overridable() const { return m_something_overridable; }
    void set_something_overridable() { m_something_overridable = true; }

    // Whether `entity` of `object` was re-assigned for instance `copy_id`.
    bool is_entity_overridden(const ExtrusionEntity *entity, const PrintObject *object, size_t copy_id) const;

    void set_layer_tools_ptr(const LayerTools *layer_tools) { m_layer_tools = layer_tools; }

private:
    using EntityKey = std::pair<const ExtrusionEntity *, const PrintObject *>;

    std::map<EntityKey, ExtruderPerCopy> m_entity_map;
    std::map<const PrintObject *, int> m_support_map;
    std::map<const PrintObject *, int> m_support_interface_map;
    bool m_something_overridable { false };
    bool m_something_overridden { false };
    const LayerTools *m_layer_tools { nullptr }; // the owner; refreshed by its accessor
};

// The plan of one print height.
class LayerTools
{
public:
    explicit LayerTools(double z) : print_z(z) {}

    // Layers compare by print_z.
    bool operator<(const LayerTools &rhs) const { return print_z < rhs.print_z; }
    bool operator==(const LayerTools &rhs) const { return print_z == rhs.print_z; }

    // True when a differs from b and comes before b in `extruders`.
    bool is_extruder_order(unsigned int a, unsigned int b) const;
    bool has_extruder(unsigned int extruder) const;

    // 0-based extruders printing a region's walls, sparse and solid infill
    // (the height's override when set).
    unsigned int wall_filament(const PrintRegion &region) const;
    unsigned int sparse_infill_filament(const PrintRegion &region) const;
    unsigned int solid_infill_filament(const PrintRegion &region) const;
    // The 0-based extruder of a region's collection, by the roles it holds
    // (solid infill, else sparse infill, else walls).
    unsigned int extruder(const ExtrusionEntity &collection, const PrintRegion &region) const;

    // The wiping record, pointed back at this layer (the list of layers is
    // moved while it is built).
    WipingExtrusions &wiping_extrusions()
    {
        m_wiping_extrusions.set_layer_tools_ptr(this);
        return m_wiping_extrusions;
    }
    const WipingExtrusions &wiping_extrusions() const
    {
        m_wiping_extrusions.set_layer_tools_ptr(this);
        return m_wiping_extrusions;
    }

    double print_z { 0 };
    bool has_object { false };
    bool has_support { false };
    std::vector<unsigned int> extruders; // print order
    unsigned int extruder_override { 0 }; // 1-based; 0 = none
    bool has_skirt { false };
    bool has_wipe_tower { false };
    size_t tower_partitions { 0 }; // tool changes the tower must hold here
    double tower_layer_height { 0 }; // mm from the previous tower layer; 0 without a tower layer
    // Emitted before this layer; points into the ordering's own copy of the
    // plate's list, valid while any copy of that ordering lives.
    const CustomGCode::Item *custom_gcode { nullptr };

private:
    // Mutable only for the back pointer the accessor refreshes.
    mutable WipingExtrusions m_wiping_extrusions;
};

class ToolOrdering
{
public:
    ToolOrdering() = default;
    // One object printed on its own. `first_extruder`: the 0-based extruder
    // left active before it, or -1. Records the object's first-layer wall
    // filaments.
    ToolOrdering(PrintObject &object, unsigned int first_extruder, bool prime_multi_material = false);
    // All objects of a print printed layer by layer. Records every object's
    // first-layer wall filaments. Throws ConfigurationError when purging by the
    // flush matrix and the matrix does not cover the extruders used.
    ToolOrdering(const Print &print, unsigned int first_extruder, bool prime_multi_material = false);

    void clear();

    // Attaches the current plate's per-height custom G-codes to layers. The
    // items are copied into this ordering (shared with its copies).
    void assign_custom_gcodes(const Print &print);

    // The nearest layer to print_z (the lowest within 1e-4 mm, then stepping
    // up while the next is strictly closer); the highest layer for a height
    // above it. Requires layers.
    LayerTools &tools_for_layer(double print_z);
    const LayerTools &tools_for_layer(double print_z) const;

    unsigned int first_extruder() const { return m_first_printing_extruder; }
    unsigned int last_extruder() const { return m_last_printing_extruder; }
    const std::vector<unsigned int> &all_extruders() const { return m_all_printing_extruders; }
    const std::vector<LayerTools> &layer_tools() const { return m_layer_tools; }
    std::vector<LayerTools> &layer_tools() { return m_layer_tools; }
    bool empty() const { return m_layer_tools.empty(); }

    // ---- construction steps, public for tests on hand-built layer lists ----
    // One LayerTools per group of heights within 1e-4 mm of the group's first.
    void initialize_layers(std::vector<double> &zs);
    void fill_wipe_tower_partitions(const PrintConfig &config, double object_bottom_z, double max_layer_height);
    void collect_extruder_statistics(bool prime_multi_material);
    void mark_skirt_layers(const PrintConfig &config, double max_layer_height);
    // Reorders 0-based lists to purge least (from the configuration's flush
    // matrix or prime volume, and its later-layer filament sequences).
    void reorder_extruders_for_minimum_flush_volume(const PrintConfig &config);

private:
    void collect_extruders(PrintObject &object, const std::vector<std::pair<double, unsigned int>> &per_layer_extruder_switches);
    void reorder_extruders(const std::vector<unsigned int> &tool_order_layer0);
    void reorder_extruders(unsigned int last_extruder_id);
    void reorder_extruders_for_minimum_flush_volume();
    std::vector<unsigned int> generate_first_layer_tool_order(const Print &print);
    std::vector<unsigned int> generate_first_layer_tool_order(const PrintObject &object);
    // Orders the extruders from the given first one, or (unsigned(-1)) from
    // the first layer's tool order of `source`, a print or an object.
    template<class Source> void reorder_from_first_extruder(unsigned int first_extruder, const Source &source);
    const PrintConfig *ordering_config() const;

    std::vector<LayerTools> m_layer_tools;
    unsigned int m_first_printing_extruder { unsigned(-1) };
    unsigned int m_last_printing_extruder { unsigned(-1) };
    std::vector<unsigned int> m_all_printing_extruders;
    // Orders already searched, by extruder set and previous extruder.
    std::map<std::pair<std::vector<unsigned int>, unsigned int>, std::vector<unsigned int>> m_tool_order_cache;
    const PrintConfig *m_print_config_ptr { nullptr };  // whole-print orderings only
    const PrintObject *m_print_object_ptr { nullptr }; // single-object orderings only
    // The items custom_gcode points into; shared by copies of this ordering.
    std::shared_ptr<const CustomGCode::Info> m_custom_gcodes;
};

// Sorts 1-based filaments by the configured first-layer sequence: of two
// filaments both named, the one named first comes first; unnamed ones keep
// their order after the named. Unchanged when the sequence is shorter than
// the list.
void apply_first_layer_order(const std::vector<int> &first_layer_print_sequence, std::vector<unsigned int> &filaments);

} // namespace Kerfa
