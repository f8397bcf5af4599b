#pragma once
// The line frame of the rectilinear family: the region rotated so that all
// infill lines are vertical, its two inward offsets, and the vertical scan
// lines cut against them into typed, sorted crossings. Scaled units.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Point.hpp"
#include "core/geometry/primitives/Polygon.hpp"

namespace Kerfa {

class ExPolygonWithOffset
{
public:
    // Rotates `region` by `angle`, then offsets it by `outer_offset` (infill line
    // ends) and further in to `inner_offset` (the linking track; none when
    // `inner_offset` >= 0). Negative offsets shrink.
    ExPolygonWithOffset(const ExPolygon &region, float angle, int64_t outer_offset, int64_t inner_offset);
    // A copy rotated by `angle` (counts and orientation flags unchanged).
    ExPolygonWithOffset(const ExPolygonWithOffset &other, float angle);

    ExPolygon source;
    Polygons outer_contours;
    Polygons inner_contours;
    size_t outer_count { 0 };
    size_t inner_count { 0 };
    size_t contour_count { 0 };
    std::vector<unsigned char> ccw_flags;

    const Polygon &contour_at(size_t i) const
    {
        return i < outer_count ? outer_contours[i] : inner_contours[i - outer_count];
    }
    Polygon &contour_at(size_t i) { return i < outer_count ? outer_contours[i] : inner_contours[i - outer_count]; }
    bool is_outer_at(size_t i) const { return i < outer_count; }
    bool is_ccw_at(size_t i) const { return ccw_flags[i] != 0; }

private:
    void init_flags();
};

enum class CrossingKind : uint8_t { Unknown = 0, OuterBottom = 1, OuterTop = 2, InnerBottom = 3, InnerTop = 4 };
enum class LinkKind : uint8_t { Sideways = 0, SameLineAbove = 1, SameLineBelow = 2, Artificial = 3 };
enum class LinkState : uint8_t { Blocked = 0, Usable = 1, Overlong = 2 };

// One crossing of a scan line with one contour segment; y is an exact fraction.
struct SegmentIntersection
{
    static constexpr size_t NONE = std::numeric_limits<size_t>::max();

    size_t contour_index { 0 };
    // Segment k runs from point k - 1 (the last point for k = 0) to point k.
    size_t segment_index { 0 };
    int64_t y_num { 0 };
    uint32_t y_den { 1 };
    int32_t prev_link { 0 };
    int32_t next_link { 0 };
    CrossingKind kind { CrossingKind::Unknown };
    LinkKind prev_link_kind { LinkKind::Sideways };
    LinkKind next_link_kind { LinkKind::Sideways };
    LinkState prev_link_state { LinkState::Usable };
    LinkState next_link_state { LinkState::Usable };
    bool used_upward { false };
    bool used_sideways { false };

    // Rounded to nearest, halves away from zero.
    coord_t y() const
    {
        const int64_t half = int64_t(y_den / 2);
        return y_num >= 0 ? (y_num + half) / int64_t(y_den) : (y_num - half) / int64_t(y_den);
    }
    bool is_inner() const { return kind == CrossingKind::InnerBottom || kind == CrossingKind::InnerTop; }
    bool is_outer() const { return kind == CrossingKind::OuterBottom || kind == CrossingKind::OuterTop; }
    bool is_low() const { return kind == CrossingKind::OuterBottom || kind == CrossingKind::InnerBottom; }
    bool is_high() const { return kind == CrossingKind::OuterTop || kind == CrossingKind::InnerTop; }
    bool has_left_vertical_up() const { return next_link_kind == LinkKind::SameLineAbove || prev_link_kind == LinkKind::SameLineAbove; }

    // Exact comparison of the fractions.
    bool operator<(const SegmentIntersection &other) const
    {
        return __int128(y_num) * __int128(other.y_den) < __int128(other.y_num) * __int128(y_den);
    }
};

struct SegmentedIntersectionLine
{
    size_t line_index { 0 };
    coord_t x { 0 };
    std::vector<SegmentIntersection> crossings;
};
using SegmentedIntersectionLines = std::vector<SegmentedIntersectionLine>;

// n vertical lines at x0 + i * spacing, each with its sorted, classified
// crossings. Throws InfillFailedException when a line's crossings do not form
// OuterBottom (InnerBottom ... InnerTop)* OuterTop groups.
SegmentedIntersectionLines slice_region_by_vertical_lines(const ExPolygonWithOffset &poly, size_t n, coord_t x0,
                                                          coord_t spacing);

inline Point crossing_point(const SegmentedIntersectionLines &lines, size_t line, size_t crossing)
{
    return Point(lines[line].x, lines[line].crossings[crossing].y());
}

// Boundary length between crossings a and b of one line (same contour):
// forward follows the contour from a to b, otherwise from b to a.
double measure_perimeter_segment_on_vertical_line_length(const ExPolygonWithOffset &poly,
                                                         const SegmentedIntersectionLines &lines, size_t line,
                                                         size_t a, size_t b, bool forward);
// Boundary length from crossing a of `line` to crossing b of `line` + 1.
double measure_perimeter_horizontal_segment_length(const ExPolygonWithOffset &poly,
                                                   const SegmentedIntersectionLines &lines, size_t line, size_t a,
                                                   size_t b);
// Points from, from + 1, ..., to - 1 (wrapping); nothing when equal.
void polygon_segment_append(Points &out, const Polygon &polygon, size_t from, size_t to);
// Points from - 1, from - 2, ..., to (wrapping); nothing when equal.
void polygon_segment_append_reversed(Points &out, const Polygon &polygon, size_t from, size_t to);
// The boundary from crossing a of `line` to crossing b of the neighbouring
// line, then b's point; a's point is already in the polyline.
void emit_perimeter_prev_next_segment(const ExPolygonWithOffset &poly, const SegmentedIntersectionLines &lines,
                                      size_t line, size_t contour, size_t a, size_t b, Polyline &polyline,
                                      bool toward_next);

} // namespace Kerfa
