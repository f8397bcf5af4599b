// Normal support on generated objects: top and bottom contacts and support
// areas projected on the grid, over the bed, over the model and on a raft.

#include "SupportGenerationHelpers.hpp"

#include "core/Exception.hpp"
#include "core/utils/Parallel.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;
using namespace KerfaTest;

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
