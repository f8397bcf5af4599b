// Footprints and extents of a mesh: 2D and 3D hulls, the hull of the part
// above a height, transformed bounding boxes and slicing at a list of heights.
// All read the mesh only.

#include "core/mesh/TriangleMesh.hpp"

#include <limits>

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/ConvexHull.hpp"
#include "core/mesh/ConvexHull3D.hpp"
#include "core/mesh/SlabSlicer.hpp"
#include "core/mesh/TriangleMeshSlicer.hpp"

namespace Kerfa {

namespace {

// Millimetres to a scaled coordinate the single-precision way: divide in
// float, then truncate toward zero.
inline coord_t scaled_f(float c, float scaling)
{
    return coord_t(double(c / scaling));
}

template<class TransformFn>
void collect_points_above(const indexed_triangle_set &its, const TransformFn &transform, float z, Points &out)
{
    const float scaling = float(SCALING_FACTOR);
    auto emit = [&](const Vec2f &p) { out.emplace_back(scaled_f(p.x(), scaling), scaled_f(p.y(), scaling)); };
    for (const Vec3i &face : its.indices) {
        const Vec3f p[3] = { transform(its.vertices[size_t(face[0])]), transform(its.vertices[size_t(face[1])]),
                             transform(its.vertices[size_t(face[2])]) };
        for (int i = 0; i < 3; ++i) {
            const Vec3f &pi = p[i];
            const Vec3f &pj = p[(i + 2) % 3];
            // A corner exactly at z is taken as a corner, never as a crossing.
            if ((pj.z() < z && z < pi.z()) || (pi.z() < z && z < pj.z())) {
                const float t = (z - pj.z()) / (pi.z() - pj.z());
                const Vec2f a = pj.head<2>();
                const Vec2f b = pi.head<2>();
                emit(a + (b - a) * t);
            }
            if (pi.z() >= z)
                emit(pi.head<2>());
        }
    }
}

} // namespace

void its_collect_mesh_projection_points_above(const indexed_triangle_set &its, const Matrix3f &m, float z, Points &all_pts)
{
    all_pts.reserve(all_pts.size() + 3 * its.indices.size());
    collect_points_above(its, [&m](const Vec3f &v) -> Vec3f { return m * v; }, z, all_pts);
}

void its_collect_mesh_projection_points_above(const indexed_triangle_set &its, const Transform3f &t, float z, Points &all_pts)
{
    all_pts.reserve(all_pts.size() + 3 * its.indices.size());
    collect_points_above(its, [&t](const Vec3f &v) -> Vec3f { return t * v; }, z, all_pts);
}

Polygon its_convex_hull_2d_above(const indexed_triangle_set &its, const Matrix3f &m, float z)
{
    Points pts;
    its_collect_mesh_projection_points_above(its, m, z, pts);
    return Geometry::convex_hull(std::move(pts));
}

Polygon its_convex_hull_2d_above(const indexed_triangle_set &its, const Transform3f &t, float z)
{
    Points pts;
    its_collect_mesh_projection_points_above(its, t, z, pts);
    return Geometry::convex_hull(std::move(pts));
}

ExPolygons TriangleMesh::horizontal_projection() const
{
    const Polygons outline = project_mesh(its, Transform3d::Identity(), [] {});
    return union_ex(outline, ClipperLib::pftNonZero);
}

Polygon TriangleMesh::convex_hull() const
{
    Points pts;
    pts.reserve(its.vertices.size());
    for (const Vec3f &v : its.vertices)
        pts.emplace_back(coord_t(double(v.x()) / SCALING_FACTOR), coord_t(double(v.y()) / SCALING_FACTOR));
    return Geometry::convex_hull(std::move(pts));
}

TriangleMesh TriangleMesh::convex_hull_3d() const
{
    return TriangleMesh(its_convex_hull(its.vertices), RepairedMeshErrors{});
}

BoundingBoxf3 TriangleMesh::transformed_bounding_box(const Transform3d &trafo) const
{
    BoundingBoxf3 bb;
    const Matrix3d L = trafo.linear();
    const Vec3d t = trafo.translation();
    for (const Vec3f &v : its.vertices)
        bb.merge(Vec3d(L * v.cast<double>() + t));
    return bb;
}

BoundingBoxf3 TriangleMesh::transformed_bounding_box(const Transform3d &trafo, double world_min_z) const
{
    const Matrix3f L = trafo.linear().cast<float>();
    const Vec3f t = trafo.translation().cast<float>();
    const float M = std::numeric_limits<float>::max();
    Vec3f bmin(M, M, M);
    Vec3f bmax(-M, -M, -M);

    std::vector<Vec3f> pts;
    std::vector<signed char> side;
    pts.reserve(its.vertices.size());
    side.reserve(its.vertices.size());
    bool any_below = false;
    for (const Vec3f &v : its.vertices) {
        const Vec3f p = L * v + t;
        const double pz = double(p.z());
        const signed char s = pz > world_min_z ? 1 : pz < world_min_z ? -1 : 0;
        pts.push_back(p);
        side.push_back(s);
        if (s == -1) {
            any_below = true;
        } else {
            bmin = bmin.cwiseMin(p);
            bmax = bmax.cwiseMax(p);
        }
    }

    if (any_below) {
        const float zf = float(world_min_z);
        for (const Vec3i &face : its.indices) {
            const int idx[3] = { face[0], face[1], face[2] };
            const signed char s0 = side[size_t(idx[0])], s1 = side[size_t(idx[1])], s2 = side[size_t(idx[2])];
            const bool has_below = s0 == -1 || s1 == -1 || s2 == -1;
            const bool has_above = s0 == 1 || s1 == 1 || s2 == 1;
            if (!has_below || !has_above)
                continue;
            // Edges c->a, a->b, b->c.
            static constexpr int edges[3][2] = { { 2, 0 }, { 0, 1 }, { 1, 2 } };
            for (const auto &edge : edges) {
                const size_t si = size_t(idx[edge[0]]), ei = size_t(idx[edge[1]]);
                if (side[si] * side[ei] != -1)
                    continue;
                const Vec3f &s = pts[si];
                const Vec3f &e = pts[ei];
                const float tt = float((world_min_z - double(s.z())) / double(e.z() - s.z()));
                const Vec2f q = s.head<2>() + (e.head<2>() - s.head<2>()) * tt;
                bmin.head<2>() = bmin.head<2>().cwiseMin(q);
                bmax.head<2>() = bmax.head<2>().cwiseMax(q);
                if (bmin.z() > zf)
                    bmin.z() = zf;
                if (bmax.z() < zf)
                    bmax.z() = zf;
            }
        }
    }

    BoundingBoxf3 bb;
    if ((bmin.array() <= bmax.array()).all()) {
        bb.min = bmin.cast<double>();
        bb.max = bmax.cast<double>();
        bb.defined = true;
    }
    return bb;
}

std::vector<ExPolygons> TriangleMesh::slice(const std::vector<double> &z) const
{
    std::vector<float> heights;
    heights.reserve(z.size());
    for (double h : z)
        heights.push_back(float(h));
    MeshSlicingParamsEx params;
    params.closing_radius = 0.0004f;
    return slice_mesh_ex(its, heights, params, [] {});
}

} // namespace Kerfa
