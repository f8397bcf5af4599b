#include "core/Exception.hpp"
#include "core/config/PrintConfig.hpp"
#include "core/print/Slicing.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace Kerfa;

namespace {

struct SlicingSetup
{
    PrintConfig       print;
    PrintObjectConfig object;

    SlicingSetup()
    {
        print.nozzle_diameter.values            = { 0.4 };
        print.min_layer_height.values           = { 0. };
        print.max_layer_height.values           = { 0. };
        print.initial_layer_print_height.value  = 0.2;
        print.independent_support_layer_height.value = true;
        object.layer_height.value               = 0.2;
        object.raft_layers.value                = 0;
        object.enable_support.value             = false;
        object.enforce_support_layers.value     = 0;
        object.support_filament.value           = 0;
        object.support_interface_filament.value = 0;
        object.support_top_z_distance.value     = 0.2;
        object.support_bottom_z_distance.value  = 0.2;
        object.raft_contact_distance.value      = 0.1;
    }
    SlicingParameters make(double height = 10., std::vector<unsigned int> extruders = { 1 }, Vec3d shrink = Vec3d(1, 1, 1)) const
    {
        return SlicingParameters::create_from_config(print, object, height, extruders, shrink);
    }
};

} // namespace

TEST(SlicingParameters, FirstLayerAndNozzleLimits)
{
    SlicingSetup s;
    auto p = s.make();
    EXPECT_TRUE(p.computed);
    EXPECT_FALSE(p.has_raft());
    EXPECT_TRUE(p.first_object_layer_height_fixed());
    EXPECT_DOUBLE_EQ(p.print_first_layer_height, 0.2);
    EXPECT_DOUBLE_EQ(p.min_layer_height, 0.07); // 0 means 0.07
    EXPECT_DOUBLE_EQ(p.max_layer_height, 0.3);  // 0 means 0.75 x nozzle
    EXPECT_EQ(p.max_support_layer_height, 0.);

    s.print.initial_layer_print_height.value = 0;
    EXPECT_DOUBLE_EQ(s.make().print_first_layer_height, 0.2);
    s.print.initial_layer_print_height.value = 0.3;
    EXPECT_DOUBLE_EQ(s.make().object_first_layer_height, 0.3);

    // A tiny minimum is raised to 0.01, a maximum below the minimum becomes it.
    s.print.min_layer_height.values = { 0.005 };
    s.print.max_layer_height.values = { 0.001 };
    s.object.layer_height.value     = 0.005;
    p = s.make();
    EXPECT_DOUBLE_EQ(p.min_layer_height, 0.005); // the nominal height stays inside the range
    EXPECT_DOUBLE_EQ(p.max_layer_height, 0.01);

    // The nominal height widens the range beyond the extruder limits.
    SlicingSetup t;
    t.object.layer_height.value = 0.5;
    p = t.make();
    EXPECT_DOUBLE_EQ(p.min_layer_height, 0.07);
    EXPECT_DOUBLE_EQ(p.max_layer_height, 0.5);
}

TEST(SlicingParameters, ExtruderIdsSelectTheirOwnLimits)
{
    SlicingSetup s;
    s.print.nozzle_diameter.values  = { 0.4, 0.8 };
    s.print.min_layer_height.values = { 0.05, 0.1 };
    s.print.max_layer_height.values = { 0., 0. };
    struct Case
    {
        std::vector<unsigned int> extruders;
        double min, max;
    };
    const Case cases[] = {
        { { 1 }, 0.05, 0.3 },
        { { 2 }, 0.1, 0.6 },
        { { 1, 2 }, 0.1, 0.3 }, // tightest of both
        { { 0 }, 0.05, 0.3 },   // 0 reads the first
        { { 7 }, 0.05, 0.3 },   // past the list reads the first
        { {}, 0.05, 0.3 },      // none behaves like extruder 1
    };
    for (const Case &c : cases) {
        auto p = s.make(10., c.extruders);
        EXPECT_DOUBLE_EQ(p.min_layer_height, std::min(0.2, c.min));
        EXPECT_DOUBLE_EQ(p.max_layer_height, std::max(0.2, c.max));
    }
    // Support extruders limit the range only when the object has support.
    s.object.support_filament.value = 2;
    EXPECT_DOUBLE_EQ(s.make(10., { 1 }).min_layer_height, 0.05);
    s.object.enable_support.value = true;
    auto p = s.make(10., { 1 });
    EXPECT_DOUBLE_EQ(p.min_layer_height, 0.1);
    EXPECT_DOUBLE_EQ(p.max_support_layer_height, 0.3); // min of caps of extruder 2 (0.6) and interface 0 -> first (0.3)
}

TEST(SlicingParameters, ShortPerExtruderListsAreAClearError)
{
    SlicingSetup s;
    s.print.nozzle_diameter.values  = { 0.4, 0.6 };
    s.print.min_layer_height.values = { 0.07 }; // one value for two extruders
    s.print.max_layer_height.values = { 0.3, 0.4 };
    try {
        s.make(10., { 2 });
        FAIL() << "expected an error";
    } catch (const ConfigurationError &e) {
        EXPECT_NE(std::string(e.what()).find("min_layer_height"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("2 extruder"), std::string::npos);
    }
    s.print.min_layer_height.values = { 0.07, 0.07 };
    s.print.nozzle_diameter.values.clear();
    EXPECT_THROW(s.make(), ConfigurationError);

    DynamicPrintConfig dyn;
    EXPECT_THROW(Slicing::min_layer_height_from_nozzle(dyn, 1), ConfigurationError);
    DynamicPrintConfig full = DynamicPrintConfig::full_print_config();
    full.option<ConfigOptionFloats>("nozzle_diameter", true)->values  = { 0.4, 0.6 };
    full.option<ConfigOptionFloats>("min_layer_height", true)->values = { 0., 0.12 };
    full.option<ConfigOptionFloats>("max_layer_height", true)->values = { 0., 0.1 };
    EXPECT_DOUBLE_EQ(Slicing::min_layer_height_from_nozzle(full, 1), 0.07);
    EXPECT_DOUBLE_EQ(Slicing::max_layer_height_from_nozzle(full, 1), 0.3);
    EXPECT_DOUBLE_EQ(Slicing::max_layer_height_from_nozzle(full, 2), 0.12);
    EXPECT_DOUBLE_EQ(Slicing::min_layer_height_from_nozzle(full, 5), 0.07);
}

TEST(SlicingParameters, GapsSnapToLayersUnlessIndependent)
{
    SlicingSetup s;
    s.object.raft_contact_distance.value     = 0.1;
    s.object.support_bottom_z_distance.value = 0.3;
    s.object.support_top_z_distance.value    = 0.05;
    auto p = s.make();
    EXPECT_DOUBLE_EQ(p.raft_object_gap, 0.1);
    EXPECT_DOUBLE_EQ(p.object_support_gap, 0.3);
    EXPECT_DOUBLE_EQ(p.support_object_gap, 0.05);

    s.print.independent_support_layer_height.value = false;
    p = s.make();
    EXPECT_DOUBLE_EQ(p.raft_object_gap, 0.2);
    EXPECT_DOUBLE_EQ(p.object_support_gap, 0.4);
    EXPECT_DOUBLE_EQ(p.support_object_gap, 0.);

    s.object.support_top_z_distance.value = 0;
    p = s.make();
    EXPECT_TRUE(p.soluble_support_interface);
    EXPECT_EQ(p.raft_object_gap, 0.);
    EXPECT_EQ(p.object_support_gap, 0.);
    EXPECT_EQ(p.support_object_gap, 0.);
}

TEST(SlicingParameters, RaftLayersTable)
{
    struct Case
    {
        int raft;
        size_t base, interface;
        double base_top, interface_top, contact_top, contact_height;
    };
    // first 0.2, nozzle 0.4, layer 0.2: raft layers are 0.3 high after the first.
    const Case cases[] = {
        { 1, 0, 1, 0., 0., 0.2, 0.2 },
        { 2, 1, 1, 0.2, 0.2, 0.5, 0.3 },
        { 3, 1, 2, 0.2, 0.5, 0.8, 0.3 },
        { 4, 2, 2, 0.5, 0.8, 1.1, 0.3 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raft);
        SlicingSetup s;
        s.object.raft_layers.value = c.raft;
        auto p = s.make(10.);
        EXPECT_TRUE(p.has_raft());
        EXPECT_FALSE(p.first_object_layer_height_fixed());
        EXPECT_EQ(p.raft_base_layers, c.base);
        EXPECT_EQ(p.raft_interface_layers, c.interface);
        EXPECT_NEAR(p.raft_base_top, c.base_top, 1e-12);
        EXPECT_NEAR(p.raft_interface_top, c.interface_top, 1e-12);
        EXPECT_NEAR(p.raft_contact_top, c.contact_top, 1e-12);
        EXPECT_NEAR(p.raft_contact_layer_height, c.contact_height, 1e-12);
        EXPECT_NEAR(p.object_bottom_z, c.contact_top + 0.1, 1e-12);
        EXPECT_NEAR(p.object_top_z, c.contact_top + 0.1 + 10., 1e-12);
        EXPECT_DOUBLE_EQ(p.object_first_layer_height, 0.2);
        EXPECT_DOUBLE_EQ(p.print_first_layer_height, 0.2);
        // A raft makes the support extruders limit the range.
        EXPECT_DOUBLE_EQ(p.max_support_layer_height, 0.3);
    }
    // On a raft the first object layer has the nominal height.
    SlicingSetup s;
    s.print.initial_layer_print_height.value = 0.3;
    s.object.raft_layers.value               = 2;
    auto p = s.make();
    EXPECT_DOUBLE_EQ(p.object_first_layer_height, 0.2);
    EXPECT_DOUBLE_EQ(p.print_first_layer_height, 0.3);
}

TEST(SlicingParameters, ShrinkageCompensationScalesTheTopOnly)
{
    SlicingSetup s;
    auto p = s.make(100., { 1 }, Vec3d(1, 1, 1.005));
    EXPECT_NEAR(p.object_top_z, 100.5, 1e-9);
    EXPECT_DOUBLE_EQ(p.object_top_z_uncompensated, 100.);
    EXPECT_DOUBLE_EQ(p.shrinkage_compensation_z, 1.005);
    EXPECT_NEAR(p.object_print_z_height(), 100.5, 1e-9);
}
