#include "PrintFixture.hpp"

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/mesh/MeshEdgeIdsCache.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/Layer.hpp"
#include "core/print/VolumeSlices.hpp"
#include "core/utils/Parallel.hpp"

#include <gtest/gtest.h>

#include "core/Exception.hpp"

#include <memory>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

struct OwnedLayers
{
    std::vector<Layer *> layers;
    ~OwnedLayers()
    {
        for (Layer *l : layers)
            delete l;
    }
};

} // namespace

TEST(ObjectLayers, NewLayersLinkedWithRaftIdsAndPrintHeights)
{
    PrintFixture fx;
    fx.object->m_slicing_params.object_bottom_z  = 1.0;
    fx.object->m_slicing_params.raft_base_layers = 2;
    fx.object->m_slicing_params.raft_interface_layers = 1;
    OwnedLayers owned { new_layers(fx.object, { 0, 0.2, 0.2, 0.4, 0.4, 0.7 }) };
    const auto &layers = owned.layers;
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0]->id(), 3u);
    EXPECT_EQ(layers[2]->id(), 5u);
    EXPECT_NEAR(layers[1]->height, 0.2, 1e-12);
    EXPECT_NEAR(layers[1]->slice_z, 0.3, 1e-12);
    EXPECT_NEAR(layers[1]->print_z, 1.4, 1e-12);
    EXPECT_EQ(layers[0]->lower_layer, nullptr);
    EXPECT_EQ(layers[0]->upper_layer, layers[1]);
    EXPECT_EQ(layers[1]->lower_layer, layers[0]);
    EXPECT_EQ(layers[2]->upper_layer, nullptr);
    EXPECT_EQ(layers[1]->object(), fx.object);
    EXPECT_EQ(layers[1]->region_count(), 0u);
    const std::vector<float> zs = zs_from_layers(layers);
    ASSERT_EQ(zs.size(), 3u);
    EXPECT_FLOAT_EQ(zs[0], 0.1f);
    EXPECT_FLOAT_EQ(zs[2], 0.55f);

    fx.object->m_slicing_params.raft_base_layers = 0;
    fx.object->m_slicing_params.raft_interface_layers = 0;
    OwnedLayers plain { new_layers(fx.object, { 0, 0.2 }) };
    EXPECT_EQ(plain.layers.front()->id(), 0u);
    EXPECT_TRUE(new_layers(fx.object, {}).empty());
}

TEST(VolumeSlicing, CubeMirroredEmptyAndRanged)
{
    Model        model;
    ModelObject *object = model.add_object("cube", "", TriangleMesh(its_make_cube(10, 10, 10)));
    ModelVolume *volume = object->volumes.front().get();
    MeshSlicingParamsEx params;
    // Stand the volume on z = 0 whatever centring the model applied.
    params.trafo = Transform3d(Eigen::Translation3d(0, 0, -object->raw_mesh_bounding_box().min.z()));
    const std::vector<float> zs { 0.1f, 0.3f, 0.5f, 0.7f };
    const auto               no_cancel = [] {};

    const auto plain = slice_volume(*volume, zs, params, no_cancel);
    ASSERT_EQ(plain.size(), zs.size());
    for (const ExPolygons &layer : plain) {
        ASSERT_EQ(layer.size(), 1u);
        EXPECT_NEAR(total_area(layer) * SCALING_FACTOR * SCALING_FACTOR, 100., 1e-3);
        EXPECT_TRUE(layer.front().contour.is_counter_clockwise());
    }

    // A mirrored placement slices to the same outline, still counter-clockwise.
    ModelVolume *mirrored = object->add_volume(*volume);
    mirrored->set_mirror(Vec3d(-1, 1, 1));
    const auto flipped = slice_volume(*mirrored, zs, params, no_cancel);
    ASSERT_EQ(flipped.size(), zs.size());
    ASSERT_EQ(flipped[0].size(), 1u);
    EXPECT_TRUE(flipped[0].front().contour.is_counter_clockwise());
    EXPECT_NEAR(total_area(flipped[0]), total_area(plain[0]), 1.);

    EXPECT_TRUE(slice_volume(*volume, {}, params, no_cancel).empty());

    // Two ranges cover the first three heights: one call, the fourth stays empty.
    const auto ranged = slice_volume(*volume, zs, { { 0., 0.4 }, { 0.4, 0.6 } }, params, no_cancel);
    ASSERT_EQ(ranged.size(), 4u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(ranged[i].size(), 1u) << i;
    EXPECT_TRUE(ranged[3].empty());
    // A gap between ranges leaves its heights empty; no height in range: nothing.
    const auto gapped = slice_volume(*volume, zs, { { 0., 0.2 }, { 0.6, 1. } }, params, no_cancel);
    ASSERT_EQ(gapped.size(), 4u);
    EXPECT_EQ(gapped[0].size(), 1u);
    EXPECT_TRUE(gapped[1].empty() && gapped[2].empty());
    EXPECT_EQ(gapped[3].size(), 1u);
    EXPECT_TRUE(slice_volume(*volume, zs, { { 2., 3. } }, params, no_cancel).empty());
    EXPECT_TRUE(slice_volume(*volume, zs, std::vector<std::pair<double, double>> {}, params, no_cancel).empty());

    // Cancellation stops the slicing with the cancel exception.
    EXPECT_THROW(slice_volume(*volume, zs, params, [] { throw CanceledException(); }), CanceledException);
}

TEST(VolumeSlicing, SurfacesToExPolygons)
{
    Surfaces surfaces { Surface(SurfaceType::Internal, square_mm(0, 0, 1)), Surface(SurfaceType::Top, square_mm(2, 0, 1)) };
    const ExPolygons out = to_expolygons(std::move(surfaces));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].contour.points.front(), square_mm(2, 0, 1).contour.points.front());
    EXPECT_TRUE(surfaces.empty());
}

// Edge ids from the cache slice exactly as ids numbered on the spot, plain
// and mirrored, over all heights or ranges, on one thread and on eight.
TEST(VolumeSlicing, CachedEdgeIdsSliceAsFreshOnes)
{
    Model        model;
    ModelObject *object = model.add_object("sphere", "", TriangleMesh(its_make_sphere(10., 2. * M_PI / 90.)));
    ModelVolume *volume = object->volumes.front().get();
    ModelVolume *mirrored = object->add_volume_with_shared_mesh(*volume);
    mirrored->set_mirror(Vec3d(1, -1, 1));
    MeshSlicingParamsEx params;
    params.closing_radius = 0.049f;
    params.trafo = Transform3d(Eigen::Translation3d(0, 0, -object->raw_mesh_bounding_box().min.z()));
    std::vector<float> zs;
    for (float z = 0.1f; z < 20.f; z += 0.2f)
        zs.push_back(z);
    const std::vector<std::pair<double, double>> ranges { { 0., 5. }, { 12., 30. } };
    const auto no_cancel = [] {};

    MeshEdgeIdsCache cache;
    for (int threads : { 1, 8 }) {
        SCOPED_TRACE(threads);
        run_with_threads(threads, [&] {
            for (const ModelVolume *v : { volume, mirrored }) {
                const auto fresh = slice_volume(*v, zs, params, no_cancel);
                ASSERT_EQ(fresh.size(), zs.size());
                EXPECT_FALSE(fresh[zs.size() / 2].empty());
                EXPECT_EQ(slice_volume(*v, zs, params, no_cancel, &cache), fresh);
                EXPECT_EQ(slice_volume(*v, zs, ranges, params, no_cancel, &cache), slice_volume(*v, zs, ranges, params, no_cancel));
            }
        });
    }
    // Both volumes share one mesh: one numbering per orientation.
    EXPECT_EQ(volume->mesh_ptr(), mirrored->mesh_ptr());
    EXPECT_EQ(cache.size(), 2u);
}
