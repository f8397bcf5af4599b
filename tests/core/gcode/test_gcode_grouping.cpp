// Layers to print by height, instance order, and the grouping of a height's
// extrusions by extruder, object slot, island and region.

#include "OrderingFixture.hpp"

#include "core/Exception.hpp"
#include "core/gcode/GCode.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

// The print's region list is filled by slicing; here by hand.
struct RegionsAccess : Print
{
    static std::vector<PrintRegion *> &of(Print &print) { return print.*(&RegionsAccess::m_print_regions); }
};

// A layer whose first region prints one wall, so it has extrusions.
Layer *extruded_layer(FixtureObject *object, double print_z, double height = 0.2)
{
    Layer *layer = OrderingPrint::add_layer(object, print_z, height);
    add_extrusion(layer->get_region(0)->perimeters, ExtrusionRole::OuterWall);
    return layer;
}

SupportLayer *support_layer(FixtureObject *object, double print_z, bool extruded = true,
                            ExtrusionRole role = ExtrusionRole::Support)
{
    SupportLayer *layer = object->add_support_layer(int(object->support_layer_count()), 0.2, print_z);
    if (extruded)
        add_extrusion(layer->support_fills, role);
    return layer;
}

struct GroupingPrint : OrderingPrint
{
    explicit GroupingPrint(size_t filaments = 1) : OrderingPrint(filaments) {}

    const PrintRegion *region(FixtureObject *object, int wall, int sparse = -1, int solid = -1)
    {
        auto *r = const_cast<PrintRegion *>(add_region(object, wall, sparse, solid));
        r->set_print_region_id(int(RegionsAccess::of(print).size()));
        RegionsAccess::of(print).push_back(r);
        return r;
    }
};

} // namespace

TEST(GCodeLayersToPrint, ObjectAndSupportLayersPairOnlyWithinATenthOfAMicron)
{
    OrderingPrint p;
    FixtureObject *object = p.add_object();
    p.add_region(object, 1);
    extruded_layer(object, 0.2);
    extruded_layer(object, 0.4);
    support_layer(object, 0.20005);
    support_layer(object, 0.4002);
    const auto records = GCode::collect_layers_to_print(*object);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_NE(records[0].object_layer, nullptr);
    EXPECT_NE(records[0].support_layer, nullptr);
    EXPECT_NEAR(records[0].print_z(), 0.200025, 1e-9);
    EXPECT_NE(records[1].object_layer, nullptr);
    EXPECT_EQ(records[1].support_layer, nullptr);
    EXPECT_EQ(records[2].object_layer, nullptr);
    EXPECT_NEAR(records[2].print_z(), 0.4002, 1e-9);
    EXPECT_EQ(records[2].layer(), records[2].support_layer);
}

TEST(GCodeLayersToPrint, AnEmptyFirstLayerIsRefusedUnlessItsSupportPrints)
{
    {
        OrderingPrint p;
        FixtureObject *object = p.add_object();
        p.add_region(object, 1);
        OrderingPrint::add_layer(object, 0.2);
        support_layer(object, 0.2, false);
        extruded_layer(object, 0.4);
        try {
            GCode::collect_layers_to_print(*object);
            FAIL() << "an object with an empty first layer was accepted";
        } catch (const SlicingError &e) {
            EXPECT_NE(std::string(e.what()).find("One object has empty initial layer"), std::string::npos);
            EXPECT_EQ(e.objectId(), size_t(object->id().id));
        }
    }
    OrderingPrint p;
    FixtureObject *object = p.add_object();
    p.add_region(object, 1);
    OrderingPrint::add_layer(object, 0.2);
    support_layer(object, 0.2, true);
    extruded_layer(object, 0.4);
    EXPECT_EQ(GCode::collect_layers_to_print(*object).size(), 2u);
}

// Tree supports leave the support layers no branch reaches empty, at zero
// height and print z: they make no record, not even an empty first one.
TEST(GCodeLayersToPrint, EmptyZeroHeightSupportLayersAreLeftOut)
{
    OrderingPrint p;
    FixtureObject *object = p.add_object();
    p.add_region(object, 1);
    extruded_layer(object, 0.2);
    extruded_layer(object, 0.4);
    extruded_layer(object, 0.6);
    object->add_support_layer(0, 0., 0.);
    const SupportLayer *printed = support_layer(object, 0.4);
    object->add_support_layer(2, 0., 0.);
    const auto records = GCode::collect_layers_to_print(*object);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].support_layer, nullptr);
    EXPECT_EQ(records[1].support_layer, printed);
    EXPECT_EQ(records[2].support_layer, nullptr);
    for (const auto &r : records)
        EXPECT_NE(r.object_layer, nullptr);
}

TEST(GCodeLayersToPrint, GapsInAnObjectAreReportedOnce)
{
    OrderingPrint p;
    p.print.set_started(PrintStep::GCodeExport);
    FixtureObject *object = p.add_object(1, 0.2);
    object->m_config.support_top_z_distance.value = 0.15;
    p.add_region(object, 1);
    extruded_layer(object, 0.2);
    extruded_layer(object, 0.8);
    extruded_layer(object, 1.0);
    EXPECT_EQ(GCode::collect_layers_to_print(*object).size(), 3u);
    const auto state = p.print.step_state_with_warnings(PrintStep::GCodeExport);
    ASSERT_EQ(state.warnings.size(), 1u);
    const std::string &text = state.warnings.front().message;
    EXPECT_NE(text.find("between 0.2 and 0.8."), std::string::npos);
    EXPECT_EQ(text.find("and 1."), std::string::npos);
    EXPECT_NE(text.find("Object: "), std::string::npos);
}

TEST(GCodeLayersToPrint, AllObjectsMergeByHeightAndAllRefusalsComeTogether)
{
    OrderingPrint p;
    FixtureObject *a = p.add_object();
    FixtureObject *b = p.add_object();
    p.add_region(a, 1);
    p.add_region(b, 1);
    extruded_layer(a, 0.2);
    extruded_layer(a, 0.4);
    extruded_layer(b, 0.20005);
    extruded_layer(b, 0.25, 0.05);
    const auto merged = GCode::collect_layers_to_print(p.print);
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_NEAR(merged[0].first, 0.200025, 1e-9);
    EXPECT_NE(merged[0].second[0].object_layer, nullptr);
    EXPECT_NE(merged[0].second[1].object_layer, nullptr);
    EXPECT_NEAR(merged[1].first, 0.25, 1e-9);
    EXPECT_EQ(merged[1].second[0].print_object, nullptr);
    EXPECT_EQ(merged[1].second[1].print_object, b);
    EXPECT_EQ(merged[2].second[1].print_object, nullptr);

    OrderingPrint bad;
    FixtureObject *c = bad.add_object();
    FixtureObject *d = bad.add_object();
    bad.add_region(c, 1);
    bad.add_region(d, 1);
    OrderingPrint::add_layer(c, 0.2);
    OrderingPrint::add_layer(d, 0.2);
    try {
        GCode::collect_layers_to_print(bad.print);
        FAIL() << "objects with empty first layers were accepted";
    } catch (const SlicingErrors &e) {
        ASSERT_EQ(e.errors().size(), 2u);
        EXPECT_EQ(e.errors()[0].objectId(), size_t(c->id().id));
        EXPECT_EQ(e.errors()[1].objectId(), size_t(d->id().id));
    }
}

TEST(GCodeLayersToPrint, InstancesFollowModelOrderAndSkipObjectsWithoutALayer)
{
    OrderingPrint p;
    Model &model = p.print.m_model;
    ModelObject *ma = model.add_object();
    ModelObject *mb = model.add_object();
    ModelObject *off_plate = model.add_object();
    ModelInstance *a0 = ma->add_instance();
    ModelInstance *a1 = ma->add_instance();
    ModelInstance *b0 = mb->add_instance();
    off_plate->add_instance();
    a1->label_with_loaded_id = true;
    a1->loaded_id = 77;

    auto *a = new FixtureObject(&p.print, ma);
    auto *b = new FixtureObject(&p.print, mb);
    p.print.m_objects = {b, a}; // print order differs from model order
    b->m_instances.push_back(PrintInstance{b, b0, Point(0, 0)});
    a->m_instances.push_back(PrintInstance{a, a0, Point(0, 0)});
    a->m_instances.push_back(PrintInstance{a, a1, Point(0, 0)});

    const auto ordered = sort_object_instances_by_model_order(p.print, true);
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered[0]->print_object, a);
    EXPECT_EQ(ordered[1]->print_object, a);
    EXPECT_EQ(ordered[2]->print_object, b);
    EXPECT_EQ(b0->arrange_order, 3);
    EXPECT_EQ(a0->arrange_order + a1->arrange_order, 3);

    // The layer has only object b: a's instances are skipped.
    std::vector<GCode::LayerToPrint> layers(2);
    layers[0].print_object = b;
    std::vector<GCode::ObjectByExtruder> by_extruder(2);
    auto instances = GCode::sort_print_object_instances(by_extruder, layers, &ordered, 0);
    ASSERT_EQ(instances.size(), 1u);
    EXPECT_EQ(&instances[0].print_object, b);
    EXPECT_EQ(instances[0].slot_index, 0u);
    EXPECT_EQ(instances[0].label_object_id, size_t(b0->id().id));

    layers[1].print_object = a;
    instances = GCode::sort_print_object_instances(by_extruder, layers, &ordered, 0);
    ASSERT_EQ(instances.size(), 3u);
    EXPECT_EQ(&instances[0].object_by_extruder, &by_extruder[1]);
    EXPECT_EQ(&instances[1].object_by_extruder, &by_extruder[1]);
    const size_t loaded = instances[0].instance_id == 1 ? instances[0].label_object_id : instances[1].label_object_id;
    EXPECT_EQ(loaded, 77u);

    // Without an ordering: one entry per slot with the given instance.
    instances = GCode::sort_print_object_instances(by_extruder, layers, nullptr, 1);
    ASSERT_EQ(instances.size(), 2u);
    EXPECT_EQ(instances[1].instance_id, 1u);
    EXPECT_EQ(instances[1].label_object_id, 77u);
}

TEST(GCodeGrouping, RegionAppendKeepsOverridesParallelAndPerCopyFiltersThem)
{
    ExtrusionEntityCollection sortable;
    for (int i = 0; i < 5; ++i)
        add_extrusion(sortable, ExtrusionRole::InnerWall);
    ExtrusionEntityCollection fixed;
    add_extrusion(fixed, ExtrusionRole::InnerWall);
    fixed.no_sort = true;

    GCode::ObjectByExtruder::Island::Region region;
    region.append(GCode::ObjectByExtruder::Island::Region::PERIMETERS, &sortable, nullptr);
    EXPECT_EQ(region.perimeters.size(), 5u);
    region.append(GCode::ObjectByExtruder::Island::Region::PERIMETERS, &fixed, nullptr);
    EXPECT_EQ(region.perimeters.size(), 6u);
    EXPECT_EQ(region.perimeters.back(), &fixed);
    EXPECT_TRUE(region.perimeters_overrides.empty());
    EXPECT_THROW(region.append(7, &fixed, nullptr), InvalidArgument);

    // Two overridden infills, then a plain one.
    const ExtruderPerCopy wipe_copy0 = {1, -1}; // copy 0 purges with 1, copy 1 prints with 0
    const ExtruderPerCopy plain = {-1, -1};
    ExtrusionEntityCollection a, b, c;
    for (auto *coll : {&a, &b, &c}) {
        add_extrusion(*coll, ExtrusionRole::SparseInfill);
        coll->no_sort = true;
    }
    GCode::ObjectByExtruder::Island island;
    island.by_region.resize(1);
    island.by_region[0].append(GCode::ObjectByExtruder::Island::Region::INFILL, &a, &wipe_copy0);
    island.by_region[0].append(GCode::ObjectByExtruder::Island::Region::INFILL, &b, &plain);
    island.by_region[0].append(GCode::ObjectByExtruder::Island::Region::INFILL, &c, nullptr);
    EXPECT_EQ(island.by_region[0].infills_overrides.size(), 2u);

    std::vector<GCode::ObjectByExtruder::Island::Region> scratch;
    using V = std::vector<const ExtrusionEntity *>;
    EXPECT_EQ(island.by_region_per_copy(scratch, 0, 1, true)[0].infills, (V{&a}));
    EXPECT_EQ(island.by_region_per_copy(scratch, 0, 0, false)[0].infills, (V{&b, &c}));
    EXPECT_EQ(island.by_region_per_copy(scratch, 1, 0, false)[0].infills, (V{&a, &b, &c}));
    EXPECT_TRUE(island.by_region_per_copy(scratch, 1, 1, true)[0].infills.empty());

    // Without overrides: nothing in the wiping pass, the island itself otherwise.
    GCode::ObjectByExtruder::Island bare;
    bare.by_region.resize(1);
    bare.by_region[0].append(GCode::ObjectByExtruder::Island::Region::INFILL, &c, nullptr);
    EXPECT_TRUE(bare.by_region_per_copy(scratch, 0, 0, true).empty());
    EXPECT_EQ(&bare.by_region_per_copy(scratch, 0, 0, false), &bare.by_region);
}

TEST(GCodeGrouping, ExtrusionsGoToTheSmallestIslandHoldingTheirFirstPoint)
{
    GroupingPrint p(2);
    FixtureObject *object = p.add_object();
    p.region(object, 1);
    p.region(object, 2);
    Layer *layer = OrderingPrint::add_layer(object, 0.2);
    ExPolygon frame = square_mm(0, 0, 20);
    frame.holes.push_back(square_mm(5, 5, 10).contour);
    frame.holes.back().reverse();
    layer->sliced_polygons = {frame, square_mm(8, 8, 4)};

    auto place = [](ExtrusionEntityCollection *collection, double x, double y) {
        auto *path = dynamic_cast<ExtrusionPath *>(collection->entities.front());
        path->polyline.points = {Point(coord_t(scale_(x)), coord_t(scale_(y))), Point(coord_t(scale_(x + 1)), coord_t(scale_(y)))};
    };
    place(add_extrusion(layer->get_region(0)->perimeters, ExtrusionRole::OuterWall), 9, 9);    // inner island
    place(add_extrusion(layer->get_region(0)->perimeters, ExtrusionRole::OuterWall), 1, 1);    // frame
    place(add_extrusion(layer->get_region(0)->fills, ExtrusionRole::SparseInfill), 50, 50);    // nowhere
    place(add_extrusion(layer->get_region(0)->fills, ExtrusionRole::SparseInfill), 20, 1);     // on the box's max x
    place(add_extrusion(layer->get_region(1)->perimeters, ExtrusionRole::OuterWall), 10, 10);  // extruder 1

    std::vector<GCode::LayerToPrint> layers(1);
    layers[0].object_layer = layer;
    layers[0].print_object = object;
    LayerTools tools(0.2);
    tools.extruders = {0, 1};
    GCode::ObjectsByExtruder grouped;
    GCode::group_extrusions(p.print, layers, tools, grouped);

    ASSERT_EQ(grouped.size(), 2u);
    const auto &islands = grouped.at(0)[0].islands;
    ASSERT_EQ(islands.size(), 3u);
    ASSERT_EQ(islands[1].by_region.size(), 2u);
    EXPECT_EQ(islands[1].by_region[0].perimeters.size(), 1u);
    EXPECT_EQ(islands[0].by_region[0].perimeters.size(), 1u);
    EXPECT_EQ(islands[2].by_region[0].infills.size(), 2u);
    EXPECT_TRUE(islands[0].by_region[0].infills.empty());
    const auto &second = grouped.at(1)[0].islands;
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[1].by_region[1].perimeters.size(), 1u);
}

TEST(GCodeGrouping, AnExtruderMissingFromTheLayerFallsToItsLastExtruder)
{
    GroupingPrint p(3);
    FixtureObject *object = p.add_object();
    p.region(object, 3);
    Layer *layer = extruded_layer(object, 0.2);
    std::vector<GCode::LayerToPrint> layers(1);
    layers[0].object_layer = layer;
    layers[0].print_object = object;
    LayerTools tools(0.2);
    tools.extruders = {1, 0};
    GCode::ObjectsByExtruder grouped;
    GCode::group_extrusions(p.print, layers, tools, grouped);
    ASSERT_EQ(grouped.size(), 1u);
    EXPECT_EQ(grouped.begin()->first, 0u);
}

TEST(GCodeGrouping, SupportExtrudersFollowTheOptionsAndAvoidSolubleFilament)
{
    struct Case
    {
        int support, interface;
        ExtrusionRole role;
        std::vector<unsigned char> soluble;
        std::vector<unsigned int> extruders;
        std::map<unsigned int, ExtrusionRole> expected;
    };
    const Case cases[] = {
        // Interface only, both open, the first extruder soluble: one record for the other.
        {0, 0, ExtrusionRole::SupportInterface, {1, 0}, {0, 1}, {{1, ExtrusionRole::Multiple}}},
        // Mixed support on two fixed extruders.
        {2, 3, ExtrusionRole::Multiple, {0, 0, 0}, {0, 1, 2},
         {{1, ExtrusionRole::Support}, {2, ExtrusionRole::SupportInterface}}},
        // Same extruder for both: one record.
        {2, 2, ExtrusionRole::Multiple, {0, 0}, {0, 1}, {{1, ExtrusionRole::Multiple}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.support << "/" << c.interface);
        GroupingPrint p(c.soluble.size());
        p.print.m_config.filament_soluble.values = c.soluble;
        FixtureObject *object = p.add_object();
        object->m_config.support_filament.value = c.support;
        object->m_config.support_interface_filament.value = c.interface;
        p.region(object, 1);
        SupportLayer *support = support_layer(object, 0.2, true, c.role == ExtrusionRole::Multiple ? ExtrusionRole::Support : c.role);
        if (c.role == ExtrusionRole::Multiple)
            add_extrusion(support->support_fills, ExtrusionRole::SupportInterface);
        std::vector<GCode::LayerToPrint> layers(1);
        layers[0].support_layer = support;
        layers[0].print_object = object;
        LayerTools tools(0.2);
        tools.extruders = c.extruders;
        GCode::ObjectsByExtruder grouped;
        GCode::group_extrusions(p.print, layers, tools, grouped);
        ASSERT_EQ(grouped.size(), c.expected.size());
        for (const auto &[extruder, role] : c.expected) {
            ASSERT_TRUE(grouped.count(extruder)) << extruder;
            EXPECT_EQ(grouped.at(extruder)[0].support, &support->support_fills);
            EXPECT_EQ(grouped.at(extruder)[0].support_extrusion_role, role);
        }
    }
}
