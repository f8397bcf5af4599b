#pragma once
// Which print region prints which volume in which height range of a model
// object. Shared by the print objects of one model object, built when a model
// is applied to the print, read by slicing and every later object step.
// Coordinates are millimetres in the object's own frame.

#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/model/ObjectID.hpp"
#include "core/print/PrintRegion.hpp"

#include <cfloat>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Kerfa {

class DynamicPrintConfig;
class ModelVolume;

class PrintObjectRegions
{
public:
    // The box of one solid or modifier volume inside one height range.
    struct VolumeExtents
    {
        ObjectID volume_id;
        BoundingBoxf3f bbox;
    };

    struct VolumeRegion
    {
        const ModelVolume *model_volume { nullptr };
        // For a modifier, the earlier entry whose area it modifies; -1 otherwise.
        int parent { -1 };
        // Null for a negative volume.
        const PrintRegion *region { nullptr };
        // Points into the volume_extents of the same range.
        const BoundingBoxf3f *bbox { nullptr };
    };

    struct PaintedRegion
    {
        unsigned int extruder_id { 0 }; // 1-based
        int parent { -1 };              // index into volume_regions
        const PrintRegion *region { nullptr };
    };

    struct LayerRangeRegions
    {
        // [from, to) in mm from the object's bottom.
        std::pair<double, double> z_range { 0., DBL_MAX };
        const DynamicPrintConfig *config { nullptr };
        // Ascending by volume id; a volume absent here does not reach the range.
        std::vector<VolumeExtents> volume_extents;
        // In priority order: a later part wins over an earlier one, a modifier
        // follows the entry it modifies.
        std::vector<VolumeRegion> volume_regions;
        // By the parent's region id, then by extruder.
        std::vector<PaintedRegion> painted_regions;

        // The entry of a volume id, or null.
        const VolumeExtents *find_volume_extents(ObjectID volume_id) const;
        bool has_volume(ObjectID volume_id) const { return this->find_volume_extents(volume_id) != nullptr; }
    };

    // Index r holds the region whose print_object_region_id is r.
    std::vector<std::unique_ptr<PrintRegion>> all_regions;
    std::vector<LayerRangeRegions> layer_ranges;
    Transform3d bbox_trafo { Transform3d::Identity() };
    std::vector<ObjectID> cached_volume_ids;
    size_t ref_count { 0 };

    void clear()
    {
        all_regions.clear();
        layer_ranges.clear();
        cached_volume_ids.clear();
    }
};

} // namespace Kerfa
