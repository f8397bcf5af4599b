#pragma once
// The part of one layer printed with the settings of one print region: its
// typed slices, walls and gap fill, typed fill surfaces and infill. Owned by
// its layer; written only by the task that processes that layer.

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Line.hpp"
#include "core/geometry/primitives/Polyline.hpp"
#include "core/geometry/primitives/Surface.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Flow.hpp"
#include "core/print/Layer.hpp"

#include <utility>
#include <vector>

namespace Kerfa {

class PrintRegion;

class LayerRegion
{
public:
    Layer       *layer() { return m_layer; }
    const Layer *layer() const { return m_layer; }
    const PrintRegion &region() const { return *m_region; }

    // The region's flow for a role at the layer's height (first-layer widths on
    // layer 0), or at the given height.
    Flow flow(FlowRole role) const;
    Flow flow(FlowRole role, double layer_height) const;
    // The flow of bridge lines: round strands of the nozzle (times the square
    // root of bridge_flow) with thick bridges, else the role's flow with its
    // cross-section scaled by bridge_flow.
    Flow bridging_flow(FlowRole role, bool thick_bridges = false) const;

    // Rebuilds fill_surfaces from slices clipped by fill_expolygons, grouped by
    // type in ascending type order.
    void slices_to_fill_surfaces_clipped();
    // Walls of `slices` (the slices of `compatible_regions`, walled together)
    // into perimeters and thin_fills; the remaining fill areas into the two
    // outputs. Clears perimeters and thin_fills first (LayerRegionPerimeters.cpp).
    void make_perimeters(const SurfaceCollection &slices, const LayerRegionPtrs &compatible_regions,
                         SurfaceCollection *fill_surfaces, ExPolygons *fill_no_overlap);
    // Retypes fill_surfaces after the shell settings.
    void prepare_fill_surfaces();
    // Grows top, bottom and bridge surfaces into the infill around them and
    // orients bridges (LayerRegionExternalSurfaces.cpp). Neither argument is
    // used; they may be null.
    void process_external_surfaces(const Layer *lower_layer, const Polygons *lower_layer_covered);
    // Squared solid-infill spacing, scaled square units.
    double infill_area_threshold() const;
    // slices := slices clipped by `trimming_polygons`, untyped.
    void trim_surfaces(const Polygons &trimming_polygons);
    // Clips slices but keeps parts narrower than 2 x `elephant_foot_compensation_step` whole.
    void elephant_foot_compensation_step(float elephant_foot_compensation_step, const Polygons &trimming_polygons);

    // Simplifies every path, recursively; throws InvalidArgument for an entity
    // that is not a collection, path, multi-path or loop.
    void simplify_entity_collection(ExtrusionEntityCollection *entity_collection);
    void simplify_path(ExtrusionPath *path);
    void simplify_multi_path(ExtrusionMultiPath *multipath);
    void simplify_loop(ExtrusionLoop *loop);

    SurfaceCollection slices;           // typed area of the region in this layer
    ExPolygons        raw_slices;       // untyped backup of slices
    ExtrusionEntityCollection thin_fills; // gap fill
    ExPolygons        fill_expolygons;  // area inside the walls, untyped
    SurfaceCollection fill_surfaces;    // typed areas to fill
    ExPolygons        fill_no_overlap_expolygons; // fill area without the wall overlap
    Polylines         unsupported_bridge_edges;
    ExtrusionEntityCollection perimeters;
    ExtrusionEntityCollection fills;

protected:
    friend class Layer;
    LayerRegion(Layer *layer, const PrintRegion *region) : m_layer(layer), m_region(region) {}
    ~LayerRegion() = default;

private:
    Layer *m_layer;
    const PrintRegion *m_region;
};

// The direction of bridge lines over an area given its unsupported edges
// (scaled): with no edges the minor principal axis of `bridged_area`, else the
// direction crossing the fewest edge lengths. Returns (direction, cost).
std::pair<Vec2d, double> detect_bridging_direction(const Lines &floating_edges, const Polygons &bridged_area);

} // namespace Kerfa
