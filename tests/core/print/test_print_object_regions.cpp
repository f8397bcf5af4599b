// Region sets: layer ranges, the mapping of parts, modifiers and painted
// colours to deduplicated regions, verification of changed settings, volume
// boxes per range and their cache, and the region and object settings taken
// from the model.

#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintObjectRegions.hpp"
#include "core/print/PrintRegion.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>

using namespace Kerfa;

namespace {

using Regions = PrintObjectRegions;

TriangleMesh cube(double x, double y, double z, const Vec3f &at = Vec3f::Zero())
{
    TriangleMesh mesh(its_make_cube(x, y, z));
    if (at != Vec3f::Zero())
        mesh.translate(at);
    return mesh;
}

ModelVolumePtrs volumes_of(const ModelObject &object)
{
    ModelVolumePtrs out;
    for (const auto &v : object.volumes)
        out.push_back(v.get());
    return out;
}

std::unique_ptr<Regions> generate(const ModelObject &object, size_t num_extruders = 1, const std::vector<unsigned int> &painting = {})
{
    LayerRanges ranges;
    ranges.assign(object.layer_config_ranges);
    return std::unique_ptr<Regions>(generate_print_object_regions(nullptr, volumes_of(object), ranges, PrintRegionConfig(),
                                                                  Transform3d::Identity(), num_extruders, 0.f, painting));
}

// A part of 10 mm with its lower corner at the origin.
ModelObject *part_object(Model &model)
{
    ModelObject *object = model.add_object("part", "", cube(10, 10, 10));
    object->add_instance();
    return object;
}

} // namespace

TEST(LayerRanges, CoverTheObjectWithoutGaps)
{
    struct Case
    {
        std::vector<t_layer_height_range> ranges;
        std::vector<std::pair<t_layer_height_range, bool>> expected; // range, has settings
    };
    const Case cases[] = {
        { {}, { { { 0., DBL_MAX }, false } } },
        { { { 2., 5. } }, { { { 0., 2. }, false }, { { 2., 5. }, true }, { { 5., DBL_MAX }, false } } },
        { { { -1., 2. } }, { { { 0., 2. }, true }, { { 2., DBL_MAX }, false } } },
        // Ending within 1e-4 of the previous end adds nothing; an overlap is trimmed.
        { { { 0., 2. }, { 1., 2.00005 } }, { { { 0., 2. }, true }, { { 2., DBL_MAX }, false } } },
        { { { 0., 2. }, { 1., 3. } }, { { { 0., 2. }, true }, { { 2., 3. }, true }, { { 3., DBL_MAX }, false } } },
    };
    for (const Case &c : cases) {
        t_layer_config_ranges map;
        for (const auto &r : c.ranges)
            map[r].set("wall_loops", 4);
        LayerRanges ranges;
        ranges.assign(map);
        ASSERT_EQ(ranges.size(), c.expected.size());
        for (size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_EQ(ranges[i].z_range, c.expected[i].first) << i;
            EXPECT_EQ(ranges[i].config != nullptr, c.expected[i].second) << i;
        }
    }
}

TEST(PrintObjectRegions, PartsWithEqualSettingsShareARegion)
{
    Model model;
    ModelObject *object = part_object(model);
    object->add_volume(cube(10, 10, 10, Vec3f(20, 0, 0)));                              // same settings
    object->add_volume(cube(10, 10, 10, Vec3f(40, 0, 0)))->config.set("wall_loops", 5); // its own region
    object->add_volume(cube(2, 2, 2, Vec3f(1, 1, 1)), ModelVolumeType::NegativePart);
    object->add_volume(cube(2, 2, 2, Vec3f(1, 1, 1)), ModelVolumeType::SupportEnforcer);

    std::unique_ptr<Regions> regions = generate(*object);
    ASSERT_EQ(regions->layer_ranges.size(), 1u);
    ASSERT_EQ(regions->all_regions.size(), 2u);
    for (size_t i = 0; i < regions->all_regions.size(); ++i)
        EXPECT_EQ(regions->all_regions[i]->print_object_region_id(), int(i));
    EXPECT_EQ(regions->all_regions[1]->config().wall_loops.value, 5);
    const auto &vr = regions->layer_ranges.front().volume_regions;
    ASSERT_EQ(vr.size(), 4u); // the enforcer takes no part
    EXPECT_EQ(vr[0].region, vr[1].region);
    EXPECT_EQ(vr[2].region, regions->all_regions[1].get());
    EXPECT_EQ(vr[3].region, nullptr);
    EXPECT_EQ(vr[3].parent, -1);
    EXPECT_EQ(regions->cached_volume_ids.size(), 4u);
}

TEST(PrintObjectRegions, ModifiersChangeTheRegionsTheyOverlap)
{
    Model model;
    ModelObject *object = part_object(model);
    ModelVolume *denser = object->add_volume(cube(4, 4, 4, Vec3f(3, 3, 3)), ModelVolumeType::ModifierPart);
    denser->config.set_key_value("sparse_infill_density", new ConfigOptionPercent(50.));
    ModelVolume *neutral = object->add_volume(cube(4, 4, 4, Vec3f(3, 3, 3)), ModelVolumeType::ModifierPart);
    neutral->config.set("wall_loops", PrintRegionConfig().wall_loops.value);
    ModelVolume *above = object->add_volume(cube(4, 4, 4, Vec3f(3, 3, 20)), ModelVolumeType::ModifierPart);
    above->config.set_key_value("sparse_infill_density", new ConfigOptionPercent(70.));

    std::unique_ptr<Regions> regions = generate(*object);
    ASSERT_EQ(regions->all_regions.size(), 2u);
    EXPECT_DOUBLE_EQ(regions->all_regions[1]->config().sparse_infill_density.value, 50);
    const auto &range = regions->layer_ranges.front();
    ASSERT_EQ(range.volume_regions.size(), 3u); // the modifier above touches nothing
    EXPECT_EQ(range.volume_regions[1].model_volume, denser);
    EXPECT_EQ(range.volume_regions[1].parent, 0);
    EXPECT_EQ(range.volume_regions[1].region, regions->all_regions[1].get());
    // Recorded over the part it leaves unchanged, with the part's region.
    EXPECT_EQ(range.volume_regions[2].model_volume, neutral);
    EXPECT_EQ(range.volume_regions[2].parent, 0);
    EXPECT_EQ(range.volume_regions[2].region, range.volume_regions[0].region);
    // The modifier's box grown by its parent chain is the part's.
    const BoundingBoxf3f chain = find_modifier_volume_extents(range, 1);
    EXPECT_EQ(chain.min, range.volume_regions[0].bbox->min);
    EXPECT_EQ(chain.max, range.volume_regions[0].bbox->max);
}

TEST(PrintObjectRegions, LayerRangeSettingsAndPaintingAddRegions)
{
    Model model;
    ModelObject *object = part_object(model);
    object->layer_config_ranges[{ 2., 5. }].set("wall_loops", 6);
    std::unique_ptr<Regions> regions = generate(*object);
    ASSERT_EQ(regions->layer_ranges.size(), 3u);
    EXPECT_EQ(regions->all_regions.size(), 2u);
    EXPECT_EQ(regions->layer_ranges[1].volume_regions.front().region->config().wall_loops.value, 6);
    EXPECT_EQ(regions->layer_ranges[0].volume_regions.front().region, regions->layer_ranges[2].volume_regions.front().region);
    EXPECT_EQ(&regions->layer_range(3.), &regions->layer_ranges[1]);

    // Painting with extruders 0 and 3 on a two-extruder printer adds nothing.
    object->layer_config_ranges.clear();
    regions = generate(*object, 2, { 0, 2, 3 });
    ASSERT_EQ(regions->layer_ranges.front().painted_regions.size(), 1u);
    const Regions::PaintedRegion &painted = regions->layer_ranges.front().painted_regions.front();
    EXPECT_EQ(painted.extruder_id, 2u);
    EXPECT_EQ(painted.parent, 0);
    EXPECT_EQ(painted.region->config().wall_filament.value, 2);
    EXPECT_EQ(painted.region->config().sparse_infill_filament.value, 2);
}

TEST(PrintObjectRegions, VerificationUpdatesInPlaceOrRefuses)
{
    Model model;
    ModelObject *object = part_object(model);
    ModelVolume *first = object->add_volume(cube(4, 4, 4, Vec3f(3, 3, 3)), ModelVolumeType::ModifierPart);
    first->config.set_key_value("sparse_infill_density", new ConfigOptionPercent(50.));
    std::unique_ptr<Regions> regions = generate(*object);
    ASSERT_EQ(regions->all_regions.size(), 2u);

    t_config_option_keys heard;
    auto callback = [&heard](const PrintRegionConfig &, const PrintRegionConfig &, const t_config_option_keys &keys) {
        heard.insert(heard.end(), keys.begin(), keys.end());
    };
    EXPECT_TRUE(verify_update_print_object_regions(volumes_of(*object), PrintRegionConfig(), 1, {}, *regions, callback));
    EXPECT_TRUE(heard.empty());

    const uint64_t hash = regions->all_regions[1]->config_hash();
    first->config.set_key_value("sparse_infill_density", new ConfigOptionPercent(60.));
    EXPECT_TRUE(verify_update_print_object_regions(volumes_of(*object), PrintRegionConfig(), 1, {}, *regions, callback));
    EXPECT_EQ(heard, t_config_option_keys { "sparse_infill_density" });
    EXPECT_DOUBLE_EQ(regions->all_regions[1]->config().sparse_infill_density.value, 60);
    EXPECT_NE(regions->all_regions[1]->config_hash(), hash);

    // A second modifier shares the region; changing only one would split it.
    ModelVolume *second = object->add_volume(cube(4, 4, 4, Vec3f(3, 3, 3)), ModelVolumeType::ModifierPart);
    second->config.set_key_value("sparse_infill_density", new ConfigOptionPercent(60.));
    regions = generate(*object);
    ASSERT_EQ(regions->all_regions.size(), 2u);
    first->config.set_key_value("sparse_infill_density", new ConfigOptionPercent(80.));
    EXPECT_FALSE(verify_update_print_object_regions(volumes_of(*object), PrintRegionConfig(), 1, {}, *regions, callback));

    // Two regions becoming equal would have to merge.
    Model model2;
    ModelObject *two_parts = part_object(model2);
    ModelVolume *other = two_parts->add_volume(cube(10, 10, 10, Vec3f(20, 0, 0)));
    other->config.set("wall_loops", 5);
    regions = generate(*two_parts);
    ASSERT_EQ(regions->all_regions.size(), 2u);
    other->config.erase("wall_loops");
    EXPECT_FALSE(verify_update_print_object_regions(volumes_of(*two_parts), PrintRegionConfig(), 1, {}, *regions, callback));
}

TEST(VolumeExtents, BoxesPerRange)
{
    Model model;
    ModelObject *object = model.add_object("cube", "", cube(4, 4, 4));
    object->add_instance();
    ModelVolume *high = object->add_volume(cube(2, 2, 2, Vec3f(0, 0, 3)));
    std::vector<ObjectID> cached;

    std::vector<Regions::LayerRangeRegions> one(1);
    one[0].z_range = { 0., DBL_MAX };
    update_volume_bboxes(one, cached, volumes_of(*object), Transform3d::Identity(), 0.5f);
    ASSERT_EQ(one[0].volume_extents.size(), 2u);
    const BoundingBoxf3f &whole = one[0].volume_extents[0].bbox;
    EXPECT_NEAR(whole.min.x(), -2.5, 1e-5);
    EXPECT_NEAR(whole.max.y(), 2.5, 1e-5);
    EXPECT_NEAR(whole.min.z(), -1e-4, 1e-6);
    EXPECT_NEAR(whole.max.z(), 4 + 1e-4, 1e-5);
    EXPECT_EQ(cached.size(), 2u);

    std::vector<Regions::LayerRangeRegions> two(2);
    two[0].z_range = { 0., 2. };
    two[1].z_range = { 2., DBL_MAX };
    cached.clear();
    update_volume_bboxes(two, cached, volumes_of(*object), Transform3d::Identity(), 0.f);
    ASSERT_EQ(two[0].volume_extents.size(), 1u); // the high cube stays out of (0, 2)
    ASSERT_EQ(two[1].volume_extents.size(), 2u);
    EXPECT_FALSE(two[0].has_volume(high->id()));
    EXPECT_NEAR(two[0].volume_extents[0].bbox.min.z(), -1e-4, 1e-5);
    EXPECT_NEAR(two[0].volume_extents[0].bbox.max.z(), 2 + 2e-4, 1e-5);
    EXPECT_NEAR(two[1].volume_extents[0].bbox.min.z(), 2 - 2e-4, 1e-5);
    EXPECT_NEAR(two[1].volume_extents[0].bbox.max.z(), 4 + 1e-4, 1e-5);
    EXPECT_NEAR(two[1].volume_extents[1].bbox.min.z(), 3 - 1e-4, 1e-5);
}

TEST(VolumeExtents, UnmovedVolumesKeepTheirCachedBoxes)
{
    Model model;
    ModelObject *object = part_object(model);
    object->add_volume(cube(10, 10, 10, Vec3f(20, 0, 0)));
    object->add_volume(cube(10, 10, 10, Vec3f(40, 0, 0)));
    std::unique_ptr<Regions> regions = generate(*object);
    ASSERT_EQ(regions->cached_volume_ids.size(), 3u);

    ModelObject moved(*object); // same ids
    moved.volumes[1]->set_offset(moved.volumes[1]->get_offset() + Vec3d(0, 0, 1e-3));
    moved.volumes[2]->set_offset(moved.volumes[2]->get_offset() + Vec3d(0, 0, 1e-13));
    print_objects_regions_invalidate_keep_some_volumes(*regions, volumes_of(*object), volumes_of(moved));
    EXPECT_TRUE(regions->all_regions.empty());
    std::vector<ObjectID> expected { object->volumes[0]->id(), object->volumes[2]->id() };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(regions->cached_volume_ids, expected);

    // Regenerating on the same set measures only the moved part again.
    const float old_top = regions->layer_ranges[0].volume_extents[1].bbox.max.z();
    LayerRanges ranges;
    ranges.assign(moved.layer_config_ranges);
    generate_print_object_regions(regions.get(), volumes_of(moved), ranges, PrintRegionConfig(), Transform3d::Identity(), 1, 0.f, {});
    EXPECT_EQ(regions->cached_volume_ids.size(), 3u);
    EXPECT_NEAR(regions->layer_ranges[0].volume_extents[1].bbox.max.z(), old_top + 1e-3, 1e-5);
    EXPECT_EQ(regions->all_regions.size(), 1u);
}

TEST(PrintRegionConfigOrder, EqualityAndOrderOverEveryOption)
{
    PrintRegionConfig a, b;
    EXPECT_TRUE(print_region_config_equal(a, b));
    EXPECT_FALSE(print_region_config_less(a, b));
    b.wall_loops.value = a.wall_loops.value + 1;
    EXPECT_FALSE(print_region_config_equal(a, b));
    EXPECT_TRUE(print_region_config_less(a, b));
    EXPECT_FALSE(print_region_config_less(b, a));
    // The earlier option decides.
    a.bottom_shell_layers.value = b.bottom_shell_layers.value + 1;
    EXPECT_TRUE(print_region_config_less(b, a));
    PrintRegionConfig c, d;
    d.outer_wall_line_width.percent = !c.outer_wall_line_width.percent;
    d.outer_wall_line_width.value   = c.outer_wall_line_width.value;
    EXPECT_FALSE(print_region_config_equal(c, d));
    EXPECT_EQ(print_region_config_less(c, d), !c.outer_wall_line_width.percent);
}

TEST(RegionConfigFromModelVolume, SettingsAreLayeredAndCorrected)
{
    struct Case
    {
        const char *name;
        std::function<void(ModelObject &, ModelVolume &)> edit;
        std::function<void(const PrintRegionConfig &)> check;
    };
    const Case cases[] = {
        { "object extruder", [](ModelObject &o, ModelVolume &) { o.config.set("extruder", 2); },
          [](const PrintRegionConfig &c) {
              EXPECT_EQ(c.wall_filament.value, 2);
              EXPECT_EQ(c.sparse_infill_filament.value, 2);
              EXPECT_EQ(c.solid_infill_filament.value, 2);
          } },
        { "extruder 0 and filament 0 inherit",
          [](ModelObject &o, ModelVolume &v) {
              o.config.set("extruder", 0);
              v.config.set("wall_filament", 0);
          },
          [](const PrintRegionConfig &c) { EXPECT_EQ(c.wall_filament.value, PrintRegionConfig().wall_filament.value); } },
        { "filament past the count", [](ModelObject &, ModelVolume &v) { v.config.set("wall_filament", 3); },
          [](const PrintRegionConfig &c) { EXPECT_EQ(c.wall_filament.value, 1); } },
        { "tiny density", [](ModelObject &, ModelVolume &v) { v.config.set_key_value("sparse_infill_density", new ConfigOptionPercent(0.0001)); },
          [](const PrintRegionConfig &c) { EXPECT_EQ(c.sparse_infill_density.value, 0.); } },
        { "huge density", [](ModelObject &, ModelVolume &v) { v.config.set_key_value("sparse_infill_density", new ConfigOptionPercent(150.)); },
          [](const PrintRegionConfig &c) { EXPECT_EQ(c.sparse_infill_density.value, 100.); } },
        { "unusable fuzzy skin",
          [](ModelObject &, ModelVolume &v) {
              v.config.set_key_value("fuzzy_skin", new ConfigOptionEnum<FuzzySkinType>(fstExternal));
              v.config.set("fuzzy_skin_point_distance", 0.005);
          },
          [](const PrintRegionConfig &c) { EXPECT_EQ(c.fuzzy_skin.value, fstNone); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Model model;
        ModelObject *object = part_object(model);
        c.edit(*object, *object->volumes.front());
        c.check(region_config_from_model_volume(PrintRegionConfig(), nullptr, *object->volumes.front(), 2));
    }
}

TEST(PrintObjectConfig, SupportFilamentsPastTheCountBecomeTheFirst)
{
    Model model;
    ModelObject *object = part_object(model);
    object->config.set("support_filament", 3);
    EXPECT_EQ(PrintObject::object_config_from_model_object(PrintObjectConfig(), *object, 2).support_filament.value, 1);
    EXPECT_EQ(PrintObject::object_config_from_model_object(PrintObjectConfig(), *object, 3).support_filament.value, 3);
}

TEST(PrintObjectConfig, LayerHeightProfileIsKeptOrRebuilt)
{
    Model model;
    ModelObject *object = part_object(model);
    const SlicingParameters params = SlicingParameters::create_from_config(PrintConfig(), PrintObjectConfig(), 10., { 0 });
    std::vector<double> profile { 0., params.object_first_layer_height, params.object_print_z_uncompensated_height(),
                                  params.layer_height };
    const std::vector<double> valid = profile;
    EXPECT_FALSE(PrintObject::update_layer_height_profile(*object, params, profile));
    EXPECT_EQ(profile, valid);

    profile.clear();
    EXPECT_TRUE(PrintObject::update_layer_height_profile(*object, params, profile));
    EXPECT_FALSE(profile.empty());
    EXPECT_EQ(profile.size() % 2, 0u);

    profile = { 0., 0.2, 5. }; // odd length
    EXPECT_TRUE(PrintObject::update_layer_height_profile(*object, params, profile));
    EXPECT_EQ(profile.size() % 2, 0u);
}
