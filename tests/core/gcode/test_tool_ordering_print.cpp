// Tool orderings built from prints of hand-made objects.

#include "OrderingFixture.hpp"

#include "core/Exception.hpp"
#include "core/gcode/ToolOrdering.hpp"
#include "core/print/LayerRegion.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

using Extruders = std::vector<unsigned int>;

std::vector<Extruders> extruders_per_layer(const ToolOrdering &ordering)
{
    std::vector<Extruders> out;
    for (const LayerTools &lt : ordering.layer_tools())
        out.push_back(lt.extruders);
    return out;
}

} // namespace

TEST(ToolOrderingPrint, CollectsAndChainsExtrudersOfObjectsAndSupport)
{
    OrderingPrint p(3);
    // Object A: walls on 1, sparse infill on 2, layers at 0.2 and 0.4.
    FixtureObject *a = p.add_object();
    p.add_region(a, 1, 2);
    for (double z : { 0.2, 0.4 }) {
        LayerRegion *region = OrderingPrint::add_layer(a, z)->get_region(0);
        add_extrusion(region->perimeters, ExtrusionRole::OuterWall);
        add_extrusion(region->fills, ExtrusionRole::SparseInfill);
    }
    // Object B: walls on 2 at 0.40005 (merged with 0.4) and 0.6, support with
    // filament 3 at 0.6 and its interface on any extruder at 0.8.
    FixtureObject *b = p.add_object();
    p.add_region(b, 2);
    b->m_config.support_filament.value = 3;
    b->m_config.support_interface_filament.value = 0;
    for (double z : { 0.40005, 0.6 })
        add_extrusion(OrderingPrint::add_layer(b, z)->get_region(0)->perimeters, ExtrusionRole::OuterWall);
    add_extrusion(b->add_support_layer(0, 0.2, 0.6)->support_fills, ExtrusionRole::Support);
    add_extrusion(b->add_support_layer(1, 0.2, 0.8)->support_fills, ExtrusionRole::SupportInterface);

    const ToolOrdering ordering(p.print, unsigned(-1));
    ASSERT_EQ(ordering.layer_tools().size(), 4u);
    // Layer 0.4 starts with what 0.2 ended with; equal flush costs leave 0.6
    // in reverse list order; the interface at 0.8 (any extruder) takes the
    // extruder 0.6 ended with before the search.
    const std::vector<Extruders> expected = { { 0, 1 }, { 1, 0 }, { 2, 1 }, { 2 } };
    EXPECT_EQ(extruders_per_layer(ordering), expected);
    EXPECT_TRUE(ordering.layer_tools()[2].has_support);
    EXPECT_FALSE(ordering.layer_tools()[3].has_object);
    EXPECT_TRUE(ordering.layer_tools()[3].has_support);
    EXPECT_EQ(ordering.first_extruder(), 0u);
    EXPECT_EQ(ordering.last_extruder(), 2u);
    EXPECT_EQ(ordering.all_extruders(), (Extruders { 0, 1, 2 }));
    EXPECT_TRUE(ordering.layer_tools()[3].wiping_extrusions().has_overridable()); // interface on any extruder
    EXPECT_FALSE(ordering.layer_tools()[2].wiping_extrusions().has_overridable());
    EXPECT_EQ(a->first_layer_wall_extruders, Extruders { 1 });
    EXPECT_EQ(b->first_layer_wall_extruders, Extruders { 2 });
    EXPECT_TRUE(ordering.layer_tools()[0].has_skirt);
}

TEST(ToolOrderingPrint, PerHeightToolChangesOverrideEveryObjectExtrusion)
{
    OrderingPrint p(3);
    FixtureObject *object = p.add_object();
    p.add_region(object, 1);
    for (double z : { 0.5, 1.0, 1.5, 2.0, 2.5 })
        add_extrusion(OrderingPrint::add_layer(object, z)->get_region(0)->perimeters, ExtrusionRole::OuterWall);
    CustomGCode::Info info;
    info.mode   = CustomGCode::MultiAsSingle;
    info.gcodes = { { 1.0, CustomGCode::ToolChange, 2, "", "" }, { 2.0, CustomGCode::ToolChange, 3, "", "" } };
    p.print.m_model.custom_gcode_per_plate[0] = info;

    const ToolOrdering ordering(p.print, unsigned(-1));
    std::vector<unsigned int> overrides;
    for (const LayerTools &lt : ordering.layer_tools())
        overrides.push_back(lt.extruder_override);
    EXPECT_EQ(overrides, (Extruders { 0, 2, 2, 3, 3 }));
    EXPECT_EQ(extruders_per_layer(ordering), (std::vector<Extruders> { { 0 }, { 1 }, { 1 }, { 2 }, { 2 } }));
    const PrintRegion &region = *p.regions.front();
    EXPECT_EQ(ordering.layer_tools()[1].wall_filament(region), 1u);
    EXPECT_EQ(ordering.layer_tools()[0].wall_filament(region), 0u);

    // On another plate, or with another mode, the tool changes do not act.
    p.print.m_model.current_plate_index = 1;
    const ToolOrdering other_plate(p.print, unsigned(-1));
    for (const LayerTools &lt : other_plate.layer_tools())
        EXPECT_EQ(lt.extruder_override, 0u);
}

TEST(ToolOrderingPrint, FirstLayerStartsWithTheLargestSmallestIsland)
{
    OrderingPrint p(3);
    FixtureObject *object = p.add_object();
    p.add_region(object, 1);
    p.add_region(object, 2);
    Layer *layer = OrderingPrint::add_layer(object, 0.2);
    layer->get_region(0)->raw_slices = { square_mm(0, 0, 5, 10) };      // 50 mm2
    layer->get_region(1)->raw_slices = { square_mm(20, 0, 10, 20),      // 200 mm2
                                         square_mm(40, 0, 0.1, 300) }; // a sliver the inset removes
    for (size_t r = 0; r < 2; ++r)
        add_extrusion(layer->get_region(r)->perimeters, ExtrusionRole::OuterWall);

    EXPECT_EQ(ToolOrdering(p.print, unsigned(-1)).layer_tools()[0].extruders, (Extruders { 1, 0 }));
    EXPECT_EQ(ToolOrdering(*object, unsigned(-1)).layer_tools()[0].extruders, (Extruders { 1, 0 }));

    // The configured first-layer sequence wins over island sizes.
    p.print.m_config.first_layer_print_sequence.values = { 1, 2, 3 };
    EXPECT_EQ(ToolOrdering(p.print, unsigned(-1)).layer_tools()[0].extruders, (Extruders { 0, 1 }));
    // Shorter than the layer's list: ignored.
    p.print.m_config.first_layer_print_sequence.values = { 1 };
    EXPECT_EQ(ToolOrdering(p.print, unsigned(-1)).layer_tools()[0].extruders, (Extruders { 1, 0 }));
}

TEST(ToolOrderingPrint, OverridableLayersTakeTheExtruderOfTheLayerBelow)
{
    OrderingPrint p(2);
    FixtureObject *object = p.add_object();
    object->m_config.flush_into_objects.value = true;
    p.add_region(object, 2);
    // Walls on soluble filament 2 are never printed by another extruder, so
    // both layers keep it.
    Layer *first = OrderingPrint::add_layer(object, 0.2);
    add_extrusion(first->get_region(0)->perimeters, ExtrusionRole::OuterWall);
    p.print.m_config.filament_soluble.values = { 0, 1 }; // filament 2 soluble: never overridable
    add_extrusion(OrderingPrint::add_layer(object, 0.4)->get_region(0)->perimeters, ExtrusionRole::OuterWall);

    const ToolOrdering ordering(p.print, 0u);
    EXPECT_EQ(extruders_per_layer(ordering), (std::vector<Extruders> { { 1 }, { 1 } }));

    p.print.m_config.filament_soluble.values = { 0, 0 };
    // Now every wall may go to another extruder: any extruder will do, and
    // the layers are chained from the start extruder 0.
    const ToolOrdering all_overridable(p.print, 0u);
    EXPECT_EQ(extruders_per_layer(all_overridable), (std::vector<Extruders> { { 0 }, { 0 } }));
    EXPECT_TRUE(all_overridable.layer_tools()[1].wiping_extrusions().has_overridable());
}

TEST(ToolOrderingPrint, SingleObjectChainsFromTheExtruderLeftActive)
{
    OrderingPrint p(2);
    FixtureObject *object = p.add_object();
    p.add_region(object, 1, 2);
    LayerRegion *region = OrderingPrint::add_layer(object, 0.2)->get_region(0);
    add_extrusion(region->perimeters, ExtrusionRole::OuterWall);
    add_extrusion(region->fills, ExtrusionRole::SparseInfill);

    EXPECT_EQ(ToolOrdering(*object, 1u).layer_tools()[0].extruders, (Extruders { 1, 0 }));
    EXPECT_EQ(ToolOrdering(*object, 0u).layer_tools()[0].extruders, (Extruders { 0, 1 }));
    // Priming ends with the extruder that prints first.
    const ToolOrdering primed(*object, 1u, true);
    EXPECT_EQ(primed.all_extruders(), (Extruders { 0, 1 }));
    EXPECT_EQ(primed.first_extruder(), 0u);

    OrderingPrint empty(1);
    FixtureObject *no_layers = empty.add_object();
    const ToolOrdering nothing(*no_layers, unsigned(-1));
    EXPECT_TRUE(nothing.empty());
    EXPECT_EQ(nothing.first_extruder(), unsigned(-1));
}

TEST(ToolOrderingPrint, ShortFlushMatrixNamesTheOption)
{
    OrderingPrint p(3);
    p.print.m_config.purge_in_prime_tower.value = true;
    p.print.m_config.single_extruder_multi_material.value = true;
    p.print.m_config.flush_volumes_matrix.values = { 0, 100, 100, 0 };
    FixtureObject *object = p.add_object();
    p.add_region(object, 1, 3);
    LayerRegion *region = OrderingPrint::add_layer(object, 0.2)->get_region(0);
    add_extrusion(region->perimeters, ExtrusionRole::OuterWall);
    add_extrusion(region->fills, ExtrusionRole::SparseInfill);
    try {
        ToolOrdering ordering(p.print, unsigned(-1));
        FAIL() << "a 2 x 2 matrix accepted for 3 filaments";
    } catch (const ConfigurationError &e) {
        EXPECT_NE(std::string(e.what()).find("flush_volumes_matrix"), std::string::npos) << e.what();
    }
}
