// Painted support enforcers and blockers (and their volumes) on layer-based
// tree supports: blocked overhangs, enforced slopes and painted vertical faces.

#include "SupportFixture.hpp"

#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/model/TriangleSelector.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/SupportLayer.hpp"
#include "core/support/TreeSupport.hpp"
#include "core/support/TreeSupportData.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace Kerfa;
using KerfaTest::area_mm2;
using KerfaTest::square_mm;

namespace {

struct PaintFixture : KerfaTest::SupportFixture
{
    PaintFixture()
    {
        config().support_type.value  = stTreeAuto;
        config().support_style.value = smsTreeSlim;
        config().max_bridge_length.value = 0;
        config().tree_support_branch_distance.value = 5;
        config().tree_support_branch_diameter.value = 2;
        config().tree_support_branch_angle.value = 40;
        config().support_line_width.value = 0.45;
        config().support_line_width.percent = false;
        object->m_model_object = print.m_model.add_object();
    }
    TreeSupport generator() { return TreeSupport(*object, object->slicing_parameters()); }

    // `mesh` (object coordinates, mm) as a volume of the model object.
    ModelVolume *add_volume(indexed_triangle_set mesh, ModelVolumeType type = ModelVolumeType::NormalPart)
    {
        return object->model_object()->add_volume(TriangleMesh(std::move(mesh)), type);
    }

    // Paints with `state` the facets of `volume` whose outward unit normal
    // (in the volume's own coordinates) passes `select`.
    static void paint(ModelVolume *volume, EnforcerBlockerType state, const std::function<bool(const Vec3f &)> &select)
    {
        TriangleSelector selector(volume->mesh());
        const indexed_triangle_set &its = volume->mesh().its;
        for (size_t i = 0; i < its.indices.size(); ++i) {
            const Vec3f a = its.vertices[size_t(its.indices[i][0])], b = its.vertices[size_t(its.indices[i][1])],
                        c = its.vertices[size_t(its.indices[i][2])];
            if (select((b - a).cross(c - a).normalized()))
                selector.set_facet(int(i), state);
        }
        volume->support_facets.set(selector);
    }
};

indexed_triangle_set box(double x, double y, double z, double sx, double sy, double sz)
{
    indexed_triangle_set its = its_make_cube(sx, sy, sz);
    for (Vec3f &v : its.vertices)
        v += Vec3f(float(x), float(y), float(z));
    return its;
}

// The wedge under a 45 degree slope: x from 10 at z 0 to 14 at z 4, 10 mm deep.
indexed_triangle_set slope_wedge()
{
    indexed_triangle_set its;
    its.vertices = { { 10, 0, 0 }, { 10, 10, 0 }, { 14, 0, 4 }, { 14, 10, 4 }, { 10, 0, 4 }, { 10, 10, 4 } };
    its.indices = { { 0, 1, 3 }, { 0, 3, 2 }, { 4, 2, 3 }, { 4, 3, 5 }, { 0, 4, 5 }, { 0, 5, 1 }, { 0, 2, 4 }, { 1, 5, 3 } };
    return its;
}

size_t count_nodes(const TreeSupport &g)
{
    size_t n = 0;
    for (const auto &l : g.contact_nodes)
        n += l.size();
    return n;
}

void collect_points(const ExtrusionEntitiesPtr &entities, Points &out)
{
    for (const ExtrusionEntity *e : entities) {
        if (auto *c = dynamic_cast<const ExtrusionEntityCollection *>(e))
            collect_points(c->entities, out);
        else
            e->collect_points(out);
    }
}

bool facing_down(const Vec3f &n) { return n.z() < -0.5f; }
bool facing_plus_x(const Vec3f &n) { return n.x() > 0.9f; }

} // namespace

// A 12 mm slab reaching out of a 10 mm column at layer 10 (z 2): its
// overhang and cantilever are gone under a blocker, painted or a volume, and
// no tree is built for it.
TEST(TreeSupportPainting, BlockedOverhangGetsNoTreeSupport)
{
    enum class Blocker { None, Painted, Volume };
    for (Blocker blocker : { Blocker::None, Blocker::Painted, Blocker::Volume }) {
        SCOPED_TRACE(int(blocker));
        PaintFixture f;
        if (blocker == Blocker::Painted)
            PaintFixture::paint(f.add_volume(box(10, 0, 2, 12, 10, 1)), EnforcerBlockerType::BLOCKER, facing_down);
        else if (blocker == Blocker::Volume)
            f.add_volume(box(9, -1, 1.5, 14, 12, 2), ModelVolumeType::SupportBlocker);
        f.build(15, [](int i) { return ExPolygons { square_mm(0, 0, i >= 10 ? 22 : 10, 10) }; });

        TreeSupport g = f.generator();
        g.detect_overhangs(false);
        const bool blocked = blocker != Blocker::None;
        EXPECT_EQ(g.overhang_areas[10].empty(), blocked);
        EXPECT_EQ(f.object->layers()[10]->cantilevers.empty(), blocked);
        if (!blocked) {
            EXPECT_NEAR(area_mm2(g.overhang_areas[10]), 11.67 * 10, 1.);
        }
        for (size_t i = 0; i < g.overhang_areas.size(); ++i) {
            if (i != 10) {
                EXPECT_TRUE(g.overhang_areas[i].empty()) << "layer " << i;
            }
        }

        TreeSupport run = f.generator();
        run.generate();
        Points points;
        for (const SupportLayer *l : f.object->support_layers())
            collect_points(l->support_fills.entities, points);
        if (blocked) {
            EXPECT_TRUE(points.empty());
        } else {
            EXPECT_GT(points.size(), 50u);
        }
    }
}

// A 45 degree slope is steep enough to print without support; painting it
// (or an enforcer volume around it) asks for contacts along it anyway.
TEST(TreeSupportPainting, EnforcedSlopeGetsContactNodes)
{
    enum class Enforcer { None, Painted, Volume };
    for (Enforcer enforcer : { Enforcer::None, Enforcer::Painted, Enforcer::Volume }) {
        SCOPED_TRACE(int(enforcer));
        PaintFixture f;
        if (enforcer == Enforcer::Painted)
            PaintFixture::paint(f.add_volume(slope_wedge()), EnforcerBlockerType::ENFORCER, facing_down);
        else if (enforcer == Enforcer::Volume)
            f.add_volume(box(9, -1, 0, 6, 12, 5), ModelVolumeType::SupportEnforcer);
        // Layer i reaches the slope at its slice height.
        f.build(20, [](int i) { return ExPolygons { square_mm(0, 0, 10 + 0.2 * i + 0.1, 10) }; });

        TreeSupport g = f.generator();
        g.detect_overhangs(false);
        g.m_tree_data = f.object->alloc_tree_support_preview_cache();
        g.generate_contact_points();
        if (enforcer == Enforcer::None) {
            for (const ExPolygons &o : g.overhang_areas)
                EXPECT_TRUE(o.empty());
            EXPECT_EQ(count_nodes(g), 0u);
            continue;
        }
        size_t enforced_layers = 0;
        for (size_t i = 1; i < g.overhang_areas.size(); ++i) {
            for (const ExPolygon &o : g.overhang_areas[i])
                EXPECT_EQ(g.m_overhang_types.at(&o), OverhangType::Enforced) << "layer " << i;
            if (g.overhang_areas[i].empty())
                continue;
            ++enforced_layers;
            // The 0.2 mm strip the layer adds to the one below, grown by
            // 0.8 mm; what lies over the layer below is cut away.
            const double edge = 10 + 0.2 * double(i) + 0.1;
            const BoundingBox b = get_extents(g.overhang_areas[i]);
            EXPECT_NEAR(double(b.max.x()) * SCALING_FACTOR, edge + 0.8, 0.02) << "layer " << i;
            EXPECT_GT(double(b.min.x()) * SCALING_FACTOR, edge - 1.0 - 0.02) << "layer " << i;
            EXPECT_LT(area_mm2(intersection_ex(g.overhang_areas[i], f.object->layers()[i - 1]->sliced_polygons)), 1e-3) << "layer " << i;
            EXPECT_FALSE(g.contact_nodes[i - 1].empty()) << "layer " << i;
            for (const SupportNode *n : g.contact_nodes[i - 1]) {
                EXPECT_GT(double(n->position.x()) * SCALING_FACTOR, edge - 1.0 - 0.02);
                EXPECT_FALSE(n->is_sharp_tail);
            }
        }
        EXPECT_GE(enforced_layers, 15u);
    }
}

// Enforcer paint on a vertical face leaves no area but points on the face
// with its outward direction; the contacts become tail nodes that leave
// the face that way. A mirrored part's face still points out of the part.
TEST(TreeSupportPainting, PaintedVerticalFaceGivesTailNodesAlongItsNormal)
{
    for (bool mirrored : { false, true }) {
        SCOPED_TRACE(mirrored);
        PaintFixture f;
        ModelVolume *part = f.add_volume(box(0, 0, 0, 10, 10, 4));
        PaintFixture::paint(part, EnforcerBlockerType::ENFORCER, facing_plus_x);
        if (mirrored)
            part->set_mirror(Vec3d(-1, 1, 1));
        f.build(20, [](int) { return ExPolygons { square_mm(0, 0, 10) }; });
        const double face_x = mirrored ? 0. : 10., out = mirrored ? -1. : 1.;

        TreeSupport g = f.generator();
        for (int pass = 0; pass < 2; ++pass) // a second detection starts over
            g.detect_overhangs(false);
        ASSERT_EQ(g.m_vertical_enforcer_points.size(), 2u) << "one per painted triangle";
        for (const auto &[p, d] : g.m_vertical_enforcer_points) {
            EXPECT_NEAR(p.x() * SCALING_FACTOR, face_x, 1e-3);
            EXPECT_GT(p.z(), 0.f);
            EXPECT_LT(p.z(), 4.f);
            EXPECT_NEAR(d.x(), out, 1e-5);
            EXPECT_NEAR(d.y(), 0., 1e-5);
        }
        for (const ExPolygons &o : g.overhang_areas)
            EXPECT_TRUE(o.empty()) << "a vertical face has no area to support";

        g.m_tree_data = f.object->alloc_tree_support_preview_cache();
        g.generate_contact_points();
        std::vector<const SupportNode *> tails;
        for (const auto &l : g.contact_nodes)
            for (const SupportNode *n : l)
                tails.push_back(n);
        ASSERT_EQ(tails.size(), 2u);
        for (const SupportNode *n : tails) {
            EXPECT_TRUE(n->is_sharp_tail);
            EXPECT_NEAR(double(n->position.x()) * SCALING_FACTOR, face_x, 1e-3);
            EXPECT_EQ(n->tail_direction, Point(coord_t(out / SCALING_FACTOR), 0));
        }
        // Each on the layer below the first slice not under its point.
        std::multiset<int> expected, got;
        for (const auto &[p, d] : g.m_vertical_enforcer_points)
            for (size_t k = 0; k < f.object->layer_count(); ++k)
                if (float(f.object->layers()[k]->slice_z) >= p.z()) {
                    expected.insert(int(k) - 1);
                    break;
                }
        for (const SupportNode *n : tails)
            got.insert(n->obj_layer_nr);
        EXPECT_EQ(got, expected);
    }
}
