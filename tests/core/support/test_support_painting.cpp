// Painted enforcers and blockers reach the support annotations per layer.

#include "SupportFixture.hpp"

#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/model/TriangleSelector.hpp"
#include "core/print/CustomFacets.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

// A 10 x 10 x 2 mm box from z 2 to 4 as the object's model part, every facet
// painted with `state`, over 30 layers of 0.2 mm.
void paint_box(SupportFixture &f, EnforcerBlockerType state)
{
    ModelObject *model_object = f.print.m_model.add_object();
    f.object->m_model_object = model_object;
    indexed_triangle_set box = its_make_cube(10, 10, 2);
    for (auto &v : box.vertices)
        v.z() += 2.f;
    ModelVolume *volume = model_object->add_volume(TriangleMesh(std::move(box)), ModelVolumeType::NormalPart);
    volume->set_offset(volume->get_offset());
    TriangleSelector selector(volume->mesh());
    for (int i = 0; i < int(volume->mesh().its.indices.size()); ++i)
        selector.set_facet(i, state);
    volume->support_facets.set(selector);
    f.build(30, [](int) { return ExPolygons{ square_mm(0, 0, 10) }; });
}

double total_area(const std::vector<Polygons> &layers)
{
    double a = 0;
    for (const Polygons &p : layers)
        a += area_mm2(p);
    return a;
}

} // namespace

TEST(SupportPainting, PaintedFacetsBecomeEnforcersAndGrownBlockers)
{
    {
        SupportFixture f;
        paint_box(f, EnforcerBlockerType::ENFORCER);
        std::vector<Polygons> projected;
        project_and_append_custom_facets(*f.object, false, EnforcerBlockerType::ENFORCER, projected);
        ASSERT_EQ(projected.size(), f.object->layer_count());
        EXPECT_GT(total_area(projected), 99.);
        // Nothing painted as blocker; seam paint is separate.
        std::vector<Polygons> none;
        project_and_append_custom_facets(*f.object, false, EnforcerBlockerType::BLOCKER, none);
        EXPECT_TRUE(none.empty());

        const std::vector<Polygons> covered;
        const SupportAnnotations annotations(*f.object, covered);
        ASSERT_EQ(annotations.enforcers_layers.size(), f.object->layer_count());
        EXPECT_NEAR(total_area(annotations.enforcers_layers), total_area(projected), 1e-6);
        EXPECT_TRUE(annotations.blockers_layers.empty());
    }
    {
        SupportFixture f;
        paint_box(f, EnforcerBlockerType::BLOCKER);
        const std::vector<Polygons> covered;
        const SupportAnnotations annotations(*f.object, covered);
        EXPECT_TRUE(annotations.enforcers_layers.empty());
        ASSERT_EQ(annotations.blockers_layers.size(), f.object->layer_count());
        // Every painted area is grown by 0.1 mm.
        for (const Polygons &p : annotations.blockers_layers)
            if (!p.empty())
                EXPECT_GT(area_mm2(p), 10.2 * 10.2 - 0.1);
    }
}

TEST(SupportPainting, SeamPaintIsCutIntoLayerPieces)
{
    SupportFixture f;
    paint_box(f, EnforcerBlockerType::NONE);
    ModelVolume &volume = *f.object->model_object()->volumes.front();
    TriangleSelector selector(volume.mesh());
    for (int i = 0; i < int(volume.mesh().its.indices.size()); ++i)
        selector.set_facet(i, EnforcerBlockerType::ENFORCER);
    volume.seam_facets.set(selector);
    std::vector<Polygons> seams;
    project_and_append_custom_facets(*f.object, true, EnforcerBlockerType::ENFORCER, seams);
    ASSERT_EQ(seams.size(), 30u);
    // The box spans z 2..4: slice heights 2.1 .. 3.9 (layers 10 .. 19) get
    // pieces of its walls; nothing far below or above.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_TRUE(seams[i].empty()) << i;
    for (size_t i = 11; i < 19; ++i)
        EXPECT_FALSE(seams[i].empty()) << i;
    for (size_t i = 22; i < 30; ++i)
        EXPECT_TRUE(seams[i].empty()) << i;
}
