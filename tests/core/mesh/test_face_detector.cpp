// Exterior faces of a group of meshes, as the object split marks them on the
// pieces it makes.

#include "core/Exception.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/mesh/FaceDetector.hpp"
#include "core/utils/Parallel.hpp"

#include <gtest/gtest.h>

namespace Kerfa {
namespace {

TriangleMesh box(double size, const Vec3d &at = Vec3d::Zero())
{
    TriangleMesh m(its_make_cube(size, size, size));
    m.translate(at.cast<float>());
    return m;
}

// A closed 20 mm box with a 16 mm cavity: outer shell faces 0..11, the
// inward-facing cavity 12..23.
TriangleMesh hollow_box()
{
    TriangleMesh outer = box(20.);
    TriangleMesh cavity = box(16., Vec3d(2., 2., 2.));
    cavity.flip_triangles();
    outer.merge(cavity);
    return outer;
}

std::vector<int> types(const TriangleMesh &m)
{
    std::vector<int> out;
    for (const FaceProperty &p : m.its.properties)
        out.push_back(p.type);
    return out;
}

TEST(FaceDetector, EveryFaceOfASingleCubeIsExterior)
{
    std::vector<TriangleMesh> meshes{box(10.)};
    meshes[0].its.properties.clear();
    const std::vector<Transform3d> trafos{Transform3d::Identity()};
    FaceDetector(meshes, trafos, 1.).detect_exterior_face();
    EXPECT_EQ(types(meshes[0]), std::vector<int>(12, FaceDetector::EXTERIOR_FACE));
}

// A box inside a hollow box: only the outer shell is seen; the cavity and the
// box inside it stay as they were.
TEST(FaceDetector, NestedShellsMarkOnlyTheOuterFaces)
{
    std::vector<TriangleMesh> meshes{hollow_box(), box(4.)};
    // The inner box: property entries of the right length are kept.
    meshes[1].its.properties.assign(12, FaceProperty{1, 2.5});
    Transform3d centred = Transform3d::Identity();
    centred.translate(Vec3d(8., 8., 8.));
    const std::vector<Transform3d> trafos{Transform3d::Identity(), centred};
    FaceDetector(meshes, trafos, 1.).detect_exterior_face();

    std::vector<int> expected(24, 0);
    std::fill(expected.begin(), expected.begin() + 12, FaceDetector::EXTERIOR_FACE);
    EXPECT_EQ(types(meshes[0]), expected);
    EXPECT_EQ(meshes[1].its.properties, std::vector<FaceProperty>(12, FaceProperty{1, 2.5}));
}

TEST(FaceDetector, PropertyListsAreReplacedOnlyWhenTheyDoNotFit)
{
    std::vector<TriangleMesh> meshes{box(10.), box(5.)};
    // Too short: replaced by defaults before the marks.
    meshes[0].its.properties.assign(5, FaceProperty{2, 7.});
    // Right length: kept, marks added, areas untouched.
    meshes[1].its.properties.assign(12, FaceProperty{1, 3.});
    Transform3d aside = Transform3d::Identity();
    aside.translate(Vec3d(30., 30., 0.));
    const std::vector<Transform3d> trafos{Transform3d::Identity(), aside};
    FaceDetector(meshes, trafos, 1.).detect_exterior_face();
    EXPECT_EQ(meshes[0].its.properties, std::vector<FaceProperty>(12, FaceProperty{3, 0.}));
    EXPECT_EQ(meshes[1].its.properties, std::vector<FaceProperty>(12, FaceProperty{3, 3.}));

    // Marks are only added: a second run over a changed group keeps them.
    std::vector<TriangleMesh> again{meshes[0], hollow_box()};
    Transform3d around = Transform3d::Identity();
    around.translate(Vec3d(-5., -5., -5.));
    const std::vector<Transform3d> trafos2{Transform3d::Identity(), around};
    FaceDetector(again, trafos2, 1.).detect_exterior_face();
    EXPECT_EQ(again[0].its.properties, std::vector<FaceProperty>(12, FaceProperty{3, 0.}));
}

// The grid follows the group, wherever and however it is placed; faces too
// thin for every grid ray stay unmarked.
TEST(FaceDetector, GridFollowsTheGroupAndMissesSlivers)
{
    Transform3d far = Transform3d::Identity();
    far.translate(Vec3d(1000.3, -500.7, 200.45));
    far.rotate(Eigen::AngleAxisd(0.3, Vec3d::UnitZ()));
    far.scale(Vec3d(1., -1., 2.)); // mirrored: no face is turned round
    std::vector<TriangleMesh> placed{box(10.)};
    const std::vector<Transform3d> far_trafo{far};
    FaceDetector(placed, far_trafo, 1.).detect_exterior_face();
    EXPECT_EQ(types(placed[0]), std::vector<int>(12, FaceDetector::EXTERIOR_FACE));
    EXPECT_EQ(placed[0].its.vertices, box(10.).its.vertices);
    EXPECT_EQ(placed[0].its.indices, box(10.).its.indices);

    // Grid lines run at whole millimetres here; the sliver lies between them.
    indexed_triangle_set sliver;
    sliver.vertices = {stl_vertex(20.3f, 3.3f, 5.5f), stl_vertex(20.4f, 3.3f, 5.5f), stl_vertex(20.3f, 3.4f, 5.5f)};
    sliver.indices = {stl_triangle_vertex_indices(0, 1, 2)};
    std::vector<TriangleMesh> group{box(10.), TriangleMesh(sliver)};
    const std::vector<Transform3d> at_origin{Transform3d::Identity(), Transform3d::Identity()};
    FaceDetector(group, at_origin, 1.).detect_exterior_face();
    EXPECT_EQ(types(group[0]), std::vector<int>(12, FaceDetector::EXTERIOR_FACE));
    EXPECT_TRUE(group[1].its.properties.empty()) << "a mesh without a hit face is left alone";
}

// The rays run in parallel; one thread or many mark the same faces.
TEST(FaceDetector, SameMarksOnAnyThreadCount)
{
    auto run = [] {
        std::vector<TriangleMesh> meshes{TriangleMesh(its_make_sphere(5., M_PI / 20.)), hollow_box(), box(3.)};
        Transform3d on_wall = Transform3d::Identity();
        on_wall.translate(Vec3d(20., 10.3, 9.7));
        Transform3d inside = Transform3d::Identity();
        inside.translate(Vec3d(8., 8., 8.));
        const std::vector<Transform3d> trafos{on_wall, Transform3d::Identity(), inside};
        FaceDetector(meshes, trafos, 0.7).detect_exterior_face();
        std::vector<std::vector<FaceProperty>> out;
        for (const TriangleMesh &m : meshes)
            out.push_back(m.its.properties);
        return out;
    };
    std::vector<std::vector<FaceProperty>> single;
    {
        GlobalThreadLimit one(1);
        single = run();
    }
    const auto many = run();
    EXPECT_EQ(single, many);
    // Half the sphere sticks out of the hollow box's wall and is seen, the
    // other half lies inside the box; the box in the cavity stays hidden.
    int sphere_marked = 0;
    for (const FaceProperty &p : many[0])
        sphere_marked += p.type == FaceDetector::EXTERIOR_FACE;
    EXPECT_GT(sphere_marked, 0);
    EXPECT_LT(sphere_marked, int(many[0].size()) * 2 / 3);
    EXPECT_TRUE(many[2].empty() || many[2] == std::vector<FaceProperty>(12));
}

TEST(FaceDetector, BadInputIsRefusedAndEmptyGroupsChangeNothing)
{
    std::vector<TriangleMesh> meshes{box(10.)};
    meshes[0].its.properties.clear();
    const std::vector<Transform3d> one{Transform3d::Identity()};
    const std::vector<Transform3d> none;
    for (double step : {0., -1., std::nan("")})
        EXPECT_THROW(FaceDetector(meshes, one, step).detect_exterior_face(), InvalidArgument) << step;
    EXPECT_THROW(FaceDetector(meshes, none, 1.).detect_exterior_face(), InvalidArgument);
    EXPECT_TRUE(meshes[0].its.properties.empty());

    std::vector<TriangleMesh> empty_group;
    FaceDetector(empty_group, none, 1.).detect_exterior_face();
    std::vector<TriangleMesh> faceless{TriangleMesh()};
    FaceDetector(faceless, one, 1.).detect_exterior_face();
    EXPECT_TRUE(faceless[0].its.properties.empty());
}

} // namespace
} // namespace Kerfa
