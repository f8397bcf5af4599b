#include "PrintFixture.hpp"

#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/SupportLayer.hpp"
#include "core/support/TreeSupportData.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

using Extruders = std::vector<unsigned int>;

struct QueryPrint
{
    FixturePrint print;
    std::vector<std::unique_ptr<PrintRegion>> regions;

    QueryPrint()
    {
        print.m_config.nozzle_diameter.values   = { 0.4 };
        print.m_config.filament_diameter.values = { 1.75, 1.75, 1.75, 1.75 };
        print.m_config.filament_colour.values   = { "#000", "#111", "#222" };
    }

    // An object whose model object has one cube part, one region and one
    // instance at `shift_mm`.
    FixtureObject *add_object(int wall_filament = 1, Vec2d shift_mm = Vec2d::Zero())
    {
        ModelObject *model_object = print.m_model.add_object("cube", "", TriangleMesh(its_make_cube(10, 10, 10)));
        ModelInstance *instance = model_object->add_instance();
        auto *object = new FixtureObject(&print, model_object);
        print.m_objects.push_back(object);
        PrintRegionConfig config;
        config.wall_loops.value = 2;
        config.wall_filament.value = wall_filament;
        config.sparse_infill_density.value = 0;
        config.top_shell_layers.value = 0;
        config.bottom_shell_layers.value = 0;
        regions.push_back(std::make_unique<PrintRegion>(config));
        object->m_all_regions.push_back(regions.back().get());
        object->m_config.brim_type.value = btNoBrim;
        object->m_instances.push_back(
            PrintInstance{ object, instance, Point(coord_t(scale_(shift_mm.x())), coord_t(scale_(shift_mm.y()))) });
        return object;
    }
};

} // namespace

TEST(PrintQueries, PrintWithoutObjects)
{
    QueryPrint q;
    EXPECT_FALSE(q.print.is_step_done(PrintObjectStep::Slice));
    EXPECT_TRUE(q.print.object_extruders().empty());
    EXPECT_TRUE(q.print.support_material_extruders().empty());
    EXPECT_TRUE(q.print.extruders(true).empty());
    EXPECT_EQ(q.print.num_object_instances(), 0u);
    EXPECT_EQ(q.print.max_allowed_layer_height(), 0.);
    EXPECT_FALSE(q.print.has_support_material());
}

TEST(PrintQueries, ObjectExtrudersAreZeroBasedSortedUnique)
{
    QueryPrint q;
    q.add_object(0);                        // wall filament 0 -> extruder 0
    FixtureObject *second = q.add_object(3); // walls on extruder 3 -> 2
    ModelObject *mo = second->model_object();
    mo->volumes.front()->config.set("extruder", 2); // the part itself: 1
    mo->layer_config_ranges[{ 1., 2. }].set("extruder", 4);
    mo->layer_config_ranges[{ 2., 3. }].set("extruder", 0); // contributes nothing
    EXPECT_EQ(q.print.object_extruders(), (Extruders{ 0, 1, 2, 3 }));
    EXPECT_EQ(q.print.num_object_instances(), 2u);
}

TEST(PrintQueries, SupportAndToolChangeExtruders)
{
    struct Case
    {
        const char *name;
        int support, interface;
        bool enable;
        Extruders expected;
    };
    const Case cases[] = {
        { "no support", 2, 3, false, {} },
        { "support 2 and 3", 2, 3, true, { 1, 2 } },
        { "past the filaments reads 0", 5, 2, true, { 0, 1 } },
        { "current extruder adds the object's", 0, 2, true, { 0, 1, 2 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QueryPrint q;
        FixtureObject *object = q.add_object(3);
        object->m_config.enable_support.value = c.enable;
        object->m_config.support_filament.value = c.support;
        object->m_config.support_interface_filament.value = c.interface;
        EXPECT_EQ(q.print.support_material_extruders(), c.expected);
        EXPECT_EQ(q.print.has_support_material(), c.enable);
    }

    QueryPrint q;
    q.add_object(1);
    auto &plate = q.print.m_model.custom_gcode_per_plate[q.print.m_model.current_plate_index];
    plate.gcodes.push_back({ 1., CustomGCode::ToolChange, 4, "", "" }); // 3 colours: not counted
    plate.gcodes.push_back({ 2., CustomGCode::ToolChange, 3, "", "" });
    EXPECT_EQ(q.print.extruders(false), (Extruders{ 0 }));
    EXPECT_EQ(q.print.extruders(true), (Extruders{ 0, 2 }));
}

TEST(PrintQueries, MaxAllowedLayerHeight)
{
    QueryPrint q;
    q.add_object(3); // extruder index 2, one nozzle value only
    q.print.m_config.nozzle_diameter.values = { 0.6 };
    EXPECT_DOUBLE_EQ(q.print.max_allowed_layer_height(), 0.6);
    q.print.m_config.nozzle_diameter.values = { 0.4, 0.6, 0.8, 0.2 };
    q.add_object(4);
    EXPECT_DOUBLE_EQ(q.print.max_allowed_layer_height(), 0.8);
}

TEST(PrintQueries, PlateOriginAndPrintSpace)
{
    QueryPrint q;
    q.print.set_plate_origin(Vec3d(200, 0, 0));
    FixtureObject *object = q.add_object(1, Vec2d(210, 10));
    const Point shift = object->instances().front().shift_without_plate_offset();
    EXPECT_EQ(shift, Point(coord_t(scale_(10.)), coord_t(scale_(10.))));
    const Vec2d print_space = q.print.translate_to_print_space(object->instances().front().shift);
    EXPECT_NEAR(print_space.x(), 10., 1e-9);
    EXPECT_NEAR(print_space.y(), 10., 1e-9);
    EXPECT_EQ(object->get_instances_shift_without_plate_offset(), (std::vector<Point>{ shift }));

    EXPECT_FALSE(q.print.enable_timelapse_print());
    q.print.m_config.timelapse_type.value = tlSmooth;
    EXPECT_TRUE(q.print.enable_timelapse_print());
}

TEST(PrintQueries, LayersSortedByObjectBoxArea)
{
    QueryPrint q;
    const double areas[] = { 10, 30, 20 };
    for (double area : areas) {
        FixtureObject *object = q.add_object();
        for (int i = 1; i <= 3; ++i) {
            Layer *layer = object->add_layer(i, 0.2, 0.2 * i, 0.2 * i - 0.1);
            layer->overhang_bbox = BoundingBox(Point(0, 0), Point(coord_t(scale_(area)), coord_t(scale_(1.))));
        }
    }
    std::vector<std::vector<const Layer *>> layers;
    std::vector<BoundingBox> boxes;
    std::vector<Points> shifts(5);
    auto order = q.print.layers_sorted_for_object(0.3f, float(0.6 - 0.00005), layers, boxes, shifts);
    EXPECT_EQ(order, (std::vector<size_t>{ 1, 2, 0 }));
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0].size(), 2u); // 0.6 lies within 1e-4 above the end
    EXPECT_EQ(shifts.size(), 3u);

    layers.clear();
    boxes.clear();
    q.print.layers_sorted_for_object(0.3f, float(0.6 - 0.0002), layers, boxes, shifts);
    EXPECT_EQ(layers[0].size(), 1u);
}

TEST(PrintQueries, AutoAssignExtruders)
{
    Model model;
    ModelObject *single = model.add_object("one", "", TriangleMesh(its_make_cube(1, 1, 1)));
    single->volumes.front()->set_material_id("pla");
    Print::auto_assign_extruders(single);
    EXPECT_FALSE(single->volumes.front()->config.has("extruder"));

    ModelObject *two = model.add_object("two", "", TriangleMesh(its_make_cube(1, 1, 1)));
    ModelVolume *negative = two->add_volume(TriangleMesh(its_make_cube(1, 1, 1)), ModelVolumeType::NegativePart);
    two->volumes.front()->set_material_id("pla");
    negative->set_material_id("pla");
    Print::auto_assign_extruders(two);
    ASSERT_TRUE(two->volumes.front()->config.has("extruder"));
    EXPECT_EQ(two->volumes.front()->config.opt_int("extruder"), 1);
    EXPECT_FALSE(negative->config.has("extruder"));
}

TEST(PrintQueries, FirstLayerBoxAndWallExtruder)
{
    QueryPrint q;
    FixtureObject *object = q.add_object(3, Vec2d(5, 0));
    Layer *first = object->add_layer(0, 0.2, 0.2, 0.1);
    first->sliced_polygons = { square_mm(0, 0, 10) };
    object->first_layer_brim_box = BoundingBox(Point(-1, -1), Point(1, 1));
    float area = 0, height = 0;
    std::string name;
    BoundingBox box = object->get_first_layer_bbox(area, height, name);
    EXPECT_EQ(name, "cube");
    EXPECT_FLOAT_EQ(height, 0.2f);
    EXPECT_EQ(box.min, Point(coord_t(scale_(5.)), 0));
    EXPECT_NEAR(area, float(square_mm(0, 0, 10).area()), 1e6);

    object->m_config.brim_type.value = btAutoBrim; // with a brim: the brim's box
    EXPECT_EQ(object->get_first_layer_bbox(area, height, name).min, Point(-1, -1));
    object->m_config.raft_layers.value = 2; // with a raft: the islands again
    EXPECT_EQ(object->get_first_layer_bbox(area, height, name).min, Point(coord_t(scale_(5.)), 0));

    // No extrusions on the first layer: the filament count.
    first->add_region(object->all_regions().front());
    EXPECT_EQ(getObjectExtruderMap(q.print).at(object->id()), 4u);
    ExtrusionPath wall(ExtrusionRole::OuterWall, 0.01, 0.4f, 0.2f);
    wall.polyline.points = { Point(0, 0), Point(10, 0) };
    first->get_region(0)->perimeters.append(wall);
    EXPECT_EQ(getObjectExtruderMap(q.print).at(object->id()), 3u);
    object->first_layer_wall_extruders = { 2 };
    EXPECT_EQ(getObjectExtruderMap(q.print).at(object->id()), 2u);
}

TEST(PrintObjectLayers, LookupsByHeight)
{
    QueryPrint q;
    FixtureObject *object = q.add_object();
    EXPECT_EQ(object->get_layer_at_bottomz(0., 1e-4), nullptr);
    EXPECT_EQ(object->get_layer_idx_get_printz(1., 1e-4), -1);
    for (int i = 0; i < 4; ++i)
        object->add_layer(i, 0.2, 0.2 * (i + 1), 0.2 * i + 0.1);
    const Layer *second = object->get_layer(1);
    const double z = second->print_z;

    EXPECT_EQ(object->get_layer_at_printz(z), second);
    EXPECT_EQ(object->get_layer_at_printz(z + 1e-9), nullptr); // exact form: any difference misses
    EXPECT_EQ(object->get_layer_at_printz(z, 0.), second);
    EXPECT_EQ(object->get_layer_at_printz(z + 5e-5, 1e-4), second);
    EXPECT_EQ(object->get_layer_at_printz(z + 0.1, 1e-4), nullptr);
    EXPECT_EQ(object->get_first_layer_bellow_printz(z + 0.1, 1e-4), second);
    EXPECT_EQ(object->get_first_layer_bellow_printz(0.1, 1e-4), nullptr);
    EXPECT_EQ(object->get_layer_idx_get_printz(0.1, 1e-4), -1);
    EXPECT_EQ(object->get_layer_idx_get_printz(10., 1e-4), 4);
    EXPECT_EQ(object->get_layer_idx_get_printz(z, 1e-4), 2);
    EXPECT_EQ(object->get_layer_at_bottomz(0.2, 1e-4), second);
    EXPECT_EQ(object->get_layer_at_bottomz(0.3, 1e-4), nullptr);
}

TEST(PrintObjectLayers, SupportLayersAppendedAndInsertedInPlace)
{
    QueryPrint q;
    FixtureObject *object = q.add_object();
    SupportLayer *normal = object->add_support_layer(0, 0.2, 0.2);
    SupportLayer *tree = object->add_tree_support_layer(1, 0.3, 0.5, 0.35);
    SupportLayer *top = object->add_tree_support_layer(2, 0.2, 0.7, 0.6);
    ASSERT_EQ(object->support_layers(), (std::vector<SupportLayer *> { normal, tree, top }));

    struct Expect { const SupportLayer *layer; size_t id; double height, print_z, slice_z; int kind; };
    const Expect appended[] = {
        { normal, 0, 0.2, 0.2, -1., 0 }, // a normal layer has no slice height
        { tree, 1, 0.3, 0.5, 0.35, 1 },
        { top, 2, 0.2, 0.7, 0.6, 1 },
    };
    for (const Expect &e : appended) {
        SCOPED_TRACE(e.id);
        EXPECT_EQ(e.layer->id(), e.id);
        EXPECT_EQ(e.layer->object(), object);
        EXPECT_DOUBLE_EQ(e.layer->height, e.height);
        EXPECT_DOUBLE_EQ(e.layer->print_z, e.print_z);
        EXPECT_DOUBLE_EQ(e.layer->slice_z, e.slice_z);
        EXPECT_EQ(e.layer->support_type, e.kind);
        EXPECT_EQ(e.layer->interface_id, 0);
        EXPECT_EQ(e.layer->upper_layer, nullptr);
        EXPECT_EQ(e.layer->lower_layer, nullptr);
    }
    EXPECT_EQ(object->get_support_layer_at_printz(0.5, 1e-4), tree);

    // Inserting keeps the others in order and gives a normal layer; a
    // position past the end appends.
    const size_t at = object->insert_support_layer(1, 7, 3, 0.1, 0.3, 0.25);
    ASSERT_EQ(at, 1u);
    const SupportLayer *inserted = object->support_layers()[1];
    EXPECT_EQ(inserted->id(), 7u);
    EXPECT_EQ(inserted->interface_id, 3);
    EXPECT_EQ(inserted->support_type, 0);
    EXPECT_DOUBLE_EQ(inserted->slice_z, 0.25);
    EXPECT_EQ(object->insert_support_layer(99, 8, 0, 0.1, 0.8, 0.75), 4u);
    EXPECT_EQ(object->insert_support_layer(0, 9, 0, 0.1, 0.1, 0.05), 0u);
    std::vector<double> zs;
    for (const SupportLayer *l : object->support_layers())
        zs.push_back(l->print_z);
    EXPECT_EQ(zs, (std::vector<double> { 0.1, 0.2, 0.3, 0.5, 0.7, 0.8 }));
    EXPECT_EQ(object->get_support_layer_at_printz(0.3, 1e-4), inserted);

    object->clear_support_layers();
    EXPECT_EQ(object->support_layer_count(), 0u);
}

TEST(PrintObjectLayers, TreeSupportPreviewCacheMadeOnceUntilReset)
{
    QueryPrint q;
    FixtureObject *object = q.add_object();
    object->m_config.support_object_xy_distance.value = 0.6;
    for (int i = 0; i < 3; ++i)
        object->add_layer(i, 0.2, 0.2 * (i + 1), 0.2 * i + 0.1)->sliced_polygons = { square_mm(0, 0, 10) };
    EXPECT_FALSE(object->has_tree_support_preview_cache());

    std::shared_ptr<TreeSupportData> first = object->alloc_tree_support_preview_cache();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->layer_count(), 3u);
    EXPECT_EQ(first->xy_distance(), 0.6);
    EXPECT_EQ(first->radius_sample_resolution(), double(0.2f)); // single precision on purpose
    // Later calls hand out the same data, with what earlier users put in it,
    // even after the object's layers changed.
    first->create_node(Point(0, 0), 0, 1, 0, true, nullptr, 0.4, 0.2);
    object->add_layer(3, 0.2, 0.8, 0.7);
    const std::shared_ptr<TreeSupportData> again = object->alloc_tree_support_preview_cache();
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->node_count(), 1u);
    EXPECT_EQ(again->layer_count(), 3u);

    // Reset: the holders keep theirs, the next call builds from the current layers.
    object->reset_tree_support_preview_cache();
    EXPECT_FALSE(object->has_tree_support_preview_cache());
    EXPECT_EQ(first->node_count(), 1u);
    const std::shared_ptr<TreeSupportData> fresh = object->alloc_tree_support_preview_cache();
    EXPECT_NE(fresh, first);
    EXPECT_EQ(fresh->layer_count(), 4u);
    EXPECT_EQ(fresh->node_count(), 0u);
}
