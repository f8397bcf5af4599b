#include "core/mesh/MeshBooleanCgal.hpp"

#include <CGAL/Polygon_mesh_processing/corefinement.h>

namespace Kerfa::MeshBoolean::Cgal {

bool corefine(Mesh &a, Mesh &b, Mesh &out, const std::string &operation, bool &known)
{
    namespace PMP = CGAL::Polygon_mesh_processing;
    known = true;
    if (operation == "UNION")
        return PMP::corefine_and_compute_union(a, b, out);
    if (operation == "A_NOT_B")
        return PMP::corefine_and_compute_difference(a, b, out);
    if (operation == "B_NOT_A")
        return PMP::corefine_and_compute_difference(b, a, out);
    if (operation == "INTERSECTION")
        return PMP::corefine_and_compute_intersection(a, b, out);
    known = false;
    return false;
}

} // namespace Kerfa::MeshBoolean::Cgal
