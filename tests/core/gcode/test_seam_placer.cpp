// Seam choice per seam position on generated shapes, checked as properties:
// where the seams go, how they line up, what painting does, and that they
// are the same on any thread count and in every export.

#include "SeamFixture.hpp"

#include "core/Exception.hpp"
#include "core/gcode/SeamPlacer.hpp"
#include "core/utils/Parallel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace Kerfa;
using namespace Kerfa::SeamPlacerImpl;
using namespace KerfaTest;

namespace {

constexpr size_t circle_points = 64;

SeamPlacer init_placer(const Print &print, int threads = 8)
{
    SeamPlacer placer;
    run_with_threads(threads, [&] { placer.init(print, [] {}); });
    return placer;
}

const ExtrusionLoop &wall_loop(const Layer *layer, bool inner = false)
{
    const auto *island = static_cast<const ExtrusionEntityCollection *>(layer->get_region(0)->perimeters.entities.front());
    return *static_cast<const ExtrusionLoop *>(island->entities[inner ? 1 : 0]);
}

// Where place_seam starts the loop (mm), with the nozzle at `nozzle` (mm).
Vec2d seam_start(const SeamPlacer &placer, const Layer *layer, const Vec2d &nozzle = Vec2d::Zero(), bool inner = false,
                 float *unsupported = nullptr, size_t *points_after = nullptr)
{
    ExtrusionLoop loop = wall_loop(layer, inner);
    float out = std::numeric_limits<float>::lowest();
    placer.place_seam(layer, loop, Point::new_scale(nozzle.x(), nozzle.y()), out);
    if (unsupported)
        *unsupported = out;
    if (points_after) {
        Points points;
        loop.collect_points(points);
        *points_after = points.size();
    }
    return unscale(loop.first_point());
}

std::vector<Vec2d> seams_of(const SeamPlacer &placer, const PrintObject *object, const Vec2d &nozzle = Vec2d::Zero())
{
    std::vector<Vec2d> out;
    for (const Layer *layer : object->layers())
        out.push_back(seam_start(placer, layer, nozzle));
    return out;
}

double angle_of(const Vec2d &p) { return std::atan2(p.y(), p.x()); }

double angle_difference(double a, double b)
{
    double d = std::fmod(std::abs(a - b), 2. * M_PI);
    return d > M_PI ? 2. * M_PI - d : d;
}

double distance_to_ring(const Vec2d &p, const Ring &ring)
{
    double best = std::numeric_limits<double>::max();
    for (size_t i = 0; i < ring.size(); ++i) {
        const Vec2d a = ring[i], b = ring[(i + 1) % ring.size()];
        const double t = std::clamp((p - a).dot(b - a) / (b - a).squaredNorm(), 0., 1.);
        best = std::min(best, (a + t * (b - a) - p).norm());
    }
    return best;
}

} // namespace

TEST(SeamPlacer, AlignedSeamsFormVerticalStrings)
{
    SeamPrint p;
    FixtureObject *box = p.add_object(box_ring(20, 20), box_ring(20, 20), 30, spAligned);
    FixtureObject *cylinder = p.add_object(circle_ring(10), circle_ring(10), 30, spAligned);
    const SeamPlacer placer = init_placer(p.print);

    for (const FixtureObject *object : { box, cylinder }) {
        for (const auto &layer : placer.m_seams_by_object.at(object).per_layer)
            for (const Perimeter &perimeter : layer.perimeters)
                EXPECT_TRUE(perimeter.seam_fixed);
        const std::vector<Vec2d> seams = seams_of(placer, object);
        for (size_t i = 1; i < seams.size(); ++i)
            EXPECT_LT((seams[i] - seams.front()).norm(), 0.05) << i;
    }
    // The box's seam sits in a corner.
    const Vec2d corner = seams_of(placer, box).front();
    EXPECT_NEAR(std::abs(corner.x()), 10., 1e-3);
    EXPECT_NEAR(std::abs(corner.y()), 10., 1e-3);
}

TEST(SeamPlacer, StringsShorterThanSixLayersAreNotAligned)
{
    for (size_t layers : { 5, 6 }) {
        SeamPrint p;
        FixtureObject *object = p.add_object(box_ring(20, 20), box_ring(20, 20), layers, spAligned);
        const SeamPlacer placer = init_placer(p.print);
        for (const auto &layer : placer.m_seams_by_object.at(object).per_layer)
            EXPECT_EQ(layer.perimeters.front().seam_fixed, layers == 6) << layers;
    }
}

TEST(SeamPlacer, BackSeamsTakeTheLargestY)
{
    SeamPrint p;
    FixtureObject *cylinder = p.add_object(circle_ring(10), circle_ring(10), 10, spRear);
    FixtureObject *star = p.add_object(star_ring(10, 4), star_ring(10, 4), 10, spRear);
    const SeamPlacer placer = init_placer(p.print);
    for (const Vec2d &seam : seams_of(placer, cylinder))
        EXPECT_GT(seam.y(), 10. - 0.05);
    // The star's back tips lie at 72 and 108 degrees.
    for (const Vec2d &seam : seams_of(placer, star))
        EXPECT_GT(seam.y(), 10. * std::sin(72. * M_PI / 180.) - 0.05);
}

// A wall that overhangs evenly all round still gets its seam by the mode's
// own rule: equal overhangs decide nothing.
TEST(SeamPlacer, EqualOverhangsLeaveTheChoiceToTheMode)
{
    using namespace SeamPlacerImpl;
    Perimeter perimeter;
    perimeter.line_width = 0.45f;
    SeamCandidate front(Vec3f(0.f, -5.f, 0.2f), perimeter, 0.f, Unpainted);
    SeamCandidate back(Vec3f(0.f, 5.f, 0.2f), perimeter, 0.f, Unpainted);
    front.overhang = back.overhang = 0.3f;
    const SeamComparator rear(spRear);
    EXPECT_TRUE(rear.is_first_better(back, front));
    EXPECT_FALSE(rear.is_first_better(front, back));
    // A smaller overhang still wins over the mode's rule.
    front.overhang = 0.1f;
    EXPECT_TRUE(rear.is_first_better(front, back));
}

TEST(SeamPlacer, NearestFollowsTheNozzleAndPrefersConcaveCorners)
{
    SeamPrint p;
    FixtureObject *cylinder = p.add_object(circle_ring(10), circle_ring(10), 3, spNearest);
    FixtureObject *star = p.add_object(star_ring(10, 4), star_ring(10, 4), 3, spNearest);
    const SeamPlacer placer = init_placer(p.print);
    // The star's rings were moved to centre its box; its own centre is here.
    const Vec2d star_center = -p.center_of(star);
    for (double degrees : { 0., 37., 100., 200., 300. }) {
        const double a = degrees * M_PI / 180.;
        const Vec2d direction(std::cos(a), std::sin(a));
        for (const Layer *layer : cylinder->layers())
            EXPECT_LE(angle_difference(angle_of(seam_start(placer, layer, 12. * direction)), a), 2. * M_PI / circle_points)
                << degrees;
        // From afar a concave corner of the star wins, even against a tip
        // pointing at the nozzle.
        for (const Layer *layer : star->layers())
            EXPECT_NEAR((seam_start(placer, layer, star_center + 100. * direction) - star_center).norm(), 4., 0.01)
                << degrees;
    }
    // From nearby, the concave corner the nozzle looks at, though a tip is nearer.
    for (double degrees : { 36., 180., 252. }) {
        const double a = degrees * M_PI / 180.;
        const Vec2d direction(std::cos(a), std::sin(a));
        for (const Layer *layer : star->layers()) {
            const Vec2d seam = seam_start(placer, layer, star_center + 15. * direction) - star_center;
            EXPECT_NEAR(seam.norm(), 4., 0.01) << degrees;
            EXPECT_LT(angle_difference(angle_of(seam), a), 0.01) << degrees;
        }
    }
}

TEST(SeamPlacer, RandomSeamsLieOnTheOutlineAndRepeatExportAfterExport)
{
    SeamPrint p;
    FixtureObject *cylinder = p.add_object(circle_ring(10), circle_ring(10), 20, spRandom);
    const std::vector<Vec2d> first = seams_of(init_placer(p.print, 8), cylinder);
    const std::vector<Vec2d> second = seams_of(init_placer(p.print, 1), cylinder);
    EXPECT_EQ(first, second);
    std::set<long> angles;
    for (const Vec2d &seam : first) {
        EXPECT_LT(distance_to_ring(seam, circle_ring(10)), 1e-3);
        angles.insert(std::lround(angle_of(seam) * 100.));
    }
    EXPECT_GT(angles.size(), 10u); // spread around, not lined up
}

TEST(SeamPlacer, EnforcersAttractAndBlockersRepelSeams)
{
    // The cylinder's side faces 2i and 2i + 1 belong to its edge i.
    SeamPrint p;
    auto enforce_back = [](ModelVolume &v) {
        paint_sides(v, circle_points, [](size_t i) { return i >= 30 && i < 34; }, EnforcerBlockerType::ENFORCER);
    };
    auto block_upper_half = [](ModelVolume &v) {
        paint_sides(v, circle_points, [](size_t i) { return i < 32; }, EnforcerBlockerType::BLOCKER);
    };
    FixtureObject *enforced_aligned = p.add_object(circle_ring(10), circle_ring(10), 8, spAligned, enforce_back);
    FixtureObject *enforced_nearest = p.add_object(circle_ring(10), circle_ring(10), 8, spNearest, enforce_back);
    FixtureObject *blocked_back = p.add_object(circle_ring(10), circle_ring(10), 8, spRear, block_upper_half);
    FixtureObject *blocked_nearest = p.add_object(circle_ring(10), circle_ring(10), 8, spNearest, block_upper_half);
    const SeamPlacer placer = init_placer(p.print);

    const double lo = 30. * 2. * M_PI / circle_points, hi = 34. * 2. * M_PI / circle_points;
    for (const FixtureObject *object : { enforced_aligned, enforced_nearest })
        for (const Vec2d &seam : seams_of(placer, object, Vec2d(30., 0.))) {
            double a = angle_of(seam);
            if (a < 0)
                a += 2. * M_PI;
            // Within a line width of the painted stretch.
            EXPECT_GE(a, lo - 0.05);
            EXPECT_LE(a, hi + 0.05);
        }
    for (const FixtureObject *object : { blocked_back, blocked_nearest })
        for (const Vec2d &seam : seams_of(placer, object, Vec2d(0., 30.)))
            EXPECT_LT(seam.y(), 0.);
}

TEST(SeamPlacer, OverhangingSideIsAvoided)
{
    // Each layer 0.5 mm further towards +x: the +x walls hang in the air.
    SeamPrint p;
    const Ring bottom = box_ring(10, 10, -2.), top = box_ring(10, 10, 2.);
    FixtureObject *aligned = p.add_object(bottom, top, 8, spAligned);
    FixtureObject *back = p.add_object(bottom, top, 8, spRear);
    FixtureObject *nearest = p.add_object(bottom, top, 8, spNearest);
    const SeamPlacer placer = init_placer(p.print);
    for (const FixtureObject *object : { aligned, back, nearest })
        for (size_t l = 1; l < object->layer_count(); ++l) {
            float unsupported = 0.f;
            const Layer *layer = object->get_layer(l);
            const Vec2d seam = seam_start(placer, layer, Vec2d(50., 0.), false, &unsupported);
            const double shift = -2. + 4. * layer->slice_z / 1.6;
            EXPECT_LT(seam.x(), shift) << l;
            EXPECT_LT(unsupported, 0.2f) << l;
        }
}

TEST(SeamPlacer, SameSeamsOnOneAndEightThreads)
{
    for (SeamPosition mode : { spNearest, spAligned, spRear, spRandom }) {
        SeamPrint p;
        FixtureObject *star = p.add_object(star_ring(10, 4), star_ring(8, 3), 12, mode);
        const SeamPlacer one = init_placer(p.print, 1);
        const SeamPlacer eight = init_placer(p.print, 8);
        const auto &a = one.m_seams_by_object.at(star).per_layer;
        const auto &b = eight.m_seams_by_object.at(star).per_layer;
        ASSERT_EQ(a.size(), b.size());
        for (size_t l = 0; l < a.size(); ++l) {
            ASSERT_EQ(a[l].candidates.size(), b[l].candidates.size());
            for (size_t i = 0; i < a[l].candidates.size(); ++i) {
                const SeamCandidate &ca = a[l].candidates[i], &cb = b[l].candidates[i];
                EXPECT_EQ(ca.position, cb.position);
                EXPECT_EQ(ca.visibility, cb.visibility) << mode << " " << l << " " << i;
                EXPECT_EQ(ca.overhang, cb.overhang);
                EXPECT_EQ(ca.unsupported_distance, cb.unsupported_distance);
                EXPECT_EQ(ca.own_layer_distance, cb.own_layer_distance);
            }
            for (size_t k = 0; k < a[l].perimeters.size(); ++k) {
                EXPECT_EQ(a[l].perimeters[k].chosen_index, b[l].perimeters[k].chosen_index) << mode;
                EXPECT_EQ(a[l].perimeters[k].seam_fixed, b[l].perimeters[k].seam_fixed);
                EXPECT_EQ(a[l].perimeters[k].fixed_seam_position, b[l].perimeters[k].fixed_seam_position);
            }
        }
        EXPECT_EQ(seams_of(one, star, Vec2d(30., 5.)), seams_of(eight, star, Vec2d(30., 5.))) << mode;
    }
}

// Separate objects with the same triangles share one occlusion; another mesh
// gets its own, and each copy sees what it would see alone.
TEST(SeamPlacer, IdenticalObjectsShareOcclusion)
{
    SeamPrint p;
    FixtureObject *first = p.add_object(star_ring(10, 4), star_ring(8, 3), 12, spAligned);
    FixtureObject *copy = p.add_object(star_ring(10, 4), star_ring(8, 3), 12, spAligned);
    FixtureObject *other = p.add_object(star_ring(10, 5), star_ring(8, 3), 12, spAligned);
    ASSERT_NE(first->model_object()->volumes[0]->mesh_ptr(), copy->model_object()->volumes[0]->mesh_ptr());
    EXPECT_TRUE(same_occlusion_input(*copy, *first));
    EXPECT_FALSE(same_occlusion_input(*other, *first));

    SeamPrint alone;
    FixtureObject *single = alone.add_object(star_ring(10, 4), star_ring(8, 3), 12, spAligned);
    const SeamPlacer shared = init_placer(p.print);
    const SeamPlacer own = init_placer(alone.print);
    const auto &a = shared.m_seams_by_object.at(copy).per_layer;
    const auto &b = own.m_seams_by_object.at(single).per_layer;
    ASSERT_EQ(a.size(), b.size());
    for (size_t l = 0; l < a.size(); ++l) {
        ASSERT_EQ(a[l].candidates.size(), b[l].candidates.size());
        for (size_t i = 0; i < a[l].candidates.size(); ++i)
            EXPECT_EQ(a[l].candidates[i].visibility, b[l].candidates[i].visibility) << l << " " << i;
    }
    EXPECT_EQ(seams_of(shared, copy), seams_of(own, single));
}

TEST(SeamPlacer, LoopsAreSplitAtTheSeamAndInnerSeamsCanBeStaggered)
{
    SeamPrint p;
    FixtureObject *box = p.add_object(box_ring(20, 20), box_ring(20, 20), 8, spAligned);
    FixtureObject *cylinder = p.add_object(circle_ring(10), circle_ring(10), 8, spAligned);
    const SeamPlacer plain = init_placer(p.print);
    const Layer *box_layer = box->get_layer(3);

    // A seam on a vertex splits the loop there without adding a point.
    size_t before = 0, after = 0;
    {
        Points points;
        wall_loop(box_layer).collect_points(points);
        before = points.size();
    }
    const Vec2d corner = seam_start(plain, box_layer, Vec2d::Zero(), false, nullptr, &after);
    EXPECT_EQ(after, before);
    EXPECT_NEAR(std::abs(corner.x()), 10., 1e-6);

    // The inner wall starts beside the outer seam; staggered, it moves on by
    // at least a line width along the loop.
    const Layer *layer = cylinder->get_layer(3);
    const Vec2d outer = seam_start(plain, layer);
    const Vec2d inner = seam_start(plain, layer, Vec2d::Zero(), true);
    EXPECT_LT((inner - outer).norm(), 0.7);
    cylinder->m_config.staggered_inner_seams.value = true;
    const SeamPlacer staggered = init_placer(p.print);
    const Vec2d moved = seam_start(staggered, layer, Vec2d::Zero(), true);
    EXPECT_GT((moved - inner).norm(), 0.4);
    EXPECT_LT((moved - inner).norm(), 1.5);
}

TEST(SeamPlacer, CancellationAndMissingModelDataAreReported)
{
    SeamPrint p;
    p.add_object(box_ring(20, 20), box_ring(20, 20), 3, spAligned);
    SeamPlacer placer;
    EXPECT_THROW(placer.init(p.print, [] { throw CanceledException(); }), CanceledException);

    auto *bare = new FixtureObject(&p.print);
    p.print.m_objects.push_back(bare);
    try {
        placer.init(p.print, [] {});
        FAIL() << "no error for an object without a model object";
    } catch (const RuntimeError &e) {
        EXPECT_NE(std::string(e.what()).find("model object"), std::string::npos) << e.what();
    }

    // A layer of an object init never saw is left as it is.
    SeamPrint other;
    FixtureObject *unseen = other.add_object(box_ring(20, 20), box_ring(20, 20), 2, spAligned);
    ExtrusionLoop loop = wall_loop(unseen->get_layer(0));
    const Point first = loop.first_point();
    float out = 0.f;
    placer.place_seam(unseen->get_layer(0), loop, Point(0, 0), out);
    EXPECT_EQ(loop.first_point(), first);
}
