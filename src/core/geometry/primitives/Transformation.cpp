#include "core/geometry/primitives/Transformation.hpp"
#include "core/geometry/primitives/TransformationDecompose.hpp"

#include "core/utils/NumberParse.hpp"

#include <cmath>
#include <cstdlib>
#include <vector>


namespace Kerfa::Geometry {

namespace {
Eigen::Quaterniond euler_quaternion(const Vec3f64 &r)
{
    return Eigen::Quaterniond(Eigen::AngleAxisd(r.z(), Eigen::Vector3d::UnitZ())) *
           Eigen::Quaterniond(Eigen::AngleAxisd(r.y(), Eigen::Vector3d::UnitY())) *
           Eigen::Quaterniond(Eigen::AngleAxisd(r.x(), Eigen::Vector3d::UnitX()));
}

Mat3f64 euler_matrix(const Vec3f64 &r) { return euler_quaternion(r).toRotationMatrix(); }

Affine3f64 from_linear(const Mat3f64 &linear, const Vec3f64 &translation)
{
    Affine3f64 out = Affine3f64::Identity();
    out.linear() = linear;
    out.translation() = translation;
    return out;
}
} // namespace

Affine3f64 translation_transform(const Vec3f64 &translation)
{
    Affine3f64 t;
    translation_transform(t, translation);
    return t;
}

void translation_transform(Affine3f64 &transform, const Vec3f64 &translation)
{
    transform = Affine3f64::Identity();
    transform.translation() = translation;
}

Affine3f64 rotation_transform(const Vec3f64 &rotation)
{
    Affine3f64 t;
    rotation_transform(t, rotation);
    return t;
}

void rotation_transform(Affine3f64 &transform, const Vec3f64 &rotation)
{
    transform = Affine3f64::Identity();
    transform.linear() = euler_matrix(rotation);
}

Affine3f64 scale_transform(double scale) { return scale_transform(Vec3f64(scale, scale, scale)); }
void scale_transform(Affine3f64 &transform, double scale) { scale_transform(transform, Vec3f64(scale, scale, scale)); }

Affine3f64 scale_transform(const Vec3f64 &scale)
{
    Affine3f64 t;
    scale_transform(t, scale);
    return t;
}

void scale_transform(Affine3f64 &transform, const Vec3f64 &scale)
{
    transform = Affine3f64::Identity();
    transform.linear() = scale.asDiagonal();
}

Affine3f64 assemble_transform(const Vec3f64 &translation, const Vec3f64 &rotation, const Vec3f64 &scale, const Vec3f64 &mirror)
{
    Affine3f64 t;
    assemble_transform(t, translation, rotation, scale, mirror);
    return t;
}

void assemble_transform(Affine3f64 &transform, const Vec3f64 &translation, const Vec3f64 &rotation, const Vec3f64 &scale, const Vec3f64 &mirror)
{
    transform = translation_transform(translation) * rotation_transform(rotation) * scale_transform(Vec3f64(scale.cwiseProduct(mirror)));
}

Affine3f64 assemble_transform(const Affine3f64 &translation, const Affine3f64 &rotation, const Affine3f64 &scale, const Affine3f64 &mirror)
{
    return translation * rotation * scale * mirror;
}

void assemble_transform(Affine3f64 &transform, const Affine3f64 &translation, const Affine3f64 &rotation, const Affine3f64 &scale,
                        const Affine3f64 &mirror)
{
    transform = translation * rotation * scale * mirror;
}

Vec3f64 extract_euler_angles(const Mat3f64 &m)
{
    double z = std::atan2(m(1, 0), m(0, 0));
    const double c2 = std::sqrt(m(2, 2) * m(2, 2) + m(2, 1) * m(2, 1));
    double y;
    if (z < 0) {
        z += M_PI;
        y = std::atan2(-m(2, 0), -c2);
    } else {
        y = std::atan2(-m(2, 0), c2);
    }
    const double s1 = std::sin(z), c1 = std::cos(z);
    const double x = std::atan2(s1 * m(0, 2) - c1 * m(1, 2), c1 * m(1, 1) - s1 * m(0, 1));
    return Vec3f64(x, y, z);
}

Vec3f64 extract_euler_angles(const Affine3f64 &transform)
{
    Mat3f64 m = transform.linear();
    for (int c = 0; c < 3; ++c) {
        const double n = m.col(c).norm();
        if (n > 0.)
            m.col(c) /= n;
    }
    return extract_euler_angles(m);
}

Eigen::Quaterniond rotation_xyz_diff(const Vec3f64 &from, const Vec3f64 &to)
{
    return euler_quaternion(to) *
           Eigen::Quaterniond(Eigen::AngleAxisd(-from.x(), Eigen::Vector3d::UnitX())) *
           Eigen::Quaterniond(Eigen::AngleAxisd(-from.y(), Eigen::Vector3d::UnitY())) *
           Eigen::Quaterniond(Eigen::AngleAxisd(-from.z(), Eigen::Vector3d::UnitZ()));
}

double rotation_diff_z(const Vec3f64 &from, const Vec3f64 &to)
{
    const Eigen::AngleAxisd aa(rotation_xyz_diff(from, to));
    return aa.axis().z() < 0 ? -aa.angle() : aa.angle();
}

Affine3f64 mat_around_a_point_rotate(const Affine3f64 &transformation, const Vec3f64 &point, const Vec3f64 &axis, float angle)
{
    const double a = double(angle);
    const Eigen::Vector3d v = axis * std::sin(a / 2.);
    Eigen::Quaterniond q(std::cos(a / 2.), v.x(), v.y(), v.z());
    if (q.squaredNorm() > 0.)
        q.normalize();
    const Mat3f64 rq = q.toRotationMatrix();
    Affine3f64 out = Affine3f64::Identity();
    out.linear() = rq * transformation.linear();
    out.translation() = point + rq * (transformation.translation() - point);
    return out;
}

Affine3f64 transform3d_from_string(const std::string &transform_str)
{
    Affine3f64 transform = Affine3f64::Identity();
    if (transform_str.empty())
        return transform;
    // Split at spaces only, runs of spaces counting as one separator.
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < transform_str.size(); ++i) {
        if (transform_str[i] == ' ') {
            while (i + 1 < transform_str.size() && transform_str[i + 1] == ' ')
                ++i;
            pieces.emplace_back();
        } else {
            pieces.back().push_back(transform_str[i]);
        }
    }
    if (pieces.size() != 16)
        return transform;
    for (size_t k = 0; k < 16; ++k) {
        // Text that holds no number reads as 0.
        double v = 0.;
        parse_number(pieces[k], v, NumberSyntax{ true, true });
        transform.matrix()(Eigen::Index(k / 4), Eigen::Index(k % 4)) = v;
    }
    return transform;
}

Affine3f64 Transformation::get_offset_matrix() const { return translation_transform(get_offset()); }

Vec3f64 Transformation::get_rotation() const
{
    Mat3f64 r, s;
    polar_decomposition(m_matrix, r, s);
    return extract_euler_angles(r);
}

Affine3f64 Transformation::get_rotation_matrix() const
{
    Mat3f64 r, s;
    polar_decomposition(m_matrix, r, s);
    return from_linear(r, Vec3f64::Zero());
}

void Transformation::set_rotation(const Vec3f64 &rotation)
{
    Mat3f64 r, s;
    polar_decomposition(m_matrix, r, s);
    m_matrix.linear() = euler_matrix(rotation) * s;
}

void Transformation::set_rotation(Axis axis, double rotation)
{
    while (rotation < 0.)
        rotation += 2. * M_PI;
    while (rotation > 2. * M_PI)
        rotation -= 2. * M_PI;
    if (std::abs(std::abs(rotation) - 2. * M_PI) < 1e-4)
        rotation = 0.;
    Vec3f64 r = get_rotation();
    r[axis] = rotation;
    set_rotation(r);
}

Vec3f64 Transformation::get_scaling_factor() const
{
    Mat3f64 r, s;
    polar_decomposition(m_matrix, r, s);
    return Vec3f64(std::abs(s(0, 0)), std::abs(s(1, 1)), std::abs(s(2, 2)));
}

Affine3f64 Transformation::get_scaling_factor_matrix() const
{
    Mat3f64 r, s;
    polar_decomposition(m_matrix, r, s);
    for (int i = 0; i < 3; ++i)
        s(i, i) = std::abs(s(i, i));
    return from_linear(s, Vec3f64::Zero());
}

void Transformation::set_scaling_factor(const Vec3f64 &scaling_factor)
{
    Mat3f64 r, s;
    polar_decomposition(m_matrix, r, s);
    m_matrix.linear() = r * scaling_factor.asDiagonal();
}

void Transformation::set_scaling_factor(Axis axis, double scaling_factor)
{
    Mat3f64 r, s;
    polar_decomposition(m_matrix, r, s);
    s(axis, axis) = scaling_factor;
    m_matrix.linear() = r * s;
}

Vec3f64 Transformation::get_mirror() const
{
    Mat3f64 r, s;
    polar_decomposition(m_matrix, r, s);
    return Vec3f64(s(0, 0) / std::abs(s(0, 0)), s(1, 1) / std::abs(s(1, 1)), s(2, 2) / std::abs(s(2, 2)));
}

Affine3f64 Transformation::get_mirror_matrix() const
{
    Mat3f64 r, s;
    polar_decomposition(m_matrix, r, s);
    for (int i = 0; i < 3; ++i)
        s(i, i) = s(i, i) / std::abs(s(i, i));
    return from_linear(s, Vec3f64::Zero());
}

void Transformation::set_mirror(const Vec3f64 &mirror)
{
    Vec3f64 m = mirror;
    for (int i = 0; i < 3; ++i) {
        const double a = std::abs(m[i]);
        if (a == 0.)
            m[i] = 1.;
        else if (a != 1.)
            m[i] /= a;
    }
    Mat3f64 r, s;
    polar_decomposition(m_matrix, r, s);
    for (int i = 0; i < 3; ++i)
        if (s(i, i) * m[i] < 0.)
            s(i, i) = -s(i, i);
    m_matrix.linear() = r * s;
}

void Transformation::set_mirror(Axis axis, double mirror)
{
    Vec3f64 m = get_mirror();
    m[axis] = mirror;
    // Only the requested axis may change: the others already agree with S.
    Mat3f64 r, s;
    polar_decomposition(m_matrix, r, s);
    double v = std::abs(m[axis]) == 0. ? 1. : m[axis] / std::abs(m[axis]);
    if (s(axis, axis) * v < 0.)
        s(axis, axis) = -s(axis, axis);
    m_matrix.linear() = r * s;
}

bool Transformation::has_skew() const
{
    Mat3f64 r, s;
    polar_decomposition(m_matrix, r, s);
    const double maxd = std::max({ std::abs(s(0, 0)), std::abs(s(1, 1)), std::abs(s(2, 2)) });
    bool diagonal = true;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (i != j && std::abs(s(i, j)) > 1e-12 * maxd)
                diagonal = false;
    if (diagonal)
        return false;
    if (s.determinant() >= 0.)
        return true;
    const Mat3f64 l = m_matrix.linear();
    auto ratio = [&](int i, int j) { return s(i, j) / l(i, j); };
    for (const auto &p : { std::pair{ 0, 1 }, std::pair{ 0, 2 }, std::pair{ 1, 2 } }) {
        const double rij = ratio(p.first, p.second);
        const double rji = ratio(p.second, p.first);
        if (!std::isnan(rij) && !std::isnan(rji) && std::abs(rij * rji - 1.) > GEOMETRY_EPSILON)
            return true;
    }
    return false;
}

void Transformation::reset_rotation()
{
    const TransformationSVD d(m_matrix);
    m_matrix = get_offset_matrix() * from_linear(Mat3f64(d.v * d.s * d.v.transpose() * d.mirror_matrix()), Vec3f64::Zero());
}

void Transformation::reset_scaling_factor() { m_matrix = get_matrix_no_scaling_factor(); }

void Transformation::reset_skew()
{
    const TransformationSVD d(m_matrix);
    const double c = std::cbrt(d.s(0, 0) * d.s(1, 1) * d.s(2, 2));
    m_matrix = get_offset_matrix() * from_linear(Mat3f64(d.u * (c * Mat3f64::Identity()) * d.v.transpose() * d.mirror_matrix()), Vec3f64::Zero());
}

Affine3f64 Transformation::get_matrix_no_offset() const
{
    Affine3f64 m = m_matrix;
    m.translation() = Vec3f64::Zero();
    return m;
}

Affine3f64 Transformation::get_matrix_no_scaling_factor() const
{
    const TransformationSVD d(m_matrix);
    return get_offset_matrix() * from_linear(Mat3f64(d.u * d.v.transpose() * d.mirror_matrix()), Vec3f64::Zero());
}

Affine3f64 Transformation::get_matrix_with_applied_shrinkage_compensation(const Vec3f64 &c) const
{
    const Vec3f64 t = m_matrix.translation();
    return from_linear(Mat3f64(c.asDiagonal() * m_matrix.linear()), Vec3f64(t.x(), t.y(), c.z() * t.z()));
}

Transformation Transformation::volume_to_bed_transformation(const Transformation &instance, const BoundingBoxf3 &bbox)
{
    Transformation out;
    const Vec3f64 k = instance.get_scaling_factor();
    if (std::abs(k.x() - k.y()) < 1e-8 && std::abs(k.x() - k.z()) < 1e-8) {
        out.set_matrix(from_linear(Mat3f64(instance.get_matrix_no_offset().linear().inverse()), Vec3f64::Zero()));
        return out;
    }
    const Vec3f64 e = instance.get_rotation();
    auto right_angle = [](double a) {
        double f = std::fmod(std::abs(a), M_PI / 2.);
        if (f > M_PI / 4.)
            f = M_PI / 2. - f;
        return f < 0.001;
    };
    if (right_angle(e.x()) && right_angle(e.y()) && right_angle(e.z())) {
        const Mat3f64 ri = euler_matrix(e);
        const Mat3f64 rv = (Eigen::Quaterniond(Eigen::AngleAxisd(-e.x(), Eigen::Vector3d::UnitX())) *
                            Eigen::Quaterniond(Eigen::AngleAxisd(-e.y(), Eigen::Vector3d::UnitY())) *
                            Eigen::Quaterniond(Eigen::AngleAxisd(-e.z(), Eigen::Vector3d::UnitZ())))
                               .toRotationMatrix();
        Eigen::Matrix<double, 8, 3> p;
        int row = 0;
        for (int ix = 0; ix < 2; ++ix)
            for (int iy = 0; iy < 2; ++iy)
                for (int iz = 0; iz < 2; ++iz)
                    p.row(row++) = Eigen::RowVector3d(ix ? bbox.max.x() : bbox.min.x(), iy ? bbox.max.y() : bbox.min.y(),
                                                      iz ? bbox.max.z() : bbox.min.z());
        const Vec3f64 m = instance.get_mirror();
        const Mat3f64 d = Vec3f64(k.x() * m.x(), k.y() * m.y(), k.z() * m.z()).asDiagonal();
        const Eigen::Matrix<double, 8, 3> q = p * Mat3f64(ri * d * rv).inverse().transpose();
        Vec3f64 f;
        for (int i = 0; i < 3; ++i)
            f[i] = p.col(i).dot(q.col(i)) / p.col(i).dot(p.col(i));
        out.set_rotation(extract_euler_angles(rv));
        out.set_scaling_factor(Vec3f64(std::abs(f.x()), std::abs(f.y()), std::abs(f.z())));
        out.set_mirror(Vec3f64(f.x() > 0 ? 1. : -1., f.y() > 0 ? 1. : -1., f.z() > 0 ? 1. : -1.));
    } else {
        out.set_scaling_factor(Vec3f64(1. / k.x(), 1. / k.y(), 1. / k.z()));
    }
    return out;
}
} // namespace Kerfa::Geometry
