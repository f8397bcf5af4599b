#pragma once
// Monotonic ordering of linked scan lines: the lines are cut into regions
// that can be printed left to right, the regions linked to their neighbours,
// ordered by an ant-colony search (fixed seed, so equal input gives equal
// output) and emitted as polylines.

#include <cstdint>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "core/fill/FillRectilinearSlicing.hpp"
#include "core/geometry/primitives/Polyline.hpp"

namespace Kerfa {

struct AntPath;

struct RegionColumn
{
    int32_t line { -1 };
    int32_t bottom { -1 };  // an InnerBottom
    int32_t top { -1 };     // an InnerTop
};

struct MonotonicRegion
{
    RegionColumn first_column;
    RegionColumn last_column;
    float extra_len_from_bottom { 0.f };  // mm
    float extra_len_from_top { 0.f };     // mm
    bool ends_flipped { false };          // odd column count
    boost::container::small_vector<MonotonicRegion *, 4> left_regions;
    boost::container::small_vector<MonotonicRegion *, 4> right_regions;
};

// Target of the crossing's same-line link of kind `want` (the previous link
// first) when it exists and is usable, else -1; `with_prev` tells which link.
int32_t usable_same_line_link(const SegmentIntersection &c, LinkKind want, bool *with_prev = nullptr);

// Crossing index where the run starting at s ends upward (downward),
// following usable same-line links.
int32_t run_upper_end(const SegmentedIntersectionLine &line, int32_t s);
int32_t run_lower_end(const SegmentedIntersectionLine &line, int32_t s);

// Splits pinched groups on lines 1.. by inserting an OuterTop/OuterBottom pair.
void split_pinched_groups(SegmentedIntersectionLines &lines);
// Builds the regions (marks the first crossing of each column used_upward).
std::vector<MonotonicRegion> generate_montonous_regions(SegmentedIntersectionLines &lines);
// Neighbour lists (sorted by address, symmetric) and the extra lengths. The
// region list must not move afterwards.
void connect_monotonic_regions(std::vector<MonotonicRegion> &regions, const ExPolygonWithOffset &poly,
                               const SegmentedIntersectionLines &lines);
// Length (mm) of the connections between the columns of a region's zig-zag.
float montonous_region_path_length(const MonotonicRegion &region, bool start_at_top, const ExPolygonWithOffset &poly,
                                   const SegmentedIntersectionLines &lines);

struct MonotonicRegionLink
{
    MonotonicRegion *target_region { nullptr };
    bool start_at_top { false };
    AntPath *edge_to_next { nullptr };
};

// The ordering search over the regions; the best path found.
std::vector<MonotonicRegionLink> chain_monotonic_regions(std::vector<MonotonicRegion> &regions,
                                                         const ExPolygonWithOffset &poly,
                                                         const SegmentedIntersectionLines &lines);
void polylines_from_paths(const std::vector<MonotonicRegionLink> &path, const ExPolygonWithOffset &poly,
                          const SegmentedIntersectionLines &lines, Polylines &polylines_out);

// The whole monotonic branch on freshly linked lines (nothing used yet).
void fill_monotonic_regions(const ExPolygonWithOffset &poly, SegmentedIntersectionLines &lines, Polylines &out);

} // namespace Kerfa
