// The 3D hull of a volume is made on its first read; these tests hold it to
// the hull that making it at creation and moving it with the mesh would give.
#include "core/model/Model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ModelFixtures.hpp"
#include "core/format/STL.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/ConvexHull.hpp"
#include "core/geometry/primitives/Transformation.hpp"
#include "core/mesh/ConvexHull3D.hpp"
#include "core/utils/TestTempDir.hpp"

namespace Kerfa {
namespace {

using namespace ModelTest;

// A sphere off the origin by a shift that is not exact in single precision,
// so centring it rounds every vertex.
TriangleMesh off_centre_sphere(double radius = 12.)
{
    TriangleMesh m(its_make_sphere(radius, 2 * M_PI / 90));
    m.translate(Vec3f(40.3f, -17.9f, 6.1f));
    return m;
}

// The hull made at once from `mesh`, then moved as centring moved the mesh.
TriangleMesh eager_hull(const TriangleMesh &mesh, const ModelVolume &v)
{
    TriangleMesh hull = mesh.convex_hull_3d();
    const Vec3d shift = v.source.mesh_offset;
    if (shift != Vec3d::Zero())
        hull.translate(Vec3f(-float(shift.x()), -float(shift.y()), -float(shift.z())));
    return hull;
}

void expect_same_mesh(const TriangleMesh &got, const TriangleMesh &want)
{
    ASSERT_FALSE(want.its.indices.empty());
    EXPECT_EQ(got.its.vertices, want.its.vertices);
    EXPECT_EQ(got.its.indices, want.its.indices);
    EXPECT_EQ(got.bounding_box().min, want.bounding_box().min);
    EXPECT_EQ(got.bounding_box().max, want.bounding_box().max);
}

struct HullCase
{
    const char *name;
    // Builds the model and returns the volume read and the hull it must have.
    std::function<std::pair<ModelVolume *, TriangleMesh>(Model &, KerfaTest::TempDir &)> make;
};

const HullCase hull_cases[] = {
    { "cube_centred_on_creation",
      [](Model &m, KerfaTest::TempDir &) {
          const TriangleMesh mesh = box(10, 20, 30, Vec3f(5, 5, 5));
          ModelVolume *v = m.add_object()->add_volume(mesh);
          return std::make_pair(v, eager_hull(mesh, *v));
      } },
    { "sphere_loaded_from_stl",
      [](Model &m, KerfaTest::TempDir &dir) {
          const std::string file = dir.file("sphere.stl");
          EXPECT_TRUE(store_stl(file.c_str(), off_centre_sphere(), true));
          // The loader's own reading of the file, before it is centred.
          TriangleMesh read;
          EXPECT_TRUE(read.ReadSTLFile(file.c_str()));
          m = Model::read_from_file(file);
          ModelVolume *v = m.objects.at(0)->volumes.at(0).get();
          EXPECT_NE(v->source.mesh_offset, Vec3d::Zero());
          return std::make_pair(v, eager_hull(read, *v));
      } },
    { "volume_transformed_and_mesh_rotated",
      [](Model &m, KerfaTest::TempDir &) {
          const TriangleMesh mesh = off_centre_sphere(5.);
          ModelVolume *v = m.add_object()->add_volume(mesh);
          v->set_rotation(Vec3d(0.3, 0., 1.1));
          v->set_scaling_factor(Vec3d(1., 2., 0.5));
          const Matrix3d turn = Eigen::AngleAxisd(0.7, Vec3d(1, 1, 0).normalized()).toRotationMatrix();
          TriangleMesh want = eager_hull(mesh, *v);
          v->transform_this_mesh(turn, false);
          want.transform(turn, false);
          return std::make_pair(v, std::move(want));
      } },
    { "mesh_scaled_after_creation",
      [](Model &m, KerfaTest::TempDir &) {
          const TriangleMesh mesh = off_centre_sphere(1.);
          ModelVolume *v = m.add_object()->add_volume(mesh);
          TriangleMesh want = eager_hull(mesh, *v);
          v->scale_geometry_after_creation(25.4f);
          want.scale(25.4f);
          return std::make_pair(v, std::move(want));
      } },
    { "mesh_replaced_before_first_read",
      [](Model &m, KerfaTest::TempDir &) {
          ModelVolume *v = m.add_object()->add_volume(box(10, 10, 10));
          const TriangleMesh other = off_centre_sphere(3.);
          v->set_mesh(other);
          return std::make_pair(v, other.convex_hull_3d());
      } },
    { "mesh_replaced_after_a_read",
      [](Model &m, KerfaTest::TempDir &) {
          ModelVolume *v = m.add_object()->add_volume(box(10, 10, 10));
          EXPECT_EQ(v->get_convex_hull().its.vertices.size(), 8u);
          const TriangleMesh other = off_centre_sphere(3.);
          v->set_mesh(other);
          return std::make_pair(v, other.convex_hull_3d());
      } },
    { "recentred_after_a_replacement",
      [](Model &m, KerfaTest::TempDir &) {
          ModelVolume *v = m.add_object()->add_volume(box(10, 10, 10));
          const TriangleMesh other = off_centre_sphere(3.);
          v->set_mesh(other);
          v->center_geometry_after_creation();
          return std::make_pair(v, eager_hull(other, *v));
      } },
};

class LazyHull : public ::testing::TestWithParam<HullCase>
{};

TEST_P(LazyHull, ReadsAsTheHullMadeAtOnce)
{
    KerfaTest::TempDir dir;
    Model m;
    auto [v, want] = GetParam().make(m, dir);
    ASSERT_NE(v->get_convex_hull_shared_ptr(), nullptr);
    expect_same_mesh(v->get_convex_hull(), want);
    // The answers built on the hull agree with it.
    ModelObject &o = *v->get_object();
    if (o.instances.empty())
        o.add_instance();
    const Transform3d placed = o.instances[0]->get_matrix() * v->get_matrix();
    const BoundingBoxf3 box = o.instance_convex_hull_bounding_box(size_t(0));
    const BoundingBoxf3 want_box = want.transformed_bounding_box(placed);
    EXPECT_TRUE(box.min.isApprox(want_box.min) && box.max.isApprox(want_box.max));
    EXPECT_NEAR(o.get_instance_min_z(0), want_box.min.z(), 1e-9);
    EXPECT_NEAR(o.get_instance_max_z(0), want_box.max.z(), 1e-9);
}

// The footprint is taken from the mesh, so reading it does not make the 3D
// hull; it is the polygon the 3D hull's vertices give, to within the
// truncation of one coordinate, under a turn, a scale and a mirror.
TEST_P(LazyHull, FootprintMatchesTheHullsAndLeavesItUnmade)
{
    KerfaTest::TempDir dir;
    Model m;
    auto [v, want] = GetParam().make(m, dir);
    Transform3d a = Geometry::assemble_transform(Vec3d(3.25, -7.5, 0.), Vec3d(0.3, -0.2, 0.7), Vec3d(1.5, 0.75, 1.), Vec3d(-1., 1., 1.));
    // Some cases make the hull while building (a mesh transformed in place).
    const bool unmade = v->get_convex_hull_shared_ptr()->its.vertices.empty();
    const Polygon footprint = v->get_convex_hull_2d(a);
    if (unmade)
        EXPECT_TRUE(v->get_convex_hull_shared_ptr()->its.vertices.empty()) << "the footprint made the 3D hull";

    Transform3d mm = a * v->get_matrix();
    const Vec3d offset = mm.translation();
    mm.translation() = Vec3d::Zero();
    Points pts;
    for (const Vec3f &p : want.its.vertices) {
        const Vec3d q = mm * p.cast<double>() + offset;
        pts.emplace_back(coord_t(q.x() / SCALING_FACTOR), coord_t(q.y() / SCALING_FACTOR));
    }
    const Polygon from_hull = Geometry::convex_hull(std::move(pts));
    ASSERT_GT(from_hull.size(), 2u);
    EXPECT_NEAR(footprint.area(), from_hull.area(), 1e-6 * std::abs(from_hull.area()));
    const BoundingBox fb(footprint.points), hb(from_hull.points);
    for (int axis = 0; axis < 2; ++axis) {
        EXPECT_LE(std::abs(fb.min[axis] - hb.min[axis]), 2) << axis;
        EXPECT_LE(std::abs(fb.max[axis] - hb.max[axis]), 2) << axis;
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, LazyHull, ::testing::ValuesIn(hull_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LazyHull, CopiesShareOneHullUntilTheirMeshChanges)
{
    Model m;
    ModelObject *o = m.add_object();
    o->add_volume(off_centre_sphere());
    o->add_instance();
    Model other;
    ModelObject *copy = other.add_object(*o);
    const ModelVolume &a = *o->volumes[0];
    const ModelVolume &b = *copy->volumes[0];
    EXPECT_EQ(a.get_convex_hull_shared_ptr(), b.get_convex_hull_shared_ptr());

    // A change of the copy's mesh leaves the original's hull alone.
    const TriangleMesh before = a.get_convex_hull();
    copy->volumes[0]->scale_geometry_after_creation(2.f);
    copy->volumes[0]->center_geometry_after_creation();
    EXPECT_NE(a.get_convex_hull_shared_ptr(), b.get_convex_hull_shared_ptr());
    expect_same_mesh(a.get_convex_hull(), before);
    EXPECT_TRUE(b.get_convex_hull().bounding_box().size().isApprox(2. * before.bounding_box().size(), 1e-6));
}

TEST(LazyHull, ConcurrentFirstReadsMakeOneHull)
{
    Model m;
    ModelObject *o = m.add_object();
    ModelVolume *v = o->add_volume(off_centre_sphere());
    o->add_instance();
    Model other;
    const ModelVolume *copy = other.add_object(*o)->volumes[0].get();

    constexpr int n = 8;
    std::vector<const TriangleMesh *> seen(n, nullptr);
    std::latch start(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            const ModelVolume &read = (i % 2 == 0) ? *v : *copy;
            const TriangleMesh &hull = read.get_convex_hull();
            seen[size_t(i)] = &hull;
            // Whoever returns first sees the hull whole.
            EXPECT_FALSE(hull.its.indices.empty());
        });
    for (std::thread &t : threads)
        t.join();
    for (const TriangleMesh *p : seen)
        EXPECT_EQ(p, seen[0]);
    expect_same_mesh(*seen[0], eager_hull(off_centre_sphere(), *v));
}

} // namespace
} // namespace Kerfa
