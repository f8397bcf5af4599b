#pragma once
// The points of one extruded path annotated against the straight pieces
// extruded on the layer below: distance to the nearest piece and the signed
// curvature of the path around each point. Used by the curled-extrusion
// estimate (SupportSpotsGenerator.hpp). Millimetres throughout, except the
// input points, which are scaled.

#include "core/geometry/index/AABBTreeLines.hpp"
#include "core/geometry/primitives/Point.hpp"

#include <optional>
#include <vector>

namespace Kerfa {

class ExtrusionEntity;

// Kept in a namespace of their own: the G-code generator has an annotated
// point of a different shape under the same plain name.
namespace SupportSpotsGenerator {

// One straight piece of an extruded path (mm).
struct ExtrusionLine
{
    ExtrusionLine() = default;
    ExtrusionLine(const Vec2f &a, const Vec2f &b, float length, const ExtrusionEntity *origin)
        : a(a), b(b), length(length), origin(origin)
    {}
    ExtrusionLine(const Vec2f &a, const Vec2f &b) : a(a), b(b), length((b - a).norm()) {}

    Vec2f a { Vec2f::Zero() };
    Vec2f b { Vec2f::Zero() };
    float length { 0.f };
    // The entity the piece was cut from; not owned, null for query pieces.
    const ExtrusionEntity *origin { nullptr };
    std::optional<int> tag;
    float quality { 1.f };
    // Estimated curl-up height, mm.
    float curled_height { 0.f };
};

inline const Vec2f &get_a(const ExtrusionLine &line) { return line.a; }
inline const Vec2f &get_b(const ExtrusionLine &line) { return line.b; }

// Distance and crossing index over the pieces of one layer; owns them.
using ExtrusionLinesIndex = AABBTreeLines::LinesDistancer<ExtrusionLine>;

struct ExtendedPoint
{
    Vec2d position { Vec2d::Zero() }; // mm
    // To the nearest piece below, mm; infinite when there is none.
    float distance { 0.f };
    // Radians per millimetre, positive turning left (counter-clockwise).
    float curvature { 0.f };
};

// Annotates `points` (scaled; a loop when the first and last points are
// equal) against `below`: inserts the points where the path crosses the edge
// of the material below (not closer than a quarter of `flow_width` to either
// end of the segment), subdivides segments longer than `max_line_length`
// when it is positive, and measures every point's curvature over windows of
// 3, 9 and 16 mm, keeping the strongest. The last argument is not used.
std::vector<ExtendedPoint> estimate_points_properties(const Points &points, const ExtrusionLinesIndex &below,
                                                      float flow_width, float max_line_length, float unused = -1.f);

} // namespace SupportSpotsGenerator
} // namespace Kerfa
