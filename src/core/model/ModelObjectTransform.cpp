// Moving, scaling, rotating, mirroring and centring an object's volumes and
// instances, keeping the cached boxes consistent.
#include "ModelObject.hpp"

#include <cmath>

namespace Kerfa {

namespace {

void shift_box(BoundingBoxf3 &bb, const Vec3d &shift)
{
    bb.min += shift;
    bb.max += shift;
}

} // namespace

void ModelObject::center_around_origin(bool include_modifiers)
{
    const BoundingBoxf3 bb = include_modifiers ? full_raw_mesh_bounding_box() : raw_mesh_bounding_box();
    const Vec3d shift = -bb.center();
    translate(shift);
    origin_translation += shift;
}

void ModelObject::translate(double x, double y, double z)
{
    const Vec3d shift(x, y, z);
    for (auto &v : volumes)
        v->translate(shift);
    if (m_approx_box_valid)
        shift_box(m_approx_box, shift);
    if (m_exact_box_valid)
        shift_box(m_exact_box, shift);
    else
        m_z_extent_valid = false;
    // Both follow the volumes' offsets: recomputed on the next query.
    m_raw_box_valid = false;
    m_raw_mesh_box_valid = false;
}

void ModelObject::ensure_on_bed(bool allow_negative_z)
{
    if (instances.empty())
        return;
    double dz = 0.;
    if (!allow_negative_z) {
        dz = -min_z();
    } else if (parts_count() == 1) {
        const double lo = min_z();
        const double hi = max_z();
        constexpr double sink_limit = double(-0.001f);
        dz = (lo >= sink_limit || hi < 0.) ? -lo : 0.;
    } else {
        const double hi = max_z();
        dz = hi < 0.05 ? 0.05 - hi : 0.;
    }
    // Without model parts the heights are the double limits: nothing to rest on.
    if (dz == 0. || !std::isfinite(dz) || std::abs(dz) >= 1e300)
        return;
    for (auto &i : instances)
        i->set_offset(i->get_offset() + Vec3d(0., 0., dz));
    invalidate_boxes();
}

void ModelObject::scale(const Vec3d &factors)
{
    for (auto &v : volumes)
        v->scale(factors);
    invalidate_boxes();
}

void ModelObject::scale_to_fit(const Vec3d &size)
{
    const Vec3d orig = bounding_box_exact().size();
    const double factor = std::min(size.x() / orig.x(), std::min(size.y() / orig.y(), size.z() / orig.z()));
    scale(Vec3d(factor, factor, factor));
}

void ModelObject::rotate(double angle, Axis axis)
{
    for (auto &v : volumes)
        v->rotate(angle, axis);
    center_around_origin();
    invalidate_boxes();
}

void ModelObject::rotate(double angle, const Vec3d &axis)
{
    for (auto &v : volumes)
        v->rotate(angle, axis);
    const Eigen::Quaterniond q(std::cos(-angle / 2.), axis.x() * std::sin(-angle / 2.), axis.y() * std::sin(-angle / 2.),
                               axis.z() * std::sin(-angle / 2.));
    const Vec3d turn = Geometry::extract_euler_angles(Matrix3d(q.toRotationMatrix()));
    for (auto &i : instances)
        i->assemble_transformation.set_rotation(i->assemble_transformation.get_rotation() + turn);
    center_around_origin();
    invalidate_boxes();
}

void ModelObject::mirror(Axis axis)
{
    for (auto &v : volumes)
        v->mirror(axis);
    invalidate_boxes();
}

} // namespace Kerfa
