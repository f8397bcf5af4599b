// In-place transformations of a TriangleMesh that keep its statistics valid
// without a full recount: moves and scalings adjust box and volume directly,
// rotations and general maps recompute the box and scale the volume by the
// determinant.

#include "core/mesh/TriangleMesh.hpp"

#include <Eigen/LU>

namespace Kerfa {

namespace {

void flip_faces(std::vector<Vec3i> &faces)
{
    for (Vec3i &f : faces)
        std::swap(f[1], f[2]);
}

} // namespace

void its_flip_triangles(indexed_triangle_set &its)
{
    flip_faces(its.indices);
}

void TriangleMesh::recompute_bounding_box()
{
    if (its.vertices.empty()) {
        m_stats.min = m_stats.max = Vec3f::Zero();
    } else {
        m_stats.min = m_stats.max = its.vertices.front();
        for (const Vec3f &v : its.vertices) {
            m_stats.min = m_stats.min.cwiseMin(v);
            m_stats.max = m_stats.max.cwiseMax(v);
        }
    }
    m_stats.size = m_stats.max - m_stats.min;
}

void TriangleMesh::scale(float factor)
{
    m_stats.min *= factor;
    m_stats.max *= factor;
    m_stats.size *= factor;
    if (m_stats.volume > 0.f)
        m_stats.volume *= factor * factor * factor;
    for (Vec3f &v : its.vertices)
        v *= factor;
}

void TriangleMesh::scale(const Vec3f &factors)
{
    m_stats.min = m_stats.min.cwiseProduct(factors);
    m_stats.max = m_stats.max.cwiseProduct(factors);
    m_stats.size = m_stats.size.cwiseProduct(factors);
    if (m_stats.volume > 0.f)
        m_stats.volume *= factors.x() * factors.y() * factors.z();
    for (Vec3f &v : its.vertices)
        v = v.cwiseProduct(factors);
}

void TriangleMesh::translate(const Vec3f &displacement)
{
    if (displacement.x() == 0.f && displacement.y() == 0.f && displacement.z() == 0.f)
        return;
    for (Vec3f &v : its.vertices)
        v += displacement;
    m_stats.min += displacement;
    m_stats.max += displacement;
}

void TriangleMesh::translate(float x, float y, float z)
{
    translate(Vec3f(x, y, z));
}

void TriangleMesh::align_to_origin()
{
    const Vec3f shift = m_stats.min;
    if (shift.x() == 0.f && shift.y() == 0.f && shift.z() == 0.f)
        return;
    for (Vec3f &v : its.vertices)
        v -= shift;
    m_stats.max -= shift;
    m_stats.min -= shift;
}

void TriangleMesh::rotate(float angle, const Axis &axis)
{
    if (angle == 0.f)
        return;
    const float degrees = angle * 180.f / 3.1415927f;
    switch (axis) {
    case X: its_rotate_x(its, degrees); break;
    case Y: its_rotate_y(its, degrees); break;
    case Z: its_rotate_z(its, degrees); break;
    default: return;
    }
    recompute_bounding_box();
}

void TriangleMesh::rotate(float angle, const Vec3d &axis_in)
{
    if (angle == 0.f)
        return;
    Vec3d axis = axis_in;
    if (axis.squaredNorm() > 0.)
        axis.normalize();
    // Rodrigues: R = I + sin(a) K + (1 - cos(a)) K^2, K the cross-product matrix.
    Matrix3d K;
    K << 0., -axis.z(), axis.y(),
         axis.z(), 0., -axis.x(),
         -axis.y(), axis.x(), 0.;
    const double a = double(angle);
    const Matrix3d R = Matrix3d::Identity() + std::sin(a) * K + (1. - std::cos(a)) * (K * K);
    for (Vec3f &v : its.vertices)
        v = (R * v.cast<double>()).cast<float>();
    recompute_bounding_box();
}

void TriangleMesh::rotate(double angle, Point *center)
{
    if (angle == 0.)
        return;
    if (center == nullptr || (center->x() == 0 && center->y() == 0)) {
        its_rotate_z(its, float(angle));
    } else {
        const Vec3f c(float(center->x()), float(center->y()), 0.f);
        translate(-c);
        its_rotate_z(its, float(angle));
        translate(c);
    }
    // The box turns with the mesh; leaving the pre-rotation box would report a
    // wrong extent to every later reader.
    recompute_bounding_box();
}

void TriangleMesh::mirror(Axis axis)
{
    if (axis != X && axis != Y && axis != Z)
        return;
    const int a = int(axis);
    for (Vec3f &v : its.vertices)
        v[a] = -v[a];
    flip_faces(its.indices);
    const float old_min = m_stats.min[a];
    m_stats.min[a] = -m_stats.max[a];
    m_stats.max[a] = -old_min;
}

void TriangleMesh::transform(const Transform3d &t, bool fix_left_handed)
{
    const Matrix3d L = t.linear();
    const Vec3d d = t.translation();
    for (Vec3f &v : its.vertices)
        v = (L * v.cast<double>() + d).cast<float>();
    apply_determinant(L.partialPivLu().determinant(), fix_left_handed);
}

void TriangleMesh::transform(const Matrix3d &m, bool fix_left_handed)
{
    for (Vec3f &v : its.vertices)
        v = (m * v.cast<double>()).cast<float>();
    apply_determinant(m.partialPivLu().determinant(), fix_left_handed);
}

void TriangleMesh::apply_determinant(double det, bool fix_left_handed)
{
    if (fix_left_handed && det < 0.) {
        flip_faces(its.indices);
        det = -det;
    }
    if (m_stats.volume != -1.f)
        m_stats.volume = float(double(m_stats.volume) * det);
    recompute_bounding_box();
}

void TriangleMesh::flip_triangles()
{
    flip_faces(its.indices);
    if (m_stats.volume != -1.f)
        m_stats.volume = -m_stats.volume;
}

} // namespace Kerfa
