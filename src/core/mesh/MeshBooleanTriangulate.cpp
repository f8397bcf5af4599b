#include "core/mesh/MeshBooleanCgal.hpp"

#include <CGAL/Polygon_mesh_processing/triangulate_faces.h>

namespace Kerfa::MeshBoolean::Cgal {

void triangulate_faces(Mesh &mesh) { CGAL::Polygon_mesh_processing::triangulate_faces(mesh); }

} // namespace Kerfa::MeshBoolean::Cgal
