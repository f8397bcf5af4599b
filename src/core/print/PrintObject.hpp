#pragma once
// One model object prepared for printing: its layers, its configuration and
// slicing parameters, its regions and its twelve steps. Owned by its print.

#include "core/config/PrintConfig.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/mesh/MeshEdgeIdsCache.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintBase.hpp"
#include "core/print/PrintObjectRegions.hpp"
#include "core/print/Slicing.hpp"

#include <memory>
#include <string>
#include <vector>

namespace Kerfa {

class Layer;
class ModelObject;
class PrintObjectRegions;
class PrintRegion;
class SupportLayer;
class TreeSupportData;
namespace FillAdaptive { struct Octree; }
namespace FillLightning { class Generator; }
enum class ModelVolumeType : int;
enum class SupportNecessaryType : int { NotNeeded = 0, SharpTail = 1, Cantilever = 2 };

// The slices of one model volume over all layers of its object.
struct VolumeSlices
{
    ObjectID volume_id;
    std::vector<ExPolygons> slices; // one entry per layer
};

// One group of touching model parts with its first-layer islands.
struct groupedVolumeSlices
{
    int group_id { -1 }; // position of the first member in the grouped list
    std::vector<ObjectID> volume_ids;
    ExPolygons slices;
};

class PrintObject : public PrintObjectBaseWithState<Print, PrintObjectStep, PrintObjectStepCount>
{
public:
    explicit PrintObject(Print *print, ModelObject *model_object = nullptr);
    ~PrintObject() override;

    ModelObject *model_object() { return m_model_object; }
    const ModelObject *model_object() const { return m_model_object; }
    const PrintInstances &instances() const { return m_instances; }
    std::vector<Point> get_instances_shift_without_plate_offset() const;

    const PrintObjectConfig &config() const { return m_config; }
    const SlicingParameters &slicing_parameters() const { return m_slicing_params; }

    // The regions of the object in their order: index r is layer region r of
    // every layer. Not owned.
    const std::vector<const PrintRegion *> &all_regions() const { return m_all_regions; }
    size_t num_printing_regions() const { return m_all_regions.size(); }
    const PrintRegion &printing_region(size_t idx) const { return *m_all_regions[idx]; }

    const std::vector<Layer *> &layers() const { return m_layers; }
    size_t layer_count() const { return m_layers.size(); }
    Layer *get_layer(size_t idx) { return m_layers[idx]; }
    const Layer *get_layer(size_t idx) const { return m_layers[idx]; }
    // Appends a layer; the caller keeps the list in ascending print_z and links
    // the neighbours.
    Layer *add_layer(int id, double height, double print_z, double slice_z);
    // Deletes the layers unless they are shared with another object.
    void clear_layers();

    // ---- object steps, run on the slicing thread (PrintObjectSteps.cpp) ----
    // Each starts its step (returning at once when it is done), reports its
    // progress, works layer by layer and marks the step done. A cancellation
    // throws CanceledException and leaves the step started.
    // Slicing: layers from the layer height profile, one region per print
    // region with its slices, islands and first-layer groups (SlicingError on
    // failure).
    void slice();
    void make_perimeters();
    void prepare_infill();
    void infill();
    void ironing();
    // Empties the overhang polygons of every layer (boxes are kept).
    void clear_overhangs_for_lift();
    void detect_overhangs_for_lift();
    // Leaves its step started: every processing run repeats the estimate.
    void estimate_curled_extrusions();
    // Walls, infill, then support, each only when its step is not done.
    void simplify_extrusion_path();

    // ---- stages of prepare_infill, in their order ----
    // Types every region's slices top / bottom / bottom bridge / internal and
    // rebuilds the fill surfaces from them (PrintObjectSurfaceTypes.cpp).
    void detect_surfaces_type();
    void discover_vertical_shells();
    void discover_horizontal_shells();
    void process_external_surfaces();
    void clip_fill_surfaces();
    void bridge_over_infill();
    void combine_infill();
    // Never set: fill surfaces are never clipped to what the tops need.
    static constexpr bool infill_only_where_needed = false;
    // Slices of the layer regions are typed (restored before walls are redone).
    bool slices_typed() const { return m_slices_typed; }

    // Lookups by height (mm) over the layers in ascending print_z; null (or -1)
    // when nothing matches.
    // The first layer at or above z, when its print_z is exactly z.
    const Layer *get_layer_at_printz(double print_z) const;
    Layer *get_layer_at_printz(double print_z);
    // The first layer at or above z - eps, when it is not above z + eps.
    const Layer *get_layer_at_printz(double print_z, double epsilon) const;
    Layer *get_layer_at_printz(double print_z, double epsilon);
    // The last layer below z + eps.
    const Layer *get_first_layer_bellow_printz(double print_z, double epsilon) const;
    // The number of layers below z + eps, or -1 when there is none.
    int get_layer_idx_get_printz(double print_z, double epsilon);
    // The first layer whose bottom lies above bottom_z - eps, when it lies
    // below bottom_z + eps.
    const Layer *get_layer_at_bottomz(double bottom_z, double epsilon) const;
    Layer *get_layer_at_bottomz(double bottom_z, double epsilon);

    // The object whose layers this one uses, or null.
    PrintObject *shared_object() const { return m_shared_object; }
    // ---- sharing with an identical object (PrintProcess.cpp) ----
    void set_shared_object(PrintObject *object);
    // Drops the borrowed lists (the layers stay with their owner) and
    // invalidates every step without the cancel callback.
    void clear_shared_object();
    // Borrows the shared object's layer and support-layer pointers and copies
    // its volume slices and first-layer groups.
    void copy_layers_from_shared_object();
    void copy_layers_overhang_from_shared_object();
    // The support step (PrintObjectSupportStep.cpp).
    void generate_support_material();
    // Whether the object would print floating parts without support; empties
    // the support layers.
    SupportNecessaryType is_support_necessary();
    // Takes out of `overhang_regions` what `current_layer` bridges by itself
    // over `lower_layer` (PrintObjectBridgeContacts.cpp). Lengths scaled.
    static void remove_bridges_from_contacts(const Layer *lower_layer, const Layer *current_layer, float extrusion_width,
                                             ExPolygons *overhang_regions, float max_bridge_length, bool break_bridge);
    static void remove_bridges_from_contacts(const Layer *lower_layer, const Layer *current_layer, float extrusion_width,
                                             Polygons *overhang_regions, float max_bridge_length, bool break_bridge);
    const std::vector<VolumeSlices> &volume_slices() const { return m_volume_slices; }
    const std::vector<groupedVolumeSlices> &first_layer_groups() const { return m_first_layer_groups; }

    // Has supports: enabled, enforced layers or a raft.
    bool has_support_material() const;
    // Has a brim and no raft.
    bool has_brim() const;
    // Box of the first layer's islands moved by the first instance (the brim
    // box when the object has a brim); `area` sums the islands, `layer_height`
    // is the first layer's, `name` the model object's.
    BoundingBox get_first_layer_bbox(float &area, float &layer_height, std::string &name) const;
    // Layers with print_z in [start, end + 1e-4] and the union of their overhang
    // boxes, appended as one entry each.
    void get_certain_layers(float start, float end, std::vector<std::vector<const Layer *>> &out,
                            std::vector<BoundingBox> &boundingbox_objects) const;

    // Set by the brim; replaces the islands' box when the object has a brim.
    BoundingBox first_layer_brim_box;
    // Sorted distinct 1-based extruders of the first layer's walls, recorded
    // by tool ordering.
    std::vector<unsigned int> first_layer_wall_extruders;

    // ---- skirt and brim ----
    // The z size of the model object under its first instance (scaled).
    coord_t height() const;
    // Its own skirt loops with the per-object skirt type (object coordinates).
    const ExtrusionEntityCollection &skirt() const { return m_skirt; }

    // ---- support layers, ascending print_z; owned by the object ----
    const std::vector<SupportLayer *> &support_layers() const { return m_support_layers; }
    size_t support_layer_count() const { return m_support_layers.size(); }
    // Appends a support layer; the caller keeps the list in ascending print_z.
    SupportLayer *add_support_layer(int id, double height, double print_z);
    // Appends a layer of tree supports (interface id 0, support kind 1); the
    // caller keeps the list in ascending print_z.
    SupportLayer *add_tree_support_layer(int id, double height, double print_z, double slice_z);
    // Inserts a support layer before position `pos` of the list and returns
    // the position of the new layer.
    size_t insert_support_layer(size_t pos, size_t id, size_t interface_id, double height, double print_z,
                                double slice_z);
    void clear_support_layers();
    // The first support layer at or above z - eps, when it is not above z + eps.
    const SupportLayer *get_support_layer_at_printz(double print_z, double epsilon) const;

    // The tree-support data of the object (nodes, outlines, collision and
    // avoidance areas), made on the first call from the current layers and
    // then shared; it outlives the generator that filled it, for the preview.
    std::shared_ptr<TreeSupportData> alloc_tree_support_preview_cache();
    // Drops the object's reference; tree-support overhang detection starts
    // every run with it, so no run sees the nodes or layers of an earlier one.
    void reset_tree_support_preview_cache() { m_tree_support_preview_cache.reset(); }
    bool has_tree_support_preview_cache() const { return m_tree_support_preview_cache != nullptr; }

    // Invalidates the step, the object and print steps that depend on it, and
    // the print's wipe tower and G-code export. The caller holds the print's
    // state mutex.
    bool invalidate_step(PrintObjectStep step);
    bool invalidate_all_steps();

    // ---- set up by Print::apply -------------------------------------------
    // `trafo` is the instance transformation shared by all instances, without
    // X and Y translation; `instances` is not empty.
    PrintObject(Print *print, ModelObject *model_object, const Transform3d &trafo, PrintInstances &&instances);
    const Transform3d &trafo() const { return m_trafo; }
    // Scaled centre of the object's box in XY, added to every instance shift.
    const Point &center_offset() const { return m_center_offset; }
    // Adds the centre offset to the shifts; unchanged when the list is the
    // same, else changed, or invalidated when print steps were reset.
    PrintBase::ApplyStatus set_instances(PrintInstances &&instances);
    // The region set shared with the other print objects of the model object.
    const PrintObjectRegions *shared_regions() const { return m_shared_regions; }
    // Invalidates the steps the changed keys make stale; the caller holds the
    // print's state mutex. True when any step changed.
    bool invalidate_state_by_config_options(const ConfigOptionResolver &old_config, const ConfigOptionResolver &new_config,
                                            const std::vector<t_config_option_key> &opt_keys);
    // Object settings: the defaults with the model object's own settings;
    // support filaments past the extruder count become 1.
    static PrintObjectConfig object_config_from_model_object(const PrintObjectConfig &default_object_config,
                                                             const ModelObject &object, size_t num_extruders);
    // Slicing parameters of a model object under a full configuration, for the
    // layer editor; `object_max_z` <= 0 measures the object.
    static SlicingParameters slicing_parameters(const DynamicPrintConfig &full_config, const ModelObject &model_object,
                                                float object_max_z, const Vec3d &object_shrinkage_compensation);
    // Recomputes the slicing parameters when they were invalidated.
    void update_slicing_parameters();
    // Brings a profile up to date with the object; true when it was changed.
    static bool update_layer_height_profile(const ModelObject &model_object, const SlicingParameters &slicing_parameters,
                                            std::vector<double> &layer_height_profile);
    // Sorted distinct 0-based extruders of the regions and volumes.
    std::vector<unsigned int> object_extruders() const;

    // ---- slicing into layers (PrintObjectSlice.cpp and its stage files) ----
    // Overlapping model parts clip each other, the later one winning.
    static constexpr bool clip_multipart_objects = true;
    // The per-layer polygons of the object's volumes of one type (support
    // enforcers or blockers), one entry per layer, or none at all.
    std::vector<Polygons> slice_support_volumes(ModelVolumeType type) const;
    // Edge numbering of the object's meshes, shared by every step that slices
    // them (volumes, support enforcers and blockers) and safe to use from
    // several threads. Entries are keyed by the mesh itself; apply clears it
    // when the volumes or their placement change.
    MeshEdgeIdsCache &edge_ids_cache() const { return m_edge_ids_cache; }
    // Replaces stacks of round holes by regular polygons in regions with
    // hole_to_polyhole (PrintObjectPolyholes.cpp).
    void _transform_hole_to_polyholes();
    // Fills overhangs steeper than the allowed angle into cones, top down.
    void apply_conical_overhang();
    // Contours moved by `contour_delta`, holes by `hole_delta` (scaled,
    // positive grows the area / the hole), then united.
    ExPolygons _shrink_contour_holes(double contour_delta, double hole_delta, const ExPolygons &polys) const;

    // Mesh placement for slicing: trafo with XY moved by -center_offset.
    Transform3d trafo_centered() const;
    // Shares a region set (taking a reference), for objects built by hand.
    void set_shared_regions(PrintObjectRegions *regions)
    {
        PrintObjectRegions::ref(regions);
        PrintObjectRegions::unref(m_shared_regions);
        m_shared_regions = regions;
    }
    // Placement and centre offset, set when the model is applied.
    void set_trafo(const Transform3d &trafo, const Point &center_offset)
    {
        m_trafo = trafo;
        m_center_offset = center_offset;
    }
    // Replaced by the brim grouping of every slicing run, or copied from a shared object.
    void set_first_layer_groups(std::vector<groupedVolumeSlices> groups) { m_first_layer_groups = std::move(groups); }

protected:
    friend class Print;

    Transform3d m_trafo { Transform3d::Identity() };
    Point m_center_offset { 0, 0 };
    PrintObjectRegions *m_shared_regions { nullptr }; // counted

    ModelObject *m_model_object { nullptr };
    PrintObjectConfig m_config;
    PrintInstances m_instances;
    SlicingParameters m_slicing_params;
    std::vector<VolumeSlices> m_volume_slices;
    std::vector<groupedVolumeSlices> m_first_layer_groups;
    std::vector<const PrintRegion *> m_all_regions;
    // Set by surface type detection, cleared when walls restore the untyped
    // slices.
    bool m_slices_typed { false };
    // Built before the infill step and only read by it; each released through
    // the deleter of its builder.
    template<class T>
    using OwnedByDeleter = std::unique_ptr<T, void (*)(T *)>;
    std::pair<OwnedByDeleter<FillAdaptive::Octree>, OwnedByDeleter<FillAdaptive::Octree>> m_fill_octrees {
        OwnedByDeleter<FillAdaptive::Octree>(nullptr, nullptr), OwnedByDeleter<FillAdaptive::Octree>(nullptr, nullptr)
    };
    OwnedByDeleter<FillLightning::Generator> m_lightning_generator { nullptr, nullptr };
    std::vector<Layer *> m_layers; // owned unless shared
    std::vector<SupportLayer *> m_support_layers; // owned
    std::shared_ptr<TreeSupportData> m_tree_support_preview_cache;
    PrintObject *m_shared_object { nullptr };
    ExtrusionEntityCollection m_skirt;

    mutable MeshEdgeIdsCache m_edge_ids_cache;

    // ---- slicing ----
    void slice_volumes();
};

} // namespace Kerfa
