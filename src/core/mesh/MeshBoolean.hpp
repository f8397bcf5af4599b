#pragma once
// Booleans of two closed triangle meshes. The one door to the CGAL
// corefinement: no other file includes its headers.

#include <string>
#include <vector>

namespace Kerfa {

class TriangleMesh;

namespace MeshBoolean {

// Computes `operation` ("UNION", "A_NOT_B", "B_NOT_A" or "INTERSECTION")
// of a and b and appends the result to `results` when it has facets. False,
// with `error` telling why, when the inputs are not closed, intersect
// themselves, or the operation is unknown or fails.
bool make_boolean(const TriangleMesh &a, const TriangleMesh &b, std::vector<TriangleMesh> &results,
                  const std::string &operation, std::string *error = nullptr);

} // namespace MeshBoolean
} // namespace Kerfa
