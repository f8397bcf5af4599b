#pragma once
// Affine placements of model parts and the transform builders around them.
// Millimetres, radians, doubles; a point p maps to L * p + t.
//
// Euler convention: r = (rx, ry, rz) stands for R(r) = Rz(rz) * Ry(ry) * Rx(rx).

#include <string>

#include <Eigen/Geometry>

#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/Point.hpp"

namespace Kerfa::Geometry {

Affine3f64 translation_transform(const Vec3f64 &translation);
void translation_transform(Affine3f64 &transform, const Vec3f64 &translation);
Affine3f64 rotation_transform(const Vec3f64 &rotation);
void rotation_transform(Affine3f64 &transform, const Vec3f64 &rotation);
Affine3f64 scale_transform(double scale);
void scale_transform(Affine3f64 &transform, double scale);
Affine3f64 scale_transform(const Vec3f64 &scale);
void scale_transform(Affine3f64 &transform, const Vec3f64 &scale);
// Scaled and mirrored first, then rotated, then moved.
Affine3f64 assemble_transform(const Vec3f64 &translation = Vec3f64::Zero(), const Vec3f64 &rotation = Vec3f64::Zero(),
                              const Vec3f64 &scale = Vec3f64::Ones(), const Vec3f64 &mirror = Vec3f64::Ones());
void assemble_transform(Affine3f64 &transform, const Vec3f64 &translation = Vec3f64::Zero(), const Vec3f64 &rotation = Vec3f64::Zero(),
                        const Vec3f64 &scale = Vec3f64::Ones(), const Vec3f64 &mirror = Vec3f64::Ones());
Affine3f64 assemble_transform(const Affine3f64 &translation, const Affine3f64 &rotation, const Affine3f64 &scale, const Affine3f64 &mirror);
void assemble_transform(Affine3f64 &transform, const Affine3f64 &translation, const Affine3f64 &rotation,
                        const Affine3f64 &scale, const Affine3f64 &mirror);

// Euler angles (rx, ry, rz) of a rotation matrix; rz in [0, pi].
Vec3f64 extract_euler_angles(const Mat3f64 &rotation_matrix);
// The same after each column of the linear part is scaled to unit length.
Vec3f64 extract_euler_angles(const Affine3f64 &transform);
// Axis and angle (in [0, pi]) of the shortest rotation turning from into to.
void rotation_from_two_vectors(Vec3f64 from, Vec3f64 to, Vec3f64 &rotation_axis, double &phi, Mat3f64 *rotation_matrix = nullptr);
// The rotation taking orientation `from` to orientation `to` (Euler angles).
Eigen::Quaterniond rotation_xyz_diff(const Vec3f64 &rot_xyz_from, const Vec3f64 &rot_xyz_to);
// Signed turn about z between two orientations that differ only by one.
double rotation_diff_z(const Vec3f64 &rot_xyz_from, const Vec3f64 &rot_xyz_to);
// Turns the placement by angle about the line through point along axis.
Affine3f64 mat_around_a_point_rotate(const Affine3f64 &transformation, const Vec3f64 &point, const Vec3f64 &axis, float angle);
// Sixteen numbers separated by spaces, row by row; anything else gives the
// identity. Parses with the C numeric locale's point.
Affine3f64 transform3d_from_string(const std::string &transform_str);

class Transformation
{
public:
    Transformation() = default;
    explicit Transformation(const Affine3f64 &transform) : m_matrix(transform) {}

    const Affine3f64 &get_matrix() const { return m_matrix; }
    void set_matrix(const Affine3f64 &transform) { m_matrix = transform; }

    Vec3f64 get_offset() const { return m_matrix.translation(); }
    double get_offset(Axis axis) const { return get_offset()[axis]; }
    Affine3f64 get_offset_matrix() const;
    void set_offset(const Vec3f64 &offset) { m_matrix.translation() = offset; }
    void set_offset(Axis axis, double offset) { m_matrix.translation()[axis] = offset; }

    Vec3f64 get_rotation() const;
    double get_rotation(Axis axis) const { return get_rotation()[axis]; }
    Affine3f64 get_rotation_matrix() const;
    // Replaces the rotation; scale, mirror and skew stay.
    void set_rotation(const Vec3f64 &rotation);
    void set_rotation(Axis axis, double rotation);

    Vec3f64 get_scaling_factor() const;
    double get_scaling_factor(Axis axis) const { return get_scaling_factor()[axis]; }
    Affine3f64 get_scaling_factor_matrix() const;
    bool is_scaling_uniform() const
    {
        const Vec3f64 s = get_scaling_factor();
        return std::abs(s.x() - s.y()) < 1e-8 && std::abs(s.x() - s.z()) < 1e-8;
    }
    // Replaces the polar scale factor as a whole (any mirror or skew goes).
    void set_scaling_factor(const Vec3f64 &scaling_factor);
    void set_scaling_factor(Axis axis, double scaling_factor);

    Vec3f64 get_mirror() const;
    double get_mirror(Axis axis) const { return get_mirror()[axis]; }
    Affine3f64 get_mirror_matrix() const;
    bool is_left_handed() const { return m_matrix.linear().determinant() < 0; }
    void set_mirror(const Vec3f64 &mirror);
    void set_mirror(Axis axis, double mirror);

    bool has_skew() const;

    void reset() { m_matrix = Affine3f64::Identity(); }
    void reset_offset() { set_offset(Vec3f64::Zero()); }
    void reset_rotation();
    void reset_scaling_factor();
    void reset_mirror() { set_mirror(Vec3f64::Ones()); }
    void reset_skew();

    Affine3f64 get_matrix_no_offset() const;
    Affine3f64 get_matrix_no_scaling_factor() const;
    // Scales about the world origin but keeps the x and y position.
    Affine3f64 get_matrix_with_applied_shrinkage_compensation(const Vec3f64 &shrinkage_compensation) const;

    // This transform applied after other.
    Transformation operator*(const Transformation &other) const { return Transformation(m_matrix * other.m_matrix); }

    static Transformation volume_to_bed_transformation(const Transformation &instance_transformation, const BoundingBoxf3 &bbox);

private:
    Affine3f64 m_matrix = Affine3f64::Identity();
};

// Singular-value view of a transform's linear part.
struct TransformationSVD
{
    Mat3f64 u = Mat3f64::Identity();
    Mat3f64 s = Mat3f64::Identity();
    Mat3f64 v = Mat3f64::Identity();

    bool mirror = false;
    bool scale = false;
    bool anisotropic_scale = false;
    bool rotation = false;
    // Only meaningful with anisotropic_scale.
    bool rotation_90_degrees = false;
    bool skew = false;

    explicit TransformationSVD(const Transformation &trafo) : TransformationSVD(trafo.get_matrix()) {}
    explicit TransformationSVD(const Affine3f64 &trafo);

    // diag(-1, 1, 1) when mirrored, else identity: L = u * s * v^T * mirror_matrix().
    Mat3f64 mirror_matrix() const
    {
        Mat3f64 m = Mat3f64::Identity();
        if (mirror)
            m(0, 0) = -1.;
        return m;
    }
};

} // namespace Kerfa::Geometry
