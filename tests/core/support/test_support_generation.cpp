// Normal support on generated objects: overhang detection, top and bottom
// contacts, support areas projected on the grid, base layers and trimming.

#include "SupportFixture.hpp"

#include "core/print/LayerRegion.hpp"
#include "core/Exception.hpp"
#include "core/utils/Parallel.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

ExPolygons sq(double x, double y, double sx, double sy = -1) { return { square_mm(x, y, sx, sy) }; }

ExPolygons join(ExPolygons a, const ExPolygons &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<ExPolygons> overhangs_of(SupportFixture &f)
{
    const std::vector<Polygons> covered = f.generator()->buildplate_covered(*f.object);
    const SupportAnnotations annotations(*f.object, covered);
    return f.generator()->detect_overhangs(*f.object, annotations);
}

// A pillar on the bed (layers 0..14) carrying a slab (layers 15 and 16) that
// reaches out over `below`: a block on the bed (layers 0..4) or nothing.
void build_slab_over(SupportFixture &f, bool block_below)
{
    f.build(17, [&](int i) {
        if (i >= 15)
            return sq(0, 0, 12, 4);
        if (block_below && i <= 4)
            return sq(0, 0, 20, 20);
        return sq(0, 0, 4, 4);
    });
}

// Support polygons closer than the xy gap (less a tolerance) to the object
// layer at the same height.
Polygons within(const ExPolygons &islands, double distance)
{
    return offset(islands, float(scale_(distance)), ClipperLib::jtRound, scale_(0.002));
}

double area_inside_object(const PrintObject &object, const SupportGeneratorLayersPtr &layers, double xy_gap)
{
    double a = 0;
    for (const SupportGeneratorLayer *s : layers)
        for (const Layer *o : object.layers())
            if (std::abs(o->print_z - s->print_z) < 1e-6)
                a += area_mm2(intersection(s->polygons, within(o->sliced_polygons, xy_gap - 0.01)));
    return a;
}

} // namespace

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

TEST(SupportAreas, SingleOverhangAboveTheBed)
{
    SupportFixture f;
    build_slab_over(f, false);
    SupportGeneratorLayerStorage storage;
    const SupportAreas areas = f.generator()->generate_support_areas(*f.object, storage);
    ASSERT_EQ(areas.top_contacts.size(), 1u);
    EXPECT_TRUE(areas.bottom_contacts.empty());
    ASSERT_EQ(areas.layer_support_areas.size(), 17u);
    // Every layer below the contact gets the same grid-aligned area.
    const Polygons &reference = areas.layer_support_areas[0];
    EXPECT_GT(area_mm2(reference), 8. * 4. - 1.);
    for (int i = 1; i <= 13; ++i)
        EXPECT_NEAR(area_mm2(xor_ex(reference, areas.layer_support_areas[size_t(i)])), 0., 1e-9) << i;
    EXPECT_TRUE(areas.layer_support_areas[14].empty());
    // Base layers from the bed up to the contact, kept off the pillar by the xy gap.
    ASSERT_FALSE(areas.intermediate_layers.empty());
    EXPECT_NEAR(areas.intermediate_layers.front()->bottom_z, 0., 1e-9);
    EXPECT_NEAR(areas.intermediate_layers.back()->print_z, areas.top_contacts.front()->bottom_z, 1e-9);
    for (const SupportGeneratorLayer *l : areas.intermediate_layers) {
        EXPECT_EQ(l->layer_type, SupporLayerType::Base);
        EXPECT_FALSE(l->polygons.empty());
    }
    EXPECT_NEAR(area_inside_object(*f.object, areas.intermediate_layers, 0.35), 0., 1e-9);
    EXPECT_NEAR(area_inside_object(*f.object, areas.top_contacts, 0.35), 0., 1e-9);
}

TEST(SupportAreas, OverhangAboveAnotherPartOfTheModel)
{
    SupportFixture f;
    build_slab_over(f, true);
    SupportGeneratorLayerStorage storage;
    const SupportAreas areas = f.generator()->generate_support_areas(*f.object, storage);
    ASSERT_EQ(areas.top_contacts.size(), 1u);
    EXPECT_NEAR(areas.top_contacts.front()->print_z, f.object->get_layer(13)->print_z, 1e-9);

    // The column lands on the block's top (layer 4, z 1.0): one bottom contact
    // one gap above it, on the second layer above the surface.
    ASSERT_EQ(areas.bottom_contacts.size(), 1u);
    const SupportGeneratorLayer &b = *areas.bottom_contacts.front();
    EXPECT_EQ(b.layer_type, SupporLayerType::BottomContact);
    EXPECT_EQ(b.object_layer_below, 4u);
    EXPECT_NEAR(b.bottom_z, 1.0, 1e-9);
    EXPECT_NEAR(b.print_z, f.object->get_layer(6)->print_z, 1e-9);
    EXPECT_NEAR(b.height, 0.2, 1e-9);
    EXPECT_FALSE(b.printed_as_bridge);
    EXPECT_FALSE(b.polygons.empty());

    // No support inside or under the block; the layer between the surface
    // and the contact's top gave its area to the contact.
    for (int i = 0; i <= 4; ++i)
        EXPECT_TRUE(areas.layer_support_areas[size_t(i)].empty()) << i;
    EXPECT_LT(area_mm2(areas.layer_support_areas[5]), area_mm2(areas.layer_support_areas[6]));
    for (int i = 6; i <= 13; ++i)
        EXPECT_FALSE(areas.layer_support_areas[size_t(i)].empty()) << i;
    for (const SupportGeneratorLayer *l : areas.intermediate_layers)
        if (l->print_z < 1.0 + 1e-9)
            EXPECT_TRUE(l->polygons.empty()) << l->print_z;
    EXPECT_NEAR(area_inside_object(*f.object, areas.intermediate_layers, 0.35), 0., 1e-9);
    EXPECT_NEAR(area_inside_object(*f.object, areas.bottom_contacts, 0.35), 0., 1e-9);
}

TEST(SupportAreas, BuildPlateOnly)
{
    SupportFixture f;
    f.config().support_on_build_plate_only.value = true;
    build_slab_over(f, true);
    auto gen = f.generator();
    const std::vector<Polygons> covered = gen->buildplate_covered(*f.object);
    ASSERT_EQ(covered.size(), 17u);
    EXPECT_TRUE(covered[0].empty());
    EXPECT_NEAR(area_mm2(covered[5]), 20.02 * 20.02, 0.01); // layers 0..4 grown by 0.01 mm

    SupportGeneratorLayerStorage storage;
    const SupportAreas areas = gen->generate_support_areas(*f.object, storage);
    // The overhang lies in the block's shadow: no support stands on the model.
    EXPECT_TRUE(areas.bottom_contacts.empty());
    for (const Polygons &a : areas.layer_support_areas)
        EXPECT_TRUE(a.empty());

    // Over the bed it is supported as usual.
    SupportFixture g;
    g.config().support_on_build_plate_only.value = true;
    build_slab_over(g, false);
    SupportGeneratorLayerStorage storage2;
    EXPECT_FALSE(g.generator()->generate_support_areas(*g.object, storage2).layer_support_areas[3].empty());
    EXPECT_TRUE(gen->buildplate_covered(*f.object).size() == 17u);
    f.config().support_on_build_plate_only.value = false;
    EXPECT_TRUE(f.generator()->buildplate_covered(*f.object).empty());
}

TEST(SupportAreas, SameResultOnOneAndManyThreads)
{
    auto run = [](int threads) {
        SupportFixture f;
        f.build(24, [](int i) {
            ExPolygons out = i <= 4 ? sq(0, 0, 20, 20) : sq(0, 0, 4, 4);
            if (i >= 15)
                out = join(out, sq(0, 0, 12, 4));
            if (i >= 10 && i <= 20)
                out = join(out, sq(14, 10, 4, 4)); // floating island
            out = join(out, sq(30 + std::max(0, i - 5) * 0.6, 0, 6)); // slope
            return out;
        });
        std::vector<std::vector<std::tuple<int, double, double, double, Polygons>>> out;
        run_with_threads(threads, [&] {
            SupportGeneratorLayerStorage storage;
            const SupportAreas areas = f.generator()->generate_support_areas(*f.object, storage);
            for (const SupportGeneratorLayersPtr *list : { &areas.top_contacts, &areas.bottom_contacts, &areas.intermediate_layers }) {
                auto &dst = out.emplace_back();
                for (const SupportGeneratorLayer *l : *list)
                    dst.emplace_back(int(l->layer_type), l->print_z, l->bottom_z, l->height, l->polygons);
            }
            auto &dst = out.emplace_back();
            for (const Polygons &p : areas.layer_support_areas)
                dst.emplace_back(0, 0., 0., 0., p);
        });
        return out;
    };
    const auto one = run(1);
    ASSERT_FALSE(one[0].empty());
    ASSERT_FALSE(one[1].empty());
    EXPECT_TRUE(one == run(8));
}

TEST(SupportLayerHeights, SyncGapWithObjectLayers)
{
    // Layers of 0.1 mm: a gap of 0.2 above layer 3 is two layers, the contact
    // takes the third layer above.
    SupportFixture f;
    for (int i = 0; i < 10; ++i)
        f.add_layer(0.1 * (i + 1), 0.1);
    const Layer &l3 = *f.object->get_layer(3);
    EXPECT_EQ(PrintObjectSupportMaterial::sync_gap_with_object_layer(l3, 0.2, false), f.object->get_layer(6));
    EXPECT_EQ(PrintObjectSupportMaterial::sync_gap_with_object_layer(l3, 0., false), f.object->get_layer(4));
    // Below: the top of the layer two gap-layers down.
    const Layer &l8 = *f.object->get_layer(8);
    EXPECT_EQ(PrintObjectSupportMaterial::sync_gap_with_object_layer(l8, 0.2, true), f.object->get_layer(5));
    // A gap of 0.14 is closer to one layer than to two.
    EXPECT_EQ(PrintObjectSupportMaterial::sync_gap_with_object_layer(l8, 0.14, true), f.object->get_layer(6));
}

TEST(SupportLayerHeights, MergeContactLayers)
{
    SlicingParameters sp;
    sp.print_first_layer_height = 0.2;
    SupportGeneratorLayerStorage storage;
    SupportGeneratorLayersPtr layers;
    for (double z : { 2.0, 1.05, 0.25, 1.0, 0.15 }) {
        SupportGeneratorLayer &l = storage.allocate(SupporLayerType::TopContact);
        l.print_z = z;
        l.bottom_z = z - 0.1;
        l.height = 0.1;
        l.polygons = to_polygons(square_mm(z * 10, 0, 1));
        layers.push_back(&l);
    }
    PrintObjectSupportMaterial::merge_contact_layers(sp, 0.07, layers);
    ASSERT_EQ(layers.size(), 3u);
    // The two lowest end on the first layer; 1.05 goes into 1.0, which keeps its heights.
    EXPECT_DOUBLE_EQ(layers[0]->print_z, 0.2);
    EXPECT_DOUBLE_EQ(layers[0]->height, 0.2);
    EXPECT_DOUBLE_EQ(layers[0]->bottom_z, 0.);
    EXPECT_NEAR(area_mm2(layers[0]->polygons), 2., 1e-6);
    EXPECT_DOUBLE_EQ(layers[1]->print_z, 1.0);
    EXPECT_DOUBLE_EQ(layers[1]->bottom_z, 0.9);
    EXPECT_NEAR(area_mm2(layers[1]->polygons), 1.5, 1e-6);
    EXPECT_DOUBLE_EQ(layers[2]->print_z, 2.0);
}

TEST(SupportLayerHeights, IntermediateLayers)
{
    for (bool independent : { true, false }) {
        SCOPED_TRACE(independent);
        SupportFixture f;
        f.print.m_config.independent_support_layer_height.value = independent;
        f.build(10, [](int) { return sq(0, 0, 4); });
        SupportGeneratorLayerStorage storage;
        // A non-soluble top contact 1.0 mm above the first layer, its height still open.
        SupportGeneratorLayer &top = storage.allocate(SupporLayerType::TopContact);
        top.print_z = top.bottom_z = 1.2;
        const SupportGeneratorLayersPtr layers = f.generator()->raft_and_intermediate_support_layers(*f.object, {}, { &top }, storage);
        if (independent) {
            // 1.0 mm in steps of at most 0.3: four of 0.25, the top one taken by the contact.
            ASSERT_EQ(layers.size(), 4u);
            EXPECT_NEAR(layers[0]->print_z, 0.2, 1e-9);
            for (size_t i = 1; i < 4; ++i) {
                EXPECT_NEAR(layers[i]->height, 0.25, 1e-9);
                EXPECT_NEAR(layers[i]->bottom_z, layers[i - 1]->print_z, 1e-9);
            }
            EXPECT_NEAR(top.bottom_z, 0.95, 1e-9);
            EXPECT_NEAR(top.height, 0.25, 1e-9);
            EXPECT_NEAR(layers.back()->print_z, 0.95, 1e-9);
        } else {
            // The object's own layers up to the contact's bottom.
            ASSERT_EQ(layers.size(), 6u);
            for (size_t i = 0; i < layers.size(); ++i) {
                EXPECT_NEAR(layers[i]->print_z, f.object->get_layer(i)->print_z, 1e-9);
                EXPECT_NEAR(layers[i]->height, 0.2, 1e-9);
            }
        }
        for (const SupportGeneratorLayer *l : layers)
            EXPECT_EQ(l->layer_type, SupporLayerType::Intermediate);
    }
}

TEST(SupportTrimming, TopContactsLoseBottomContactsAtTheirHeight)
{
    SupportFixture f;
    f.build(3, [](int) { return sq(50, 50, 1); });
    SupportGeneratorLayerStorage storage;
    auto layer = [&](SupporLayerType type, double print_z, double height, double x) {
        SupportGeneratorLayer &l = storage.allocate(type);
        l.print_z = print_z;
        l.height = height;
        l.bottom_z = print_z - height;
        l.polygons = to_polygons(square_mm(x, 0, 4));
        return &l;
    };
    SupportGeneratorLayersPtr bottoms = { layer(SupporLayerType::BottomContact, 1.0, 0.2, 2) };
    SupportGeneratorLayersPtr tops = { layer(SupporLayerType::TopContact, 1.0, 0.2, 0), layer(SupporLayerType::TopContact, 3.0, 0.2, 0) };
    f.generator()->trim_top_contacts_by_bottom_contacts(*f.object, bottoms, tops);
    EXPECT_NEAR(area_mm2(tops[0]->polygons), 8., 1e-6);  // lost the overlap with the bottom contact
    EXPECT_NEAR(area_mm2(tops[1]->polygons), 16., 1e-6); // above every bottom contact
}

TEST(SupportTrimming, SharpTailsKeepOnlyTheSmallGap)
{
    SupportFixture f;
    f.config().support_object_xy_distance.value = 1.0;
    f.build(3, [](int) { return join(sq(0, 0, 4), sq(10, 0, 4)); });
    f.object->get_layer(1)->sharp_tails = sq(10, 0, 4);
    f.object->get_layer(1)->sharp_tails_height = { 0.2f };
    SupportGeneratorLayerStorage storage;
    SupportGeneratorLayer &s = storage.allocate(SupporLayerType::Base);
    s.print_z = f.object->get_layer(1)->print_z;
    s.height = s.print_z - f.object->get_layer(0)->print_z;
    s.bottom_z = s.print_z - s.height;
    s.polygons = to_polygons(sq(-5, -5, 25, 15));
    SupportGeneratorLayersPtr list { &s };
    f.generator()->trim_support_layers_by_object(*f.object, list, 0.2, 0.2, 1.0);
    // 1 mm around the ordinary island, 0.2 mm around the one touching a tail.
    EXPECT_NEAR(area_mm2(intersection(s.polygons, within(sq(0, 0, 4), 0.99))), 0., 1e-9);
    EXPECT_GT(area_mm2(intersection(s.polygons, within(sq(10, 0, 4), 0.5))), 1.);
    EXPECT_NEAR(area_mm2(intersection(s.polygons, within(sq(10, 0, 4), 0.19))), 0., 1e-9);
}

TEST(SupportAreas, BottomContactHeights)
{
    struct Case
    {
        bool independent, thick_bridges;
        double top_z;               // a top contact near the bottom contact
        double print_z, height;     // of the bottom contact
    };
    const Case cases[] = {
        { false, false, 1.45, 1.45, 0.25 }, // raised to the top contact, thicker
        { false, false, 1.36, 1.36, 0.16 }, // lowered to it, thinner
        { false, false, 1.30, 1.40, 0.20 }, // too far: stays one gap above the surface
        { true, true, 1.45, 1.60, 0.40 },   // bridging flow height above the gap
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.independent << c.thick_bridges << " top " << c.top_z);
        SupportFixture f;
        f.print.m_config.independent_support_layer_height.value = c.independent;
        f.config().thick_bridges.value = c.thick_bridges;
        // A block (top at 1.0) and a pillar beside it up to layer 14.
        f.build(15, [](int i) { return i <= 4 ? join(sq(0, 0, 20, 20), sq(30, 0, 4)) : sq(30, 0, 4); });
        SupportGeneratorLayerStorage storage;
        SupportGeneratorLayer &top = storage.allocate(SupporLayerType::TopContact);
        top.print_z = c.top_z;
        top.bottom_z = c.top_z - 0.2;
        top.height = 0.2;
        top.contact_areas = std::make_unique<Polygons>(to_polygons(sq(2, 2, 8)));
        top.overhang_areas = std::make_unique<Polygons>(to_polygons(sq(2, 2, 8)));
        std::vector<Polygons> covered, areas;
        auto gen = f.generator();
        const SupportGeneratorLayersPtr bottoms =
            gen->bottom_contact_layers_and_layer_support_areas(*f.object, { &top }, covered, storage, areas);
        ASSERT_EQ(areas.size(), 15u);
        ASSERT_EQ(bottoms.size(), 1u);
        const SupportGeneratorLayer &b = *bottoms.front();
        EXPECT_NEAR(b.print_z, c.print_z, 1e-6);
        EXPECT_NEAR(b.height, c.height, 1e-6);
        EXPECT_NEAR(b.bottom_z, 1.0, 1e-9);
        EXPECT_EQ(b.printed_as_bridge, c.thick_bridges);
        // Grown by the support line width around where it lands, kept off the pillar.
        EXPECT_NEAR(area_mm2(diff(to_polygons(sq(2, 2, 8)), b.polygons)), 0., 1e-6);
        EXPECT_NEAR(area_mm2(intersection(b.polygons, within(sq(30, 0, 4), 0.34))), 0., 1e-9);
        // The consumed contact areas are left empty but present.
        ASSERT_TRUE(top.contact_areas);
        EXPECT_TRUE(top.contact_areas->empty());
        for (int i = 0; i <= 4; ++i)
            EXPECT_TRUE(areas[size_t(i)].empty()) << i;
    }
}

TEST(SupportAreas, FirstLayerOnARaft)
{
    SupportFixture f;
    f.config().raft_layers.value = 2;
    f.config().raft_expansion.value = 1.5;
    SlicingParameters &p = f.object->m_slicing_params;
    p.raft_base_layers = 1;
    p.raft_interface_layers = 1;
    p.raft_interface_top = 0.3;
    p.raft_contact_top = 0.5;
    p.raft_contact_layer_height = 0.2;
    p.print_first_layer_height = 0.3;
    p.object_bottom_z = 0.7;
    f.build(6, [](int) { return join(sq(0, 0, 10), sq(20, 0, 3, 12)); });
    for (size_t i = 0; i < f.object->layer_count(); ++i) {
        f.object->get_layer(i)->set_id(i + 2);
        f.object->get_layer(i)->print_z += 0.7;
    }
    SupportGeneratorLayerStorage storage;
    const SupportGeneratorLayersPtr contacts = f.generator()->top_contact_layers(*f.object, {}, storage);
    ASSERT_EQ(contacts.size(), 1u);
    const SupportGeneratorLayer &c = *contacts.front();
    EXPECT_EQ(c.object_layer_above, 0u);
    EXPECT_DOUBLE_EQ(c.print_z, 0.5);
    EXPECT_DOUBLE_EQ(c.bottom_z, 0.3);
    EXPECT_DOUBLE_EQ(c.height, 0.2);
    // The whole first layer grown by the raft expansion, on the grid.
    EXPECT_NEAR(area_mm2(diff(offset(join(sq(0, 0, 10), sq(20, 0, 3, 12)), float(scale_(1.45))), c.polygons)), 0., 1e-6);
    // The narrow island is a sharp tail of the first layer, the wide one is not.
    const Layer &first = *f.object->get_layer(0);
    ASSERT_EQ(first.sharp_tails.size(), 1u);
    EXPECT_NEAR(area_mm2(first.sharp_tails), 36., 1e-6);
}

TEST(SupportAreas, CancelledPrintGivesNoSupport)
{
    SupportFixture f;
    build_slab_over(f, false);
    f.print.cancel();
    SupportGeneratorLayerStorage storage;
    const SupportAreas areas = f.generator()->generate_support_areas(*f.object, storage);
    EXPECT_TRUE(areas.top_contacts.empty());
    EXPECT_TRUE(areas.bottom_contacts.empty());
    EXPECT_TRUE(areas.intermediate_layers.empty());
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

TEST(SupportLayerHeights, ContactBelowTheFirstLayerTopAddsNoRange)
{
    for (bool independent : { true, false }) {
        SupportFixture f;
        f.print.m_config.independent_support_layer_height.value = independent;
        f.build(5, [](int) { return sq(0, 0, 4); });
        SupportGeneratorLayerStorage storage;
        SupportGeneratorLayer &top = storage.allocate(SupporLayerType::TopContact);
        top.print_z  = 0.35;
        top.bottom_z = 0.15; // below the first layer's top (0.2)
        top.height   = 0.2;
        const SupportGeneratorLayersPtr layers = f.generator()->raft_and_intermediate_support_layers(*f.object, {}, { &top }, storage);
        ASSERT_EQ(layers.size(), 1u) << independent;
        EXPECT_DOUBLE_EQ(layers[0]->print_z, 0.2);
    }
}
