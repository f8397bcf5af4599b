#pragma once
// The wall generator of one group of layer regions of one layer. The caller
// (the layer code) fills in the inputs, runs one entry once and drops the
// generator; results go to the four output containers it points to. All
// geometry is in scaled units, flows and heights in millimetres.
//
// Thread-safety: one generator per layer and thread; everything it points to
// for reading (neighbour slices, configurations) is only read.

#include <cstdint>
#include <utility>
#include <vector>

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Polygon.hpp"
#include "core/geometry/primitives/Surface.hpp"
#include "core/perimeters/FuzzySkin.hpp"
#include "core/print/Flow.hpp"

namespace Kerfa {

class ExtrusionEntityCollection;
class PrintRegionConfig;
class PrintObjectConfig;
class PrintConfig;

// One layer region of the group, as the generator reads it.
struct PerimeterRegion
{
    const PrintRegionConfig *config = nullptr;
    const SurfaceCollection *slices = nullptr;
};
using PerimeterRegions = std::vector<PerimeterRegion>;

// One closed classic wall loop and the loops nested directly inside it.
class PerimeterGeneratorLoop
{
public:
    Polygon polygon;
    bool is_contour;        // outer boundary of material; false for a hole
    bool is_narrow = false; // printed with the narrow outer-wall flow
    uint16_t depth;         // 0 for the outer wall, counting inward
    std::vector<PerimeterGeneratorLoop> children;

    PerimeterGeneratorLoop(const Polygon &polygon, uint16_t depth, bool is_contour)
        : polygon(polygon), is_contour(is_contour), depth(depth) {}
    // A contour with no contour among its children.
    bool is_internal_contour() const;
};
using PerimeterGeneratorLoops = std::vector<PerimeterGeneratorLoop>;

class PerimeterGenerator
{
public:
    // Inputs.
    const SurfaceCollection *slices;
    const PerimeterRegions *grouped_regions;
    const ExPolygons *upper_slices = nullptr;             // null on the topmost layer
    const SurfaceCollection *upper_region_slices = nullptr; // same print region, layer above
    const ExPolygons *lower_slices = nullptr;             // null on the first layer
    double layer_height;
    int layer_id = -1;
    double slice_z = 0.;
    Flow perimeter_flow;
    Flow ext_perimeter_flow;
    Flow overhang_flow;
    Flow solid_infill_flow;
    const PrintRegionConfig *config;
    const PrintObjectConfig *object_config;
    const PrintConfig *print_config;

    // Outputs, appended to.
    ExtrusionEntityCollection *loops;
    ExtrusionEntityCollection *gap_fill;
    SurfaceCollection *fill_surfaces;
    ExPolygons *fill_no_overlap;

    // Derived by the entry.
    Flow narrow_ext_perimeter_flow;
    std::vector<Polygons> lower_polygons_series;
    std::vector<Polygons> external_lower_polygons_series;
    std::vector<Polygons> narrow_external_lower_polygons_series;
    std::pair<double, double> lower_overhang_boundary{ 0., 0. };
    std::pair<double, double> external_overhang_boundary{ 0., 0. };
    std::pair<double, double> narrow_external_overhang_boundary{ 0., 0. };
    bool has_fuzzy_skin = false;
    bool has_fuzzy_hole = false;
    FuzzyRegions regions_by_fuzzify;
    bool spiral_vase;
    double scaled_resolution;
    double ext_mm3_per_mm = -1.;
    double mm3_per_mm = -1.;
    double overhang_mm3_per_mm = -1.;
    double narrow_ext_mm3_per_mm = -1.;
    Polygons lower_slices_polygons;

    // `flow` initialises all four flows; the caller sets the others after.
    PerimeterGenerator(const SurfaceCollection *slices, const PerimeterRegions *grouped_regions, double layer_height,
                       const Flow &flow, const PrintRegionConfig *config, const PrintObjectConfig *object_config,
                       const PrintConfig *print_config, bool spiral_vase, ExtrusionEntityCollection *loops,
                       ExtrusionEntityCollection *gap_fill, SurfaceCollection *fill_surfaces, ExPolygons *fill_no_overlap);

    // Fixed-width walls with thin walls and gap fill.
    void process_classic();
    // Variable-width walls; no gap fill and no thin walls of its own.
    void process_arachne();

    // Nozzle diameter of the wall extruder (mm).
    double wall_nozzle_diameter() const;
    // Overhang distance boundary (scaled) of a wall of that width (mm).
    std::pair<double, double> dist_boundary(double width) const;
    // The lower layer grown to the inner and the outer edge of the overhang band.
    std::vector<Polygons> generate_lower_polygons_series(float width) const;

    // Moves the top-surface parts of `orig` into `top_fills`; `non_top` keeps the
    // rest (it may be the same list as `orig`), `fill_clip` bounds the top fills.
    void split_top_surfaces(const ExPolygons &orig, ExPolygons &top_fills, ExPolygons &non_top, ExPolygons &fill_clip) const;
    // Over a hole of the layer below (a counterbore), hands the overhanging part
    // of each surface to the infill as internal fill surfaces instead of
    // walling it (counterbore_hole_bridging): the bridgeable part only, or a
    // whole sacrificial layer closing the hole. Rewrites, appends and removes
    // surfaces of `surfaces`; spacing and width scaled.
    void process_no_bridge(Surfaces &surfaces, coord_t perimeter_spacing, coord_t ext_perimeter_width);
    // Extra walls over overhanging parts of one surface's infill area.
    void apply_extra_perimeters(ExPolygons &infill);

private:
    // Fuzzy grouping, volumes per mm and the grown lower slices.
    void shared_start();
    void classic_overhang_data();
    double surface_resolution() const;
};

// Fills the generator's fuzzy-skin map and flags from its grouped regions.
void group_region_by_fuzzify(PerimeterGenerator &generator);

} // namespace Kerfa
