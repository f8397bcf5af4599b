#pragma once
// Fill groups of one layer: every fill surface of every region gets the full
// record of how it would be filled; surfaces with equal records, from any
// region, form one group that a single filler fills. Groups come out disjoint,
// bridges first.
//
// Units: areas scaled; spacing, anchors and flow in mm; angles in radians;
// densities in percent; speeds in mm/s; lattice angles in degrees.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/config/PrintConfigEnums.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Surface.hpp"
#include "core/print/ExtrusionEntity.hpp"
#include "core/print/Flow.hpp"

namespace Kerfa {

class Layer;

struct SurfaceFillParams
{
    unsigned int extruder { 0 };         // 1-based, as configured
    InfillPattern pattern { InfillPattern(0) };
    double spacing { 0. };               // mm
    float angle { 0.f };                 // radians
    bool alternate_direction { true };
    bool bridge { false };
    float bridge_angle { 0.f };          // radians; negative: no bridge direction
    float density { 0.f };               // percent
    float anchor_length { 1000.f };      // mm
    float anchor_length_max { 1000.f };  // mm
    Flow flow;
    ExtrusionRole extrusion_role { ExtrusionRole::Undefined };
    // Position of the group in the result; bookkeeping only, not compared.
    mutable size_t idx { 0 };
    // Kept so that regions printed at different speeds are not merged.
    float sparse_infill_speed { 0.f };
    float top_surface_speed { 0.f };
    float solid_infill_speed { 0.f };
    float lattice_angle_1 { 0.f };
    float lattice_angle_2 { 0.f };
    bool symmetric_infill_y_axis { false };

    // Bridge angle descending (bridges first), then every other field
    // ascending; the flow's spacing and bridge flag and idx take no part.
    bool operator<(const SurfaceFillParams &rhs) const;
    bool operator==(const SurfaceFillParams &rhs) const { return !(*this < rhs) && !(rhs < *this); }
};

// One group of a layer's fill surfaces.
struct SurfaceFill
{
    // Surface kind meaning "no surface yet": one past the last kind.
    static constexpr SurfaceType NO_SURFACE = SurfaceType(int32_t(SurfaceType::Perimeter) + 1);
    static constexpr size_t NO_REGION = size_t(-1);

    explicit SurfaceFill(const SurfaceFillParams &params) : params(params) {}

    // Index in the layer's regions of the first contributing region.
    size_t region_id { NO_REGION };
    // Copy of the first surface added; the filler is handed each area through it.
    Surface surface { NO_SURFACE, ExPolygon() };
    ExPolygons expolygons;
    SurfaceFillParams params;
    // Contributing regions in the order of their first contribution.
    std::vector<size_t> region_id_group;
    // Union of the contributing regions' fill_no_overlap_expolygons.
    ExPolygons no_overlap_expolygons;
};

using SurfaceFills = std::vector<SurfaceFill>;

// The record of one fill surface of region `region_idx` of `layer`; false
// when the surface gets no infill (internal void, or sparse at density 0).
bool surface_fill_params(const Layer &layer, size_t region_idx, const Surface &surface, SurfaceFillParams &out);

// The layer's fill groups in record order, disjoint, with the narrow parts of
// internal solid infill split off when the object asks for it. Reads only.
SurfaceFills group_fills(const Layer &layer);

} // namespace Kerfa
