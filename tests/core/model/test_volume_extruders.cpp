#include "core/model/Model.hpp"
#include "core/model/TriangleSelector.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "ModelFixtures.hpp"

namespace Kerfa {
namespace {

using namespace ModelTest;
using T = ModelVolumeType;
using S = EnforcerBlockerType;

// Paints facet i of the volume's colour set in states[i] (NONE skipped).
void paint(ModelVolume &v, const std::vector<int> &states)
{
    TriangleSelector selector(v.mesh());
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i] != 0)
            selector.set_facet(int(i), S(states[i]));
    v.color_facets.set(selector);
}

std::vector<int> painted_states(const ModelVolume &v)
{
    std::vector<int> out;
    for (int s = 1; s <= int(S::ExtruderMax); ++s)
        if (!v.color_facets.get_facets(v, S(s)).indices.empty())
            out.push_back(s);
    return out;
}

TEST(VolumeExtruders, OwnObjectAndPaintedExtruders)
{
    Model m;
    ModelObject *o = m.add_object();
    ModelVolume *part = o->add_volume(box(1, 1, 1));
    // No option anywhere: extruder 1.
    EXPECT_EQ(part->extruder_id(), 1);
    EXPECT_EQ(part->get_extruders(), std::vector<int>{ 1 });

    // Own option 0 falls back to the object's.
    part->config.set("extruder", 0);
    o->config.set("extruder", 3);
    EXPECT_EQ(part->get_extruders(), std::vector<int>{ 3 });

    // Painted states first, then the volume's own, repeats kept.
    part->config.set("extruder", 2);
    paint(*part, { 2, 0, 4, 4 });
    EXPECT_EQ(part->get_extruders(), (std::vector<int>{ 2, 4, 2 }));

    // Object option 0 and no own option: only the painted states.
    part->config.erase("extruder");
    o->config.set("extruder", 0);
    EXPECT_EQ(part->extruder_id(), 0);
    EXPECT_EQ(part->get_extruders(), (std::vector<int>{ 2, 4 }));

    // The cache follows new painting.
    paint(*part, { 5 });
    EXPECT_EQ(part->get_extruders(), (std::vector<int>{ 5 }));

    for (T t : { T::SupportBlocker, T::SupportEnforcer, T::NegativePart }) {
        ModelVolume *v = o->add_volume(box(1, 1, 1), t);
        v->config.set("extruder", 2);
        EXPECT_TRUE(v->get_extruders().empty()) << type_to_string(t);
    }
    ModelVolume *modifier = o->add_volume(box(1, 1, 1), T::ModifierPart);
    modifier->config.set("extruder", 4);
    EXPECT_EQ(modifier->get_extruders(), std::vector<int>{ 4 });
}

TEST(VolumeExtruders, FewerFilamentsUnpaintHigherStates)
{
    Model m;
    ModelObject *o = m.add_object();
    ModelVolume *v = o->add_volume(box(1, 1, 1));
    paint(*v, { 1, 2, 3, 4 });
    const uint64_t stamp = v->color_facets.timestamp();
    v->update_extruder_count(4);
    EXPECT_EQ(v->color_facets.timestamp(), stamp);
    v->update_extruder_count(7);
    EXPECT_EQ(v->color_facets.timestamp(), stamp);
    v->update_extruder_count(3);
    EXPECT_NE(v->color_facets.timestamp(), stamp);
    EXPECT_EQ(painted_states(*v), (std::vector<int>{ 1, 2, 3 }));
}

TEST(VolumeExtruders, DeletedFilamentIsReplacedAndHigherOnesMoveDown)
{
    Model m;
    ModelObject *o = m.add_object();
    ModelVolume *v = o->add_volume(box(1, 1, 1));
    v->config.set("extruder", 1);
    paint(*v, { 1, 2, 3 });
    v->update_extruder_count_when_delete_filament(2, 2, 1);
    EXPECT_EQ(painted_states(*v), (std::vector<int>{ 1, 2 }));
    // Facet 1 took the replacement, facet 2 moved down.
    EXPECT_TRUE(v->color_facets.get_triangle_as_string(1) == v->color_facets.get_triangle_as_string(0));
    EXPECT_EQ(v->get_extruders(), (std::vector<int>{ 1, 2, 1 }));
}

TEST(VolumeExtruders, UsedPaintStatesAndResetOfExtraFacets)
{
    Model m;
    ModelObject *o = m.add_object();
    ModelVolume *v = o->add_volume(box(1, 1, 1));
    EXPECT_TRUE(v->get_extruders_from_multi_material_painting().empty());
    paint(*v, { 1, 0, 3 });
    // Facets left unpainted count as state 0 in use.
    EXPECT_EQ(v->get_extruders_from_multi_material_painting(), (std::vector<size_t>{ 0, 2 }));

    v->reset_extra_facets();
    EXPECT_TRUE(v->color_facets.empty());
    EXPECT_TRUE(v->get_extruders_from_multi_material_painting().empty());
    EXPECT_EQ(v->seam_facets.timestamp(), v->support_facets.timestamp() + 1);
    EXPECT_EQ(v->color_facets.timestamp(), v->seam_facets.timestamp() + 1);
}

TEST(VolumeExtruders, PaintingMakesTheModelAndObjectPainted)
{
    Model m;
    ModelObject *o = m.add_object();
    ModelVolume *v = o->add_volume(box(1, 1, 1));
    EXPECT_FALSE(m.is_mm_painted());
    paint(*v, { 2 });
    EXPECT_TRUE(m.is_mm_painted());
    EXPECT_TRUE(o->is_mm_painted());
    EXPECT_FALSE(m.is_seam_painted());
    EXPECT_FALSE(m.is_fdm_support_painted());
}

} // namespace
} // namespace Kerfa
