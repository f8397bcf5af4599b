// Brushes against a brute-force distance test in world coordinates, on a
// finely divided sphere and plane, in the uniform and the non-uniform frame.

#include "SelectorFixtures.hpp"

#include "core/model/TriangleSelectorCursors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Kerfa::SelectorTest {
namespace {

using EBT = EnforcerBlockerType;
using TS = TriangleSelector;

enum class Kind { Sphere, Circle, Capsule3D, Capsule2D };

const char *kind_name(Kind k)
{
    switch (k) {
    case Kind::Sphere: return "sphere";
    case Kind::Circle: return "circle";
    case Kind::Capsule3D: return "capsule3d";
    default: return "capsule2d";
    }
}

// Square [0, size]^2 in z = 0 as a grid of n x n cells, two facets each.
TriangleMesh plane_mesh(float size, int n)
{
    indexed_triangle_set its;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            its.vertices.emplace_back(size * float(i) / float(n), size * float(j) / float(n), 0.f);
    auto v = [n](int i, int j) { return j * (n + 1) + i; };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            its.indices.emplace_back(v(i, j), v(i + 1, j), v(i + 1, j + 1));
            its.indices.emplace_back(v(i, j), v(i + 1, j + 1), v(i, j + 1));
        }
    return TriangleMesh(its);
}

const TriangleMesh &sphere_mesh()
{
    static const TriangleMesh mesh(its_make_sphere(10., M_PI / 40.));
    return mesh;
}

const TriangleMesh &fine_plane()
{
    static const TriangleMesh mesh = plane_mesh(20.f, 40);
    return mesh;
}

// The brush as the oracle sees it: world-space geometry in double.
struct Brush
{
    Kind kind;
    Vec3d first;  // world
    Vec3d second; // world; equals first for a point brush
    Vec3d dir;    // world, unit, from the eye to the first centre
    double radius;

    // Distance the brush measures from its axis or centre (world units).
    double distance(const Vec3d &p) const
    {
        auto across = [&](const Vec3d &v) { return Vec3d(v - dir * v.dot(dir)); };
        auto seg_dist = [&](const Vec3d &q, const Vec3d &a, const Vec3d &b) {
            const Vec3d ab = b - a;
            const double l2 = ab.squaredNorm();
            const double t = l2 > 0. ? std::clamp((q - a).dot(ab) / l2, 0., 1.) : 0.;
            return (a + t * ab - q).norm();
        };
        switch (kind) {
        case Kind::Sphere: return (p - first).norm();
        case Kind::Circle: return across(p - first).norm();
        case Kind::Capsule3D: return seg_dist(p, first, second);
        default: return seg_dist(across(p), across(first), across(second));
        }
    }
};

struct Frame
{
    const char *name;
    Transform3d trafo;
};

std::vector<Frame> frames()
{
    Transform3d uniform = Transform3d::Identity();
    uniform.translate(Vec3d(3., -2., 5.));
    uniform.rotate(Eigen::AngleAxisd(0.4, Vec3d(1., 2., 3.).normalized()));
    uniform.scale(2.);
    Transform3d stretched = Transform3d::Identity();
    stretched.translate(Vec3d(-1., 4., 2.));
    stretched.rotate(Eigen::AngleAxisd(0.3, Vec3d::UnitZ()));
    stretched.scale(Vec3d(1., 1.7, 0.6));
    return {{"uniform", uniform}, {"non-uniform", stretched}};
}

std::unique_ptr<TS::Cursor> make_cursor(Kind kind, const Vec3f &first, const Vec3f &second, const Vec3f &eye,
                                        float radius, const Transform3d &trafo, const TS::ClippingPlane &clp = {})
{
    switch (kind) {
    case Kind::Sphere: return std::make_unique<TS::Sphere>(first, eye, radius, trafo, clp);
    case Kind::Circle: return std::make_unique<TS::Circle>(first, eye, radius, trafo, clp);
    case Kind::Capsule3D: return std::make_unique<TS::Capsule3D>(first, second, eye, radius, trafo, clp);
    default: return std::make_unique<TS::Capsule2D>(first, second, eye, radius, trafo, clp);
    }
}

Brush make_brush(Kind kind, const Vec3f &first, const Vec3f &second, const Vec3f &eye, float radius,
                 const Transform3d &trafo)
{
    const Vec3d f = trafo * first.cast<double>();
    const Vec3d s = trafo * second.cast<double>();
    const Vec3d e = trafo * eye.cast<double>();
    const bool point = kind == Kind::Sphere || kind == Kind::Circle;
    return {kind, f, point ? f : s, (f - e).normalized(), double(radius)};
}

int nearest_facet(const TriangleMesh &mesh, const Vec3f &p)
{
    int best = -1;
    float best_d = std::numeric_limits<float>::max();
    for (size_t i = 0; i < mesh.its.indices.size(); ++i) {
        const auto &f = mesh.its.indices[i];
        const Vec3f c = (mesh.its.vertices[size_t(f[0])] + mesh.its.vertices[size_t(f[1])] +
                         mesh.its.vertices[size_t(f[2])]) / 3.f;
        if ((c - p).squaredNorm() < best_d) {
            best_d = (c - p).squaredNorm();
            best = int(i);
        }
    }
    return best;
}

struct Stroke
{
    const char *mesh_name;
    const TriangleMesh *mesh;
    Vec3f first, second, eye; // mesh coordinates
    float radius;             // world
};

std::vector<Stroke> strokes()
{
    const TriangleMesh *sphere = &sphere_mesh();
    const TriangleMesh *plane = &fine_plane();
    // On the sphere the centres lie on its surface, seen from outside along +x.
    const Vec3f s1 = Vec3f(10.f, 0.f, 0.f);
    const Vec3f s2 = Vec3f(8.f, 6.f, 0.f);
    return {
        {"sphere", sphere, s1, s2, Vec3f(40.f, 1.f, 2.f), 5.f},
        {"plane", plane, Vec3f(6.f, 7.f, 0.f), Vec3f(13.f, 11.f, 0.f), Vec3f(4.f, 3.f, 30.f), 3.f},
    };
}

// Every mesh vertex: inside exactly when the world distance is below the
// radius, away from a thin band around the boundary.
TEST(PaintCursors, PointsInsideMatchTheWorldDistance)
{
    for (const Stroke &st : strokes())
        for (const Frame &fr : frames())
            for (Kind kind : {Kind::Sphere, Kind::Circle, Kind::Capsule3D, Kind::Capsule2D}) {
                SCOPED_TRACE(std::string(st.mesh_name) + " " + fr.name + " " + kind_name(kind));
                const auto cursor = make_cursor(kind, st.first, st.second, st.eye, st.radius, fr.trafo);
                const Brush brush = make_brush(kind, st.first, st.second, st.eye, st.radius, fr.trafo);
                int inside = 0;
                for (const stl_vertex &v : st.mesh->its.vertices) {
                    const double d = brush.distance(fr.trafo * v.cast<double>());
                    if (std::abs(d - brush.radius) < 1e-3 * brush.radius)
                        continue;
                    const bool expected = d < brush.radius;
                    inside += expected;
                    ASSERT_EQ(cursor->is_mesh_point_inside(v), expected) << "vertex " << v.transpose() << " d " << d;
                }
                EXPECT_GT(inside, 3);
            }
}

// Painting with splitting: no leaf left unpainted lies wholly inside the
// brush, and every painted leaf touches it; the circle brushes paint only
// facets facing the eye, however far their cylinder reaches.
TEST(PaintCursors, PaintedLeavesMatchTheBrush)
{
    for (const Stroke &st : strokes())
        for (const Frame &fr : frames())
            for (Kind kind : {Kind::Sphere, Kind::Circle, Kind::Capsule3D, Kind::Capsule2D}) {
                SCOPED_TRACE(std::string(st.mesh_name) + " " + fr.name + " " + kind_name(kind));
                TestSelector sel(*st.mesh);
                const Brush brush = make_brush(kind, st.first, st.second, st.eye, st.radius, fr.trafo);
                sel.select_patch(nearest_facet(*st.mesh, st.first),
                                 make_cursor(kind, st.first, st.second, st.eye, st.radius, fr.trafo), EBT::ENFORCER,
                                 fr.trafo, true);
                expect_consistent(sel);
                const bool view_bound = kind == Kind::Circle || kind == Kind::Capsule2D;
                const Matrix3d normal_matrix = fr.trafo.linear().inverse().transpose();
                int painted = 0;
                for (const auto &tr : sel.triangles()) {
                    if (!tr.valid || tr.is_split())
                        continue;
                    std::array<Vec3d, 3> w;
                    double lo = std::numeric_limits<double>::max(), hi = 0., diameter = 0.;
                    for (int i = 0; i < 3; ++i) {
                        w[size_t(i)] = fr.trafo * sel.vertices()[size_t(tr.vertex_indices[size_t(i)])].position.cast<double>();
                        const double d = brush.distance(w[size_t(i)]);
                        lo = std::min(lo, d);
                        hi = std::max(hi, d);
                    }
                    for (int i = 0; i < 3; ++i)
                        diameter = std::max(diameter, (w[size_t(i)] - w[size_t((i + 1) % 3)]).norm());
                    const Vec3d n = normal_matrix * sel.face_normals()[size_t(tr.source_triangle)].cast<double>();
                    const bool facing = n.normalized().dot(brush.dir) < -0.2;
                    if (tr.state == EBT::ENFORCER) {
                        ++painted;
                        EXPECT_LE(lo, brush.radius + diameter);
                        if (view_bound) {
                            EXPECT_LT(n.dot(brush.dir), 1e-6);
                        }
                    } else if (!view_bound || facing) {
                        EXPECT_GE(hi, brush.radius * (1. - 1e-3)) << "unpainted leaf inside the brush";
                    }
                }
                EXPECT_GT(painted, 10);
            }
}

// A stroke whose centres coincide or lie on one viewing line paints what a
// point brush there paints, never the whole mesh.
TEST(PaintCursors, DegenerateStrokePaintsLikeAPointBrush)
{
    const TriangleMesh &plane = fine_plane();
    const Vec3f eye(10.f, 10.f, 50.f);
    const Vec3f at(10.f, 10.f, 0.f);
    struct Case
    {
        const char *name;
        Vec3f second;
    };
    // Straight below the first centre, seen from straight above.
    const Case cases[] = {{"coinciding", at}, {"on one viewing line", Vec3f(10.f, 10.f, -7.f)}};
    for (const Frame &fr : frames())
        for (const Case &c : cases)
            for (Kind kind : {Kind::Capsule2D, Kind::Capsule3D}) {
                SCOPED_TRACE(std::string(fr.name) + " " + c.name + " " + kind_name(kind));
                if (kind == Kind::Capsule3D && c.second != at)
                    continue; // a 3D capsule along the view is a real body
                const Kind point_kind = kind == Kind::Capsule2D ? Kind::Circle : Kind::Sphere;
                const int start = nearest_facet(plane, at);
                TestSelector stroke(plane), point(plane);
                stroke.select_patch(start, make_cursor(kind, at, c.second, eye, 2.f, fr.trafo), EBT::BLOCKER,
                                    fr.trafo, true);
                point.select_patch(start, make_cursor(point_kind, at, at, eye, 2.f, fr.trafo), EBT::BLOCKER,
                                   fr.trafo, true);
                EXPECT_GT(stroke.num_facets(EBT::BLOCKER), 0);
                EXPECT_GT(stroke.num_facets(EBT::NONE), plane.its.indices.size() / 2);
                EXPECT_EQ(stroke.serialize(), point.serialize());
            }
}

TEST(PaintCursors, FrameAndRadius)
{
    const TS::ClippingPlane off;
    struct Case
    {
        Vec3d scale;
        bool uniform;
        float radius, radius_sqr;
    };
    const Case cases[] = {
        {{1., 1., 1.00005}, true, 4.f, 16.f},
        {{1., 1., 1.001}, false, 4.f, 16.f},
        {{2., 2., 2.}, true, 2.f, 4.f},
    };
    for (const Case &c : cases) {
        const Transform3d trafo(Eigen::Scaling(c.scale));
        const TS::Sphere s(Vec3f(1.f, 2.f, 3.f), Vec3f(1.f, 2.f, 20.f), 4.f, trafo, off);
        EXPECT_EQ(s.uniform_scaling, c.uniform) << c.scale.transpose();
        EXPECT_FLOAT_EQ(s.radius, c.radius);
        EXPECT_FLOAT_EQ(s.radius_sqr, c.radius_sqr);
        // The centre moves to world coordinates only in the non-uniform frame.
        const Vec3f expected_center = c.uniform ? Vec3f(1.f, 2.f, 3.f) : Vec3f((trafo * Vec3d(1., 2., 3.)).cast<float>());
        EXPECT_TRUE(s.center.isApprox(expected_center)) << s.center.transpose();
        EXPECT_TRUE(s.dir.isApprox(Vec3f(0.f, 0.f, -1.f)));
    }
}

TEST(PaintCursors, BoundariesAndClipping)
{
    const Transform3d id = Transform3d::Identity();
    const TS::Sphere sphere(Vec3f::Zero(), Vec3f(0.f, 0.f, 10.f), 1.f, id, {});
    // On the surface: not inside, but a corner there touches the brush.
    EXPECT_FALSE(sphere.is_mesh_point_inside(Vec3f(1.f, 0.f, 0.f)));
    const TriangleMesh tri_mesh = square_mesh(1.f);
    TestSelector sel(tri_mesh);
    sel.tri(0).vertex_indices = {0, 1, 2};
    std::vector<TS::Vertex> verts{TS::Vertex(Vec3f(1.f, 0.f, 0.f)), TS::Vertex(Vec3f(3.f, 0.f, 0.f)),
                                  TS::Vertex(Vec3f(3.f, 2.f, 0.f))};
    EXPECT_TRUE(sphere.is_edge_inside_cursor(sel.triangles()[0], verts));
    EXPECT_EQ(sphere.vertices_inside(sel.triangles()[0], verts), 0);

    TS::ClippingPlane clp;
    clp.normal = Vec3f(1.f, 0.f, 0.f);
    clp.offset = 0.25f;
    const TS::Sphere clipped(Vec3f::Zero(), Vec3f(0.f, 0.f, 10.f), 1.f, id, clp);
    EXPECT_TRUE(clipped.is_mesh_point_inside(Vec3f(0.25f, 0.f, 0.f)));
    EXPECT_FALSE(clipped.is_mesh_point_inside(Vec3f(0.5f, 0.f, 0.f)));
    EXPECT_TRUE(clipped.is_mesh_point_inside(Vec3f(-0.5f, 0.f, 0.f)));

    // A circle reaches along its viewing line far behind the hit point.
    const TS::Circle circle(Vec3f::Zero(), Vec3f(0.f, 0.f, 10.f), 1.f, id, {});
    EXPECT_TRUE(circle.is_mesh_point_inside(Vec3f(0.5f, 0.f, -100.f)));
    EXPECT_FALSE(sphere.is_mesh_point_inside(Vec3f(0.5f, 0.f, -100.f)));

    Vec3f out(7.f, 7.f, 7.f);
    EXPECT_FALSE(line_plane_intersection(Vec3f(0.f, 0.f, 1.f), Vec3f(1.f, 0.f, 1.f), Vec3f::Zero(),
                                         Vec3f(0.f, 0.f, 1.f), out));
    EXPECT_EQ(out, Vec3f(7.f, 7.f, 7.f));
    EXPECT_TRUE(line_plane_intersection(Vec3f(0.f, 0.f, 1.f), Vec3f(0.f, 0.f, -1.f), Vec3f::Zero(),
                                        Vec3f(0.f, 0.f, 1.f), out));
    EXPECT_EQ(out, Vec3f::Zero());
    EXPECT_FALSE(line_plane_intersection(Vec3f(0.f, 0.f, 1.f), Vec3f(0.f, 0.f, 2.f), Vec3f::Zero(),
                                         Vec3f(0.f, 0.f, 1.f), out));
}

TEST(PaintCursors, HeightBandMeasuresWorldHeights)
{
    // Uniformly scaled by 2 and lifted by 4: mesh z 3 is world height 10.
    Transform3d trafo = Transform3d::Identity();
    trafo.translate(Vec3d(0., 0., 4.));
    trafo.scale(2.);
    const TS::HeightRange band(Vec3f(5.f, 5.f, 3.f), Vec3f(0.f, 0.f, 50.f), 1.f, trafo, {});
    EXPECT_FLOAT_EQ(band.z_world, 10.f);
    auto at_world = [](double z) { return Vec3f(1.f, 1.f, float((z - 4.) / 2.)); };
    for (double z : {9.99, 11.01})
        EXPECT_TRUE(band.is_mesh_point_inside(at_world(z))) << z;
    for (double z : {9.97, 11.03})
        EXPECT_FALSE(band.is_mesh_point_inside(at_world(z))) << z;

    const TriangleMesh tri_mesh = square_mesh(1.f);
    TestSelector sel(tri_mesh);
    auto touches = [&](double z0, double z1, double z2) {
        std::vector<TS::Vertex> verts{TS::Vertex(at_world(z0)), TS::Vertex(at_world(z1)), TS::Vertex(at_world(z2))};
        sel.tri(0).vertex_indices = {0, 1, 2};
        return band.is_edge_inside_cursor(sel.triangles()[0], verts);
    };
    EXPECT_FALSE(touches(9.99, 9.99, 9.9));
    EXPECT_TRUE(touches(10.5, 3., 3.));
    EXPECT_TRUE(touches(5., 15., 15.)); // straddles the band
    EXPECT_FALSE(touches(11.5, 12., 15.));
    EXPECT_FALSE(band.is_pointer_in_triangle(Vec3f::Zero(), Vec3f::UnitX(), Vec3f::UnitY()));
}

TEST(PaintCursors, FactoryAndLabels)
{
    const Transform3d id = Transform3d::Identity();
    using CT = TS::CursorType;
    EXPECT_NE(dynamic_cast<TS::Sphere *>(TS::SinglePointCursor::cursor_factory(Vec3f::Zero(), Vec3f::UnitZ(), 1.f,
                                                                               CT::SPHERE, id, {}).get()),
              nullptr);
    for (CT other : {CT::CIRCLE, CT::POINTER, CT::HEIGHT_RANGE, CT::FILL})
        EXPECT_NE(dynamic_cast<TS::Circle *>(
                      TS::SinglePointCursor::cursor_factory(Vec3f::Zero(), Vec3f::UnitZ(), 1.f, other, id, {}).get()),
                  nullptr);
    EXPECT_STREQ(cursor_type_label(CT::FILL), "Fill connected area");
    EXPECT_STREQ(cursor_type_label(CT::POINTER), "Pointer (click single triangle)");
}

// Facets facing away from the eye are invisible to the circle brushes; the
// non-uniform frame turns normals by the transposed inverse.
TEST(PaintCursors, VisibilityFollowsTheWorldNormal)
{
    const std::vector<Vec3f> normals{Vec3f(0.f, 0.f, 1.f), Vec3f(0.f, 0.f, -1.f)};
    const TS::Circle from_above(Vec3f::Zero(), Vec3f(0.f, 0.f, 10.f), 1.f, Transform3d::Identity(), {});
    EXPECT_TRUE(from_above.is_facet_visible(0, normals));
    EXPECT_FALSE(from_above.is_facet_visible(1, normals));
    EXPECT_TRUE(TS::Sphere(Vec3f::Zero(), Vec3f(0.f, 0.f, 10.f), 1.f, Transform3d::Identity(), {})
                    .is_facet_visible(1, normals));
    // Visibility is a property of the world: squashing x must not turn the
    // oblique facet (1, 1, 0) towards an eye at (-15, 10, 0), nor away the
    // opposite one; a normal turned by the plain transformation would.
    const std::vector<Vec3f> oblique{Vec3f(1.f, 1.f, 0.f).normalized(), Vec3f(-1.f, -1.f, 0.f).normalized()};
    for (const Vec3d &scale : {Vec3d(1., 1., 1.), Vec3d(0.1, 1., 1.)}) {
        const TS::Capsule2D stroke(Vec3f::Zero(), Vec3f(0.f, 1.f, 0.f), Vec3f(-15.f, 10.f, 0.f), 1.f,
                                   Transform3d(Eigen::Scaling(scale)), {});
        EXPECT_FALSE(stroke.is_facet_visible(0, oblique)) << scale.transpose();
        EXPECT_TRUE(stroke.is_facet_visible(1, oblique)) << scale.transpose();
    }
}

} // namespace
} // namespace Kerfa::SelectorTest
