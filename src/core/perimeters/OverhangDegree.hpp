#pragma once
// Overhang degrees of classic walls: a wall stretch partly beyond the edge of
// the layer below is graded from 0 (carried) to 5 (at the limit of being
// carried) by its distance from the inner edge of the overhang band, in bands
// 0.1 wide. Scaled units.

#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "core/geometry/primitives/Polygon.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Polyline.hpp"
#include "core/print/ExtrusionEntity.hpp"

namespace Kerfa {

// Exact distance from a point to the nearest edge of a polygon set.
class OverhangDistancer
{
public:
    explicit OverhangDistancer(const Polygons &polygons);
    ~OverhangDistancer();
    OverhangDistancer(const OverhangDistancer &) = delete;
    OverhangDistancer &operator=(const OverhangDistancer &) = delete;
    // Largest finite float when there are no edges.
    float distance_from_perimeter(const Point &point) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

struct PolylineWithDegree
{
    Polyline polyline;
    double degree;
    PolylineWithDegree(Polyline &&polyline, double degree) : polyline(std::move(polyline)), degree(degree) {}
};
using PolylinesWithDegree = std::vector<PolylineWithDegree>;

// Degree (0..5) of a point against the distance boundary (lower, upper).
double overhang_point_degree(const Point &point, const std::pair<double, double> &boundary,
                             const OverhangDistancer &distancer);

// Midpoints (with interpolated degrees) between two wall points whose degrees
// differ by more than 0.05 on segments of 1.5 mm or more; the ends are not added.
void insert_point_to_line(double left_degree, const Point &left_point, double right_degree, const Point &right_point,
                          std::deque<double> &degrees, Polyline &polyline);

// Cuts partly carried stretches into pieces of one degree band each; stretches
// shorter than 1 mm go to `short_stretches` whole (they keep degree 0).
void split_by_overhang_degree(Polylines &&partly_carried, const std::pair<double, double> &boundary,
                              const OverhangDistancer &distancer, Polylines &short_stretches,
                              PolylinesWithDegree &pieces);

// Variable-width walls: the carried paths of one wall line graded against the
// lower layer in six bands of a fifth of the path width each (degrees 0 to 5);
// what lies beyond the last band becomes "Overhang wall" of degree 5.
ExtrusionPaths split_by_overhang_bands(ExtrusionPaths &&carried, const ExPolygons &lower_slices);

// Variable-width walls: wall runs shorter than 0.8 mm (chained order, wrapping)
// take the length-weighted mean degree of the 6.5 mm of wall around them,
// bounded by "Overhang wall" paths. The caller decides whether smoothing runs.
void smooth_overhang_degrees(ExtrusionPaths &paths);

} // namespace Kerfa
