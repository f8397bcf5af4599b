// The steps of the tool ordering that work on the list of layers alone, run on
// hand-built lists.

#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/gcode/ToolOrdering.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;

namespace {

using Extruders = std::vector<unsigned int>;

struct HandLayer
{
    double print_z;
    Extruders extruders;
    bool has_object = true;
};

ToolOrdering hand_built(const std::vector<HandLayer> &layers)
{
    ToolOrdering ordering;
    for (const HandLayer &h : layers) {
        LayerTools lt(h.print_z);
        lt.extruders  = h.extruders;
        lt.has_object = h.has_object;
        ordering.layer_tools().push_back(std::move(lt));
    }
    return ordering;
}

std::vector<double> tower_heights(const ToolOrdering &ordering)
{
    std::vector<double> out;
    for (const LayerTools &lt : ordering.layer_tools())
        if (lt.has_wipe_tower)
            out.push_back(lt.print_z);
    return out;
}

} // namespace

TEST(ToolOrderingLayers, NearHeightsMergeFromTheFirstOfEachGroup)
{
    struct Case
    {
        std::vector<double> heights;
        std::vector<double> expected;
    };
    const Case cases[] = {
        { { 0.2, 0.20005, 0.20009 }, { 0.200045 } },
        { { 0.20016, 0.2, 0.20008 }, { 0.20004, 0.20016 } }, // measured from the group's first, not chained
        { { 0.4, 0.2, 0.4, 0.6 }, { 0.2, 0.4, 0.6 } },
        { {}, {} },
    };
    for (const Case &c : cases) {
        ToolOrdering ordering;
        std::vector<double> zs = c.heights;
        ordering.initialize_layers(zs);
        ASSERT_EQ(ordering.layer_tools().size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(ordering.layer_tools()[i].print_z, c.expected[i], 1e-9);
    }
}

TEST(ToolOrderingLayers, ToolsForLayerFindsTheNearestLayer)
{
    ToolOrdering ordering = hand_built({ { 0.2, {} }, { 0.4, {} }, { 0.6, {} } });
    EXPECT_EQ(ordering.tools_for_layer(0.4).print_z, 0.4);
    EXPECT_EQ(ordering.tools_for_layer(0.40009).print_z, 0.4);
    EXPECT_EQ(ordering.tools_for_layer(0.1).print_z, 0.2);
    EXPECT_EQ(ordering.tools_for_layer(0.52).print_z, 0.6);
    EXPECT_EQ(ordering.tools_for_layer(5.0).print_z, 0.6); // above the top: the highest layer
}

TEST(ToolOrderingLayers, TowerLayersFollowToolChangesAndHeightGaps)
{
    PrintConfig config;
    // Seven layers of one extruder: the tower only bridges gaps above 0.5 mm.
    {
        std::vector<HandLayer> layers;
        for (int i = 1; i <= 7; ++i)
            layers.push_back({ 0.2 * i, { 0 } });
        ToolOrdering ordering = hand_built(layers);
        ordering.fill_wipe_tower_partitions(config, 0., 0.5);
        for (const LayerTools &lt : ordering.layer_tools())
            EXPECT_EQ(lt.tower_partitions, 0u);
        const std::vector<double> towers = tower_heights(ordering);
        ASSERT_EQ(towers.size(), 2u);
        EXPECT_NEAR(towers[0], 0.8, 1e-9);
        EXPECT_NEAR(towers[1], 1.2, 1e-9);
        EXPECT_NEAR(ordering.tools_for_layer(0.8).tower_layer_height, 0.8, 1e-9);
        EXPECT_NEAR(ordering.tools_for_layer(1.2).tower_layer_height, 0.4, 1e-9);
        EXPECT_EQ(ordering.tools_for_layer(1.0).tower_layer_height, 0.);

        // The smooth time-lapse wants the tower on every object layer.
        config.timelapse_type.value = tlSmooth;
        ToolOrdering smooth = hand_built(layers);
        smooth.fill_wipe_tower_partitions(config, 0., 0.5);
        EXPECT_EQ(tower_heights(smooth).size(), 7u);
        config.timelapse_type.value = tlTraditional;
    }
    // Partitions never shrink under a busier layer above: 1, 0, 2, 0 -> 2, 2, 2, 0.
    {
        ToolOrdering ordering = hand_built({ { 0.2, { 0, 1 } }, { 0.4, { 1 } }, { 0.6, { 1, 0, 2 } }, { 0.8, { 2 } } });
        ordering.fill_wipe_tower_partitions(config, 0., 10.);
        std::vector<size_t> partitions;
        for (const LayerTools &lt : ordering.layer_tools())
            partitions.push_back(lt.tower_partitions);
        EXPECT_EQ(partitions, (std::vector<size_t> { 2, 2, 2, 0 }));
        EXPECT_EQ(tower_heights(ordering), (std::vector<double> { 0.2, 0.4, 0.6 }));
    }
    // Raft layers below the object get the tower, and a tower layer is
    // inserted halfway up to the first object layer, holding its first extruder.
    {
        ToolOrdering ordering = hand_built({ { 0.2, { 0 }, false }, { 0.4, { 0 }, false }, { 1.0, { 1, 0 } } });
        ordering.fill_wipe_tower_partitions(config, 0.8, 0.3);
        ASSERT_EQ(ordering.layer_tools().size(), 4u);
        const LayerTools &inserted = ordering.layer_tools()[2];
        EXPECT_NEAR(inserted.print_z, 0.7, 1e-9);
        EXPECT_TRUE(inserted.has_wipe_tower);
        EXPECT_EQ(inserted.extruders, Extruders { 1 });
        EXPECT_EQ(inserted.tower_partitions, ordering.layer_tools()[3].tower_partitions);
        EXPECT_EQ(tower_heights(ordering).size(), 4u);
    }
}

TEST(ToolOrderingLayers, SkirtLayersBridgeSupportOnlyGaps)
{
    PrintConfig config;
    const std::vector<HandLayer> layers = {
        { 0.2, { 0 } }, { 0.4, { 0 }, false }, { 0.6, { 0 }, false }, { 0.8, { 0 }, false }, { 1.0, { 0 } }
    };
    struct Case
    {
        double max_layer_height;
        std::vector<double> expected;
    };
    for (const Case &c : { Case { 0.3, { 0.2, 0.4, 0.6, 0.8, 1.0 } }, Case { 0.5, { 0.2, 0.6, 1.0 } } }) {
        ToolOrdering ordering = hand_built(layers);
        ordering.mark_skirt_layers(config, c.max_layer_height);
        std::vector<double> skirts;
        for (const LayerTools &lt : ordering.layer_tools())
            if (lt.has_skirt)
                skirts.push_back(lt.print_z);
        EXPECT_EQ(skirts, c.expected) << "max layer height " << c.max_layer_height;
    }
    ToolOrdering no_extruders = hand_built({ { 0.2, {} }, { 0.4, { 0 } } });
    no_extruders.mark_skirt_layers(config, 0.3);
    for (const LayerTools &lt : no_extruders.layer_tools())
        EXPECT_FALSE(lt.has_skirt);
}

TEST(ToolOrderingLayers, ExtruderStatisticsWithAndWithoutPriming)
{
    ToolOrdering plain = hand_built({ { 0.2, {} }, { 0.4, { 1, 0 } }, { 0.6, { 0, 2 } }, { 0.8, {} } });
    plain.collect_extruder_statistics(false);
    EXPECT_EQ(plain.first_extruder(), 1u);
    EXPECT_EQ(plain.last_extruder(), 2u);
    EXPECT_EQ(plain.all_extruders(), (Extruders { 0, 1, 2 }));

    ToolOrdering primed = hand_built({ { 0.2, {} }, { 0.4, { 1, 0 } }, { 0.6, { 0, 2 } } });
    primed.collect_extruder_statistics(true);
    EXPECT_EQ(primed.all_extruders(), (Extruders { 0, 2, 1 })); // priming ends with the extruder that prints first
    EXPECT_EQ(primed.first_extruder(), 0u);

    ToolOrdering none = hand_built({ { 0.2, {} } });
    none.collect_extruder_statistics(true);
    EXPECT_EQ(none.first_extruder(), unsigned(-1));
    EXPECT_EQ(none.last_extruder(), unsigned(-1));
    EXPECT_TRUE(none.all_extruders().empty());
}

TEST(ToolOrderingLayers, LaterLayerSequencesAndTheLowestLayer)
{
    PrintConfig config;
    config.filament_diameter.values = { 1.75, 1.75, 1.75 };
    config.purge_in_prime_tower.value = false; // equal costs from the prime volume
    config.prime_volume.value = 45;
    // Layers 2 to 5 print filament 3, then 1.
    config.other_layers_print_sequence_nums.value = 1;
    config.other_layers_print_sequence.values     = { 2, 5, 3, 1 };
    {
        ToolOrdering ordering = hand_built(
            { { 0.2, { 0, 2 } }, { 0.4, { 0, 2 } }, { 0.6, { 0, 1, 2 } }, { 0.8, {} }, { 1.0, {} }, { 1.2, { 0, 2 } } });
        ordering.reorder_extruders_for_minimum_flush_volume(config);
        const std::vector<LayerTools> &layers = ordering.layer_tools();
        EXPECT_EQ(layers[0].extruders, (Extruders { 0, 2 })) << "the lowest layer is never reordered";
        EXPECT_EQ(layers[1].extruders, (Extruders { 2, 0 }));
        // Filament 2 is not named: it still prints, after the named ones.
        EXPECT_EQ(layers[2].extruders, (Extruders { 2, 0, 1 }));
        EXPECT_TRUE(layers[3].extruders.empty());
        // Layer 6 lies outside the range: searched from extruder 1, which it
        // does not use; equal costs leave the others in reverse list order.
        EXPECT_EQ(layers[5].extruders, (Extruders { 2, 0 }));
    }
    // A sequence naming only filaments the layer does not use leaves its list whole.
    config.other_layers_print_sequence.values = { 1, 9, 2 };
    {
        ToolOrdering ordering = hand_built({ { 0.2, { 2 } }, { 0.4, { 0, 2 } } });
        ordering.reorder_extruders_for_minimum_flush_volume(config);
        for (const LayerTools &lt : ordering.layer_tools())
            EXPECT_FALSE(lt.extruders.empty());
        EXPECT_EQ(ordering.layer_tools()[0].extruders, (Extruders { 2 }));
        EXPECT_EQ(ordering.layer_tools()[1].extruders, (Extruders { 2, 0 }));
    }
}

TEST(ToolOrderingLayers, OrderCacheTellsExtruderSetsApartBeyondSixteen)
{
    // {0, 17} after 1 and {0} after 1 would share one 32-bit key (bit 16 + 1
    // is also extruder 17): the second layer must never print extruder 17.
    PrintConfig config;
    config.filament_diameter.values = std::vector<double>(18, 1.75);
    config.purge_in_prime_tower.value = false; // equal costs from the prime volume
    config.prime_volume.value = 10;
    ToolOrdering ordering = hand_built({ { 0.2, { 1 } }, { 0.4, { 17, 0 } }, { 0.6, { 1 } }, { 0.8, { 0 } } });
    ordering.reorder_extruders_for_minimum_flush_volume(config);
    EXPECT_EQ(ordering.layer_tools()[3].extruders, (Extruders { 0 }));
    EXPECT_EQ(ordering.layer_tools()[1].extruders.size(), 2u);
}

TEST(ToolOrderingLayers, FlushMatrixTooSmallForTheLayersIsAConfigurationError)
{
    PrintConfig config;
    config.filament_diameter.values = { 1.75, 1.75 };
    config.purge_in_prime_tower.value = true;
    config.single_extruder_multi_material.value = true;
    config.flush_volumes_matrix.values = { 0, 100, 100, 0 };
    // A layer names extruder 3 while the matrix covers two.
    ToolOrdering ordering = hand_built({ { 0.2, { 0 } }, { 0.4, { 0, 2 } } });
    EXPECT_THROW(ordering.reorder_extruders_for_minimum_flush_volume(config), ConfigurationError);
    config.flush_volumes_matrix.values = { 0, 1, 2, 3, 0, 5, 6, 7, 0 };
    EXPECT_NO_THROW(ordering.reorder_extruders_for_minimum_flush_volume(config));
}
