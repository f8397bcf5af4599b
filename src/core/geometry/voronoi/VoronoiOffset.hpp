#pragma once
// Work on the Voronoi diagram of a region's edges (lines oriented with the
// region on their left: contours counter-clockwise, holes clockwise):
// inside/outside annotation, signed distances of the vertices to the boundary
// and offset curves traced along the diagram. Coordinates and distances are
// scaled units. Only Voronoi code includes this header.

#include "core/geometry/primitives/Polygon.hpp"
#include "core/geometry/voronoi/Voronoi.hpp"

#include <vector>

namespace Kerfa::Voronoi {

using VD = Geometry::VoronoiDiagram;

// Annotations live in the user colour of the diagram's records.
enum class VertexCategory : unsigned char { OnContour = 0, Inside = 1, Outside = 2, Unknown = 3 };
enum class EdgeCategory : unsigned char { PointsToContour = 0, PointsInside = 1, PointsOutside = 2, Unknown = 3 };
enum class CellCategory : unsigned char { Boundary = 0, Inside = 1, Outside = 2, Unknown = 3 };

inline VertexCategory vertex_category(const VD::vertex_type &v) { return VertexCategory(v.color() & 0xFF); }
inline VertexCategory vertex_category(const VD::vertex_type *v) { return vertex_category(*v); }
inline void set_vertex_category(const VD::vertex_type &v, VertexCategory c) { v.color(size_t(c)); }
inline EdgeCategory edge_category(const VD::edge_type &e) { return EdgeCategory(e.color() & 0xFF); }
inline EdgeCategory edge_category(const VD::edge_type *e) { return edge_category(*e); }
inline void set_edge_category(const VD::edge_type &e, EdgeCategory c) { e.color(size_t(c)); }
inline CellCategory cell_category(const VD::cell_type &c) { return CellCategory(c.color() & 0xFF); }
inline CellCategory cell_category(const VD::cell_type *c) { return cell_category(*c); }
inline void set_cell_category(const VD::cell_type &c, CellCategory cat) { c.color(size_t(cat)); }

// Every vertex, edge and cell becomes unclassified.
void reset_inside_outside_annotations(VD &vd);
// Classifies every vertex, edge and cell of the diagram of `lines`.
void annotate_inside_outside(VD &vd, const Lines &lines);
// Per vertex: 0 on the contour, negative inside, positive elsewhere.
std::vector<double> signed_vertex_distances(const VD &vd, const Lines &lines);
// Per half-edge: where the offset curve at offset_distance (positive outwards)
// crosses it: (NaN, 0) unclassified, (NaN, 1) not crossed here, else the point.
std::vector<Vec2f64> edge_offset_contour_intersections(const VD &vd, const Lines &lines,
                                                       const std::vector<double> &vertex_distances,
                                                       double offset_distance);
// Offset curves of an annotated diagram; arcs keep within discretization_error.
Polygons offset(const VD &vd, const Lines &lines, const std::vector<double> &signed_vertex_distances,
                double offset_distance, double discretization_error);
// Annotates the diagram, computes the distances and traces the offset.
Polygons offset(VD &vd, const Lines &lines, double offset_distance, double discretization_error);

// Per half-edge: for the pairs of the rough skeleton (inner edges between
// sources that face each other within the angle alpha, radians) the first
// half-edge holds the start and its twin the end of the kept part; (NaN, NaN)
// elsewhere.
std::vector<Vec2f64> skeleton_edges_rough(const VD &vd, const Lines &lines, double threshold_alpha);

namespace detail {
bool vertex_equal_to_point(const VD::vertex_type *vertex, const Point &ipt);
bool on_site(const Lines &lines, const VD::cell_type &cell, const Vec2f64 &pt);
double dist_to_site(const Lines &lines, const VD::cell_type &cell, const Vec2f64 &pt);
// First crossing of p + t v (t in [0, 1]) with the circle (c, r).
double first_circle_segment_intersection_parameter(const Vec2f64 &center, double r, const Vec2f64 &pt, const Vec2f64 &v);
// Points at distance d from both points; returns their count (0, 1 or 2).
int point_point_equal_distance_points(const Point &pt1, const Point &pt2, double d, Vec2f64 &out1, Vec2f64 &out2);
// Points at distance d from pt and from the line on pt's side.
int line_point_equal_distance_points(const Line &line, const Point &pt, double d, Vec2f64 &out1, Vec2f64 &out2);
} // namespace detail

} // namespace Kerfa::Voronoi
