#include "SliceFixture.hpp"

#include "core/Exception.hpp"
#include "core/mesh/MeshEdgeIdsCache.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/mesh/TriangleMeshSlicer.hpp"
#include "core/model/TriangleSelector.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/VolumeSlices.hpp"
#include "core/utils/Parallel.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

constexpr ModelVolumeType Part = ModelVolumeType::NormalPart;
constexpr ModelVolumeType Negative = ModelVolumeType::NegativePart;
constexpr ModelVolumeType Modifier = ModelVolumeType::ModifierPart;

indexed_triangle_set tube(double r_out, double r_in, double h)
{
    indexed_triangle_set out = its_make_cylinder(r_out, h, 2. * M_PI / 120.);
    indexed_triangle_set in = its_make_cylinder(r_in, h, 2. * M_PI / 120.);
    its_flip_triangles(in);
    its_merge(out, in);
    return out;
}

// `b` moved by `shift` and merged into `a`.
indexed_triangle_set merged(indexed_triangle_set a, indexed_triangle_set b, const Vec3f &shift)
{
    for (auto &v : b.vertices)
        v += shift;
    its_merge(a, b);
    return a;
}

// The layer's slice heights as the mesh slicer takes them.
std::vector<float> zs_of(const PrintObject &object) { return zs_from_layers(object.layers()); }

size_t layer_at(const PrintObject &object, double z)
{
    for (size_t i = 0; i < object.layer_count(); ++i)
        if (object.get_layer(i)->print_z > z)
            return i;
    return object.layer_count() - 1;
}

} // namespace

// Generated meshes as single parts: layers cover the height without gaps and
// each region slice is the plain mesh cut at the layer's height.
TEST(PrintObjectSlice, LayersCoverObjectAndSlicesEqualMeshCuts)
{
    struct Case
    {
        const char *name;
        indexed_triangle_set mesh;
        double height;
    };
    const indexed_triangle_set stepped = merged(its_make_cube(20, 20, 5), its_make_cube(10, 10, 5), Vec3f(5, 5, 5));
    const Case cases[] = {
        { "cube", its_make_cube(10, 10, 10), 10. },
        { "cylinder", its_make_cylinder(5, 8, 2. * M_PI / 90.), 8. },
        { "tube", tube(6, 3, 6), 6. },
        { "stepped box", stepped, 10. },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SliceFixture fx(c.height);
        const int region = fx.add_print_region();
        fx.add_volume(c.mesh, Part, Vec3d::Zero(), region);
        fx.slice();
        const PrintObject &object = *fx.object;
        ASSERT_GT(object.layer_count(), 10u);
        EXPECT_TRUE(fx.object->is_step_done(PrintObjectStep::Slice));
        EXPECT_NEAR(object.get_layer(0)->print_z - object.get_layer(0)->height, 0., 1e-9);
        EXPECT_NEAR(object.layers().back()->print_z, c.height, 0.2);
        EXPECT_EQ(object.layers().back()->upper_layer, nullptr);
        for (size_t i = 1; i < object.layer_count(); ++i) {
            EXPECT_NEAR(object.get_layer(i)->print_z - object.get_layer(i)->height, object.get_layer(i - 1)->print_z, 1e-9);
            EXPECT_EQ(object.get_layer(i)->lower_layer, object.get_layer(i - 1));
        }
        MeshSlicingParamsEx params;
        params.closing_radius = 0.049f;
        const std::vector<ExPolygons> expected = slice_mesh_ex(c.mesh, zs_of(object), params, []() {});
        for (size_t i = 0; i < object.layer_count(); ++i) {
            const Layer &layer = *object.get_layer(i);
            ASSERT_EQ(layer.region_count(), 1u);
            EXPECT_LT(xor_area_mm2(fx.region_slices(i, 0), expected[i]), 1e-6) << "layer " << i;
            EXPECT_LT(xor_area_mm2(layer.sliced_polygons, expected[i]), 1e-6) << "layer " << i;
            ASSERT_EQ(layer.sliced_bboxes.size(), layer.sliced_polygons.size());
            for (size_t k = 0; k < layer.sliced_bboxes.size(); ++k) {
                const BoundingBox box = get_extents(layer.sliced_polygons[k]);
                EXPECT_TRUE(layer.sliced_bboxes[k].min == box.min && layer.sliced_bboxes[k].max == box.max);
            }
            EXPECT_EQ(layer.get_region(0)->raw_slices.size(), layer.get_region(0)->slices.surfaces.size());
        }
        ASSERT_EQ(object.volume_slices().size(), 1u);
        ASSERT_EQ(object.first_layer_groups().size(), 1u);
        EXPECT_EQ(object.first_layer_groups()[0].slices.size(), object.get_layer(0)->sliced_polygons.size());
    }
}

// A modifier takes its overlap with the part, a negative volume cuts both,
// above the modifier the part is whole again.
TEST(PrintObjectSlice, ModifierAndNegativeVolumeRegions)
{
    SliceFixture fx(10.);
    const int solid = fx.add_print_region();
    const int dense = fx.add_print_region([](PrintRegionConfig &c) { c.sparse_infill_density.value = 80; });
    fx.add_volume(its_make_cube(20, 20, 10), Part, Vec3d::Zero(), solid);
    // Sticks out of the part on the right: only the part inside counts.
    fx.add_volume(its_make_cube(20, 10, 4), Modifier, Vec3d(10, 5, 2), dense, 0);
    fx.add_volume(its_make_cylinder(2, 12, 2. * M_PI / 120.), Negative, Vec3d(5, 10, -1), -1);
    // A part listed after the negative volume is not cut by it.
    fx.add_volume(its_make_cube(2, 2, 10), Part, Vec3d(4, 9, 0), solid);
    fx.slice();
    const PrintObject &object = *fx.object;

    const ExPolygons part = { square_mm(0, 0, 20) };
    const ExPolygons modifier = { square_mm(10, 5, 10, 10) };
    Polygon hole;
    for (int k = 0; k < 120; ++k) {
        const double a = 2. * M_PI * k / 120.;
        hole.points.emplace_back(coord_t(scale_(5 + 2 * std::cos(a))), coord_t(scale_(10 + 2 * std::sin(a))));
    }
    const ExPolygons pin = { square_mm(4, 9, 2) };
    const ExPolygons solid_part = union_ex(diff_ex(part, ExPolygons { ExPolygon(hole) }), pin, true);

    const size_t mid = layer_at(object, 4.);
    EXPECT_LT(xor_area_mm2(fx.region_slices(mid, size_t(dense)), modifier), 0.01);
    EXPECT_LT(xor_area_mm2(fx.region_slices(mid, size_t(solid)), diff_ex(solid_part, modifier)), 0.05);
    const size_t top = layer_at(object, 8.);
    EXPECT_TRUE(fx.region_slices(top, size_t(dense)).empty());
    EXPECT_LT(xor_area_mm2(fx.region_slices(top, size_t(solid)), solid_part), 0.05);
    // The negative volume is sliced but never printed.
    EXPECT_EQ(object.volume_slices().size(), 4u);
    // The pin touches the part: one brim group of both parts.
    ASSERT_EQ(object.first_layer_groups().size(), 1u);
    EXPECT_EQ(object.first_layer_groups()[0].volume_ids.size(), 2u);
}

TEST(PrintObjectSlice, LaterOverlappingPartWinsAndSeparatePartsGroupApart)
{
    SliceFixture fx(5.);
    const int a = fx.add_print_region();
    const int b = fx.add_print_region([](PrintRegionConfig &c) { c.wall_loops.value = 4; });
    fx.add_volume(its_make_cube(10, 10, 5), Part, Vec3d::Zero(), a);
    fx.add_volume(its_make_cube(10, 10, 5), Part, Vec3d(5, 0, 0), b);
    fx.add_volume(its_make_cube(5, 5, 5), Part, Vec3d(30, 0, 0), a);
    fx.slice();
    const size_t mid = layer_at(*fx.object, 2.5);
    EXPECT_LT(xor_area_mm2(fx.region_slices(mid, size_t(b)), { square_mm(5, 0, 10) }), 1e-3);
    EXPECT_LT(xor_area_mm2(fx.region_slices(mid, size_t(a)), { square_mm(0, 0, 5, 10), square_mm(30, 0, 5) }), 1e-3);
    ASSERT_EQ(fx.object->first_layer_groups().size(), 2u);
    EXPECT_EQ(fx.object->first_layer_groups()[0].volume_ids.size(), 2u);
    EXPECT_EQ(fx.object->first_layer_groups()[1].group_id, 2);
    EXPECT_LT(xor_area_mm2(fx.object->first_layer_groups()[1].slices, { square_mm(30, 0, 5) }), 1e-3);
}

TEST(PrintObjectSlice, XYCompensationOfContoursAndHoles)
{
    SliceFixture fx(6.);
    fx.object->m_config.xy_contour_compensation.value = -0.2;
    fx.object->m_config.xy_hole_compensation.value = 0.3;
    fx.add_volume(tube(6, 3, 6), Part, Vec3d::Zero(), fx.add_print_region());
    fx.slice();
    const ExPolygons s = fx.region_slices(layer_at(*fx.object, 3.), 0);
    ASSERT_EQ(s.size(), 1u);
    ASSERT_EQ(s[0].holes.size(), 1u);
    const BoundingBox outer = get_extents(s[0].contour), inner = get_extents(s[0].holes[0]);
    EXPECT_NEAR(unscale(double(outer.size().x())), 2 * 5.8, 0.02);
    EXPECT_NEAR(unscale(double(inner.size().x())), 2 * 3.3, 0.02);
}

TEST(PrintObjectSlice, ElephantFootShrinksFirstLayersButIslandsKeepOutline)
{
    SliceFixture fx(5.);
    fx.object->m_config.elefant_foot_compensation.value = 0.2;
    fx.object->m_config.elefant_foot_compensation_layers.value = 2;
    fx.add_volume(its_make_cube(20, 20, 5), Part, Vec3d::Zero(), fx.add_print_region());
    fx.slice();
    auto width = [](const ExPolygons &e) { return unscale(double(get_extents(e).size().x())); };
    EXPECT_NEAR(width(fx.region_slices(0, 0)), 20 - 0.4, 0.01);
    EXPECT_NEAR(width(fx.region_slices(1, 0)), 20 - 0.2, 0.01);
    EXPECT_NEAR(width(fx.region_slices(2, 0)), 20, 0.01);
    EXPECT_NEAR(width(fx.object->get_layer(0)->sliced_polygons), 20, 0.01);

    // A raft turns it off.
    SliceFixture raft(5.);
    raft.object->m_config.elefant_foot_compensation.value = 0.2;
    raft.object->m_config.raft_layers.value = 2;
    raft.add_volume(its_make_cube(20, 20, 5), Part, Vec3d::Zero(), raft.add_print_region());
    raft.slice();
    EXPECT_NEAR(width(raft.region_slices(0, 0)), 20, 0.01);
}

TEST(PrintObjectSlice, ConicalOverhangsStayWithinTheAngle)
{
    SliceFixture fx(10.);
    fx.object->m_config.make_overhang_printable_angle.value = 45.;
    const int region = fx.add_print_region([](PrintRegionConfig &c) { c.make_overhang_printable.value = true; });
    fx.add_volume(merged(its_make_cube(4, 4, 8), its_make_cube(20, 20, 2), Vec3f(-8, -8, 8)), Part, Vec3d::Zero(), region);
    fx.slice();
    const PrintObject &object = *fx.object;
    // 45 degrees at 0.2 mm layers: 0.2 mm per layer at most, plus rounding.
    for (size_t i = 0; i + 1 < object.layer_count(); ++i) {
        const ExPolygons grown = offset_ex(fx.region_slices(i, 0), float(scale_(0.2 + 0.01)));
        EXPECT_LT(area_mm2(diff_ex(fx.region_slices(i + 1, 0), grown)), 1e-3) << "layer " << i;
    }
    EXPECT_GT(area_mm2(fx.region_slices(layer_at(object, 6.), 0)), 16. + 10.);
}

// The same layers, region slices and islands on one thread and on many.
TEST(PrintObjectSlice, OneThreadAndManyGiveIdenticalLayers)
{
    auto run = [](bool one_thread) {
        auto fx = std::make_unique<SliceFixture>(10.);
        fx->object->m_config.elefant_foot_compensation.value = 0.15;
        fx->object->m_config.elefant_foot_compensation_layers.value = 3;
        fx->object->m_config.xy_contour_compensation.value = 0.1;
        const int a = fx->add_print_region();
        const int b = fx->add_print_region([](PrintRegionConfig &c) { c.sparse_infill_density.value = 50; });
        fx->add_volume(its_make_cylinder(8, 10, 2. * M_PI / 90.), Part, Vec3d::Zero(), a);
        fx->add_volume(its_make_cube(6, 6, 4), Modifier, Vec3d(-3, -3, 3), b, 0);
        fx->add_volume(its_make_cylinder(1.5, 12, 2. * M_PI / 60.), Negative, Vec3d(4, 0, -1), -1);
        if (one_thread) {
            GlobalThreadLimit limit(1);
            fx->slice();
        } else
            fx->slice();
        return fx;
    };
    auto one = run(true);
    auto many = run(false);
    ASSERT_EQ(one->object->layer_count(), many->object->layer_count());
    for (size_t i = 0; i < one->object->layer_count(); ++i) {
        const Layer &l1 = *one->object->get_layer(i), &l2 = *many->object->get_layer(i);
        ASSERT_EQ(l1.region_count(), l2.region_count());
        for (size_t r = 0; r < l1.region_count(); ++r)
            EXPECT_EQ(one->region_slices(i, r), many->region_slices(i, r)) << "layer " << i << " region " << r;
        EXPECT_EQ(l1.sliced_polygons, l2.sliced_polygons) << "layer " << i;
    }
}

TEST(PrintObjectSlice, FailuresAndRepeatedRuns)
{
    {
        // Every layer empty: the object fails with the no-layers message.
        SliceFixture fx(5.);
        fx.add_volume(its_make_cube(5, 5, 5), Part, Vec3d(0, 0, -10), fx.add_print_region());
        try {
            fx.slice();
            FAIL() << "no error";
        } catch (const SlicingError &e) {
            EXPECT_NE(std::string(e.what()).find("No layers were detected."), std::string::npos);
            EXPECT_EQ(e.objectId(), size_t(fx.object->id().id));
        }
        EXPECT_FALSE(fx.object->is_step_done(PrintObjectStep::Slice));
    }
    {
        // Interlocking with a single region has no pair to interlock: the
        // slices stay as they are.
        SliceFixture fx(5.);
        fx.object->m_config.interlocking_beam.value = true;
        fx.add_volume(its_make_cube(5, 5, 5), Part, Vec3d::Zero(), fx.add_print_region());
        EXPECT_NO_THROW(fx.slice());
    }
    {
        // Colour painting on a two-filament printer is segmented; an outer
        // wall too thin for the layer height fails the object.
        SliceFixture fx(5.);
        fx.print.m_config.filament_diameter.values = { 1.75, 1.75 };
        fx.print.m_config.filament_colour.values = { "#FF0000", "#00FF00" };
        ModelVolume *v = fx.add_volume(its_make_cube(5, 5, 5), Part, Vec3d::Zero(), fx.add_print_region([](PrintRegionConfig &c) {
            c.outer_wall_line_width.value = 0.01;
            c.outer_wall_line_width.percent = false;
        }));
        TriangleSelector selector(v->mesh());
        selector.set_facet(0, EnforcerBlockerType(2));
        v->color_facets.set(selector);
        ASSERT_TRUE(fx.model_object->is_mm_painted());
        EXPECT_THROW(fx.slice(), SlicingError);
    }
    {
        SliceFixture fx(5.);
        fx.add_volume(its_make_cube(5, 5, 5), Part, Vec3d::Zero(), fx.add_print_region());
        fx.print.cancel();
        EXPECT_THROW(fx.slice(), CanceledException);
        fx.print.restart();
        fx.slice();
        const Layer *first = fx.object->get_layer(0);
        const size_t count = fx.object->layer_count();
        fx.slice(); // done: nothing changes
        EXPECT_EQ(fx.object->get_layer(0), first);
        EXPECT_EQ(fx.object->layer_count(), count);
    }
}

TEST(PrintObjectSlice, StoredProfileIsUsedOnlyWhenItFits)
{
    SliceFixture fx(10.);
    std::vector<double> profile;
    fx.model_object->layer_height_profile.set(std::vector<double> { 0., 0.2, 10., 0.1 });
    EXPECT_TRUE(PrintObject::update_layer_height_profile(*fx.model_object, fx.object->slicing_parameters(), profile));
    EXPECT_EQ(profile, (std::vector<double> { 0., 0.2, 10., 0.1 }));
    // Odd length, or made for another height: rebuilt from the ranges.
    for (const std::vector<double> &bad : { std::vector<double> { 0., 0.2, 10. }, std::vector<double> { 0., 0.2, 8., 0.2 } }) {
        profile = bad;
        EXPECT_TRUE(PrintObject::update_layer_height_profile(*fx.model_object, fx.object->slicing_parameters(), profile));
        EXPECT_EQ(profile, (std::vector<double> { 0., 0.2, 10., 0.2 }));
    }
}

TEST(PrintObjectSlice, SupportVolumesIndexedByLayer)
{
    SliceFixture fx(10.);
    fx.add_volume(its_make_cube(20, 20, 10), Part, Vec3d::Zero(), fx.add_print_region());
    EXPECT_TRUE(fx.object->slice_support_volumes(ModelVolumeType::SupportEnforcer).empty());
    fx.add_volume(its_make_cube(4, 4, 3), ModelVolumeType::SupportBlocker, Vec3d(2, 2, 0), -1);
    fx.add_volume(its_make_cube(4, 4, 5), ModelVolumeType::SupportBlocker, Vec3d(4, 2, 0), -1);
    fx.slice();
    EXPECT_TRUE(fx.object->slice_support_volumes(ModelVolumeType::SupportEnforcer).empty());
    const std::vector<Polygons> blockers = fx.object->slice_support_volumes(ModelVolumeType::SupportBlocker);
    ASSERT_EQ(blockers.size(), fx.object->layer_count());
    // Both: one united outline; only the taller: as sliced; none above.
    const size_t low = layer_at(*fx.object, 1.), mid = layer_at(*fx.object, 4.), high = layer_at(*fx.object, 7.);
    ASSERT_EQ(blockers[low].size(), 1u);
    EXPECT_NEAR(std::abs(blockers[low][0].area()) * SCALING_FACTOR * SCALING_FACTOR, 6 * 4, 1e-3);
    ASSERT_EQ(blockers[mid].size(), 1u);
    EXPECT_NEAR(std::abs(blockers[mid][0].area()) * SCALING_FACTOR * SCALING_FACTOR, 16, 1e-3);
    EXPECT_TRUE(blockers[high].empty());
    // Blockers are never part of the volume slices.
    ASSERT_EQ(fx.object->volume_slices().size(), 1u);
    EXPECT_EQ(fx.object->volume_slices()[0].volume_id, fx.model_object->volumes[0]->id());
}

// The edge numbering of the object's meshes is made once and reused by the
// later steps of the object and by the next slicing run; meshes the object
// no longer has are let go when it slices again.
TEST(PrintObjectSlice, LaterStepsReuseTheEdgeNumbering)
{
    SliceFixture fx(10.);
    ModelVolume *part = fx.add_volume(its_make_cube(20, 20, 10), Part, Vec3d::Zero(), fx.add_print_region());
    fx.add_volume(its_make_cube(4, 4, 3), ModelVolumeType::SupportEnforcer, Vec3d(2, 2, 0), -1);
    const MeshEdgeIdsCache &cache = fx.object->edge_ids_cache();
    EXPECT_EQ(cache.numberings(), 0u);
    fx.slice();
    EXPECT_EQ(cache.numberings(), 1u) << "the part";
    const MeshEdgeIdsCache::EdgeIds part_ids = fx.object->edge_ids_cache().get(part->mesh_ptr(), false);
    EXPECT_EQ(cache.numberings(), 1u);

    const std::vector<Polygons> enforcers = fx.object->slice_support_volumes(ModelVolumeType::SupportEnforcer);
    EXPECT_EQ(cache.numberings(), 2u) << "the enforcer";
    EXPECT_EQ(fx.object->slice_support_volumes(ModelVolumeType::SupportEnforcer), enforcers);
    EXPECT_EQ(cache.numberings(), 2u) << "the second pass reuses it";
    EXPECT_NEAR(std::abs(enforcers[layer_at(*fx.object, 1.)].front().area()) * SCALING_FACTOR * SCALING_FACTOR, 16, 1e-3);

    std::vector<ExPolygons> before;
    for (const Layer *l : fx.object->layers())
        before.push_back(l->sliced_polygons);
    fx.object->invalidate_step(PrintObjectStep::Slice);
    fx.set_height(10.);
    fx.slice();
    EXPECT_EQ(cache.numberings(), 2u) << "a new slicing run numbers nothing again";
    EXPECT_EQ(fx.object->edge_ids_cache().get(part->mesh_ptr(), false), part_ids);
    ASSERT_EQ(fx.object->layer_count(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(fx.object->get_layer(i)->sliced_polygons, before[i]) << "layer " << i;

    // The enforcer removed: its numbering goes at the next run.
    fx.model_object->volumes.erase(fx.model_object->volumes.begin() + 1);
    fx.object->invalidate_step(PrintObjectStep::Slice);
    fx.set_height(10.);
    fx.slice();
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.numberings(), 2u);
}

// Two height ranges printing the same part with different regions: each
// layer goes to the region of its range, sliced once over both ranges.
TEST(PrintObjectSlice, HeightRangesGiveTheirOwnRegions)
{
    SliceFixture fx(10.);
    const int low = fx.add_print_region();
    const int high = fx.add_print_region([](PrintRegionConfig &c) { c.wall_loops.value = 5; });
    ModelVolume *part = fx.add_volume(its_make_cube(10, 10, 10), Part, Vec3d::Zero(), low);
    // A modifier in the upper range makes its layers go through the clipping pass.
    ModelVolume *mod = fx.add_volume(its_make_cube(4, 4, 2), Modifier, Vec3d(0, 0, 7), low, 0);
    fx.build_regions();
    PrintObjectRegions::LayerRangeRegions upper = fx.regions.layer_ranges.front();
    fx.regions.layer_ranges.front().z_range = { 0., 5. };
    fx.regions.layer_ranges.front().volume_regions.resize(1);
    upper.z_range = { 5., DBL_MAX };
    for (auto &vr : upper.volume_regions) {
        vr.region = fx.regions.all_regions[size_t(high)].get();
        vr.bbox = &upper.find_volume_extents(vr.model_volume->id())->bbox;
    }
    upper.volume_regions[1].region = fx.regions.all_regions[size_t(low)].get();
    fx.regions.layer_ranges.push_back(std::move(upper));
    auto &ranges = fx.regions.layer_ranges;
    ranges[1].volume_regions[0].bbox = &ranges[1].find_volume_extents(part->id())->bbox;
    ranges[1].volume_regions[1].bbox = &ranges[1].find_volume_extents(mod->id())->bbox;
    fx.slice();
    const PrintObject &object = *fx.object;
    for (size_t i = 0; i < object.layer_count(); ++i) {
        const double z = object.get_layer(i)->slice_z;
        const bool in_mod = z > 7 && z < 9;
        const ExPolygons expect_low = z < 5 ? ExPolygons { square_mm(0, 0, 10) } : in_mod ? ExPolygons { square_mm(0, 0, 4) } : ExPolygons {};
        const ExPolygons expect_high = z < 5 ? ExPolygons {} : in_mod ? diff_ex(ExPolygons { square_mm(0, 0, 10) }, ExPolygons { square_mm(0, 0, 4) })
                                                                       : ExPolygons { square_mm(0, 0, 10) };
        EXPECT_LT(xor_area_mm2(fx.region_slices(i, size_t(low)), expect_low), 1e-3) << "z " << z;
        EXPECT_LT(xor_area_mm2(fx.region_slices(i, size_t(high)), expect_high), 1e-3) << "z " << z;
    }
}

// Two regions side by side: the elephant foot trims the common outline only,
// not the border between the regions.
TEST(PrintObjectSlice, ElephantFootOfSeveralRegionsTrimsTheOutline)
{
    SliceFixture fx(5.);
    fx.object->m_config.elefant_foot_compensation.value = 0.2;
    fx.object->m_config.elefant_foot_compensation_layers.value = 1;
    const int a = fx.add_print_region();
    const int b = fx.add_print_region([](PrintRegionConfig &c) { c.wall_loops.value = 3; });
    fx.add_volume(its_make_cube(10, 20, 5), Part, Vec3d::Zero(), a);
    fx.add_volume(its_make_cube(10, 20, 5), Part, Vec3d(10, 0, 0), b);
    fx.slice();
    const BoundingBox box_a = get_extents(fx.region_slices(0, size_t(a)));
    const BoundingBox box_b = get_extents(fx.region_slices(0, size_t(b)));
    EXPECT_NEAR(unscale(double(box_a.min.x())), 0.2, 0.01);
    EXPECT_NEAR(unscale(double(box_a.max.x())), 10., 0.01);
    EXPECT_NEAR(unscale(double(box_b.min.x())), 10., 0.01);
    EXPECT_NEAR(unscale(double(box_b.max.x())), 19.8, 0.01);
    // The islands keep the uncompensated outline; layer 1 is not compensated.
    ASSERT_EQ(fx.object->get_layer(0)->sliced_polygons.size(), 1u);
    EXPECT_NEAR(unscale(double(get_extents(fx.object->get_layer(0)->sliced_polygons).min.x())), 0., 0.01);
    EXPECT_NEAR(unscale(double(get_extents(fx.region_slices(1, size_t(a))).min.x())), 0., 0.01);
}

// Spiral vase: above the bottom shell layers a part keeps only its largest
// contour; the bottom layers are sliced as usual.
TEST(PrintObjectSlice, SpiralVaseSlicesLargestContourAboveBottomLayers)
{
    SliceFixture fx(6.);
    fx.print.m_config.spiral_mode.value = true;
    fx.add_volume(tube(6, 3, 6), Part, Vec3d::Zero(), fx.add_print_region([](PrintRegionConfig &c) {
        c.bottom_shell_layers.value = 3;
        c.bottom_shell_thickness.value = 0.;
    }));
    fx.slice();
    for (size_t i = 0; i < 6; ++i) {
        const ExPolygons s = fx.region_slices(i, 0);
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].holes.size(), i < 3 ? 1u : 0u) << "layer " << i;
    }
}
