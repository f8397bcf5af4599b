// Normal support on generated objects: overhang detection, sharp tails,
// blockers, enforcers and small isolated overhangs.

#include "SupportGenerationHelpers.hpp"

#include "core/Exception.hpp"
#include "core/utils/Parallel.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;
using namespace KerfaTest;

TEST(SupportOverhangs, OnlyBeyondTheThreshold)
{
    struct Case
    {
        int angle;        // support_threshold_angle
        double shift;     // per layer, mm
        bool overhang;
    };
    // 30 degrees works at 31: a shift above 0.2 / tan(31°) = 0.333 mm per 0.2 mm layer.
    const Case cases[] = { { 30, 0.1, false }, { 30, 0.3, false }, { 30, 0.5, true }, { 30, 1.0, true },
                           { 60, 0.3, true },  { 0, 0.1, true } };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.angle << " deg, shift " << c.shift);
        SupportFixture f;
        f.config().support_threshold_angle.value   = c.angle;
        f.config().support_threshold_overlap.value   = 100; // with angle 0: everything outside the layer below
        f.config().support_threshold_overlap.percent = true;
        f.build(20, [&](int i) { return sq(std::max(0, i - 9) * c.shift, 0, 10); });
        const std::vector<ExPolygons> overhangs = overhangs_of(f);
        ASSERT_EQ(overhangs.size(), 20u);
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(overhangs[size_t(i)].empty()) << i;
        for (int i = 10; i < 20; ++i) {
            EXPECT_EQ(!overhangs[size_t(i)].empty(), c.overhang) << i;
            if (c.overhang) // the whole strip outside the layer below, not only its part beyond the threshold
                EXPECT_NEAR(area_mm2(overhangs[size_t(i)]), c.shift * 10., 0.05) << i;
        }
    }
}

TEST(SupportOverhangs, FloatingIslandIsASharpTailCarriedUpOnceAcrossReruns)
{
    SupportFixture f;
    // A pillar keeps every layer busy; two islands start in the air at layer 10.
    f.build(16, [](int i) {
        ExPolygons out = sq(20, 0, 10);
        if (i >= 10 && i <= 14)
            out = join(join(out, sq(0, 0, 4)), sq(40, 0, 7));
        return out;
    });
    auto gen = f.generator();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        SupportGeneratorLayerStorage storage;
        const SupportGeneratorLayersPtr contacts = gen->top_contact_layers(*f.object, {}, storage);
        const Layer &l10 = *f.object->get_layer(10);
        const Layer &l11 = *f.object->get_layer(11);
        // Only the 4 x 4 island (16 mm²) is a tail; the 7 x 7 one (49 mm²) is not.
        ASSERT_EQ(l10.sharp_tails.size(), 1u);
        EXPECT_NEAR(area_mm2(l10.sharp_tails), 16., 1e-6);
        ASSERT_EQ(l10.sharp_tails_height.size(), 1u);
        EXPECT_FLOAT_EQ(l10.sharp_tails_height[0], 0.2f);
        ASSERT_EQ(l11.sharp_tails.size(), 1u);
        ASSERT_EQ(l11.sharp_tails_height.size(), 1u);
        EXPECT_NEAR(l11.sharp_tails_height[0], 0.4f, 1e-6);
        for (const Layer *l : f.object->layers())
            EXPECT_EQ(l->sharp_tails.size(), l->sharp_tails_height.size());

        // One contact under both islands, one gap (one whole layer) below layer 10.
        ASSERT_EQ(contacts.size(), 1u);
        const SupportGeneratorLayer &c = *contacts.front();
        EXPECT_EQ(c.layer_type, SupporLayerType::TopContact);
        EXPECT_EQ(c.object_layer_above, 10u);
        EXPECT_NEAR(c.print_z, f.object->get_layer(8)->print_z, 1e-9);
        EXPECT_NEAR(c.height, 0.2, 1e-9);
        EXPECT_NEAR(c.bottom_z, c.print_z - 0.2, 1e-9);
        ASSERT_TRUE(c.overhang_areas);
        // The tail's part is grown by a twentieth of the wall width.
        EXPECT_NEAR(area_mm2(*c.overhang_areas), 16. + 49., 0.5);
        // Grid regularised: covers both islands, never the pillar.
        EXPECT_NEAR(area_mm2(diff(to_polygons(join(sq(0, 0, 4), sq(40, 0, 7))), c.polygons)), 0., 1e-3);
        EXPECT_NEAR(area_mm2(intersection(c.polygons, to_polygons(sq(20, 0, 10)))), 0., 1e-9);
    }
}

TEST(SupportOverhangs, Cantilevers)
{
    for (auto [length, cantilever] : { std::pair(20., true), std::pair(5.5, false) }) {
        SCOPED_TRACE(length);
        SupportFixture f;
        f.build(12, [&](int i) { return i >= 10 ? sq(0, 0, length, 4) : sq(0, 0, 4, 4); });
        const std::vector<ExPolygons> overhangs = overhangs_of(f);
        EXPECT_FALSE(overhangs[10].empty());
        EXPECT_EQ(f.object->get_layer(10)->cantilevers.size(), cantilever ? 1u : 0u);
        EXPECT_TRUE(f.object->get_layer(11)->cantilevers.empty());
    }
}

TEST(SupportOverhangs, BridgeBetweenPillarsNeedsNoSupportWhenAsked)
{
    for (bool no_support : { false, true }) {
        SCOPED_TRACE(no_support);
        SupportFixture f;
        f.config().bridge_no_support.value = no_support;
        f.build(13, [](int i) { return i >= 10 ? sq(0, 0, 16, 4) : join(sq(0, 0, 4, 4), sq(12, 0, 4, 4)); });
        Surface bridge(SurfaceType::BottomBridge, square_mm(4, 0, 8, 4));
        bridge.bridge_angle = 0.;
        f.object->get_layer(10)->get_region(0)->fill_surfaces.surfaces.push_back(bridge);
        SupportGeneratorLayerStorage storage;
        const SupportGeneratorLayersPtr contacts = f.generator()->top_contact_layers(*f.object, {}, storage);
        EXPECT_EQ(contacts.empty(), no_support);

        // A bridge with an unanchored edge keeps support near that edge.
        if (no_support) {
            f.object->get_layer(10)->get_region(0)->unsupported_bridge_edges.push_back(
                Polyline({ Point::new_scale(8, 0), Point::new_scale(8, 4) }));
            const std::vector<ExPolygons> overhangs = overhangs_of(f);
            EXPECT_GT(area_mm2(overhangs[10]), 1.);
            EXPECT_LT(area_mm2(overhangs[10]), 2.4 * 4 + 0.5);
        }
    }
}

TEST(SupportOverhangs, ManualTypeAndEnforcedLayers)
{
    SupportFixture f;
    f.config().support_type.value = stNormal;
    f.config().enforce_support_layers.value = 12;
    f.build(16, [](int i) { return sq(std::max(0, i - 9) * 1.0, 0, 10); });
    const std::vector<ExPolygons> overhangs = overhangs_of(f);
    // Enforced layers see everything outside the layer below, whatever the type.
    EXPECT_NEAR(area_mm2(overhangs[10]), 10., 0.05);
    EXPECT_NEAR(area_mm2(overhangs[11]), 10., 0.05);
    // Above them a manual type detects nothing by itself.
    for (int i = 12; i < 16; ++i)
        EXPECT_TRUE(overhangs[size_t(i)].empty()) << i;
}

TEST(SupportOverhangs, BlockersSplitTailsKeepingTheirHeights)
{
    SupportFixture f;
    f.build(14, [](int i) {
        ExPolygons out = sq(20, 0, 10);
        if (i >= 10)
            out = join(out, sq(0, 0, 4));
        return out;
    });
    const std::vector<Polygons> covered;
    SupportAnnotations annotations(*f.object, covered);
    annotations.blockers_layers.assign(f.object->layer_count(), Polygons());
    annotations.blockers_layers[10] = to_polygons(sq(1.8, -1, 0.4, 6)); // cuts the island in two
    for (int run = 0; run < 2; ++run) {
        const std::vector<ExPolygons> overhangs = f.generator()->detect_overhangs(*f.object, annotations);
        const Layer &l10 = *f.object->get_layer(10);
        ASSERT_EQ(l10.sharp_tails.size(), 2u);
        ASSERT_EQ(l10.sharp_tails_height.size(), 2u);
        EXPECT_FLOAT_EQ(l10.sharp_tails_height[0], 0.2f);
        EXPECT_FLOAT_EQ(l10.sharp_tails_height[1], 0.2f);
        EXPECT_NEAR(area_mm2(intersection(to_polygons(overhangs[10]), annotations.blockers_layers[10])), 0., 1e-9);
        EXPECT_GT(area_mm2(overhangs[10]), 10.);
        // The pieces carry the tail up.
        EXPECT_EQ(f.object->get_layer(11)->sharp_tails.size(), f.object->get_layer(11)->sharp_tails_height.size());
    }
}

TEST(SupportOverhangs, EnforcersMakeContactsWithoutAutomaticOverhangs)
{
    SupportFixture f;
    f.config().support_type.value = stNormal;
    // A gentle slope no threshold would support.
    f.build(16, [](int i) { return sq(std::max(0, i - 9) * 0.25, 0, 10); });
    const std::vector<Polygons> covered;
    SupportAnnotations annotations(*f.object, covered);
    auto gen = f.generator();
    {
        SupportGeneratorLayerStorage storage;
        EXPECT_TRUE(gen->top_contact_layers(*f.object, annotations, storage).empty());
    }
    annotations.enforcers_layers.assign(f.object->layer_count(), Polygons());
    for (size_t i = 12; i < 16; ++i)
        annotations.enforcers_layers[i] = to_polygons(sq(-5, -5, 30));
    SupportGeneratorLayerStorage storage;
    const SupportGeneratorLayersPtr contacts = gen->top_contact_layers(*f.object, annotations, storage);
    ASSERT_EQ(contacts.size(), 4u);
    for (const SupportGeneratorLayer *c : contacts) {
        ASSERT_TRUE(c->enforcer_areas);
        EXPECT_GT(area_mm2(*c->enforcer_areas), 1.);
        ASSERT_TRUE(c->contact_areas);
        EXPECT_FALSE(c->contact_areas->empty());
        // Each strip lies within 0.6 wall widths of the layer below: reduced
        // density leaves nothing to print at the contact itself.
        EXPECT_TRUE(c->polygons.empty());
        EXPECT_GE(c->object_layer_above, 12u);
    }
}

TEST(SupportOverhangs, SmallIsolatedOverhangsAreRemovedWhenAsked)
{
    struct Case
    {
        bool remove;
        double fin_width; // mm, sticking out of the pillar at layer 10
        bool kept;
    };
    const Case cases[] = { { true, 0.7, false }, { true, 3.0, true }, { false, 0.7, true } };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.remove << " " << c.fin_width);
        SupportFixture f;
        f.config().support_remove_small_overhang.value = c.remove;
        f.build(15, [&](int i) { return i >= 10 && i <= 11 ? join(sq(0, 0, 10), sq(10, 0, c.fin_width, 3)) : sq(0, 0, 10); });
        const std::vector<ExPolygons> overhangs = overhangs_of(f);
        EXPECT_EQ(area_mm2(overhangs[10]) > 0.5, c.kept);
        SupportGeneratorLayerStorage storage;
        EXPECT_EQ(f.generator()->top_contact_layers(*f.object, {}, storage).empty(), !c.kept);
    }
}
