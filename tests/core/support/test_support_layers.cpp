// Support parameters derived from the options, and the support layer
// record with its storage.

#include "SupportFixture.hpp"

#include "core/support/SupportGeneratorLayer.hpp"
#include "core/support/SupportParameters.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <thread>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

Polygons square(double x, double y, double size) { return to_polygons(ExPolygons{ square_mm(x, y, size) }); }

} // namespace

TEST(SupportParameters, NoTopInterfaceUsesBaseFlowAndDensity)
{
    SupportFixture f;
    f.config().support_interface_top_layers.value = 0;
    f.config().support_interface_spacing.value    = 0.5;
    const SupportParameters p(*f.object);
    EXPECT_FALSE(p.top_contacts_enabled);
    EXPECT_EQ(p.top_interface_flow, p.support_base_flow);
    EXPECT_DOUBLE_EQ(p.interface_line_spacing, p.base_line_spacing);
    EXPECT_DOUBLE_EQ(p.interface_density, p.base_density);
    // The raft interface still has its own spacing.
    const double s = p.raft_interface_layer_flow.spacing();
    EXPECT_DOUBLE_EQ(p.raft_interface_density, std::min(1., s / (0.5 + s)));
}

TEST(SupportParameters, LayerCountsAndBaseInterfaces)
{
    struct Case
    {
        int top, bottom, iface, base;
        bool soluble_iface; // filament 2 soluble, top z distance 0
        size_t bottom_count, top_base, bottom_base;
    };
    const Case cases[] = {
        { 3, -1, 0, 0, false, 3, 0, 0 },  // bottom follows top
        { 5, 2, 2, 1, true, 2, 2, 1 },    // soluble interface over a non-soluble base
        { 1, 1, 2, 1, true, 1, 0, 0 },
        { 2, 2, 2, 1, false, 2, 1, 1 },   // another filament for interfaces
        { 2, 2, 0, 1, false, 2, 0, 0 },
    };
    for (const Case &c : cases) {
        SupportFixture f;
        f.print.m_config.nozzle_diameter.values  = { 0.4, 0.4 };
        f.print.m_config.filament_soluble.values = { false, true };
        f.config().support_interface_top_layers.value    = c.top;
        f.config().support_interface_bottom_layers.value = c.bottom;
        f.config().support_interface_filament.value      = c.iface;
        f.config().support_filament.value                = c.base;
        f.object->m_slicing_params.soluble_support_interface = c.soluble_iface;
        const SupportParameters p(*f.object);
        SCOPED_TRACE(testing::Message() << "top " << c.top << " bottom " << c.bottom << " iface " << c.iface);
        EXPECT_EQ(p.bottom_interface_layer_count, c.bottom_count);
        EXPECT_EQ(p.bottom_contacts_enabled, c.bottom_count != 0);
        EXPECT_EQ(p.top_base_interface_layer_count, c.top_base);
        EXPECT_EQ(p.bottom_base_interface_layer_count, c.bottom_base);
    }
}

TEST(SupportParameters, StylesAndPatterns)
{
    struct Case
    {
        SupportMaterialStyle style;
        SupportType type;
        SupportMaterialStyle resolved;
    };
    const Case cases[] = {
        { smsSnug, stTreeAuto, smsTreeOrganic }, { smsTreeOrganic, stNormal, smsGrid }, { smsDefault, stNormalAuto, smsGrid },
        { smsSnug, stNormalAuto, smsSnug },      { smsTreeSlim, stTree, smsTreeSlim },
    };
    for (const Case &c : cases) {
        SupportFixture f;
        f.config().support_style.value = c.style;
        f.config().support_type.value  = c.type;
        EXPECT_EQ(SupportParameters(*f.object).resolved_support_style, c.resolved) << int(c.style) << " " << int(c.type);
    }

    SupportFixture f;
    f.config().support_interface_spacing.value = 0.;
    f.config().support_interface_pattern.value = smipAuto;
    SupportParameters p(*f.object);
    EXPECT_DOUBLE_EQ(p.interface_density, 1.);
    EXPECT_EQ(p.interface_fill_pattern, ipRectilinear);
    EXPECT_EQ(p.contact_fill_pattern, ipRectilinear);
    f.object->m_slicing_params.soluble_support_interface = true;
    EXPECT_EQ(SupportParameters(*f.object).contact_fill_pattern, ipConcentric);

    f.config().tree_support_wall_count.value = 1;
    p = SupportParameters(*f.object);
    EXPECT_TRUE(p.base_with_sheath);
    EXPECT_EQ(p.double_wall_area_threshold, std::numeric_limits<double>::max());
}

TEST(SupportParameters, FilamentPastTheListReadsTheFirst)
{
    SupportFixture f;
    f.print.m_config.nozzle_diameter.values  = { 0.6 };
    f.print.m_config.filament_soluble.values = { true };
    f.config().support_interface_filament.value = 7;
    f.config().support_filament.value           = 7;
    f.config().support_line_width.value         = 100;
    f.config().support_line_width.percent       = true;
    f.object->m_slicing_params.soluble_support_interface = true;
    const SupportParameters p(*f.object);
    EXPECT_DOUBLE_EQ(p.support_line_width_mm, 0.6);
    // Soluble interface, and the base filament is soluble too.
    EXPECT_FALSE(p.soluble_interface_nonsoluble_base);
}

TEST(SupportLayerStorage, ParallelAllocationGivesDistinctDefaultLayersThatNeverMove)
{
    SupportGeneratorLayerStorage storage;
    SupportGeneratorLayer *first = &storage.allocate(SupporLayerType::TopContact);
    first->polygons = square(0, 0, 1);
    std::vector<std::vector<SupportGeneratorLayer *>> per_thread(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < per_thread.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i)
                per_thread[t].push_back(&storage.allocate(SupporLayerType(1 + t)));
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(storage.size(), 4001u);
    std::set<SupportGeneratorLayer *> seen { first };
    for (size_t t = 0; t < per_thread.size(); ++t)
        for (SupportGeneratorLayer *l : per_thread[t]) {
            EXPECT_TRUE(seen.insert(l).second);
            EXPECT_EQ(l->layer_type, SupporLayerType(1 + t));
            EXPECT_EQ(l->print_z, 0.);
            EXPECT_EQ(l->object_layer_above, SupportGeneratorLayer::NoIndex);
            EXPECT_TRUE(l->polygons.empty());
            EXPECT_FALSE(l->contact_areas);
        }
    // The first layer is still where it was, with its data.
    EXPECT_EQ(first->layer_type, SupporLayerType::TopContact);
    EXPECT_NEAR(area_mm2(first->polygons), 1., 1e-9);
}

TEST(SupportLayerStorage, MergeUnitesAndTakesOverLists)
{
    SupportGeneratorLayerStorage storage;
    SupportGeneratorLayer &a = storage.allocate(SupporLayerType::TopContact);
    SupportGeneratorLayer &b = storage.allocate(SupporLayerType::TopContact);
    a.print_z = 1.;
    a.object_layer_above = 5;
    a.polygons = square(0, 0, 2);
    a.overhang_areas = std::make_unique<Polygons>(square(0, 0, 2));
    b.print_z = 1.05;
    b.object_layer_above = 6;
    b.polygons = square(1, 0, 2);
    b.contact_areas = std::make_unique<Polygons>(square(5, 5, 1));
    b.overhang_areas = std::make_unique<Polygons>(square(10, 0, 1));
    a.merge(std::move(b));

    EXPECT_NEAR(area_mm2(a.polygons), 6., 1e-6);          // union, not a sum
    ASSERT_TRUE(a.contact_areas);                          // taken over from b
    EXPECT_NEAR(area_mm2(*a.contact_areas), 1., 1e-6);
    EXPECT_NEAR(area_mm2(*a.overhang_areas), 5., 1e-6);   // both present: united
    EXPECT_FALSE(a.enforcer_areas);
    EXPECT_EQ(a.print_z, 1.);
    EXPECT_EQ(a.object_layer_above, 5u);
    EXPECT_EQ(b.layer_type, SupporLayerType::Unassigned);
    EXPECT_EQ(b.object_layer_above, SupportGeneratorLayer::NoIndex);
    EXPECT_TRUE(b.polygons.empty());
    EXPECT_FALSE(b.contact_areas);
    EXPECT_FALSE(b.overhang_areas);
}
