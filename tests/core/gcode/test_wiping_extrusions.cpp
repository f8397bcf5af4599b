// Purge material printed into objects: which extrusions are re-assigned at a
// tool change, per instance, and what the G-code generator reads back.

#include "OrderingFixture.hpp"

#include "core/gcode/ToolOrdering.hpp"
#include "core/print/LayerRegion.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

// One object (walls on 1, infill on 2) printed in `instances` copies, one
// layer at 0.2 with a wall and a sparse fill of the given volumes.
struct WipePrint
{
    OrderingPrint p { 3 };
    FixtureObject *object;
    ExtrusionEntityCollection *wall;
    ExtrusionEntityCollection *fill;
    std::unique_ptr<ToolOrdering> ordering;

    explicit WipePrint(size_t instances, double wall_volume = 1., double fill_volume = 2.)
    {
        object = p.add_object(instances);
        object->m_config.flush_into_infill.value = true;
        p.add_region(object, 1, 2);
        LayerRegion *region = OrderingPrint::add_layer(object, 0.2)->get_region(0);
        wall = add_extrusion(region->perimeters, ExtrusionRole::OuterWall, wall_volume);
        fill = add_extrusion(region->fills, ExtrusionRole::SparseInfill, fill_volume);
    }
    WipingExtrusions &wiping()
    {
        ordering = std::make_unique<ToolOrdering>(p.print, unsigned(-1));
        return ordering->layer_tools().front().wiping_extrusions();
    }
};

} // namespace

TEST(WipingExtrusions, OverridesArePerInstanceAndFilledForTheGenerator)
{
    WipePrint w(3);
    WipingExtrusions &wiping = w.wiping();
    EXPECT_FALSE(wiping.is_anything_overridden());
    wiping.set_extruder_override(w.fill, w.object, 1, 0, 3);
    EXPECT_TRUE(wiping.is_anything_overridden());
    EXPECT_TRUE(wiping.is_entity_overridden(w.fill, w.object, 1));
    EXPECT_FALSE(wiping.is_entity_overridden(w.fill, w.object, 0));

    const auto *per_copy = wiping.get_extruder_overrides(w.fill, w.object, 2, 3);
    ASSERT_NE(per_copy, nullptr);
    EXPECT_EQ(*per_copy, (std::vector<int32_t> { -3, 0, -3 }));
    EXPECT_EQ(wiping.get_extruder_overrides(w.wall, w.object, 0, 3), nullptr);

    // A second assignment of the same instance wins.
    wiping.set_extruder_override(w.wall, w.object, 2, 1, 3);
    wiping.set_extruder_override(w.wall, w.object, 2, 2, 3);
    EXPECT_EQ(*wiping.get_extruder_overrides(w.wall, w.object, 0, 3), (std::vector<int32_t> { -1, -1, 2 }));
}

TEST(WipingExtrusions, MarkingUsesInfillUntilTheVolumeIsSpent)
{
    struct Case
    {
        const char *name;
        float volume;
        std::vector<unsigned char> soluble;
        double fill_volume;
        float expected_left;
        size_t instances_taken;
    };
    const Case cases[] = {
        { "nothing to wipe", 0.f, { 0 }, 2., 0.f, 0 },
        { "negative volume", -3.f, { 0 }, 2., 0.f, 0 },
        { "one instance absorbs it", 1.5f, { 0 }, 2., 0.f, 1 },
        { "spread over instances", 5.f, { 0 }, 2., 0.f, 3 },
        { "more than all infill", 7.f, { 0 }, 2., 1.f, 3 },
        { "new filament soluble", 5.f, { 0, 1 }, 2., 5.f, 0 },
        { "old filament soluble", 5.f, { 1, 0 }, 2., 5.f, 0 },
        { "empty infill never taken", 5.f, { 0 }, 0., 5.f, 0 },
    };
    for (const Case &c : cases) {
        WipePrint w(3, 1., c.fill_volume);
        w.p.print.m_config.filament_soluble.values = c.soluble;
        WipingExtrusions &wiping = w.wiping();
        EXPECT_FLOAT_EQ(wiping.mark_wiping_extrusions(w.p.print, 0, 1, c.volume), c.expected_left) << c.name;
        size_t taken = 0;
        for (size_t copy = 0; copy < 3; ++copy)
            taken += wiping.is_entity_overridden(w.fill, w.object, copy);
        EXPECT_EQ(taken, c.instances_taken) << c.name;
        EXPECT_FALSE(wiping.is_entity_overridden(w.wall, w.object, 0)) << c.name << ": walls stay without flush_into_objects";
    }
}

TEST(WipingExtrusions, WallsOfObjectsFlushingIntoObjectsComeFirst)
{
    OrderingPrint p(3);
    FixtureObject *infill_only = p.add_object();
    infill_only->m_config.flush_into_infill.value = true;
    p.add_region(infill_only, 1, 2);
    LayerRegion *r1 = OrderingPrint::add_layer(infill_only, 0.2)->get_region(0);
    add_extrusion(r1->perimeters, ExtrusionRole::OuterWall, 1.);
    ExtrusionEntityCollection *fill1 = add_extrusion(r1->fills, ExtrusionRole::SparseInfill, 1.);

    FixtureObject *whole = p.add_object();
    whole->m_config.flush_into_objects.value = true;
    p.add_region(whole, 1, 2);
    LayerRegion *r2 = OrderingPrint::add_layer(whole, 0.2)->get_region(0);
    ExtrusionEntityCollection *wall2 = add_extrusion(r2->perimeters, ExtrusionRole::OuterWall, 1.5);
    ExtrusionEntityCollection *wall2b = add_extrusion(r2->perimeters, ExtrusionRole::InnerWall, 1.);
    ExtrusionEntityCollection *fill2 = add_extrusion(r2->fills, ExtrusionRole::SparseInfill, 1.);

    ToolOrdering ordering(p.print, unsigned(-1));
    WipingExtrusions &wiping = ordering.layer_tools().front().wiping_extrusions();
    EXPECT_FLOAT_EQ(wiping.mark_wiping_extrusions(p.print, 0, 1, 1.5f), 0.f);
    EXPECT_TRUE(wiping.is_entity_overridden(wall2, whole, 0));
    EXPECT_FALSE(wiping.is_entity_overridden(fill2, whole, 0));
    EXPECT_FALSE(wiping.is_entity_overridden(fill1, infill_only, 0));

    // What the tower step leaves is placed so walls and infill keep their
    // order: walls with the first extruder of the layer, infill with the last.
    LayerTools &lt = ordering.layer_tools().front();
    lt.extruders = { 0, 1 };
    lt.wiping_extrusions().ensure_perimeters_infills_order(p.print);
    EXPECT_EQ(*lt.wiping_extrusions().get_extruder_overrides(fill2, whole, 1, 1), (std::vector<int32_t> { 1 }));
    EXPECT_EQ(*lt.wiping_extrusions().get_extruder_overrides(wall2, whole, 0, 1), (std::vector<int32_t> { 1 }));
    EXPECT_EQ(*lt.wiping_extrusions().get_extruder_overrides(wall2b, whole, 1, 1), (std::vector<int32_t> { 0 }));
    EXPECT_EQ(*lt.wiping_extrusions().get_extruder_overrides(fill1, infill_only, 1, 1), (std::vector<int32_t> { 1 }));
}

TEST(WipingExtrusions, SupportIsReassignedOncePerLayer)
{
    struct Case
    {
        const char *name;
        bool interface_not_for_body;
        int interface_filament;
        int expected_support;
        int expected_interface;
        float expected_left;
    };
    const Case cases[] = {
        { "both on any extruder", false, 0, 1, 1, 8.f },
        { "interface set: support only", false, 3, 1, -1, 9.f },
        { "interface is the new filament and not for the body", true, 2, -1, -1, 10.f },
    };
    for (const Case &c : cases) {
        OrderingPrint p(3);
        FixtureObject *object = p.add_object(2);
        object->m_config.flush_into_support.value = true;
        object->m_config.support_filament.value = 0;
        object->m_config.support_interface_filament.value = c.interface_filament;
        object->m_config.support_interface_not_for_body.value = c.interface_not_for_body;
        p.add_region(object, 1);
        add_extrusion(OrderingPrint::add_layer(object, 0.2)->get_region(0)->perimeters, ExtrusionRole::OuterWall);
        SupportLayer *support = object->add_support_layer(0, 0.2, 0.2);
        add_extrusion(support->support_fills, ExtrusionRole::Support, 1.);
        add_extrusion(support->support_fills, ExtrusionRole::SupportInterface, 1.);

        ToolOrdering ordering(p.print, unsigned(-1));
        WipingExtrusions &wiping = ordering.layer_tools().front().wiping_extrusions();
        ASSERT_TRUE(wiping.has_overridable()) << c.name;
        EXPECT_FLOAT_EQ(wiping.mark_wiping_extrusions(p.print, 0, 1, 10.f), c.expected_left) << c.name;
        EXPECT_EQ(wiping.get_support_extruder_overrides(object), c.expected_support) << c.name;
        EXPECT_EQ(wiping.get_support_interface_extruder_overrides(object), c.expected_interface) << c.name;
    }
}
