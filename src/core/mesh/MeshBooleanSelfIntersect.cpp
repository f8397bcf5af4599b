#include "core/mesh/MeshBooleanCgal.hpp"

#include <CGAL/Polygon_mesh_processing/self_intersections.h>

namespace Kerfa::MeshBoolean::Cgal {

bool does_self_intersect(const Mesh &mesh) { return CGAL::Polygon_mesh_processing::does_self_intersect(mesh); }

} // namespace Kerfa::MeshBoolean::Cgal
