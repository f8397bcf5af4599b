#pragma once
// Growing source regions into neighbouring (boundary) regions, step by step,
// never leaving the boundary region a piece grows into. The sources' outlines,
// pushed out a little, are cut by the boundaries into seeds tagged with their
// source and boundary; each seed group then grows in waves, each wave an
// offset of the previous one cut back to its boundary region.
//
// Lengths are scaled units. Indices are positions in the source and boundary
// lists of the call. Pure functions: calls on different data may run in
// parallel.

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Kerfa::Algorithm {

struct RegionExpansionParameters
{
    float    seed_offset;     // offset of the source outlines that makes the seeds
    float    first_step;      // offset of the seeds that makes the first wave
    float    later_step;      // offset of each later wave
    uint64_t num_later_steps; // number of later waves
    float    max_reach;       // bound on the total growth, 10 % margin; boundaries are cropped to it
    double   arc_tolerance;   // of the round joins of the wave offsets
    double   min_edge_length; // input edges shorter than this are skipped by the wave offsets

    // Step plan for growing by `expansion` in steps of about `step`, at most
    // `max_steps` steps (0: no limit). Both lengths must be positive; throws
    // InvalidArgument otherwise.
    static RegionExpansionParameters build(float expansion, float step, size_t max_steps);
};

struct WaveSeed
{
    uint32_t src;      // index of the source ExPolygon
    uint32_t boundary; // index of the boundary ExPolygon
    Points   path;     // seed polyline; equal first and last points: a closed loop
};
using WaveSeeds = std::vector<WaveSeed>;

inline bool lower_by_boundary_and_src(const WaveSeed &l, const WaveSeed &r)
{
    return l.boundary < r.boundary || (l.boundary == r.boundary && l.src < r.src);
}

// Pieces of the source outlines, offset outwards by `seed_offset` (holes
// shrink), that lie inside boundary regions. With `sorted`, ordered by
// lower_by_boundary_and_src (what propagate_waves needs).
WaveSeeds wave_seeds(const ExPolygons &src, const ExPolygons &boundary, float seed_offset, bool sorted);

struct RegionExpansion
{
    Polygon  polygon;     // outer contour (counter-clockwise) or hole (clockwise) of the grown area
    uint32_t src_id;      // index of the source ExPolygon
    uint32_t boundary_id; // index of the boundary ExPolygon
};

struct RegionExpansionEx
{
    ExPolygon expolygon; // one connected grown area
    uint32_t  src_id;
    uint32_t  boundary_id;
};

// Seeds must come ordered by lower_by_boundary_and_src, their indices valid
// for `boundary` (as wave_seeds makes them). One group of results per run of
// seeds with the same boundary and source, in seed order.
std::vector<RegionExpansion> propagate_waves(const WaveSeeds &seeds, const ExPolygons &boundary, const RegionExpansionParameters &params);
std::vector<RegionExpansion> propagate_waves(const ExPolygons &src, const ExPolygons &boundary, const RegionExpansionParameters &params);
// A non-positive expansion grows nothing.
std::vector<RegionExpansion> propagate_waves(const ExPolygons &src, const ExPolygons &boundary, float expansion, float step,
                                             size_t max_steps);

// As propagate_waves, the outlines of each (boundary, source) pair united.
std::vector<RegionExpansionEx> propagate_waves_ex(const WaveSeeds &seeds, const ExPolygons &boundary,
                                                  const RegionExpansionParameters &params);
std::vector<RegionExpansionEx> propagate_waves_ex(const ExPolygons &src, const ExPolygons &boundary, float expansion, float step,
                                                  size_t max_steps);

// The grown outlines per source, one list per source in source order.
std::vector<Polygons> expand_expolygons(const ExPolygons &src, const ExPolygons &boundary, float expansion, float step,
                                        size_t max_steps);

// Each source with expansions becomes the union of itself and its growth,
// grown by 10 units (mitred) so that touching pieces fuse; of a union that
// falls apart only the piece holding the source's first contour point is
// kept. Sources keep their order; expansions naming no source are ignored.
ExPolygons merge_expansions_into_expolygons(ExPolygons &&src, std::vector<RegionExpansion> &&expansions);
ExPolygons expand_merge_expolygons(ExPolygons &&src, const ExPolygons &boundary, const RegionExpansionParameters &params);

} // namespace Kerfa::Algorithm
