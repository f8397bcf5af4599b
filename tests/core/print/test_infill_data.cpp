// Object-wide infill planning through the real steps: internal bridges over
// sparse infill, the adaptive cubic octree and the lightning trees of sliced
// generated boxes, and the same result on one and on eight threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "PrintFixture.hpp"
#include "core/fill/FillAdaptive.hpp"
#include "core/fill/FillLightning.hpp"
#include "core/fill/LightningDistanceField.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintObjectInfillData.hpp"
#include "core/utils/Parallel.hpp"

using namespace Kerfa;

namespace {

using ST = SurfaceType;
using Edit = std::function<void(DynamicPrintConfig &)>;

template<class T> void set(DynamicPrintConfig &config, const char *key, const decltype(T::value) &value)
{
    config.option<T>(key, true)->value = value;
}

// A print of one box, run through infill.
struct Sliced
{
    Model model;
    Print print;
    PrintObject *object { nullptr };

    Sliced(indexed_triangle_set mesh, const Edit &edit, int threads = 0)
    {
        DynamicPrintConfig config = DynamicPrintConfig::full_print_config();
        config.option<ConfigOptionEnum<PerimeterGeneratorType>>("wall_generator")->value = pgtClassic;
        config.option<ConfigOptionBool>("detect_narrow_internal_solid_infill")->value = false;
        set<ConfigOptionPercent>(config, "sparse_infill_density", 15.);
        set<ConfigOptionInt>(config, "top_shell_layers", 4);
        if (edit)
            edit(config);
        ModelObject *mo = model.add_object("part", "", TriangleMesh(std::move(mesh)));
        mo->add_instance()->set_offset(Vec3d(100, 100, 0));
        print.apply(model, config);
        object = print.objects().front();
        auto run = [this] {
            object->make_perimeters();
            object->infill();
        };
        if (threads > 0)
            run_with_threads(threads, run);
        else
            run();
    }

    const LayerRegion &region(size_t layer) const { return *object->get_layer(layer)->get_region(0); }
    std::vector<const Surface *> surfaces(size_t layer, ST type) const
    {
        std::vector<const Surface *> out;
        for (const Surface &s : region(layer).fill_surfaces)
            if (s.surface_type == type)
                out.push_back(&s);
        return out;
    }
    double length(size_t layer, ExtrusionRole role) const
    {
        double out = 0.;
        const ExtrusionEntityCollection flat = region(layer).fills.flatten();
        for (const ExtrusionEntity *e : flat.entities)
            if (e->role() == role)
                out += e->length() * SCALING_FACTOR;
        return out;
    }
    // Layers holding the surface type, bottom up.
    std::vector<size_t> layers_with(ST type) const
    {
        std::vector<size_t> out;
        for (size_t i = 0; i < object->layer_count(); ++i)
            if (!surfaces(i, type).empty())
                out.push_back(i);
        return out;
    }
    // Every fill surface of every layer, as text, to compare two runs.
    std::string dump() const
    {
        std::string out;
        for (size_t i = 0; i < object->layer_count(); ++i)
            for (const Surface &s : region(i).fill_surfaces) {
                out += std::to_string(i) + ":" + std::to_string(int(s.surface_type)) + ":" +
                       std::to_string(s.bridge_angle) + ":";
                for (const Point &p : s.expolygon.contour.points)
                    out += std::to_string(p.x()) + "," + std::to_string(p.y()) + " ";
                out += "\n";
            }
        return out;
    }
};

indexed_triangle_set box(double x, double y, double z) { return its_make_cube(x, y, z); }

double area_mm2(const std::vector<const Surface *> &surfaces)
{
    double a = 0.;
    for (const Surface *s : surfaces)
        a += s->expolygon.area() * SCALING_FACTOR * SCALING_FACTOR;
    return a;
}

} // namespace

// The first solid layer over the sparse infill of a closed box becomes an
// internal bridge across the sparse lines below, and only that layer.
TEST(BridgeOverInfill, SolidOverSparseBecomesAnAnchoredInternalBridge)
{
    const Sliced s(box(20, 20, 6), nullptr);
    const std::vector<size_t> bridge_layers = s.layers_with(ST::InternalBridge);
    ASSERT_EQ(bridge_layers.size(), 1u);
    const size_t L = bridge_layers.front();
    EXPECT_FALSE(s.surfaces(L - 1, ST::Internal).empty()) << "sparse infill right below the bridge";
    EXPECT_TRUE(s.surfaces(L + 1, ST::Internal).empty());
    EXPECT_GT(area_mm2(s.surfaces(L, ST::InternalBridge)), 150.) << "most of the 20 mm box inside the walls";

    // Bridge lines cross the sparse lines below instead of running along them.
    const double angle = s.surfaces(L, ST::InternalBridge).front()->bridge_angle;
    EXPECT_GE(angle, 0.);
    EXPECT_GT(s.length(L, ExtrusionRole::InternalBridge), 0.) << "the bridge is printed";
    // Anchored: bridge lines reach from wall to wall.
    const ExtrusionEntityCollection flat = s.region(L).fills.flatten();
    double longest = 0.;
    for (const ExtrusionEntity *e : flat.entities)
        if (e->role() == ExtrusionRole::InternalBridge)
            if (auto *path = dynamic_cast<const ExtrusionPath *>(e))
                for (size_t i = 1; i < path->polyline.points.size(); ++i)
                    longest = std::max(longest, unscale((path->polyline.points[i] - path->polyline.points[i - 1])
                                                                    .cast<double>()
                                                                    .norm()));
    EXPECT_GT(longest, 15.) << "bridge lines span the box";
}

TEST(BridgeOverInfill, FixedAngleAndExtraLayer)
{
    struct Case
    {
        const char *name;
        EnableExtraBridgeLayer extra;
        size_t layers;
    };
    for (const Case &c : { Case { "one layer", eblDisabled, 1 }, Case { "extra layer", eblInternalBridgeOnly, 2 },
                           Case { "external only", eblExternalBridgeOnly, 1 } }) {
        SCOPED_TRACE(c.name);
        const Sliced s(box(20, 20, 6), [&c](DynamicPrintConfig &config) {
            set<ConfigOptionFloat>(config, "internal_bridge_angle", 30.);
            config.option<ConfigOptionEnum<EnableExtraBridgeLayer>>("enable_extra_bridge_layer", true)->value = c.extra;
        });
        const std::vector<size_t> layers = s.layers_with(ST::InternalBridge);
        ASSERT_EQ(layers.size(), c.layers);
        for (const Surface *b : s.surfaces(layers.front(), ST::InternalBridge))
            EXPECT_NEAR(b->bridge_angle, M_PI / 6., 1e-9);
        if (c.layers == 2) {
            EXPECT_EQ(layers[1], layers[0] + 1);
            for (const Surface *b : s.surfaces(layers[1], ST::InternalBridge))
                EXPECT_NEAR(b->bridge_angle, M_PI / 6. + M_PI / 2., 1e-9) << "the second layer crosses the first";
        }
        for (size_t i = 0; i < s.object->layer_count(); ++i)
            EXPECT_TRUE(s.surfaces(i, ST::InternalBridgeExtra).empty());
    }
}

TEST(BridgeOverInfill, SameResultOnOneAndEightThreads)
{
    for (const char *pattern : { "crosshatch", "lightning", "adaptivecubic" }) {
        SCOPED_TRACE(pattern);
        auto edit = [pattern](DynamicPrintConfig &config) {
            config.set_deserialize_strict({ { "sparse_infill_pattern", pattern } });
        };
        const Sliced one(box(20, 20, 6), edit, 1);
        const Sliced eight(box(20, 20, 6), edit, 8);
        EXPECT_FALSE(one.layers_with(ST::InternalBridge).empty());
        EXPECT_EQ(one.dump(), eight.dump());
    }
}

// Lightning trees start under the top skin and shrink going down; every line
// lies inside the sparse area.
TEST(LightningInfill, TreesUnderTheTopShrinkDownwards)
{
    const Sliced s(box(30, 30, 8), [](DynamicPrintConfig &config) {
        config.set_deserialize_strict({ { "sparse_infill_pattern", "lightning" } });
    });
    const auto generator = prepare_lightning_infill_data(*s.object);
    ASSERT_TRUE(generator);
    EXPECT_EQ(generator->supporting_radius(), coord_t(450000. * 100. / 15.));
    const std::vector<size_t> sparse = s.layers_with(ST::Internal);
    ASSERT_GT(sparse.size(), 10u);
    const size_t top = sparse.back();
    const double at_top = s.length(top, ExtrusionRole::SparseInfill);
    const double lower = s.length(top - 5, ExtrusionRole::SparseInfill);
    EXPECT_GT(at_top, 20.) << "trees under the top surface";
    EXPECT_LT(lower, at_top) << "branches shrink downwards";
    EXPECT_LT(s.length(sparse.front(), ExtrusionRole::SparseInfill), at_top);
    for (size_t layer : sparse) {
        ExPolygons sparse_area;
        for (const Surface *surface : s.surfaces(layer, ST::Internal))
            sparse_area.push_back(surface->expolygon);
        const Polygons area = offset(sparse_area, float(scale_(0.3)));
        const ExtrusionEntityCollection flat = s.region(layer).fills.flatten();
        for (const ExtrusionEntity *e : flat.entities)
            if (e->role() == ExtrusionRole::SparseInfill)
                if (auto *path = dynamic_cast<const ExtrusionPath *>(e))
                    for (const Point &p : path->polyline.points)
                        EXPECT_TRUE(contains(area, p)) << "layer " << layer;
    }
}

TEST(AdaptiveCubicInfill, OctreeBuiltForTheObjectOnly)
{
    const Sliced adaptive(box(20, 20, 6), [](DynamicPrintConfig &config) {
        config.set_deserialize_strict({ { "sparse_infill_pattern", "adaptivecubic" } });
    });
    const auto octrees = prepare_adaptive_infill_data(*adaptive.object, {});
    ASSERT_TRUE(octrees.first);
    EXPECT_FALSE(octrees.second);
    EXPECT_FALSE(prepare_lightning_infill_data(*adaptive.object));
    EXPECT_GT(octrees.first->cube_properties.size(), 1u);
    const std::vector<size_t> sparse = adaptive.layers_with(ST::Internal);
    ASSERT_FALSE(sparse.empty());
    EXPECT_GT(adaptive.length(sparse[sparse.size() / 2], ExtrusionRole::SparseInfill), 10.);

    const Sliced plain(box(20, 20, 6), nullptr);
    const auto none = prepare_adaptive_infill_data(*plain.object, {});
    EXPECT_FALSE(none.first);
    EXPECT_FALSE(none.second);
}

// A lightning region after a first region of density 0: the trees take the
// lightning region's width and density.
TEST(LightningInfill, SizedByTheRegionThatAsksForIt)
{
    KerfaTest::PrintFixture f;
    f.object->m_config.layer_height.value = 0.2;
    f.add_region([](PrintRegionConfig &c) { c.sparse_infill_density.value = 0; });
    f.add_region([](PrintRegionConfig &c) {
        c.sparse_infill_density.value = 30;
        c.sparse_infill_pattern.value = ipLightning;
    });
    for (int i = 0; i < 10; ++i) {
        Layer *layer = f.add_layer(0.2 * (i + 1), 0.2);
        LayerRegion *r = layer->get_region(1);
        r->fill_surfaces.surfaces.emplace_back(i < 8 ? ST::Internal : ST::InternalSolid, KerfaTest::square_mm(0, 0, 20));
    }
    auto generator = FillLightning::build_generator(*f.object, [] {});
    ASSERT_TRUE(generator);
    EXPECT_EQ(generator->supporting_radius(), coord_t(450000. * 100. / 30.));
    EXPECT_FALSE(generator->getTreesForLayer(7).tree_roots.empty());
    EXPECT_TRUE(generator->getTreesForLayer(9).tree_roots.empty());

    // Cancelling stops the build.
    EXPECT_THROW(FillLightning::build_generator(*f.object, [] { throw CanceledException(); }), CanceledException);
}

// A cone of many-sided discs narrowing slowly (slivers along the wall), with a
// sudden step, a hole in one layer and a solid top (wide overhangs): every
// overhang the generator leaves out holds no sample of its distance field,
// the others are the layer's area shrunk by the wall radius less the layer
// above, and the overhangs and trees are the same on one and eight threads.
TEST(LightningInfill, ConeOverhangsAndTreesOnOneAndEightThreads)
{
    KerfaTest::PrintFixture f;
    f.object->m_config.layer_height.value = 0.2;
    f.add_region([](PrintRegionConfig &c) {
        c.sparse_infill_density.value = 20;
        c.sparse_infill_pattern.value = ipLightning;
    });
    auto disc = [](double r) {
        Polygon poly;
        for (int i = 0; i < 300; ++i)
            poly.points.emplace_back(coord_t(scale_(r * std::cos(2. * M_PI * i / 300))),
                                     coord_t(scale_(r * std::sin(2. * M_PI * i / 300))));
        return poly;
    };
    // 0.3 mm narrower each layer: the overhang is a sliver 0.1 mm wide.
    const int n = 50;
    std::vector<Polygons> areas;
    for (int i = 0; i < n; ++i) {
        ExPolygon area(disc(22. - 0.3 * i - (i >= 30 ? 3. : 0.)));
        if (i == 21) {
            area.holes.push_back(disc(2.));
            area.holes.back().reverse();
        }
        const ST type = i < n - 3 ? ST::Internal : ST::InternalSolid;
        areas.push_back(type == ST::Internal ? to_polygons(area) : Polygons {});
        Layer *layer = f.add_layer(0.2 * (i + 1), 0.2);
        layer->get_region(0)->fill_surfaces.surfaces.emplace_back(type, std::move(area));
    }
    FillLightning::GeneratorPtr one, eight;
    run_with_threads(1, [&] { one = FillLightning::build_generator(*f.object, [] {}); });
    run_with_threads(8, [&] { eight = FillLightning::build_generator(*f.object, [] {}); });
    ASSERT_EQ(one->num_layers(), size_t(n));
    ASSERT_EQ(eight->num_layers(), size_t(n));

    std::vector<int> kept;
    size_t left_out = 0;
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE("layer " + std::to_string(i));
        const Polygons none;
        const Polygons &above = i + 1 < n ? areas[i + 1] : none;
        const Polygons reference =
            areas[i].empty() ? Polygons {} : diff(offset(areas[i], -float(one->wall_supporting_radius())), above);
        const Polygons &got = one->overhangs()[i];
        if (got.empty()) {
            left_out += reference.empty() ? 0 : 1;
            const FillLightning::DistanceField field(one->supporting_radius(), get_extents(areas[i]), reference);
            EXPECT_TRUE(field.points().empty()) << "a left-out overhang holds samples";
        } else {
            kept.push_back(i);
            EXPECT_TRUE(diff(got, reference).empty());
            EXPECT_TRUE(diff(reference, got).empty());
        }
        ASSERT_EQ(got.size(), eight->overhangs()[i].size());
        for (size_t k = 0; k < got.size(); ++k)
            EXPECT_EQ(got[k].points, eight->overhangs()[i][k].points);
        const Polylines a = one->getTreesForLayer(size_t(i)).convertToLines(areas[i], 0);
        const Polylines b = eight->getTreesForLayer(size_t(i)).convertToLines(areas[i], 0);
        ASSERT_EQ(a.size(), b.size());
        for (size_t k = 0; k < a.size(); ++k)
            EXPECT_EQ(a[k].points, b[k].points);
    }
    // The step, the hole above layer 20 and the top keep their overhangs; the
    // slivers along the narrowing wall are left out.
    for (int layer : { 20, 29, n - 4 })
        EXPECT_NE(std::find(kept.begin(), kept.end(), layer), kept.end()) << "layer " << layer;
    EXPECT_GT(left_out, 10u);
    EXPECT_FALSE(one->getTreesForLayer(size_t(n - 4)).tree_roots.empty());
    EXPECT_FALSE(one->getTreesForLayer(20).tree_roots.empty());
}
