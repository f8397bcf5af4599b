#include "core/gcode/GCodeMoveVertex.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/print/BuildVolume.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <random>

namespace Kerfa {
namespace {

using Outline = std::vector<Vec2d>;
using State = BuildVolume_State;
using Type = BuildVolume_Type;

Outline square(double size, bool ccw = true)
{
    Outline o{{0, 0}, {size, 0}, {size, size}, {0, size}};
    if (!ccw)
        std::reverse(o.begin(), o.end());
    return o;
}

Outline regular_polygon(int n, double radius, Vec2d centre = Vec2d(100, 100))
{
    Outline o;
    for (int i = 0; i < n; ++i) {
        const double a = 2. * M_PI * i / n;
        o.emplace_back(centre.x() + radius * std::cos(a), centre.y() + radius * std::sin(a));
    }
    return o;
}

// CCW L: the notch at the upper right.
Outline l_shape() { return {{0, 0}, {200, 0}, {200, 100}, {100, 100}, {100, 200}, {0, 200}}; }

TEST(BuildVolume, ClassifiesEveryOutlineKind)
{
    struct Case
    {
        const char *name;
        Outline outline;
        Type type;
    };
    const Case cases[] = {
        {"ccw square", square(200), Type::Rectangle},
        {"cw square", square(200, false), Type::Custom},
        {"64-gon", regular_polygon(64, 100), Type::Circle},
        {"triangle", {{0, 0}, {200, 0}, {100, 150}}, Type::Convex},
        {"hexagon", regular_polygon(6, 100), Type::Convex},
        {"L shape", l_shape(), Type::Custom},
        {"two points", {{0, 0}, {200, 200}}, Type::Invalid},
        {"no points", {}, Type::Invalid},
        {"collinear slanted", {{0, 0}, {100, 100}, {50, 50}, {200, 200}}, Type::Invalid},
        {"collinear along x", {{0, 0}, {100, 0}, {50, 0}, {20, 0}}, Type::Invalid},
    };
    for (const Case &c : cases) {
        const BuildVolume bv({c.outline}, 100.);
        EXPECT_EQ(bv.type(), c.type) << c.name;
        EXPECT_EQ(bv.printable_area().front(), c.outline);
        if (c.type == Type::Convex || c.type == Type::Custom) {
            EXPECT_FALSE(bv.hull_chains_scene().first.empty()) << c.name;
            EXPECT_FALSE(bv.hull_chains_paths().first.empty()) << c.name;
        } else {
            EXPECT_TRUE(bv.hull_chains_scene().first.empty()) << c.name;
        }
    }
    EXPECT_EQ(BuildVolume::type_name(Type::Circle), "Circle");
    EXPECT_EQ(BuildVolume::type_name(Type::Invalid), "Invalid");
    EXPECT_EQ(BuildVolume::type_name(BuildVolume_Type(5)), "");
}

TEST(BuildVolume, StoresScaledCircleAndBoxes)
{
    const BuildVolume rect({square(200)}, 150.);
    EXPECT_NEAR(rect.circle_center().x() * SCALING_FACTOR, 100., 1e-9);
    EXPECT_NEAR(rect.circle_center().y() * SCALING_FACTOR, 100., 1e-9);
    EXPECT_NEAR(rect.circle_radius() * SCALING_FACTOR, 141.4213562, 1e-6);
    EXPECT_TRUE(rect.bounding_volume().defined);
    EXPECT_EQ(rect.bounding_volume().max, Vec3d(200, 200, 150));
    EXPECT_GT(rect.bed_area(), 0.);

    const BuildVolume round({regular_polygon(64, 100)}, 150.);
    EXPECT_NEAR(round.circle_center().x() * SCALING_FACTOR, 100., 1e-3);
    EXPECT_NEAR(round.circle_radius() * SCALING_FACTOR, 100., 1e-3);

    // The hull's smallest enclosing circle for convex beds.
    const BuildVolume tri({{{0, 0}, {200, 0}, {100, 10}}}, 150.);
    EXPECT_EQ(tri.type(), Type::Convex);
    EXPECT_NEAR(tri.circle_radius() * SCALING_FACTOR, 100., 1e-3);

    // Height 0: unlimited, and the 3D box is not defined.
    const BuildVolume flat({square(200)}, 0.);
    EXPECT_FALSE(flat.bounding_volume().defined);
    const TriangleMesh tall(its_make_cube(10, 10, 5000));
    EXPECT_EQ(flat.object_state(tall.its, Transform3f::Identity(), true), State::Inside);
    const BuildVolume low({square(200)}, 100.);
    EXPECT_EQ(low.object_state(tall.its, Transform3f::Identity(), true), State::Colliding);

    const indexed_triangle_set box = low.bounding_mesh(false);
    EXPECT_EQ(box.indices.size(), 12u);
    const auto bb = TriangleMesh(box).bounding_box();
    EXPECT_EQ(bb.max.cast<double>(), Vec3d(200, 200, 100));
}

// --- Mesh states against brute force -----------------------------------------

// Signed distance-free point-in-polygon (crossing count), boundary excluded.
bool point_in_polygon(const Outline &poly, const Vec2d &p)
{
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Vec2d &a = poly[i], &b = poly[j];
        if ((a.y() > p.y()) != (b.y() > p.y()) && p.x() < (b.x() - a.x()) * (p.y() - a.y()) / (b.y() - a.y()) + a.x())
            in = !in;
    }
    return in;
}

double distance_to_outline(const Outline &poly, const Vec2d &p)
{
    double d = std::numeric_limits<double>::max();
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Vec2d ab = poly[i] - poly[j];
        const double t = std::clamp((p - poly[j]).dot(ab) / ab.squaredNorm(), 0., 1.);
        d = std::min(d, (poly[j] + t * ab - p).norm());
    }
    return d;
}

// The hull of an outline in mm, counter-clockwise (gift wrapping).
Outline hull_of(const Outline &pts)
{
    Outline hull;
    size_t start = 0;
    for (size_t i = 1; i < pts.size(); ++i)
        if (pts[i].x() < pts[start].x() || (pts[i].x() == pts[start].x() && pts[i].y() < pts[start].y()))
            start = i;
    size_t cur = start;
    do {
        hull.push_back(pts[cur]);
        size_t next = (cur + 1) % pts.size();
        for (size_t i = 0; i < pts.size(); ++i) {
            const Vec2d a = pts[next] - pts[cur], b = pts[i] - pts[cur];
            const double cross = a.x() * b.y() - a.y() * b.x();
            if (cross < 0 || (cross == 0 && b.squaredNorm() > a.squaredNorm()))
                next = i;
        }
        cur = next;
    } while (cur != start && hull.size() <= pts.size());
    return hull;
}

struct Oracle
{
    Type type;
    Outline region; // the outline tested (the hull for convex and custom beds)
    double height;
    bool ignore_bottom;

    // nullopt when the point is too close to a boundary for a fair verdict.
    std::optional<bool> inside(const Vec3d &p) const
    {
        constexpr double margin = 0.01;
        if (height > 0. && std::abs(p.z() - height) < margin)
            return std::nullopt;
        const bool below_top = height == 0. || p.z() < height;
        if (type == Type::Rectangle) {
            if (!ignore_bottom && std::abs(p.z()) < margin)
                return std::nullopt;
            if (!ignore_bottom && p.z() < 0.)
                return false;
        }
        if (type == Type::Circle) {
            // The fitted circle of a regular polygon around (100, 100).
            const double d = (p.head<2>() - Vec2d(100, 100)).norm() - 100.;
            if (std::abs(d) < margin)
                return std::nullopt;
            return below_top && d < 0.;
        }
        if (distance_to_outline(region, p.head<2>()) < margin)
            return std::nullopt;
        return below_top && point_in_polygon(region, p.head<2>());
    }
};

// Inside / Colliding / Outside from the verdicts on a set of points.
std::optional<State> classify(const Oracle &oracle, const std::vector<Vec3d> &points)
{
    size_t in = 0;
    for (const Vec3d &p : points) {
        const auto v = oracle.inside(p);
        if (!v)
            return std::nullopt;
        in += *v;
    }
    if (points.empty() || in == 0)
        return State::Outside;
    return in == points.size() ? State::Inside : State::Colliding;
}

TEST(BuildVolume, MeshStatesMatchBruteForceOnRandomPlacements)
{
    struct Bed
    {
        const char *name;
        Outline outline;
        double height;
    };
    const Bed beds[] = {
        {"rectangle", square(200), 150.},
        {"circle", regular_polygon(64, 100), 150.},
        {"convex", regular_polygon(6, 100), 0.},
        {"custom", l_shape(), 150.},
    };
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> pos(-60., 260.), angle(0., 2. * M_PI), size(2., 80.), zpos(-60., 180.);
    for (const Bed &bed : beds) {
        const BuildVolume bv({bed.outline}, bed.height);
        ASSERT_NE(bv.type(), Type::Invalid);
        std::map<State, int> seen;
        int compared = 0;
        for (int trial = 0; trial < 300; ++trial) {
            const indexed_triangle_set mesh = trial % 2 ? its_make_cube(size(rng), size(rng), size(rng))
                                                        : its_make_cylinder(size(rng) / 2, size(rng), 0.6);
            Transform3d t = Transform3d::Identity();
            t.translate(Vec3d(pos(rng), pos(rng), zpos(rng)));
            t.rotate(Eigen::AngleAxisd(angle(rng), Vec3d(0.3, 0.2, 1.).normalized()));
            const Transform3f tf = t.cast<float>();
            const bool ignore_bottom = trial % 3 != 0;
            const Oracle oracle{bv.type(), bv.type() == Type::Rectangle || bv.type() == Type::Circle
                                               ? bed.outline
                                               : hull_of(bed.outline),
                                bed.height, ignore_bottom};

            std::vector<Vec3d> all;
            for (const auto &v : mesh.vertices)
                all.push_back((tf * v).cast<double>());
            if (const auto expected = classify(oracle, all)) {
                EXPECT_EQ(bv.object_state(mesh, tf, false, ignore_bottom), *expected) << bed.name << " trial " << trial;
                ++compared;
            }

            // Below the bed the mesh is cut away: the upper part decides.
            indexed_triangle_set placed = mesh;
            for (auto &v : placed.vertices)
                v = tf * v;
            indexed_triangle_set upper;
            cut_mesh(placed, float(-BuildVolume::SceneEpsilon), &upper, nullptr, false);
            std::vector<Vec3d> above;
            std::vector<bool> used(upper.vertices.size(), false);
            for (const auto &f : upper.indices)
                for (int k = 0; k < 3; ++k)
                    used[size_t(f[k])] = true;
            for (size_t v = 0; v < upper.vertices.size(); ++v)
                if (used[v])
                    above.push_back(upper.vertices[v].cast<double>());
            // Everything left lies on or above the volume's grown bottom.
            Oracle above_oracle = oracle;
            above_oracle.ignore_bottom = true;
            const State got = bv.object_state(mesh, tf, true, ignore_bottom);
            ++seen[got];
            if (above.empty()) {
                EXPECT_EQ(got, State::Below) << bed.name << " trial " << trial;
            } else if (const auto expected = classify(above_oracle, above)) {
                EXPECT_EQ(got, *expected) << bed.name << " trial " << trial;
                ++compared;
            }
        }
        EXPECT_GT(compared, 400) << bed.name;
        for (State s : {State::Inside, State::Colliding, State::Outside, State::Below})
            EXPECT_GT(seen[s], 0) << bed.name << " never gave state " << int(s);
    }
}

TEST(BuildVolume, MeshStatesAtTheBedPlane)
{
    const BuildVolume rect({square(200)}, 150.);
    const BuildVolume round({regular_polygon(64, 100)}, 150.);
    const indexed_triangle_set cube = its_make_cube(10, 10, 10);
    auto placed = [](double x, double y, double z) {
        Transform3f t = Transform3f::Identity();
        t.translate(Vec3f(float(x), float(y), float(z)));
        return t;
    };

    // Entirely below the bed plane.
    const Transform3f sunk = placed(50, 50, -20);
    EXPECT_EQ(rect.object_state(cube, sunk, true), State::Below);
    EXPECT_EQ(rect.object_state(cube, sunk, false, false), State::Outside);
    EXPECT_EQ(rect.object_state(cube, sunk, false, true), State::Inside);
    EXPECT_EQ(round.object_state(cube, sunk, false, false), State::Inside);

    // A vertex exactly on the plane counts as above.
    indexed_triangle_set tri;
    tri.vertices = {stl_vertex(50, 50, -0.0001f), stl_vertex(60, 50, -5), stl_vertex(50, 60, -5)};
    tri.indices = {stl_triangle_vertex_indices(0, 1, 2)};
    EXPECT_EQ(rect.object_state(tri, Transform3f::Identity(), true), State::Inside);

    // Empty mesh.
    const indexed_triangle_set empty;
    EXPECT_EQ(rect.object_state(empty, Transform3f::Identity(), false), State::Outside);
    EXPECT_EQ(rect.object_state(empty, Transform3f::Identity(), true), State::Below);

    // Apex inside above the bed, base far outside below it: the plane
    // crossings lie outside, so the part is colliding.
    indexed_triangle_set spike;
    spike.vertices = {stl_vertex(100, 100, 10), stl_vertex(-500, 100, -10), stl_vertex(-500, 120, -10),
                      stl_vertex(-520, 110, -10)};
    spike.indices = {stl_triangle_vertex_indices(0, 1, 2), stl_triangle_vertex_indices(0, 2, 3),
                     stl_triangle_vertex_indices(0, 3, 1), stl_triangle_vertex_indices(1, 3, 2)};
    for (const BuildVolume *bv : {&rect, &round})
        EXPECT_EQ(bv->object_state(spike, Transform3f::Identity(), true), State::Colliding);
}

TEST(BuildVolume, BoxStates)
{
    const BuildVolume rect({square(200)}, 150.);
    struct Case
    {
        Vec3d min, max;
        State state;
    };
    const Case cases[] = {
        {{10, 10, -30}, {20, 20, -0.0002}, State::Below},
        {{10, 10, 0}, {20, 20, 30}, State::Inside},
        {{190, 10, 0}, {210, 20, 30}, State::Colliding},
        {{300, 10, 0}, {310, 20, 30}, State::Outside},
        // Touching the grown volume on a face only: inside or outside.
        {{200.0001, 10, 0}, {210, 20, 30}, State::Outside},
        {{190, 10, 0}, {200.0001, 20, 30}, State::Inside},
        {{10, 10, 140}, {20, 20, 160}, State::Colliding},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rect.volume_state_bbox(BoundingBoxf3(c.min, c.max)), c.state) << c.min.transpose();
    // The bottom counts unless ignored.
    EXPECT_EQ(rect.volume_state_bbox(BoundingBoxf3(Vec3d(10, 10, -5), Vec3d(20, 20, 5)), false), State::Colliding);
    EXPECT_EQ(rect.volume_state_bbox(BoundingBoxf3(Vec3d(10, 10, -5), Vec3d(20, 20, 5)), true), State::Inside);
}

// --- Toolpaths -------------------------------------------------------------------

GCodeMoveVertex move(EMoveType type, Vec3f position, ExtrusionRole role = ExtrusionRole::OuterWall, float width = 0.4f,
                     float height = 0.2f)
{
    GCodeMoveVertex v;
    v.type = type;
    v.extrusion_role = role;
    v.position = position;
    v.width = width;
    v.height = height;
    return v;
}

BoundingBoxf3 box_of(const std::vector<GCodeMoveVertex> &moves)
{
    BoundingBoxf3 bb;
    for (const auto &m : moves)
        bb.merge(m.position.cast<double>());
    return bb;
}

TEST(BuildVolume, ToolpathsSkipMovesThatPrintNothing)
{
    const std::vector<GCodeMoveVertex> inside_only{
        move(EMoveType::Extrude, {100, 100, 0.2f}),
        move(EMoveType::Extrude, {120, 90, 0.4f}),
    };
    std::vector<GCodeMoveVertex> with_harmless = inside_only;
    with_harmless.push_back(move(EMoveType::Travel, {900, 900, 5}));
    with_harmless.push_back(move(EMoveType::Extrude, {900, 900, 5}, ExtrusionRole::Custom));
    with_harmless.push_back(move(EMoveType::Extrude, {900, 900, 5}, ExtrusionRole::OuterWall, 0.f));
    with_harmless.push_back(move(EMoveType::Extrude, {900, 900, 5}, ExtrusionRole::OuterWall, 0.4f, 0.f));
    std::vector<GCodeMoveVertex> escaping = inside_only;
    escaping.push_back(move(EMoveType::Extrude, {900, 900, 5}));
    std::vector<GCodeMoveVertex> too_high = inside_only;
    too_high.push_back(move(EMoveType::Extrude, {100, 100, 150.5f}));

    for (const Outline &outline : {regular_polygon(64, 100), regular_polygon(6, 100), l_shape()}) {
        const BuildVolume bv({outline}, 150.);
        ASSERT_NE(bv.type(), Type::Rectangle);
        EXPECT_TRUE(bv.all_paths_inside({}, BoundingBoxf3()));
        EXPECT_TRUE(bv.all_paths_inside(inside_only, box_of(inside_only)));
        EXPECT_TRUE(bv.all_paths_inside(with_harmless, box_of(inside_only)));
        EXPECT_FALSE(bv.all_paths_inside(escaping, box_of(escaping)));
        EXPECT_FALSE(bv.all_paths_inside(too_high, box_of(too_high)));
        // Unlimited height.
        EXPECT_TRUE(BuildVolume({outline}, 0.).all_paths_inside(too_high, box_of(too_high)));
    }

    // On a rectangle only the given box decides.
    const BuildVolume rect({square(200)}, 150.);
    EXPECT_TRUE(rect.all_paths_inside(escaping, box_of(inside_only)));
    EXPECT_FALSE(rect.all_paths_inside(inside_only, box_of(escaping)));
    EXPECT_TRUE(rect.all_paths_inside({}, BoundingBoxf3(Vec3d(-0.0002, 0, 0), Vec3d(200.0002, 200, 150.0002))));
    EXPECT_FALSE(rect.all_paths_inside({}, BoundingBoxf3(Vec3d(-0.001, 0, 0), Vec3d(200, 200, 150))));
    EXPECT_TRUE(rect.all_paths_inside({}, BoundingBoxf3(Vec3d(0, 0, -5), Vec3d(200, 200, 150)), true));
    EXPECT_FALSE(rect.all_paths_inside({}, BoundingBoxf3(Vec3d(0, 0, -5), Vec3d(200, 200, 150)), false));

    // The interleaved form: records of normal then position.
    const BuildVolume round({regular_polygon(64, 100)}, 150.);
    const std::vector<float> inside_records{0, 0, 1, 100, 100, 1, 0, 0, 1, 150, 120, 2};
    const std::vector<float> outside_records{0, 0, 1, 100, 100, 1, 0, 0, 1, 250, 250, 2};
    EXPECT_TRUE(round.all_paths_inside_vertices_and_normals_interleaved(inside_records, {}));
    EXPECT_FALSE(round.all_paths_inside_vertices_and_normals_interleaved(outside_records, {}));
}

TEST(BuildVolume, AnOutlineWithoutAreaVouchesForNothing)
{
    const TriangleMesh cube(its_make_cube(10, 10, 10));
    Transform3f on_bed = Transform3f::Identity();
    on_bed.translate(Vec3f(50, 50, 0));
    const std::vector<GCodeMoveVertex> moves{move(EMoveType::Extrude, {50, 50, 0.2f})};
    for (const Outline &outline : {Outline{}, Outline{{0, 0}, {200, 200}}, Outline{{0, 0}, {100, 100}, {200, 200}}}) {
        const BuildVolume bv({outline}, 100.);
        ASSERT_EQ(bv.type(), Type::Invalid);
        EXPECT_EQ(bv.object_state(cube.its, on_bed, false), State::Outside);
        EXPECT_EQ(bv.object_state(cube.its, on_bed, true), State::Outside);
        EXPECT_EQ(bv.object_state(cube.its, Transform3f(Eigen::Translation3f(0, 0, -50)), true), State::Below);
        EXPECT_EQ(bv.volume_state_bbox(BoundingBoxf3(Vec3d(50, 50, 0), Vec3d(60, 60, 10))), State::Outside);
        EXPECT_FALSE(bv.all_paths_inside(moves, box_of(moves)));
        EXPECT_FALSE(bv.all_paths_inside_vertices_and_normals_interleaved({0, 0, 1, 50, 50, 1}, {}));
    }
}

} // namespace
} // namespace Kerfa
