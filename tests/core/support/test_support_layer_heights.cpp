// Normal support on generated objects: support layer heights and the
// trimming of contacts against each other.

#include "SupportGenerationHelpers.hpp"

#include "core/Exception.hpp"
#include "core/utils/Parallel.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;
using namespace KerfaTest;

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
