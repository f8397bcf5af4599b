#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/geometry/primitives/Transformation.hpp"

using namespace Kerfa;
using namespace Kerfa::Geometry;

namespace {
Affine3f64 linear(const Mat3f64 &l)
{
    Affine3f64 t = Affine3f64::Identity();
    t.linear() = l;
    return t;
}
Mat3f64 rz(double a) { return rotation_transform(Vec3f64(0, 0, a)).linear(); }
} // namespace

TEST(Transformation, Builders)
{
    EXPECT_TRUE((rotation_transform(Vec3f64(M_PI / 2, 0, 0)) * Vec3f64(0, 1, 0)).isApprox(Vec3f64(0, 0, 1)));
    EXPECT_TRUE((rotation_transform(Vec3f64(0, 0, M_PI / 2)) * Vec3f64(1, 0, 0)).isApprox(Vec3f64(0, 1, 0)));
    const Vec3f64 r(0.3, -0.7, 1.1);
    EXPECT_TRUE(rotation_transform(r).matrix().isApprox(
        (rotation_transform(Vec3f64(0, 0, r.z())) * rotation_transform(Vec3f64(0, r.y(), 0)) * rotation_transform(Vec3f64(r.x(), 0, 0))).matrix()));
    const Affine3f64 a = assemble_transform(Vec3f64(1, 2, 3), Vec3f64::Zero(), Vec3f64(2, 2, 2), Vec3f64(-1, 1, 1));
    EXPECT_TRUE((a * Vec3f64(1, 1, 1)).isApprox(Vec3f64(-1, 4, 5)));
    const Affine3f64 b = assemble_transform(translation_transform(Vec3f64(1, 2, 3)), rotation_transform(Vec3f64::Zero()),
                                            scale_transform(2.), scale_transform(Vec3f64(-1, 1, 1)));
    EXPECT_TRUE(a.matrix().isApprox(b.matrix()));
}

TEST(Transformation, EulerAnglesAndRotations)
{
    const Vec3f64 cases[] = { Vec3f64(0.3, -0.7, 1.1), Vec3f64(-2., 1.2, 0.1), Vec3f64(0.5, 0.2, 3.) };
    for (const Vec3f64 &e : cases)
        EXPECT_TRUE(extract_euler_angles(Mat3f64(rotation_transform(e).linear())).isApprox(e, 1e-9)) << e.transpose();
    // A negative z comes back shifted by pi, the matrix unchanged.
    const Vec3f64 neg(0.3, 0.2, -0.5);
    const Vec3f64 back = extract_euler_angles(Mat3f64(rotation_transform(neg).linear()));
    EXPECT_NEAR(back.z(), neg.z() + M_PI, 1e-9);
    EXPECT_TRUE(rotation_transform(back).matrix().isApprox(rotation_transform(neg).matrix()));
    // Column scaling is removed before extraction.
    EXPECT_TRUE(extract_euler_angles(Affine3f64(rotation_transform(cases[0]) * scale_transform(Vec3f64(2, 3, 4)))).isApprox(cases[0], 1e-9));

    Vec3f64 axis;
    double phi = 0.;
    Mat3f64 m;
    rotation_from_two_vectors(Vec3f64(2, 0, 0), Vec3f64(0, 3, 0), axis, phi, &m);
    EXPECT_NEAR(phi, M_PI / 2, 1e-12);
    EXPECT_TRUE(axis.isApprox(Vec3f64(0, 0, 1)));
    EXPECT_TRUE((m * Vec3f64(1, 0, 0)).isApprox(Vec3f64(0, 1, 0)));
    rotation_from_two_vectors(Vec3f64(1, 0, 0), Vec3f64(-1, 0, 0), axis, phi);
    EXPECT_NEAR(phi, M_PI, 1e-9);
    EXPECT_NEAR(axis.x(), 0., 1e-9);

    EXPECT_NEAR(rotation_diff_z(Vec3f64(0, 0, 0.2), Vec3f64(0, 0, 0.7)), 0.5, 1e-12);
    EXPECT_NEAR(rotation_diff_z(Vec3f64(0, 0, 0.7), Vec3f64(0, 0, 0.2)), -0.5, 1e-12);

    const Affine3f64 half = mat_around_a_point_rotate(Affine3f64::Identity(), Vec3f64(1, 0, 0), Vec3f64(0, 0, 1), float(M_PI));
    EXPECT_TRUE(half.translation().isApprox(Vec3f64(2, 0, 0), 1e-6));
    EXPECT_TRUE(half.linear().isApprox(Mat3f64(Vec3f64(-1, -1, 1).asDiagonal()), 1e-6));
    const Affine3f64 placed = assemble_transform(Vec3f64(5, 6, 7), Vec3f64(0.1, 0.2, 0.3));
    EXPECT_TRUE(mat_around_a_point_rotate(placed, Vec3f64(1, 1, 1), Vec3f64(0, 1, 0), 0.f).matrix().isApprox(placed.matrix()));
}

TEST(Transformation, DecompositionAndSetters)
{
    // The polar factor carries a mirror on the axis of the smallest scale.
    Transformation t(assemble_transform(Vec3f64(1, 2, 3), Vec3f64(0.1, 0.2, 0.3), Vec3f64(2, 3, 4), Vec3f64(-1, 1, 1)));
    EXPECT_TRUE(t.get_offset().isApprox(Vec3f64(1, 2, 3)));
    EXPECT_TRUE(t.get_rotation().isApprox(Vec3f64(0.1, 0.2, 0.3), 1e-9));
    EXPECT_TRUE(t.get_scaling_factor().isApprox(Vec3f64(2, 3, 4), 1e-9));
    EXPECT_TRUE(t.get_mirror().isApprox(Vec3f64(-1, 1, 1)));
    EXPECT_FALSE(t.has_skew());

    t.set_rotation(Vec3f64(0, 0, 1.));
    EXPECT_TRUE(t.get_rotation().isApprox(Vec3f64(0, 0, 1.), 1e-9));
    EXPECT_TRUE(t.get_scaling_factor().isApprox(Vec3f64(2, 3, 4), 1e-9));
    EXPECT_TRUE(t.get_offset().isApprox(Vec3f64(1, 2, 3)));

    Transformation a = t, b = t;
    a.set_rotation(Z, -M_PI / 2);
    b.set_rotation(Z, 1.5 * M_PI);
    EXPECT_TRUE(a.get_matrix().matrix().isApprox(b.get_matrix().matrix()));
    Transformation c;
    c.set_rotation(Z, 2 * M_PI - 0.00005);
    EXPECT_TRUE(c.get_matrix().matrix().isApprox(Affine3f64::Identity().matrix()));

    t.set_scaling_factor(Vec3f64(1, 1, 1));
    EXPECT_TRUE(t.get_mirror().isApprox(Vec3f64(1, 1, 1)));
    EXPECT_FALSE(t.has_skew());
    t.set_mirror(Vec3f64(-3, 0, 1));
    EXPECT_TRUE(t.get_mirror().isApprox(Vec3f64(-1, 1, 1)));
    t.set_mirror(Vec3f64(0, 1, 1));
    EXPECT_TRUE(t.get_mirror().isApprox(Vec3f64(1, 1, 1)));
    t.set_scaling_factor(Y, 5.);
    EXPECT_NEAR(t.get_scaling_factor(Y), 5., 1e-9);

    Transformation s(scale_transform(Vec3f64(2, 3, 4)));
    s.set_offset(Vec3f64(1, 1, 1));
    s.reset_scaling_factor();
    EXPECT_TRUE(s.get_scaling_factor().isApprox(Vec3f64(1, 1, 1), 1e-9));
    EXPECT_TRUE(s.get_offset().isApprox(Vec3f64(1, 1, 1)));
    Transformation r(assemble_transform(Vec3f64(0, 0, 0), Vec3f64(0, 0, 0.5), Vec3f64(2, 2, 2)));
    r.reset_rotation();
    EXPECT_TRUE(r.get_matrix().linear().isApprox(Mat3f64(2. * Mat3f64::Identity())));
    Transformation k(linear(Mat3f64(Vec3f64(2, 1, 1).asDiagonal()) * rz(M_PI / 6)));
    k.reset_skew();
    EXPECT_FALSE(k.has_skew());
    EXPECT_NEAR(k.get_matrix().linear().determinant(), 2., 1e-9);

    const Transformation shrink(translation_transform(Vec3f64(10, 20, 30)));
    const Affine3f64 sc = shrink.get_matrix_with_applied_shrinkage_compensation(Vec3f64(1.1, 1.2, 1.5));
    EXPECT_TRUE(sc.translation().isApprox(Vec3f64(10, 20, 45)));
    EXPECT_TRUE(sc.linear().isApprox(Mat3f64(Vec3f64(1.1, 1.2, 1.5).asDiagonal())));
    EXPECT_TRUE((Transformation(translation_transform(Vec3f64(1, 0, 0))) * Transformation(scale_transform(2.)))
                    .get_matrix()
                    .matrix()
                    .isApprox(assemble_transform(Vec3f64(1, 0, 0), Vec3f64::Zero(), Vec3f64(2, 2, 2)).matrix()));
    // Snapshots store the matrix as 16 raw doubles.
    static_assert(sizeof(Affine3f64) == 16 * sizeof(double));
}

TEST(Transformation, SkewAndSingularValues)
{
    struct SkewCase { Mat3f64 l; bool skew; const char *what; };
    Mat3f64 shear = Mat3f64::Identity();
    shear(0, 1) = 0.5;
    const SkewCase cases[] = {
        { Mat3f64(rz(0.7) * Mat3f64(Vec3f64(2, 3, 1).asDiagonal())), false, "scaled along own axes" },
        { Mat3f64(Mat3f64(Vec3f64(2, 1, 1).asDiagonal()) * rz(M_PI / 6)), true, "scaled along world axes" },
        { shear, true, "shear" },
        { Mat3f64(Vec3f64(-1, 2, 3).asDiagonal()), false, "mirror with scale" },
    };
    for (const SkewCase &c : cases)
        EXPECT_EQ(Transformation(linear(c.l)).has_skew(), c.skew) << c.what;

    const TransformationSVD uni(scale_transform(2.));
    EXPECT_TRUE(uni.scale);
    EXPECT_FALSE(uni.anisotropic_scale);
    EXPECT_FALSE(uni.rotation_90_degrees);
    EXPECT_FALSE(uni.skew);
    const TransformationSVD diag(scale_transform(Vec3f64(1, 2, 3)));
    EXPECT_TRUE(diag.anisotropic_scale);
    EXPECT_TRUE(diag.rotation_90_degrees);
    EXPECT_FALSE(diag.skew);
    const TransformationSVD mirrored(scale_transform(Vec3f64(-1, 1, 1)));
    EXPECT_TRUE(mirrored.mirror);
    EXPECT_FALSE(mirrored.scale);
    const TransformationSVD skewed(linear(Mat3f64(Mat3f64(Vec3f64(2, 1, 1).asDiagonal()) * rz(M_PI / 6))));
    EXPECT_TRUE(skewed.skew);
    EXPECT_FALSE(skewed.rotation_90_degrees);
    EXPECT_TRUE((skewed.u * skewed.s * skewed.v.transpose() * skewed.mirror_matrix())
                    .isApprox(Mat3f64(Mat3f64(Vec3f64(2, 1, 1).asDiagonal()) * rz(M_PI / 6))));
}

TEST(Transformation, VolumeToBed)
{
    const Transformation inst(assemble_transform(Vec3f64(5, 5, 0), Vec3f64(0, 0, M_PI / 6), Vec3f64(2, 2, 2)));
    const BoundingBoxf3 box(Vec3f64(0, 0, 0), Vec3f64(1, 2, 3));
    const Transformation v = Transformation::volume_to_bed_transformation(inst, box);
    EXPECT_TRUE(v.get_matrix().linear().isApprox(Mat3f64(inst.get_matrix().linear().inverse())));
    EXPECT_TRUE(v.get_offset().isZero());

    const Transformation right(assemble_transform(Vec3f64(0, 0, 0), Vec3f64(0, 0, M_PI / 2), Vec3f64(2, 3, 4)));
    const Transformation w = Transformation::volume_to_bed_transformation(right, box);
    // Under the instance the part shows its loaded size again.
    EXPECT_TRUE((right * w).get_scaling_factor().isApprox(Vec3f64(1, 1, 1), 1e-9));

    const Transformation general(assemble_transform(Vec3f64(0, 0, 0), Vec3f64(0, 0, 0.3), Vec3f64(2, 4, 5)));
    EXPECT_TRUE(Transformation::volume_to_bed_transformation(general, box).get_scaling_factor().isApprox(Vec3f64(0.5, 0.25, 0.2), 1e-9));
}

TEST(Transformation, FromString)
{
    const Affine3f64 t = transform3d_from_string("1 2 3 4  5 6 7 8 9 10 11 12 0 0 0 1");
    EXPECT_EQ(t.matrix()(0, 3), 4.);
    EXPECT_EQ(t.matrix()(1, 0), 5.);
    EXPECT_EQ(t.matrix()(2, 3), 12.);
    EXPECT_TRUE(transform3d_from_string("").matrix().isIdentity());
    EXPECT_TRUE(transform3d_from_string("1 2 3 4 5 6 7 8 9 10 11 12 0 0 0 1 ").matrix().isIdentity());
    EXPECT_TRUE(transform3d_from_string("1 2 3 4 5 6 7 8 9 10 11 12 0 0 0").matrix().isIdentity());
    const Affine3f64 bad = transform3d_from_string("x 0.5 0 0 0 1 0 0 0 0 1 0 0 0 0 1");
    EXPECT_EQ(bad.matrix()(0, 0), 0.);
    EXPECT_EQ(bad.matrix()(0, 1), 0.5);
}
