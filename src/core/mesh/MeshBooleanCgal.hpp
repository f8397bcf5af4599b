#pragma once
// The CGAL side of MeshBoolean.cpp, split over units of their own
// (MeshBoolean*.cpp): as one unit the booleans took about two CPU minutes to
// compile. Include only from those units.

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>

#include <string>

namespace Kerfa::MeshBoolean::Cgal {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Mesh = CGAL::Surface_mesh<Kernel::Point_3>;

// MeshBooleanSelfIntersect.cpp
bool does_self_intersect(const Mesh &mesh);

// MeshBooleanTriangulate.cpp
void triangulate_faces(Mesh &mesh);

// MeshBooleanCorefine.cpp: `operation` of a and b into `out` (a and b are
// corefined in place). False when the operation fails; `known` false (and
// nothing done) for an unknown operation. Throws what CGAL throws.
bool corefine(Mesh &a, Mesh &b, Mesh &out, const std::string &operation, bool &known);

} // namespace Kerfa::MeshBoolean::Cgal
