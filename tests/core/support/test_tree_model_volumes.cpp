// Organic tree-support model volumes on small generated objects: radius
// steps, collision, avoidance, placeable and wall-restriction areas, the
// caches under concurrency, precalculation and cancellation.

#include "SupportFixture.hpp"

#include "core/Exception.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/print/BuildVolume.hpp"
#include "core/support/TreeModelVolumes.hpp"
#include "core/support/TreeSupport3DSettings.hpp"

#include <gtest/gtest.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

using namespace Kerfa;
using namespace Kerfa::TreeSupport3D;
using KerfaTest::area_mm2;
using KerfaTest::square_mm;
using KerfaTest::SupportFixture;

namespace {

coord_t mm(double v) { return coord_t(v / SCALING_FACTOR); }

BuildVolume bed(double size)
{
    return BuildVolume({ { Vec2d(0, 0), Vec2d(size, 0), Vec2d(size, size), Vec2d(0, size) } }, 100.);
}

struct VolumesFixture : SupportFixture
{
    BuildVolume build_volume { bed(200) };

    explicit VolumesFixture(bool buildplate_only = false, double tip_diameter = 0.8, double branch_diameter = 2)
    {
        PrintObjectConfig &c = config();
        c.support_type.value                         = stTreeAuto;
        c.support_style.value                        = smsTreeOrganic;
        c.tree_support_branch_angle_organic.value    = 40;
        c.tree_support_branch_diameter_angle.value   = 5;
        c.tree_support_angle_slow.value              = 25;
        c.tree_support_branch_diameter_organic.value = branch_diameter;
        c.tree_support_tip_diameter.value            = tip_diameter;
        c.support_on_build_plate_only.value          = buildplate_only;
        c.support_line_width.value                   = 0.4;
        c.support_line_width.percent                 = false;
    }
    TreeSupportMeshGroupSettings mesh() const { return TreeSupportMeshGroupSettings(*object); }
    TreeSupportSettings settings() const { return TreeSupportSettings(mesh(), object->slicing_parameters()); }
    std::unique_ptr<TreeModelVolumes> volumes() const
    {
        const TreeSupportSettings s = settings();
        return std::make_unique<TreeModelVolumes>(*object, build_volume, s.max_move, s.max_move_slow, 0,
                                                  std::vector<Polygons>());
    }
};

// A 10 mm block standing on the bed, 30 layers.
void build_block(VolumesFixture &f, int layers = 30)
{
    f.build(layers, [](int) { return ExPolygons{ square_mm(40, 40, 10) }; });
}

// A T: a 4 mm stem for 20 layers, then a 20 mm wide arm for 5 layers.
void build_t(VolumesFixture &f)
{
    f.build(25, [](int i) { return ExPolygons{ i < 20 ? square_mm(48, 48, 4) : square_mm(40, 40, 20) }; });
}

double xor_area_mm2(const Polygons &a, const Polygons &b)
{
    return area_mm2(diff(a, b)) + area_mm2(diff(b, a));
}

bool inside_any(const Polygons &polygons, const Point &p)
{
    for (const ExPolygon &e : union_ex(polygons))
        if (e.contains(p))
            return true;
    return false;
}

using Entries = std::vector<std::tuple<coord_t, LayerIndex, Polygons>>;

Entries snapshot(const TreeModelVolumes::RadiusLayerPolygonCache &cache)
{
    Entries out;
    for (const auto &[radius, layer, polygons] : cache.sorted())
        out.emplace_back(radius, layer, *polygons);
    return out;
}

std::vector<Entries> snapshot_all(const TreeModelVolumes &v)
{
    std::vector<Entries> out { snapshot(v.collision_cache()), snapshot(v.holefree_cache()), snapshot(v.placeable_cache()),
                               snapshot(v.wall_cache(false)), snapshot(v.wall_cache(true)) };
    for (bool to_model : { false, true })
        for (AvoidanceType t : { AvoidanceType::Slow, AvoidanceType::FastSafe, AvoidanceType::Fast })
            out.push_back(snapshot(v.avoidance_cache(t, to_model)));
    return out;
}

} // namespace

// ---- Radius steps and the cache -----------------------------------------------

TEST(TreeModelVolumes, CeilRadiusSteps)
{
    struct Case { double tip_diameter; coord_t radius; coord_t expected; };
    const Case cases[] = {
        { 0.6, 0, 0 },
        { 0.6, -5, 300000 },
        { 0.6, 300000, 300000 },
        { 0.6, 1000000, 1500000 },
        { 0.6, 1600000, 2700000 },
        { 0.6, 3000000, 4050000 },
        { 2.4, 1300000, 1700000 },
        { 2.4, 2000000, 2550000 },
        { 4.0, 2100000, 2500000 },
        { 4.0, 2600000, 3750000 },
    };
    for (const Case &c : cases) {
        VolumesFixture f(false, c.tip_diameter, 8.);
        build_block(f, 3);
        EXPECT_EQ(f.volumes()->ceilRadius(c.radius), c.expected) << "tip " << c.tip_diameter << " radius " << c.radius;
    }
}

TEST(TreeModelVolumes, CacheInsertKeepsFirstAndLowerBoundFindsNextSmaller)
{
    TreeModelVolumes::RadiusLayerPolygonCache cache;
    const Polygons a = to_polygons(ExPolygons{ square_mm(0, 0, 1) });
    const Polygons b = to_polygons(ExPolygons{ square_mm(0, 0, 2) });
    cache.insert(std::vector<Polygons>{ a, a, a }, 2, 0);
    cache.insert(std::vector<Polygons>{ b }, 3, 1500000);
    const Polygons *first = &cache.find_area({ 0, 3 })->get();
    cache.insert(std::vector<std::pair<RadiusLayerKey, Polygons>>{ { { 0, 3 }, b }, { { 7, 20 }, b } });
    EXPECT_EQ(&cache.find_area({ 0, 3 })->get(), first) << "references survive growth";
    EXPECT_EQ(*first, a) << "an insert never replaces";
    EXPECT_EQ(cache.highest_layer_held(0), 4);
    EXPECT_EQ(cache.highest_layer_held(7), 20);
    EXPECT_EQ(cache.highest_layer_held(99), -1);

    auto lb = cache.get_lower_bound_area({ 2000000, 3 });
    ASSERT_TRUE(lb);
    EXPECT_EQ(lb->first, 1500000);
    EXPECT_EQ(cache.get_lower_bound_area({ 1000000, 3 })->first, 0);
    EXPECT_EQ(cache.get_lower_bound_area({ 1500000, 3 })->first, 1500000);
    EXPECT_FALSE(cache.get_lower_bound_area({ 0, 40 }));
    EXPECT_FALSE(cache.get_lower_bound_area({ 0, 10 })) << "a layer with nothing cached";

    // Layer 0 is never reported as held.
    TreeModelVolumes::RadiusLayerPolygonCache only0;
    only0.insert(std::vector<Polygons>{ a }, 0, 5);
    EXPECT_EQ(only0.highest_layer_held(5), -1);

    cache.clear_all_but_radius0();
    EXPECT_EQ(cache.entry_count(), 4u);
    EXPECT_FALSE(cache.find_area({ 1500000, 3 }));
    EXPECT_TRUE(cache.find_area({ 0, 3 }));
}

// ---- Collision ----------------------------------------------------------------

TEST(TreeModelVolumes, CollisionOfStraightBlockIsOutlineGrownByRadiusAndGap)
{
    VolumesFixture f;
    build_block(f);
    auto v = f.volumes();
    const TreeSupportSettings s = f.settings();
    const coord_t extra = s.xy_distance - s.xy_min_distance;
    const Polygons outline = to_polygons(ExPolygons{ square_mm(40, 40, 10) });
    struct Case { coord_t radius; bool min_xy; coord_t grown_by; };
    const Case cases[] = {
        { 0, true, s.xy_min_distance },
        { 0, false, extra + s.xy_min_distance },
        { mm(1), true, v->ceilRadius(mm(1)) + s.xy_min_distance },
        { mm(1), false, v->ceilRadius(mm(1) + extra) + s.xy_min_distance },
        { mm(3), true, v->ceilRadius(mm(3)) + s.xy_min_distance },
    };
    for (const Case &c : cases) {
        const Polygons expected = offset(outline, float(c.grown_by), ClipperLib::jtMiter, 1.2);
        const Polygons &collision = v->getCollision(c.radius, 15, c.min_xy);
        EXPECT_LT(xor_area_mm2(collision, expected), 0.01 * area_mm2(expected))
            << "radius " << c.radius << " min " << c.min_xy;
    }
    EXPECT_THROW(v->getCollision(0, 30, true), OutOfRange);
}

TEST(TreeModelVolumes, HolefreeCollisionClosesNarrowHoles)
{
    VolumesFixture f;
    // A frame with a 1 mm hole: too narrow for a branch of the growth-limit radius.
    f.build(10, [](int) { return diff_ex(ExPolygons{ square_mm(40, 40, 10) }, ExPolygons{ square_mm(44.5, 44.5, 1) }); });
    auto v = f.volumes();
    const coord_t r = v->ceilRadius(0) + v->ceilRadius(1); // the tip radius
    const Point centre(mm(45), mm(45));
    EXPECT_TRUE(v->getCollisionHolefree(r, 5).size() > 0);
    EXPECT_TRUE(inside_any(v->getCollisionHolefree(r, 5), centre));
    // The plain collision of radius 0 keeps the hole open.
    EXPECT_FALSE(inside_any(v->getCollision(0, 5, true), centre));
}

// ---- Avoidance, placeable, wall restriction ------------------------------------

TEST(TreeModelVolumes, AvoidanceNeverShrinksWithLargerRadiusAndContainsCollision)
{
    VolumesFixture f;
    build_t(f);
    auto v = f.volumes();
    const std::vector<coord_t> radii { 0, mm(0.4), mm(1), mm(1.5), mm(2.5), mm(4) };
    for (AvoidanceType type : { AvoidanceType::Slow, AvoidanceType::FastSafe, AvoidanceType::Fast })
        for (bool to_model : { false, true })
            for (LayerIndex layer : { 1, 10, 19, 21, 24 }) {
                for (size_t i = 0; i + 1 < radii.size(); ++i) {
                    const Polygons &small = v->getAvoidance(radii[i], layer, type, to_model, false);
                    const Polygons &large = v->getAvoidance(radii[i + 1], layer, type, to_model, false);
                    EXPECT_LT(area_mm2(diff(small, large)), 0.05)
                        << "type " << int(type) << " model " << to_model << " layer " << layer << " r " << radii[i];
                }
                const Polygons &avoid = v->getAvoidance(mm(1), layer, type, false, true);
                EXPECT_LT(area_mm2(diff(v->getCollision(mm(1), layer, true), avoid)), 0.05);
            }
    // Layer 0 answers with the collision.
    EXPECT_EQ(&v->getAvoidance(mm(1), 0, AvoidanceType::Fast, false, true), &v->getCollision(mm(1), 0, true));
    // Right above the middle of the wide arm a branch cannot reach the bed
    // (the stem blocks it, the arm is 8 mm out); beside the stem it can.
    EXPECT_TRUE(inside_any(v->getAvoidance(mm(1), 24, AvoidanceType::Fast, false, false), Point(mm(42), mm(50))));
    EXPECT_FALSE(inside_any(v->getAvoidance(mm(1), 10, AvoidanceType::Fast, false, false), Point(mm(42), mm(50))));
    // The arm's underside is not a way down to the bed for a branch above it.
    const Polygons &plate = v->getAvoidance(mm(1), 24, AvoidanceType::Fast, false, false);
    const Polygons &model = v->getAvoidance(mm(1), 24, AvoidanceType::Fast, true, false);
    EXPECT_LE(area_mm2(model), area_mm2(plate) + 0.05) << "resting on the model only frees space";
}

TEST(TreeModelVolumes, FastSafeAtOrAboveBoundIsServedAsFast)
{
    VolumesFixture f;
    build_t(f);
    auto v = f.volumes();
    const coord_t big = mm(6);
    EXPECT_EQ(&v->getAvoidance(big, 12, AvoidanceType::FastSafe, false, false),
              &v->getAvoidance(big, 12, AvoidanceType::Fast, false, false));
    EXPECT_FALSE(v->avoidance_cache(AvoidanceType::FastSafe, false).find_area({ v->getRadiusNextCeil(big, false), 12 }));
}

TEST(TreeModelVolumes, PlaceableAreasLieOnTopSurfaces)
{
    VolumesFixture f;
    // A 4 mm tower of 10 layers next to a 10 mm block of 20 layers.
    f.build(20, [](int i) {
        ExPolygons out { square_mm(20, 20, 10) };
        if (i < 10)
            out.push_back(square_mm(60, 60, 4));
        return out;
    });
    auto v = f.volumes();
    ASSERT_TRUE(v->model_landing());
    const int zb = int(f.settings().z_distance_bottom_layers);
    const Polygons tower_top = offset(to_polygons(ExPolygons{ square_mm(60, 60, 4) }), float(mm(1)));
    for (LayerIndex layer = 0; layer < 20; ++layer) {
        const Polygons &placeable = v->getPlaceableAreas(0, layer, {});
        // A branch stands z_bottom layers above the tower's top; the layers in
        // between see the top as well.
        if (layer > 9 && layer <= 9 + zb + 1) {
            EXPECT_GT(area_mm2(placeable), 12.) << "on the tower's top";
            EXPECT_LT(area_mm2(diff(placeable, tower_top)), 0.01) << "only there";
        } else {
            EXPECT_LT(area_mm2(placeable), 0.01) << "layer " << layer;
        }
        EXPECT_TRUE(v->getPlaceableAreas(mm(1), 0, {}).empty());
    }
    // A wider branch has less room on the same top.
    EXPECT_LT(area_mm2(v->getPlaceableAreas(mm(1), 9 + zb + 1, {})), area_mm2(v->getPlaceableAreas(0, 9 + zb + 1, {})));

    VolumesFixture plate_only(true);
    build_block(plate_only, 12);
    auto w = plate_only.volumes();
    EXPECT_FALSE(w->model_landing());
    EXPECT_TRUE(w->getPlaceableAreas(0, 11, {}).empty()) << "nothing rests on the model";
}

TEST(TreeModelVolumes, WallRestrictionIsBlockedOnBothLayers)
{
    VolumesFixture f;
    build_t(f);
    auto v = f.volumes();
    const Polygons &wall = v->getWallRestriction(mm(1), 21, false);
    const Polygons expected = intersection(v->getCollision(0, 21, false), v->getCollision(mm(1), 20, true));
    EXPECT_LT(xor_area_mm2(wall, expected), 0.05);
    EXPECT_EQ(&v->getWallRestriction(mm(1), 0, true), &v->getCollision(mm(1), 0, true));
}

// ---- Concurrency, precalculation, cancellation ---------------------------------

TEST(TreeModelVolumes, ConcurrentGettersShareOneEntryPerKey)
{
    VolumesFixture f;
    build_t(f);
    auto shared = f.volumes();
    auto serial = f.volumes();
    const std::vector<coord_t> radii { 0, mm(0.4), mm(1), mm(2) };
    constexpr int rounds = 64;
    std::vector<const Polygons *> seen(rounds * radii.size() * 3);
    tbb::parallel_for(0, int(seen.size() / 3), [&](int i) {
        const coord_t    r     = radii[size_t(i) % radii.size()];
        const LayerIndex layer = 24 - (i / int(radii.size())) % 3;
        seen[size_t(i) * 3]     = &shared->getAvoidance(r, layer, AvoidanceType::Fast, false, false);
        seen[size_t(i) * 3 + 1] = &shared->getCollision(r, layer, true);
        seen[size_t(i) * 3 + 2] = &shared->getWallRestriction(r, layer, false);
    });
    for (size_t i = 0; i < seen.size() / 3; ++i) {
        const coord_t    r     = radii[i % radii.size()];
        const LayerIndex layer = 24 - LayerIndex(i / radii.size()) % 3;
        EXPECT_EQ(seen[i * 3], &shared->getAvoidance(r, layer, AvoidanceType::Fast, false, false));
        EXPECT_EQ(seen[i * 3 + 1], &shared->getCollision(r, layer, true));
        EXPECT_EQ(seen[i * 3 + 2], &shared->getWallRestriction(r, layer, false));
        EXPECT_EQ(*seen[i * 3], serial->getAvoidance(r, layer, AvoidanceType::Fast, false, false));
        EXPECT_EQ(*seen[i * 3 + 2], serial->getWallRestriction(r, layer, false));
    }
}

TEST(TreeModelVolumes, PrecalculateIsTheSameOnOneAndEightThreads)
{
    VolumesFixture f;
    build_t(f);
    std::vector<std::vector<Entries>> results;
    for (int threads : { 1, 8 }) {
        auto v = f.volumes();
        tbb::task_arena arena(threads);
        arena.execute([&] { v->precalculate(*f.object, 24, {}); });
        results.push_back(snapshot_all(*v));
    }
    ASSERT_FALSE(results[0][0].empty());
    for (size_t i = 0; i < results[0].size(); ++i)
        EXPECT_TRUE(results[0][i] == results[1][i]) << "cache " << i;
}

TEST(TreeModelVolumes, AfterPrecalculateTheGrowthQueriesHitTheCaches)
{
    VolumesFixture f;
    build_t(f);
    auto v = f.volumes();
    const TreeSupportSettings s = f.settings();
    const LayerIndex max_layer = 24;
    v->precalculate(*f.object, max_layer, {});
    EXPECT_EQ(v->misses_after_precalculate(), 0u);
    for (LayerIndex d = 0; d <= max_layer; ++d) {
        const LayerIndex layer = max_layer - d;
        const coord_t    r     = s.get_radius(size_t(d));
        for (bool min_xy : { false, true }) {
            v->getCollision(r, layer, min_xy);
            v->getWallRestriction(r, layer, min_xy);
            for (AvoidanceType t : { AvoidanceType::Slow, AvoidanceType::FastSafe, AvoidanceType::Fast })
                for (bool to_model : { false, true })
                    v->getAvoidance(r, layer, t, to_model, min_xy);
        }
        v->getPlaceableAreas(r, layer, {});
        v->getPlaceableAreas(0, layer, {});
        v->getCollision(0, layer, false);
    }
    EXPECT_EQ(v->misses_after_precalculate(), 0u);
    // A key it did not compute is still answered, and counted.
    v->getAvoidance(mm(9), max_layer, AvoidanceType::Fast, false, true);
    EXPECT_GT(v->misses_after_precalculate(), 0u);
}

TEST(TreeModelVolumes, CancelInsidePrecalculateLeavesOnlyCompleteEntries)
{
    VolumesFixture f;
    build_t(f);
    auto reference = f.volumes();
    std::atomic<int> total { 0 };
    reference->precalculate(*f.object, 24, [&] { ++total; });
    ASSERT_GT(total.load(), 100);

    for (int cancel_after : { 1, total / 10, total / 2, total * 9 / 10 }) {
        auto v = f.volumes();
        std::atomic<int> calls { 0 };
        bool canceled = false;
        try {
            v->precalculate(*f.object, 24, [&] {
                if (++calls > cancel_after)
                    throw CanceledException();
            });
        } catch (const CanceledException &) {
            canceled = true;
        }
        EXPECT_TRUE(canceled) << cancel_after;
        // Every entry held is the finished value, and each radius is held on
        // a run of layers without gaps.
        const std::vector<Entries> got = snapshot_all(*v);
        const std::vector<Entries> want = snapshot_all(*reference);
        for (size_t c = 0; c < got.size(); ++c) {
            for (const auto &[radius, layer, polygons] : got[c]) {
                auto it = std::find_if(want[c].begin(), want[c].end(), [&, r = radius, l = layer](const auto &e) {
                    return std::get<0>(e) == r && std::get<1>(e) == l;
                });
                if (it != want[c].end()) {
                    EXPECT_TRUE(std::get<2>(*it) == polygons) << "cache " << c << " radius " << radius << " layer " << layer;
                }
            }
        }
        for (size_t c : { 0, 3, 4, 5, 6, 7, 8, 9, 10 }) {
            std::map<coord_t, std::vector<LayerIndex>> layers;
            for (const auto &[radius, layer, polygons] : got[c])
                layers[radius].push_back(layer);
            for (const auto &[radius, held] : layers)
                EXPECT_EQ(held.back() - held.front() + 1, LayerIndex(held.size())) << "cache " << c << " radius " << radius;
        }
        // The caches still answer, computing what is missing.
        EXPECT_EQ(v->getAvoidance(mm(1), 24, AvoidanceType::Fast, false, false),
                  reference->getAvoidance(mm(1), 24, AvoidanceType::Fast, false, false));
    }
}

TEST(TreeModelVolumes, ClearAllButObjectCollisionKeepsCollisionAndRadius0Placeables)
{
    VolumesFixture f;
    build_t(f);
    auto v = f.volumes();
    v->precalculate(*f.object, 24, {});
    const Polygons *collision = &v->getCollision(0, 22, true);
    const Polygons  placeable = v->getPlaceableAreas(0, 22, {});
    v->clear_all_but_object_collision();
    EXPECT_EQ(snapshot(v->avoidance_cache(AvoidanceType::Fast, false)).size(), 0u);
    EXPECT_EQ(snapshot(v->wall_cache(false)).size(), 0u);
    EXPECT_EQ(snapshot(v->holefree_cache()).size(), 0u);
    EXPECT_EQ(collision, &v->getCollision(0, 22, true));
    EXPECT_EQ(placeable, v->getPlaceableAreas(0, 22, {}));
}

TEST(TreeModelVolumes, PrecalculateOfTheFirstLayerOnly)
{
    VolumesFixture f;
    build_block(f, 3);
    auto v = f.volumes();
    v->precalculate(*f.object, 0, {});
    EXPECT_TRUE(v->collision_cache().find_area({ 0, 0 }));
    EXPECT_FALSE(v->collision_cache().find_area({ 0, 1 }));
    EXPECT_EQ(v->getCollision(0, 0, true).size(), 1u);
    EXPECT_EQ(v->misses_after_precalculate(), 0u);
    EXPECT_TRUE(v->getPlaceableAreas(0, 0, {}).empty()) << "nothing to stand on below the first layer";
}
