// Whole organic tree-support runs on generated objects through the object's
// support step: overhangs over the bed and over the model, build-plate-only
// mode, the bed clip and thread-count independence.

#include "SupportFixture.hpp"

#include "core/Exception.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/model/TriangleSelector.hpp"
#include "core/print/SupportLayer.hpp"
#include "core/support/TreeSupport3DSettings.hpp"

#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>

#include <functional>
#include <string>
#include <vector>

using namespace Kerfa;
using KerfaTest::area_mm2;
using KerfaTest::square_mm;

namespace {

coord_t mm(double v) { return coord_t(v / SCALING_FACTOR); }

struct OrganicRun : KerfaTest::SupportFixture
{
    Model model;

    OrganicRun()
    {
        object->m_model_object = model.add_object();
        PrintObjectConfig &c = config();
        c.enable_support.value = true;
        c.support_type.value = stTreeAuto;
        c.support_style.value = smsTreeOrganic;
        c.tree_support_branch_angle_organic.value = 40;
        c.tree_support_branch_diameter_angle.value = 5;
        c.tree_support_angle_slow.value = 25;
        c.tree_support_branch_diameter_organic.value = 2;
        c.tree_support_tip_diameter.value = 0.8;
        c.support_line_width.value = 0.4;
        c.support_line_width.percent = false;
        print.m_config.printable_area.values = { Vec2d(0, 0), Vec2d(200, 0), Vec2d(200, 200), Vec2d(0, 200) };
        print.m_config.printable_height.value = 100;
    }

    // The support layers' areas and extrusion paths.
    struct Layer
    {
        double   print_z;
        Polygons areas;
        Polylines paths;
    };
    std::vector<Layer> layers() const
    {
        std::vector<Layer> out;
        for (const SupportLayer *l : object->support_layers()) {
            Layer layer { l->print_z, to_polygons(l->support_islands), {} };
            l->support_fills.collect_polylines(layer.paths);
            out.push_back(std::move(layer));
        }
        return out;
    }
    bool generate()
    {
        object->generate_support_material();
        return object->is_step_done(PrintObjectStep::SupportMaterial);
    }
};

// A 4 mm pillar at (48, 48) for 20 layers carrying a 20 mm slab for 5.
ExPolygons tee(int i) { return ExPolygons{ i < 20 ? square_mm(48, 48, 4) : square_mm(40, 40, 20) }; }

} // namespace

TEST(OrganicTreeSupport, OverhangOverTheBedIsCarriedFromTheBedAroundThePillar)
{
    OrganicRun f;
    f.build(25, tee);
    ASSERT_TRUE(f.generate());
    const auto layers = f.layers();
    ASSERT_FALSE(layers.empty());
    EXPECT_NEAR(layers.front().print_z, 0.2, 1e-6) << "branches reach the bed";
    const Polygons pillar_itself = to_polygons(ExPolygons{ square_mm(48, 48, 4) });
    const Polygons pillar = offset(pillar_itself, float(mm(0.3)));
    const Polygons slab = to_polygons(ExPolygons{ square_mm(40, 40, 20) });
    size_t with_paths = 0;
    for (const auto &l : layers) {
        if (!l.paths.empty())
            ++with_paths;
        EXPECT_LT(l.print_z, 4.0 + 1e-6) << "nothing above the slab's gap";
        // The first layer's expansion may pass beside the pillar, never into it.
        const Polygons &keep_out = l.print_z < 0.3 ? pillar_itself : pillar;
        EXPECT_LT(area_mm2(intersection(l.areas, keep_out)), 0.05) << "inside the pillar at z " << l.print_z;
        // Under the overhang only: within the slab's outline and a branch's reach.
        EXPECT_LT(area_mm2(diff(l.areas, offset(slab, float(mm(5))))), 1e-3) << "far from the overhang at " << l.print_z;
    }
    EXPECT_GT(with_paths, 10u);
}

TEST(OrganicTreeSupport, SameSupportsOnOneAndManyThreads)
{
    auto run = [](size_t threads) {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        OrganicRun f;
        f.build(25, tee);
        f.generate();
        std::vector<std::pair<double, Polygons>> out;
        for (const auto &l : f.layers())
            out.emplace_back(l.print_z, l.areas);
        return out;
    };
    const auto one = run(1);
    const auto many = run(8);
    ASSERT_EQ(one.size(), many.size());
    for (size_t i = 0; i < one.size(); ++i) {
        EXPECT_EQ(one[i].first, many[i].first);
        EXPECT_EQ(one[i].second, many[i].second) << "layer " << i;
    }
}

TEST(OrganicTreeSupport, OverhangOverTheModelRestsOnItOrReachesTheBedInBuildPlateOnlyMode)
{
    // A wide 10 mm step, then a thin stem rising from it with a slab on top:
    // the slab overhangs the step.
    auto shape = [](int i) {
        if (i < 10)
            return ExPolygons{ square_mm(30, 30, 40) };
        if (i < 30)
            return ExPolygons{ square_mm(48, 48, 4) };
        return ExPolygons{ square_mm(40, 40, 20) };
    };
    for (bool buildplate_only : { false, true }) {
        SCOPED_TRACE(buildplate_only);
        OrganicRun f;
        f.config().support_on_build_plate_only.value = buildplate_only;
        f.build(35, shape);
        ASSERT_TRUE(f.generate());
        const auto layers = f.layers();
        const Polygons step = to_polygons(ExPolygons{ square_mm(30, 30, 40) });
        bool above_step = false;
        for (const auto &l : layers) {
            if (l.print_z < 2.0 - 1e-6)
                EXPECT_LT(area_mm2(intersection(l.areas, step)), 0.05) << "inside the step at " << l.print_z;
            else if (l.print_z > 2.4 && !l.areas.empty())
                above_step = true;
        }
        // Resting on the step, or none at all when only the bed may carry them
        // (the step covers everything under the slab).
        EXPECT_EQ(above_step, !buildplate_only);
    }
}

TEST(OrganicTreeSupport, AreasAreClippedToTheBed)
{
    OrganicRun f;
    // The slab overhangs past the bed's edge at x = 0.
    f.build(25, [](int i) { return ExPolygons{ i < 20 ? square_mm(2, 48, 4) : square_mm(-6, 40, 16, 20) }; });
    ASSERT_TRUE(f.generate());
    const Polygons bed = to_polygons(ExPolygons{ square_mm(0, 0, 200) });
    bool any = false;
    for (const auto &l : f.layers()) {
        any |= !l.areas.empty();
        EXPECT_LT(area_mm2(diff(l.areas, bed)), 1e-3) << "off the bed at " << l.print_z;
    }
    EXPECT_TRUE(any);
}

namespace {

// A 0.8 mm wall, much thinner than a 2 mm branch, 6 mm tall across the middle
// of a 40 mm slab 2 mm above it; the slab stands on a pillar at its left end.
ExPolygons slab_over_thin_wall(int i)
{
    ExPolygons out;
    if (i < 30)
        out.push_back(square_mm(52, 36, 0.8, 28));
    if (i < 40)
        out.push_back(square_mm(32, 48, 4));
    else
        out.push_back(square_mm(30, 40, 40, 20));
    return out;
}

} // namespace

TEST(OrganicTreeSupport, BranchesFlowAroundAWallThinnerThanThemNeverIntoIt)
{
    OrganicRun f;
    f.build(44, slab_over_thin_wall);
    ASSERT_TRUE(f.generate());
    const double xy = f.config().support_object_xy_distance.value;
    const double xy_min =
        double(TreeSupport3D::TreeSupportSettings(TreeSupport3D::TreeSupportMeshGroupSettings(*f.object),
                                                  f.object->slicing_parameters())
                   .xy_min_distance) * SCALING_FACTOR;
    ASSERT_GT(xy_min, 0.1);
    const Polygons left_of_wall = to_polygons(ExPolygons{ square_mm(30, 30, 22, 40) });
    const Polygons right_of_wall = to_polygons(ExPolygons{ square_mm(52.8, 30, 20, 40) });
    double left = 0, right = 0;
    for (const auto &l : f.layers()) {
        const int layer = int(std::lround(l.print_z / 0.2)) - 1;
        ASSERT_GE(layer, 0);
        const Polygons object = to_polygons(slab_over_thin_wall(layer));
        // Less a rounding margin. A branch resting on the wall's top may come
        // as close as the minimum distance beside that top layer; along the
        // wall's flanks the full xy distance holds. The first layer's
        // expansion may pass beside the object, never into it.
        const double gap = layer == 0 ? 0.02 : layer == 29 ? xy_min : xy;
        const Polygons keep_out = offset(object, float(mm(gap - 0.02)));
        EXPECT_LT(area_mm2(intersection(l.areas, keep_out)), 0.01) << "inside the object at z " << l.print_z;
        if (l.print_z < 6.0) {
            left += area_mm2(intersection(l.areas, left_of_wall));
            right += area_mm2(intersection(l.areas, right_of_wall));
        }
    }
    // Beside the wall on both sides, not only above it.
    EXPECT_GT(left, 1.);
    EXPECT_GT(right, 1.);
}

TEST(OrganicTreeSupport, CancelDuringTheOrganicStagesLeavesNoSupportLayers)
{
    std::vector<std::pair<double, Polygons>> reference;
    {
        OrganicRun f;
        f.build(25, tee);
        ASSERT_TRUE(f.generate());
        for (const auto &l : f.layers())
            reference.emplace_back(l.print_z, l.areas);
        ASSERT_FALSE(reference.empty());
    }
    // Cancelled before the model volumes, after the tips, before the tool paths.
    for (int at_percent : { 50, 60, 69 }) {
        SCOPED_TRACE(at_percent);
        OrganicRun f;
        f.build(25, tee);
        bool cancelled = false;
        f.print.set_status_callback([&](const PrintBase::SlicingStatus &status) {
            if (status.percent == at_percent && !cancelled) {
                cancelled = true;
                f.print.cancel();
            }
        });
        EXPECT_THROW(f.object->generate_support_material(), CanceledException);
        EXPECT_TRUE(cancelled);
        EXPECT_FALSE(f.object->is_step_done(PrintObjectStep::SupportMaterial));
        EXPECT_EQ(f.object->support_layer_count(), 0u) << "no partial support layers";

        // Run again: the same supports as an uncancelled run.
        f.print.set_status_callback(nullptr);
        f.print.restart();
        ASSERT_TRUE(f.generate());
        const auto layers = f.layers();
        ASSERT_EQ(layers.size(), reference.size());
        for (size_t i = 0; i < layers.size(); ++i) {
            EXPECT_EQ(layers[i].print_z, reference[i].first);
            EXPECT_EQ(layers[i].areas, reference[i].second) << "layer " << i;
        }
    }
}

// Enforcer paint on the +x side of a 4 mm pillar that needs no support: a
// branch carries the painted side, unless the painted facets lie above the
// top layer's slice, where no layer can take them.
TEST(OrganicTreeSupport, PaintedVerticalEnforcerIsCarriedBelowTheTopLayerOnly)
{
    struct Case { double z0, height; bool carried; };
    for (const Case c : { Case { 2., 2., true }, Case { 4.92, 0.08, false } }) {
        SCOPED_TRACE(c.z0);
        OrganicRun f;
        indexed_triangle_set side = its_make_cube(4, 4, c.height);
        for (Vec3f &v : side.vertices)
            v += Vec3f(48.f, 48.f, float(c.z0));
        ModelVolume *part = f.object->model_object()->add_volume(TriangleMesh(std::move(side)), ModelVolumeType::NormalPart);
        TriangleSelector selector(part->mesh());
        const indexed_triangle_set &its = part->mesh().its;
        for (size_t i = 0; i < its.indices.size(); ++i) {
            const Vec3f a = its.vertices[size_t(its.indices[i][0])], b = its.vertices[size_t(its.indices[i][1])],
                        d = its.vertices[size_t(its.indices[i][2])];
            if ((b - a).cross(d - a).normalized().x() > 0.9f)
                selector.set_facet(int(i), EnforcerBlockerType::ENFORCER);
        }
        part->support_facets.set(selector);
        // 25 layers: the top layer is sliced at z 4.9.
        f.build(25, [](int) { return ExPolygons { square_mm(48, 48, 4) }; });
        ASSERT_TRUE(f.generate());
        const Polygons near_side = to_polygons(ExPolygons { square_mm(50, 46, 8, 8) });
        double carried = 0;
        for (const auto &l : f.layers()) {
            EXPECT_LT(area_mm2(diff(l.areas, offset(near_side, float(mm(3))))), 1e-3) << "far from the paint at " << l.print_z;
            carried += area_mm2(l.areas);
        }
        EXPECT_EQ(carried > 0., c.carried);
    }
}
