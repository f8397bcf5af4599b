#pragma once
// The wall generator as a layer region builds and runs it: the inputs of one
// layer region (or of a group of regions walled together) and the four
// outputs it fills. process_classic and process_arachne are defined with the
// generator's algorithms.

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Surface.hpp"
#include "core/print/Flow.hpp"

#include <vector>

namespace Kerfa {

class ExtrusionEntityCollection;
class LayerRegion;
class PrintConfig;
class PrintObjectConfig;
class PrintRegionConfig;

class PerimeterGenerator
{
public:
    // Pointers are not owned and must outlive the generator; the optional
    // inputs are null on the top layer (upper_*) and on the first layer
    // (lower_slices).
    PerimeterGenerator(const SurfaceCollection *slices, const std::vector<LayerRegion *> *compatible_regions,
                       const ExPolygons *upper_slices, const LayerRegion *upper_layer_region,
                       const ExPolygons *lower_slices, double layer_height, int layer_id, double slice_z,
                       const Flow &perimeter_flow, const Flow &ext_perimeter_flow, const Flow &overhang_flow,
                       const Flow &solid_infill_flow, const PrintRegionConfig *config,
                       const PrintObjectConfig *object_config, const PrintConfig *print_config,
                       ExtrusionEntityCollection *loops, ExtrusionEntityCollection *gap_fill,
                       SurfaceCollection *fill_surfaces, ExPolygons *fill_no_overlap, bool spiral_mode,
                       double scaled_resolution)
        : slices(slices), compatible_regions(compatible_regions), upper_slices(upper_slices),
          upper_layer_region(upper_layer_region), lower_slices(lower_slices), layer_height(layer_height),
          layer_id(layer_id), slice_z(slice_z), perimeter_flow(perimeter_flow), ext_perimeter_flow(ext_perimeter_flow),
          overhang_flow(overhang_flow), solid_infill_flow(solid_infill_flow), config(config),
          object_config(object_config), print_config(print_config), loops(loops), gap_fill(gap_fill),
          fill_surfaces(fill_surfaces), fill_no_overlap(fill_no_overlap), spiral_mode(spiral_mode),
          scaled_resolution(scaled_resolution)
    {}

    // Classic walls of constant width.
    void process_classic();
    // Variable-width walls.
    void process_arachne();

    // Inputs.
    const SurfaceCollection        *slices;
    const std::vector<LayerRegion *> *compatible_regions;
    const ExPolygons               *upper_slices;
    const LayerRegion              *upper_layer_region;
    const ExPolygons               *lower_slices;
    double                          layer_height;
    int                             layer_id;
    double                          slice_z;
    Flow                            perimeter_flow;
    Flow                            ext_perimeter_flow;
    Flow                            overhang_flow;
    Flow                            solid_infill_flow;
    const PrintRegionConfig        *config;
    const PrintObjectConfig        *object_config;
    const PrintConfig              *print_config;
    // Outputs.
    ExtrusionEntityCollection      *loops;
    ExtrusionEntityCollection      *gap_fill;
    SurfaceCollection              *fill_surfaces;
    ExPolygons                     *fill_no_overlap;
    bool                            spiral_mode;
    double                          scaled_resolution; // scaled units, not rounded
};

} // namespace Kerfa
