#include "MeshBoolean.hpp"

#include "core/mesh/MeshBooleanCgal.hpp"
#include "core/mesh/TriangleMesh.hpp"

namespace Kerfa::MeshBoolean {

namespace {

using Cgal::Kernel;
using Cgal::Mesh;

bool to_cgal(const indexed_triangle_set &its, Mesh &out)
{
    out.reserve(Mesh::size_type(its.vertices.size()), Mesh::size_type(its.indices.size() * 3 / 2),
                Mesh::size_type(its.indices.size()));
    std::vector<Mesh::Vertex_index> vertices;
    vertices.reserve(its.vertices.size());
    for (const Vec3f &v : its.vertices)
        vertices.push_back(out.add_vertex(Kernel::Point_3(v.x(), v.y(), v.z())));
    for (const Vec3i &f : its.indices) {
        for (int k = 0; k < 3; ++k)
            if (f[k] < 0 || size_t(f[k]) >= vertices.size())
                return false;
        // A face the half-edge structure cannot take (non-manifold edge).
        if (out.add_face(vertices[size_t(f[0])], vertices[size_t(f[1])], vertices[size_t(f[2])]) == Mesh::null_face())
            return false;
    }
    return true;
}

TriangleMesh from_cgal(Mesh &mesh)
{
    Cgal::triangulate_faces(mesh);
    indexed_triangle_set its;
    std::vector<int> index(mesh.number_of_vertices() + mesh.number_of_removed_vertices(), -1);
    for (Mesh::Vertex_index v : mesh.vertices()) {
        const Kernel::Point_3 &p = mesh.point(v);
        index[size_t(v)] = int(its.vertices.size());
        its.vertices.emplace_back(float(CGAL::to_double(p.x())), float(CGAL::to_double(p.y())), float(CGAL::to_double(p.z())));
    }
    for (Mesh::Face_index f : mesh.faces()) {
        Vec3i face;
        int k = 0;
        for (Mesh::Vertex_index v : CGAL::vertices_around_face(mesh.halfedge(f), mesh))
            if (k < 3)
                face[k++] = index[size_t(v)];
        if (k == 3)
            its.indices.push_back(face);
    }
    return TriangleMesh(std::move(its));
}

bool fail(std::string *error, const char *why)
{
    if (error != nullptr)
        *error = why;
    return false;
}

} // namespace

bool make_boolean(const TriangleMesh &a, const TriangleMesh &b, std::vector<TriangleMesh> &results,
                  const std::string &operation, std::string *error)
{
    Mesh ma, mb;
    if (!to_cgal(a.its, ma) || !to_cgal(b.its, mb))
        return fail(error, "a mesh has an edge shared by more than two faces");
    if (!CGAL::is_closed(ma) || !CGAL::is_closed(mb))
        return fail(error, "a mesh is not closed");
    if (Cgal::does_self_intersect(ma) || Cgal::does_self_intersect(mb))
        return fail(error, "a mesh intersects itself");
    Mesh out;
    bool ok = false;
    try {
        bool known = true;
        ok = Cgal::corefine(ma, mb, out, operation, known);
        if (!known)
            return fail(error, "unknown boolean operation");
    } catch (const std::exception &e) {
        return fail(error, "the boolean operation failed");
    }
    if (!ok)
        return fail(error, "the boolean operation failed");
    TriangleMesh result = from_cgal(out);
    if (!result.empty())
        results.push_back(std::move(result));
    return true;
}

} // namespace Kerfa::MeshBoolean
