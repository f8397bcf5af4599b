#pragma once
// One horizontal slab of a print object: its heights, its links to the slabs
// above and below, the islands it contains and one LayerRegion per print
// region of the object.
//
// Plane coordinates are scaled integers; heights are millimetres. Operations
// read and write only this layer and its regions (the wall generator also
// reads the islands of the neighbours), so the per-layer loops of the print
// object run one layer per task without locks.

#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Surface.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Kerfa {

class ExtrusionEntityCollection;
class ExtrusionLoop;
class ExtrusionMultiPath;
class ExtrusionPath;
class LayerRegion;
class PrintObject;
class PrintRegion;

using LayerRegionPtrs = std::vector<LayerRegion *>;

namespace FillAdaptive { struct Octree; }
namespace FillLightning { class Generator; }

// One extrusion segment estimated to curl up (scaled end points, height mm).
struct CurledLine
{
    Point a;
    Point b;
    float curled_height { 0.f };
};

class Layer
{
public:
    Layer(size_t id, PrintObject *object, double height, double print_z, double slice_z);
    Layer(const Layer &)            = delete;
    Layer &operator=(const Layer &) = delete;
    virtual ~Layer();

    size_t id() const { return m_id; }
    void set_id(size_t id) { m_id = id; }
    PrintObject *object() { return m_object; }
    const PrintObject *object() const { return m_object; }

    size_t region_count() const { return m_regions.size(); }
    LayerRegion *get_region(size_t idx) { return m_regions[idx]; }
    const LayerRegion *get_region(size_t idx) const { return m_regions[idx]; }
    const LayerRegionPtrs &regions() const { return m_regions; }
    // A new empty region for `print_region`, appended and owned by the layer.
    LayerRegion *add_region(const PrintRegion *print_region);
    // Deletes every region.
    void clear_regions();

    // Some region has walls or infill (gap fill does not count).
    virtual bool has_extrusions() const;
    // No region has slices.
    bool empty() const;

    // Rebuilds sliced_polygons from the regions' slices (chained order).
    void make_slices();
    // The outline of the regions that print anything, grown by `offset_scaled`
    // (0 or positive); the layer is not changed.
    ExPolygons merged(float offset_scaled) const;
    void backup_untyped_slices();
    void restore_untyped_slices();
    void restore_untyped_slices_no_extra_perimeters();

    // Walls, gap fill and fill areas of every region; regions with equal wall
    // settings are walled together (LayerPerimeters.cpp).
    void make_perimeters();

    // Infill of every region from its fill surfaces (fill/LayerFill.cpp): clears
    // the regions' fills, fills every fill group through the filler of its
    // pattern, then appends each region's thin fills after its infill. The
    // octrees and the generator are read only and may be null. Throws
    // InvalidArgument when a group's pattern has no filler.
    void make_fills(const FillAdaptive::Octree *adaptive_fill_octree, const FillAdaptive::Octree *support_fill_octree,
                    const FillLightning::Generator *lightning_generator);

    // Ironing passes over the regions that ask for them (fill/LayerIroning.cpp):
    // regions with equal ironing settings are ironed together and their
    // passes appended to the first one's fills, after its infill.
    void make_ironing();

    // The largest empty cell of the sparse infill (scaled square units), or -1
    // when some region has no sparse infill.
    double get_sparse_infill_max_void_area() const;

    void simplify_support_entity_collection(ExtrusionEntityCollection *entity_collection);
    void simplify_support_path(ExtrusionPath *path);
    void simplify_support_multi_path(ExtrusionMultiPath *multipath);
    void simplify_support_loop(ExtrusionLoop *loop);

    Layer *upper_layer { nullptr }; // not owned; null on the top layer
    Layer *lower_layer { nullptr }; // not owned; null on the first layer
    double slice_z;  // mm, object coordinates: the middle of the slab
    double print_z;  // mm: top of the slab in print coordinates
    double height;   // mm: thickness of the slab

    // Owned by the support generators; the layer only holds them.
    std::vector<CurledLine> curled_lines;
    ExPolygons         sharp_tails;
    ExPolygons         cantilevers;
    std::vector<float> sharp_tails_height;

    // The islands: union of all region slices, in chained order.
    ExPolygons sliced_polygons;
    ExPolygons extrudable_polygons;
    // One box per island, rebuilt by the slicing step after make_slices.
    std::vector<BoundingBox> sliced_bboxes;
    ExPolygons  overhang_polygons;
    BoundingBox overhang_bbox;

protected:
    size_t m_id;
    PrintObject *m_object;
    LayerRegionPtrs m_regions; // owned
};

using Layers = std::vector<Layer *>;

// Contour then holes of every surface, in order.
Polygons to_polygons(const Surfaces &surfaces);
// One surface per polygon with default properties.
void surfaces_append(Surfaces &dst, const ExPolygons &src, SurfaceType type);
// One surface per polygon, taking the polygons over; properties from `surface_template`.
void surfaces_append(Surfaces &dst, ExPolygons &&src, const Surface &surface_template);
void surfaces_append(Surfaces &dst, ExPolygons &&src, SurfaceType type);
void surfaces_append(Surfaces &dst, Surfaces &&src);

BoundingBox get_extents(const LayerRegion &layer_region);
BoundingBox get_extents(const LayerRegionPtrs &layer_regions);

} // namespace Kerfa
