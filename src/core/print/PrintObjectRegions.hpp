#pragma once
// The region set of one model object, shared by all its print objects: for
// every layer range of the object and every part, negative volume and modifier,
// which print region prints it, plus the regions of painted colours. Built and
// changed only by Print::apply, with the print's state mutex held; read by
// slicing and every later object step.
//
// Coordinates are millimetres (doubles, boxes single precision) in the
// object's coordinate system under `bbox_trafo`, never scaled integers.

#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/model/ObjectID.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/print/Slicing.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Kerfa {

class DynamicPrintConfig;
class ModelObject;
class ModelVolume;

using ModelVolumePtrs = std::vector<ModelVolume *>;

class PrintObjectRegions
{
public:
    // Box of a part, negative volume or modifier inside one layer range.
    struct VolumeExtents
    {
        ObjectID       volume_id;
        BoundingBoxf3f bbox;
    };

    struct VolumeRegion
    {
        const ModelVolume *model_volume { nullptr };
        // Index in the same range's volume_regions of the region this modifier
        // changes; -1 for parts and negative volumes. Always below this index.
        int parent { -1 };
        // Null for negative volumes. Owned by all_regions.
        PrintRegion *region { nullptr };
        // Points into the same range's volume_extents.
        const BoundingBoxf3f *bbox { nullptr };
    };

    // The area of volume region `parent` painted with a colour.
    struct PaintedRegion
    {
        unsigned int extruder_id { 0 }; // 1-based
        int parent { -1 };
        PrintRegion *region { nullptr };
    };

    struct LayerRangeRegions
    {
        t_layer_height_range z_range;
        // The range's own settings, or null for a range without any.
        const DynamicPrintConfig *config { nullptr };
        // Ascending by volume id; a volume absent here does not reach the range.
        std::vector<VolumeExtents> volume_extents;
        std::vector<VolumeRegion>  volume_regions;
        // Ordered by the parent's region's print_object_region_id, then extruder.
        std::vector<PaintedRegion> painted_regions;

        bool has_volume(ObjectID id) const;
        // The entry of a volume id, or null.
        const VolumeExtents *find_volume_extents(ObjectID id) const;
    };

    PrintObjectRegions() = default;
    PrintObjectRegions(const PrintObjectRegions &)            = delete;
    PrintObjectRegions &operator=(const PrintObjectRegions &) = delete;

    // Every distinct region of the object; print_object_region_id is the index.
    std::vector<std::unique_ptr<PrintRegion>> all_regions;
    // Ascending, covering [0, DBL_MAX).
    std::vector<LayerRangeRegions> layer_ranges;
    // The object transformation the boxes were computed under.
    Transform3d bbox_trafo { Transform3d::Identity() };
    // Ascending ids of the volumes whose boxes are valid in every range.
    std::vector<ObjectID> cached_volume_ids;
    // Holders: print objects and the applying code. The last one deletes.
    uint64_t ref_count { 0 };

    // Drops regions, ranges and cached ids; keeps bbox_trafo and ref_count.
    void clear();
    // The range holding z (mm): the last one starting at or below z.
    const LayerRangeRegions &layer_range(double z) const;

    // Takes a reference / drops one, deleting the set when it was the last.
    static void ref(PrintObjectRegions *regions)
    {
        if (regions != nullptr)
            ++regions->ref_count;
    }
    static void unref(PrintObjectRegions *regions);
};

// The layer ranges of an object from its height-range settings: ascending,
// without gaps, covering [0, DBL_MAX); gaps get a range without settings.
class LayerRanges
{
public:
    struct Entry
    {
        t_layer_height_range z_range;
        const DynamicPrintConfig *config { nullptr };
    };

    void assign(const t_layer_config_ranges &ranges);

    const std::vector<Entry> &entries() const { return m_ranges; }
    size_t size() const { return m_ranges.size(); }
    const Entry &operator[](size_t i) const { return m_ranges[i]; }
    auto begin() const { return m_ranges.begin(); }
    auto end() const { return m_ranges.end(); }

private:
    std::vector<Entry> m_ranges;
};

// Equality over every option of the region group, and the lexicographic order
// over the options in declaration order (numbers numerically, false before
// true, a float-or-percent by number then percent flag).
bool print_region_config_equal(const PrintRegionConfig &lhs, const PrintRegionConfig &rhs);
bool print_region_config_less(const PrintRegionConfig &lhs, const PrintRegionConfig &rhs);

// The region settings of one volume: the parent's, then the object's (for a
// model part), the volume's, its material's and the range's settings; filament
// numbers above `num_extruders` become 1, densities are clamped, fuzzy skin
// with unusable parameters is switched off.
PrintRegionConfig region_config_from_model_volume(const PrintRegionConfig &parent, const DynamicPrintConfig *layer_range_config,
                                                  const ModelVolume &volume, size_t num_extruders);

// Builds the region set (reusing `old` and its cached boxes when given; its
// ranges must then match `layer_ranges` one to one). Returns the set.
PrintObjectRegions *generate_print_object_regions(PrintObjectRegions *old, const ModelVolumePtrs &model_volumes,
                                                  const LayerRanges &layer_ranges, const PrintRegionConfig &default_region_config,
                                                  const Transform3d &trafo, size_t num_extruders, float xy_size_compensation,
                                                  const std::vector<unsigned int> &painting_extruders);

using PrintRegionConfigChangedCallback =
    std::function<void(const PrintRegionConfig &old_config, const PrintRegionConfig &new_config, const t_config_option_keys &keys)>;

// Whether changed settings fit the existing regions without slicing again; the
// region configurations are updated in place (the callback hears every
// change). False when a modifier newly changes a region, a changed region is
// shared, or two regions would become equal.
bool verify_update_print_object_regions(ModelVolumePtrs model_volumes, const PrintRegionConfig &default_region_config,
                                        size_t num_extruders, const std::vector<unsigned int> &painting_extruders,
                                        PrintObjectRegions &print_object_regions, const PrintRegionConfigChangedCallback &callback);

// The box of a volume in a range, or null when it does not reach the range.
const BoundingBoxf3f *find_volume_extents(const PrintObjectRegions::LayerRangeRegions &layer_range, const ModelVolume &volume);
// The box of volume region `idx` grown by the boxes of its parent chain.
BoundingBoxf3f find_modifier_volume_extents(const PrintObjectRegions::LayerRangeRegions &layer_range, int idx);

// Refreshes the boxes of the volumes not in `cached_volume_ids` for every
// range (x and y grown by `offset` mm) and caches all part, negative and
// modifier volumes.
void update_volume_bboxes(std::vector<PrintObjectRegions::LayerRangeRegions> &layer_ranges,
                          std::vector<ObjectID> &cached_volume_ids, ModelVolumePtrs model_volumes,
                          const Transform3d &object_trafo, float offset);

// Empties the regions and keeps the cached boxes of the volumes whose matrix
// did not change.
void print_objects_regions_invalidate_keep_some_volumes(PrintObjectRegions &print_object_regions,
                                                        ModelVolumePtrs old_volumes, ModelVolumePtrs new_volumes);

// Sorts by ObjectID, ascending.
void model_volumes_sort_by_id(ModelVolumePtrs &model_volumes);

} // namespace Kerfa
