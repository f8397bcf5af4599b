#pragma once
// One model object prepared for printing: its layers, its configuration and
// slicing parameters, its regions and its twelve steps. Owned by its print.

#include "core/config/PrintConfig.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintBase.hpp"
#include "core/print/Slicing.hpp"

#include <string>
#include <vector>

namespace Kerfa {

class Layer;
class ModelObject;
class PrintObjectRegions;
class PrintRegion;
class SupportLayer;
enum class ModelVolumeType : int;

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

    // ---- support layers, ascending print_z; owned by the object ----
    const std::vector<SupportLayer *> &support_layers() const { return m_support_layers; }
    size_t support_layer_count() const { return m_support_layers.size(); }
    // Appends a support layer; the caller keeps the list in ascending print_z.
    SupportLayer *add_support_layer(int id, double height, double print_z);
    void clear_support_layers();
    // The first support layer at or above z - eps, when it is not above z + eps.
    const SupportLayer *get_support_layer_at_printz(double print_z, double epsilon) const;

    // Invalidates the step, the object and print steps that depend on it, and
    // the print's wipe tower and G-code export. The caller holds the print's
    // state mutex.
    bool invalidate_step(PrintObjectStep step);
    bool invalidate_all_steps();

    // ---- slicing into layers (PrintObjectSlice.cpp and its stage files) ----
    // Overlapping model parts clip each other, the later one winning.
    static constexpr bool clip_multipart_objects = true;
    // The slicing step: layers from the layer height profile, one region per
    // print region with its slices, islands and first-layer groups. Does
    // nothing when done. Throws CanceledException or SlicingError.
    void slice();
    // The per-layer polygons of the object's volumes of one type (support
    // enforcers or blockers), one entry per layer, or none at all.
    std::vector<Polygons> slice_support_volumes(ModelVolumeType type) const;
    // Refuses regions that ask for polyholes, which nothing builds yet.
    void _transform_hole_to_polyholes();
    // Fills overhangs steeper than the allowed angle into cones, top down.
    void apply_conical_overhang();
    // Contours moved by `contour_delta`, holes by `hole_delta` (scaled,
    // positive grows the area / the hole), then united.
    ExPolygons _shrink_contour_holes(double contour_delta, double hole_delta, const ExPolygons &polys) const;
    // Fills `profile` from the model object when empty and rebuilds it from the
    // layer-height ranges unless it fits the parameters. True when replaced.
    static bool update_layer_height_profile(const ModelObject &model_object, const SlicingParameters &slicing_params,
                                            std::vector<double> &profile);

    // Placement of the object's mesh (mm) shared by its instances, without the
    // XY shift, and the centre of its raw box (scaled) added to every shift.
    const Transform3d &trafo() const { return m_trafo; }
    const Point &center_offset() const { return m_center_offset; }
    // Mesh placement for slicing: trafo with XY moved by -center_offset.
    Transform3d trafo_centered() const;
    // The region set shared by the print objects of one model object; not owned.
    const PrintObjectRegions *shared_regions() const { return m_shared_regions; }
    void set_shared_regions(PrintObjectRegions *regions) { m_shared_regions = regions; }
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

    ModelObject *m_model_object { nullptr };
    PrintObjectConfig m_config;
    PrintInstances m_instances;
    SlicingParameters m_slicing_params;
    std::vector<VolumeSlices> m_volume_slices;
    std::vector<groupedVolumeSlices> m_first_layer_groups;
    std::vector<const PrintRegion *> m_all_regions;
    std::vector<Layer *> m_layers; // owned unless shared
    std::vector<SupportLayer *> m_support_layers; // owned
    PrintObject *m_shared_object { nullptr };

    // ---- slicing ----
    void slice_volumes();
    Transform3d m_trafo { Transform3d::Identity() };
    Point m_center_offset { 0, 0 };
    PrintObjectRegions *m_shared_regions { nullptr }; // not owned
    // Set once surface detection typed the slices; slicing clears it.
    bool m_slices_typed { false };
};

} // namespace Kerfa
