#pragma once
// Closed primitive solids as indexed triangle sets. Sizes are in millimetres,
// angles in radians. Every mesh is wound counter-clockwise seen from outside
// and comes with an empty per-face property list. No argument checks: a step
// that yields fewer than two segments gives a degenerate but well-formed mesh.

#include "core/mesh/stl/stl.hpp"

namespace Kerfa {

// Box [0, x] x [0, y] x [0, z]: 8 vertices, 12 faces.
indexed_triangle_set its_make_cube(double x, double y, double z);
// Triangular prism along y, centred in x and y, ridge at x = 0, z = height.
indexed_triangle_set its_make_prism(float width, float length, float height);
// Cylinder standing on z = 0 around the z axis; n = ceil(2 pi / fa) segments.
indexed_triangle_set its_make_cylinder(double r, double h, double fa);
// As the cylinder with the top radius halved.
indexed_triangle_set its_make_frustum(double r, double h, double fa);
// Cone with its base on z = 0; rim points at 0, fa, 2 fa, ... below 2 pi.
// fa must be positive.
indexed_triangle_set its_make_cone(double r, double h, double fa);
// Square pyramid centred on the origin standing on z = 0.
indexed_triangle_set its_make_pyramid(float base, float height);
// Sphere centred on the origin, poles on the z axis.
indexed_triangle_set its_make_sphere(double radius, double fa);
// Double pyramid: apexes at z = +-h, an N-gon of radius r at z = 0 whose first
// corner lies at 45 degrees.
indexed_triangle_set its_make_frustum_dowel(double r, double h, int sectors);
// Two-armed snap connector: two closed arms with a slot of width
// 2 * r * space_proportion between them (space_proportion <= 0.5).
indexed_triangle_set its_make_snap(double r, double h, float space_proportion = 0.25f, float bulge_proportion = 0.125f);

} // namespace Kerfa
