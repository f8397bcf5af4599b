#pragma once
// Interlocking beams: where parts of one object printed with different
// extruders meet, the boundary between their areas is cut into short beams
// that alternate between the two materials and turn every few layers, so
// each material reaches into the other.

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/support/VoxelUtils.hpp"

#include <array>
#include <utility>
#include <vector>

namespace Kerfa {

class PrintObject;

class InterlockingGenerator
{
public:
    // Rewrites the slices of every pair of the object's regions with
    // different wall extruders; nothing happens with the option off.
    static void generate_interlocking_structure(PrintObject *object);

private:
    InterlockingGenerator(PrintObject &object, size_t region_a, size_t region_b);

    void                        generateInterlockingStructure() const;
    std::array<VoxelCellSet, 2> getShellVoxels(const DilationKernel &kernel) const;
    std::vector<ExPolygons>     computeUnionedVolumeRegions() const;
    void addBoundaryCells(const std::vector<ExPolygons> &layers, const DilationKernel &kernel, VoxelCellSet &cells) const;
    void handleThinAreas(const VoxelCellSet &has_all_meshes) const;
    std::pair<ExPolygons, ExPolygons> growBorderAreasPerpendicular(const ExPolygons &a, const ExPolygons &b,
                                                                   coord_t detect) const;
    void applyMicrostructureToOutlines(const VoxelCellSet &cells, const std::vector<ExPolygons> &layer_regions) const;
    std::array<std::array<ExPolygons, 2>, 2> generateMicrostructure() const;

    ExPolygons region_slices(size_t region, size_t layer) const;
    void       set_region_slices(size_t region, size_t layer, const ExPolygons &slices) const;
    coord_t    wall_line_width() const;

    PrintObject   &object;
    size_t         region_a;
    size_t         region_b;
    int64_t        beam_width;
    int64_t        boundary_avoidance;
    VoxelVec       cell_size;
    float          orientation;
    VoxelUtils     voxels;
    int64_t        beam_layer_count;
    DilationKernel depth_kernel;
    DilationKernel avoidance_kernel;
    bool           avoid_boundary;
};

} // namespace Kerfa
