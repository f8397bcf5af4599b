#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/mesh/MeshFixtures.hpp"
#include "core/mesh/TriangleMesh.hpp"

using namespace Kerfa;
using Kerfa::test::make_box;
using Kerfa::test::make_tube;

namespace {

void expect_vec_near(const Vec3f &a, const Vec3f &b, float tol = 1e-5f)
{
    EXPECT_NEAR(a.x(), b.x(), tol);
    EXPECT_NEAR(a.y(), b.y(), tol);
    EXPECT_NEAR(a.z(), b.z(), tol);
}

// Statistics kept up incrementally must agree with a fresh count.
void expect_stats_current(const TriangleMesh &mesh, float tol = 1e-3f)
{
    const TriangleMesh fresh(mesh.its);
    expect_vec_near(mesh.stats().min, fresh.stats().min, tol);
    expect_vec_near(mesh.stats().max, fresh.stats().max, tol);
    expect_vec_near(mesh.stats().size, fresh.stats().size, tol);
    EXPECT_NEAR(mesh.stats().volume, fresh.stats().volume, tol * std::max(1.f, std::abs(fresh.stats().volume)));
    EXPECT_EQ(mesh.stats().number_of_facets, fresh.stats().number_of_facets);
    EXPECT_EQ(mesh.stats().number_of_parts, fresh.stats().number_of_parts);
    EXPECT_EQ(mesh.stats().open_edges, fresh.stats().open_edges);
}

} // namespace

TEST(MeshTransform, StatisticsFollowEveryTransformation)
{
    struct Case
    {
        const char *name;
        std::function<void(TriangleMesh &)> apply;
    };
    Transform3d affine = Transform3d::Identity();
    affine.translate(Vec3d(3., -2., 7.));
    affine.rotate(Eigen::AngleAxisd(0.7, Vec3d(1., 2., 3.).normalized()));
    affine.scale(Vec3d(1.5, 0.5, 2.));
    Transform3d mirroring = affine;
    mirroring.scale(Vec3d(-1., 1., 1.));
    const Case cases[] = {
        { "scale", [](TriangleMesh &m) { m.scale(2.5f); } },
        { "scale per axis", [](TriangleMesh &m) { m.scale(Vec3f(2.f, 0.5f, 3.f)); } },
        { "translate", [](TriangleMesh &m) { m.translate(1.f, -2.f, 3.5f); } },
        { "align to origin", [](TriangleMesh &m) { m.align_to_origin(); } },
        { "rotate x", [](TriangleMesh &m) { m.rotate(0.4f, X); } },
        { "rotate y", [](TriangleMesh &m) { m.rotate(-1.1f, Y); } },
        { "rotate z", [](TriangleMesh &m) { m.rotate(2.f, Z); } },
        { "rotate about vector", [](TriangleMesh &m) { m.rotate(0.9f, Vec3d(1., -1., 2.)); } },
        { "rotate about point", [](TriangleMesh &m) { Point c(4, -3); m.rotate(30., &c); } },
        { "mirror x", [](TriangleMesh &m) { m.mirror(X); } },
        { "mirror y", [](TriangleMesh &m) { m.mirror(Y); } },
        { "mirror z", [](TriangleMesh &m) { m.mirror(Z); } },
        { "affine", [&](TriangleMesh &m) { m.transform(affine, false); } },
        { "mirroring affine, fixed", [&](TriangleMesh &m) { m.transform(mirroring, true); } },
        { "matrix", [&](TriangleMesh &m) { m.transform(Matrix3d(affine.linear()), true); } },
        { "flip", [](TriangleMesh &m) { m.flip_triangles(); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TriangleMesh mesh(make_tube(10.f, 3.f, 7.f, 1.f, 6.f));
        mesh.translate(-2.f, 5.f, 0.f);
        c.apply(mesh);
        expect_stats_current(mesh);
    }
}

TEST(MeshTransform, Scaling)
{
    TriangleMesh cube(make_box());
    cube.scale(2.f);
    EXPECT_EQ(cube.stats().size, Vec3f(2, 2, 2));
    EXPECT_EQ(cube.stats().max, Vec3f(2, 2, 2));
    EXPECT_FLOAT_EQ(cube.stats().volume, 8.f);

    TriangleMesh stretched(make_box());
    stretched.scale(Vec3f(2.f, 1.f, 1.f));
    EXPECT_EQ(stretched.stats().size, Vec3f(2, 1, 1));
    EXPECT_FLOAT_EQ(stretched.stats().volume, 2.f);

    // A negative factor leaves min above max on that axis.
    TriangleMesh negative(make_box(1, 1, 1, 1, 0, 0));
    negative.scale(Vec3f(-1.f, 1.f, 1.f));
    EXPECT_EQ(negative.stats().min.x(), -1.f);
    EXPECT_EQ(negative.stats().max.x(), -2.f);

    // A volume that was never computed stays so.
    TriangleMesh lazy;
    lazy.its = make_box();
    lazy.scale(2.f);
    EXPECT_EQ(lazy.stats().volume, -1.f);
    lazy.flip_triangles();
    lazy.transform(Matrix3d(Vec3d(1., 1., -1.).asDiagonal()), false);
    EXPECT_EQ(lazy.stats().volume, -1.f);
}

TEST(MeshTransform, TranslationAndAlignment)
{
    TriangleMesh mesh(make_box(1, 2, 3, -1, 2, 5));
    const indexed_triangle_set before = mesh.its;
    mesh.translate(0.f, 0.f, 0.f);
    EXPECT_EQ(mesh.its.vertices, before.vertices);

    mesh.translate(Vec3f(1, 2, 3));
    EXPECT_EQ(mesh.stats().min, Vec3f(0, 4, 8));
    EXPECT_EQ(mesh.stats().max, Vec3f(1, 6, 11));
    EXPECT_EQ(mesh.stats().size, Vec3f(1, 2, 3));
    EXPECT_EQ(mesh.its.vertices[0], before.vertices[0] + Vec3f(1, 2, 3));

    TriangleMesh offset(make_box(1, 2, 3, -1, 2, 5));
    offset.align_to_origin();
    EXPECT_EQ(offset.stats().min, Vec3f::Zero());
    EXPECT_EQ(offset.stats().max, Vec3f(1, 2, 3));
    EXPECT_EQ(offset.its.vertices[0], Vec3f::Zero());
}

TEST(MeshTransform, Rotations)
{
    TriangleMesh box(make_box(1, 2, 3));
    box.rotate(float(M_PI / 2.), X);
    expect_vec_near(box.stats().size, Vec3f(1, 3, 2));
    EXPECT_NEAR(box.stats().volume, 6.f, 1e-4f);

    // Zero angle and an axis outside X, Y, Z change nothing.
    TriangleMesh same(make_box(1, 2, 3));
    same.rotate(0.f, X);
    same.rotate(1.f, Axis(3));
    same.rotate(0.f, Vec3d(1., 0., 0.));
    same.rotate(1.f, Vec3d::Zero());
    EXPECT_EQ(same.its.vertices, make_box(1, 2, 3).vertices);

    // An arbitrary axis agrees with the coordinate axis it points along,
    // whatever its length.
    TriangleMesh by_axis(make_box(1, 2, 3, 1, 1, 0));
    TriangleMesh by_vector(make_box(1, 2, 3, 1, 1, 0));
    by_axis.rotate(0.8f, Z);
    by_vector.rotate(0.8f, Vec3d(0., 0., 5.));
    for (size_t i = 0; i < by_axis.its.vertices.size(); ++i)
        expect_vec_near(by_axis.its.vertices[i], by_vector.its.vertices[i]);

    // Degrees about a vertical line through the centre, box refreshed.
    TriangleMesh turned(make_box(2, 2, 1, 10, -1, 0));
    Point center(10, 0);
    turned.rotate(90., &center);
    expect_vec_near(turned.stats().min, Vec3f(9, 0, 0));
    expect_vec_near(turned.stats().max, Vec3f(11, 2, 1));
    TriangleMesh about_origin(make_box(1, 1, 1, 1, 0, 0));
    about_origin.rotate(180., nullptr);
    expect_vec_near(about_origin.stats().min, Vec3f(-2, -1, 0));
}

TEST(MeshTransform, MirrorKeepsMeshOutwardFacing)
{
    TriangleMesh mesh(make_box(2, 1, 1, 1, 0, 0));
    const Vec3i first_face = mesh.its.indices[0];
    mesh.mirror(X);
    EXPECT_EQ(mesh.stats().min.x(), -3.f);
    EXPECT_EQ(mesh.stats().max.x(), -1.f);
    EXPECT_FLOAT_EQ(mesh.stats().volume, 2.f);
    EXPECT_NEAR(its_volume(mesh.its), 2.f, 1e-5f);
    EXPECT_EQ(mesh.its.indices[0], Vec3i(first_face[0], first_face[2], first_face[1]));

    TriangleMesh untouched(make_box());
    untouched.mirror(Axis(7));
    EXPECT_EQ(untouched.its.indices, make_box().indices);
}

TEST(MeshTransform, LeftHandedTransformFlipsOnlyWhenAsked)
{
    const Matrix3d flip_z = Vec3d(1., 1., -1.).asDiagonal();
    TriangleMesh kept(make_box());
    kept.transform(flip_z, false);
    EXPECT_EQ(kept.its.indices, make_box().indices);
    EXPECT_FLOAT_EQ(kept.stats().volume, -1.f);
    EXPECT_NEAR(its_volume(kept.its), -1.f, 1e-5f);

    TriangleMesh fixed(make_box());
    Transform3d t = Transform3d::Identity();
    t.translate(Vec3d(0., 0., 4.));
    t.linear() = flip_z;
    fixed.transform(t, true);
    EXPECT_FLOAT_EQ(fixed.stats().volume, 1.f);
    EXPECT_NEAR(its_volume(fixed.its), 1.f, 1e-5f);
    EXPECT_EQ(fixed.stats().min, Vec3f(0, 0, 3));
    EXPECT_EQ(fixed.stats().max, Vec3f(1, 1, 4));
}

TEST(MeshTransform, FlippingTwiceRestores)
{
    TriangleMesh mesh(make_tube());
    mesh.flip_triangles();
    EXPECT_FLOAT_EQ(mesh.stats().volume, -840.f);
    mesh.flip_triangles();
    EXPECT_EQ(mesh.its.indices, make_tube().indices);
    EXPECT_FLOAT_EQ(mesh.stats().volume, 840.f);

    indexed_triangle_set its({ { 0, 1, 2 } }, { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } });
    its_flip_triangles(its);
    EXPECT_EQ(its.indices[0], Vec3i(0, 2, 1));
    EXPECT_EQ(its.properties.size(), 1u);
}
