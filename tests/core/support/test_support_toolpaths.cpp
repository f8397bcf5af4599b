// Interfaces, raft, support layers and support extrusions, stage by stage and
// through the whole normal-support run.

#include "SupportFixture.hpp"

#include "core/Exception.hpp"
#include "core/fill/FillBase.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/SupportLayer.hpp"
#include "core/support/SupportCommon.hpp"
#include "core/utils/Parallel.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

ExPolygons sq(double x, double y, double sx, double sy = -1) { return { square_mm(x, y, sx, sy) }; }

SupportGeneratorLayer &make_layer(SupportGeneratorLayerStorage &storage, SupporLayerType type, double print_z, double height,
                                  const ExPolygons &area)
{
    SupportGeneratorLayer &l = storage.allocate(type);
    l.print_z  = print_z;
    l.height   = height;
    l.bottom_z = print_z - height;
    l.polygons = to_polygons(area);
    return l;
}

// Every extrusion entity, collections opened, with the collection flag of its parent.
void for_each_path(const ExtrusionEntitiesPtr &entities, const std::function<void(const ExtrusionPath &)> &fn)
{
    for (const ExtrusionEntity *e : entities) {
        if (auto *c = dynamic_cast<const ExtrusionEntityCollection *>(e))
            for_each_path(c->entities, fn);
        else if (auto *m = dynamic_cast<const ExtrusionMultiPath *>(e))
            for (const ExtrusionPath &p : m->paths)
                fn(p);
        else if (auto *p = dynamic_cast<const ExtrusionPath *>(e))
            fn(*p);
        else
            ADD_FAILURE() << "unexpected extrusion kind";
    }
}

// A pillar on the bed (layers 0..14) carrying a slab (layers 15 and 16) that
// reaches out 8 mm over nothing.
void build_slab(SupportFixture &f)
{
    f.build(17, [](int i) { return i >= 15 ? sq(0, 0, 12, 4) : sq(0, 0, 4, 4); });
}

} // namespace

TEST(SupportInterfaceLayers, TopInterfaceCountsAndBaseInterfaces)
{
    struct Case { size_t top, top_base; int interfaces, base_interfaces; };
    for (const Case c : { Case { 3, 0, 3, 0 }, Case { 3, 1, 2, 1 }, Case { 3, 3, 0, 3 }, Case { 1, 0, 1, 0 } }) {
        SupportFixture f;
        f.config().support_style.value = smsGrid;
        SupportParameters params(*f.object);
        params.resolved_support_style = smsGrid;
        params.top_interface_layer_count = c.top;
        params.top_base_interface_layer_count = c.top_base;
        params.bottom_interface_layer_count = 0;
        params.bottom_base_interface_layer_count = 0;
        SupportGeneratorLayerStorage storage;
        SupportGeneratorLayersPtr intermediate;
        for (int i = 0; i < 8; ++i)
            intermediate.push_back(&make_layer(storage, SupporLayerType::Base, 0.2 * (i + 1), 0.2, sq(0, 0, 10)));
        // Contact over the left half of the column, above the eighth layer.
        SupportGeneratorLayersPtr top { &make_layer(storage, SupporLayerType::TopContact, 1.8, 0.2, sq(0, 0, 5, 10)) };
        SupportGeneratorLayersPtr none, none2;
        const auto [interfaces, base_interfaces] =
            generate_interface_layers(f.object->config(), params, {}, top, none, none2, intermediate, storage);
        ASSERT_EQ(int(interfaces.size()), c.interfaces) << c.top << "/" << c.top_base;
        ASSERT_EQ(int(base_interfaces.size()), c.base_interfaces) << c.top << "/" << c.top_base;
        // Interfaces right under the contact, base interfaces below them.
        for (size_t k = 0; k < interfaces.size(); ++k) {
            EXPECT_EQ(interfaces[k]->layer_type, SupporLayerType::TopInterface);
            EXPECT_NEAR(interfaces[k]->print_z, 1.6 - 0.2 * double(interfaces.size() - 1 - k), 1e-9);
            EXPECT_NEAR(area_mm2(interfaces[k]->polygons), 50., 0.5);
        }
        for (size_t k = 0; k < base_interfaces.size(); ++k) {
            EXPECT_EQ(base_interfaces[k]->layer_type, SupporLayerType::Base);
            EXPECT_NEAR(base_interfaces[k]->print_z, 1.6 - 0.2 * double(c.interfaces + base_interfaces.size() - 1 - k), 1e-9);
        }
        // The base layers lose what became interface; the rest is untouched.
        const size_t cut = size_t(c.interfaces + c.base_interfaces);
        for (size_t k = 0; k < 8; ++k)
            EXPECT_NEAR(area_mm2(intermediate[k]->polygons), k + cut >= 8 ? 50. : 100., 0.5) << k;
    }
}

TEST(SupportInterfaceLayers, BottomAndTopContactsShareOneLayerAndMissesLeaveNoSlot)
{
    SupportFixture f;
    SupportParameters params(*f.object);
    params.resolved_support_style = smsGrid;
    params.top_interface_layer_count = 1;
    params.bottom_interface_layer_count = 1;
    params.top_base_interface_layer_count = 0;
    params.bottom_base_interface_layer_count = 0;
    SupportGeneratorLayerStorage storage;
    // One base layer between a bottom contact (below) and a top contact (above).
    SupportGeneratorLayersPtr intermediate { &make_layer(storage, SupporLayerType::Base, 0.6, 0.2, sq(0, 0, 10)),
                                             &make_layer(storage, SupporLayerType::Base, 0.8, 0.2, sq(40, 0, 10)) };
    SupportGeneratorLayersPtr bottom { &make_layer(storage, SupporLayerType::BottomContact, 0.4, 0.2, sq(0, 0, 3)) };
    SupportGeneratorLayersPtr top { &make_layer(storage, SupporLayerType::TopContact, 0.8, 0.2, sq(6, 0, 3)) };
    SupportGeneratorLayersPtr none, none2;
    const auto [interfaces, base_interfaces] =
        generate_interface_layers(f.object->config(), params, bottom, top, none, none2, intermediate, storage);
    // The second base layer is far from both contacts: no layer, no empty slot.
    ASSERT_EQ(interfaces.size(), 1u);
    EXPECT_TRUE(base_interfaces.empty());
    EXPECT_EQ(interfaces[0]->layer_type, SupporLayerType::TopInterface);
    EXPECT_NEAR(area_mm2(interfaces[0]->polygons), 18., 0.5);
    EXPECT_NEAR(area_mm2(intermediate[1]->polygons), 100., 1e-6);
}

TEST(SupportRaft, LayersUnderTheContactLayer)
{
    struct Case { size_t base, interface; std::vector<SupporLayerType> types; };
    for (const Case &c : { Case { 1, 2, { SupporLayerType::RaftBase, SupporLayerType::RaftInterface } },
                           Case { 1, 1, { SupporLayerType::RaftBase } }, Case { 0, 1, {} } }) {
        SupportFixture f;
        f.config().raft_first_layer_expansion.value = 0.5; // no more than the raft's own 0.5 mm
        f.build(3, [](int) { return sq(0, 0, 10); });
        SlicingParameters sp;
        sp.raft_base_layers = c.base;
        sp.raft_interface_layers = c.interface;
        sp.print_first_layer_height = 0.3;
        sp.raft_base_layer_height = 0.3;
        sp.raft_interface_layer_height = 0.2;
        sp.raft_interface_top = 0.3 + 0.2 * double(c.interface - 1);
        sp.raft_contact_top = sp.raft_interface_top + 0.2;
        SupportParameters params(*f.object);
        SupportGeneratorLayerStorage storage;
        SupportGeneratorLayersPtr top { &make_layer(storage, SupporLayerType::TopContact, sp.raft_contact_top, 0.2, sq(0, 0, 10)) };
        const SupportGeneratorLayersPtr raft = generate_raft_base(*f.object, params, sp, top, {}, {}, {}, storage);
        ASSERT_EQ(raft.size(), c.types.size());
        double z = 0;
        for (size_t k = 0; k < raft.size(); ++k) {
            EXPECT_EQ(raft[k]->layer_type, c.types[k]);
            EXPECT_NEAR(raft[k]->bottom_z, z, 1e-9);
            z = raft[k]->print_z;
            // Under the whole contact, grown by the 0.5 mm of a thick raft.
            EXPECT_NEAR(area_mm2(raft[k]->polygons), 11. * 11., 1.);
        }
    }
}

TEST(SupportRaft, NoRaftKeepsFirstLayerSupportOffTheObjectAndItsBrim)
{
    SupportFixture f;
    f.config().brim_type.value = btOuterOnly;
    f.config().brim_width.value = 3;
    f.config().brim_object_gap.value = 1.0;
    f.build(3, [](int) { return sq(0, 0, 10); });
    SlicingParameters sp;
    sp.print_first_layer_height = 0.2;
    SupportParameters params(*f.object);
    SupportGeneratorLayerStorage storage;
    SupportGeneratorLayer &base = make_layer(storage, SupporLayerType::Base, 0.2, 0.2, sq(-5, -5, 20));
    const SupportGeneratorLayersPtr raft = generate_raft_base(*f.object, params, sp, {}, {}, {}, { &base }, storage);
    EXPECT_TRUE(raft.empty());
    EXPECT_NEAR(area_mm2(intersection(base.polygons, offset(to_polygons(sq(0, 0, 10)), float(scale_(0.88)), ClipperLib::jtRound,
                                                            scale_(0.005)))),
                0., 1e-6);
    EXPECT_GT(area_mm2(base.polygons), 400. - 12. * 12. - 2.);
}

TEST(SupportLayers, HeightsMergeWithinTheToleranceAndCountInterfaces)
{
    SupportFixture f;
    SupportGeneratorLayerStorage storage;
    const ExPolygons a = sq(0, 0, 5);
    SupportGeneratorLayer &base1 = make_layer(storage, SupporLayerType::Base, 1.0, 0.2, a);
    SupportGeneratorLayer &iface = make_layer(storage, SupporLayerType::TopInterface, 1.2, 0.2, a);
    SupportGeneratorLayer &tc    = make_layer(storage, SupporLayerType::TopContact, 1.20005, 0.15, a);
    SupportGeneratorLayer &empty = make_layer(storage, SupporLayerType::Base, 1.3, 0.1, {});
    SupportGeneratorLayer &late  = make_layer(storage, SupporLayerType::Base, 1.20016, 0.2, a);
    SupportGeneratorLayer &only_contact = make_layer(storage, SupporLayerType::TopContact, 1.6, 0.2, a);
    only_contact.bottom_z = 1.0;
    // The same layer in two lists counts once.
    generate_support_layers(*f.object, {}, {}, { &tc, &only_contact }, { &base1, &late, &empty }, { &iface, &iface }, {});
    const auto &layers = f.object->support_layers();
    ASSERT_EQ(layers.size(), 4u);
    struct Expect { double z, h; int interface_id; };
    const Expect expect[] = { { 1.0, 0.2, 0 }, { 1.200025, 0.15, 0 }, { 1.20016, 0.2, 1 }, { 1.6, 0.2, 1 } };
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(layers[k]->id(), k);
        EXPECT_NEAR(layers[k]->print_z, expect[k].z, 1e-9) << k;
        EXPECT_NEAR(layers[k]->height, expect[k].h, 1e-9) << k;
        EXPECT_EQ(layers[k]->interface_id, expect[k].interface_id) << k;
    }
    EXPECT_NEAR(empty.print_z, 1.3, 1e-12);
    EXPECT_NEAR(tc.print_z, 1.200025, 1e-12);
}

TEST(SupportFills, SheathFillsAndTheirCollections)
{
    SupportFixture f;
    const SupportParameters params(*f.object);
    const Flow flow = params.support_base_flow;
    std::unique_ptr<Fill> filler(Fill::new_from_type(ipRectilinear));
    filler->spacing = flow.spacing();
    filler->angle = 0.f;
    filler->bounding_box = BoundingBox(Point(-1000000, -1000000), Point(1000000, 1000000));

    ExtrusionEntitiesPtr out;
    fill_expolygons_with_sheath_generate_paths(out, {}, filler.get(), 0.5f, ExtrusionRole::Support, flow, params, true, true);
    EXPECT_TRUE(out.empty());

    // Two islands, one far too narrow for a line: one unsorted collection,
    // the sheath (support role even for interface fills) before the fill.
    ExPolygons islands = sq(0, 0, 10);
    islands.push_back(square_mm(20, 0, 0.1, 5));
    fill_expolygons_with_sheath_generate_paths(out, to_polygons(islands), filler.get(), 0.5f, ExtrusionRole::SupportInterface,
                                               flow, params, true, true);
    ASSERT_EQ(out.size(), 1u);
    auto *c = dynamic_cast<ExtrusionEntityCollection *>(out[0]);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->no_sort);
    ASSERT_GT(c->entities.size(), 1u);
    EXPECT_EQ(c->entities.front()->role(), ExtrusionRole::Support);
    EXPECT_EQ(c->entities.back()->role(), ExtrusionRole::SupportInterface);
    for (ExtrusionEntity *e : out)
        delete e;

    // A sheath around nothing is drawn as walls.
    ExtrusionEntitiesPtr walls;
    fill_expolygons_with_sheath_generate_paths(walls, to_polygons(sq(0, 0, 10)), filler.get(), 0.f, ExtrusionRole::Support,
                                               flow, params, true, false);
    EXPECT_EQ(walls.size(), 1u);
    for (ExtrusionEntity *e : walls)
        delete e;

    // A ring of n points is opened into n + 1 points before clipping.
    const Polylines rings = draw_perimeters(sq(0, 0, 10).front(), 0.);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0].points.size(), 5u);
    EXPECT_EQ(rings[0].points.front(), rings[0].points.back());
}

TEST(SupportOverlapModulation, LineOverAThinnerContactIsSplitAndReRated)
{
    SupportGeneratorLayerStorage storage;
    SupportGeneratorLayer &self = make_layer(storage, SupporLayerType::Base, 1.0, 0.2, sq(0, 0, 30));
    SupportGeneratorLayer &contact = make_layer(storage, SupporLayerType::TopContact, 0.9, 0.2, sq(10, -5, 10, 20));
    const float w = 0.4f;
    const Flow full(w, 0.2f, Flow::rounded_rectangle_extrusion_spacing(w, 0.2f), -1.f, false);
    auto line = [&](double y) {
        auto *p = new ExtrusionPath(ExtrusionRole::Support, full.mm3_per_mm(), w, 0.2f);
        p->polyline.points = { Point::new_scale(0, y), Point::new_scale(30, y) };
        return p;
    };
    ExtrusionEntitiesPtr ext { line(5), line(-20) };
    modulate_extrusion_by_overlapping_layers(ext, self, { &contact });
    ASSERT_EQ(ext.size(), 2u);
    auto *multi = dynamic_cast<ExtrusionMultiPath *>(ext[0]);
    ASSERT_NE(multi, nullptr);
    ASSERT_EQ(multi->paths.size(), 3u);
    EXPECT_FLOAT_EQ(multi->paths[0].height, 0.2f);
    EXPECT_NEAR(multi->paths[1].height, 0.1, 1e-6);
    EXPECT_FLOAT_EQ(multi->paths[2].height, 0.2f);
    EXPECT_LT(multi->paths[1].mm3_per_mm, full.mm3_per_mm());
    EXPECT_EQ(multi->paths[0].polyline.points.front(), Point::new_scale(0, 5));
    EXPECT_EQ(multi->paths[2].polyline.points.back(), Point::new_scale(30, 5));
    // The line away from the contact comes back unchanged.
    auto *plain = dynamic_cast<ExtrusionPath *>(ext[1]);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->polyline.points.size(), 2u);
    EXPECT_DOUBLE_EQ(plain->mm3_per_mm, full.mm3_per_mm());
    for (ExtrusionEntity *e : ext)
        delete e;

    // Lists with other kinds of entities are left as they are.
    ExtrusionEntitiesPtr mixed { line(5), new ExtrusionEntityCollection() };
    modulate_extrusion_by_overlapping_layers(mixed, self, { &contact });
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_EQ(dynamic_cast<ExtrusionPath *>(mixed[0])->polyline.points.size(), 2u);
    for (ExtrusionEntity *e : mixed)
        delete e;
}

namespace {

struct SupportSummary
{
    std::vector<std::tuple<double, double, int>> layers;         // print_z, height, interface id
    std::map<ExtrusionRole, size_t>              paths_by_role;
    std::vector<std::vector<Points>>             points;         // per layer, per path
};

SupportSummary summarize(const PrintObject &object)
{
    SupportSummary s;
    for (const SupportLayer *l : object.support_layers()) {
        s.layers.emplace_back(l->print_z, l->height, l->interface_id);
        auto &pts = s.points.emplace_back();
        for_each_path(l->support_fills.entities, [&](const ExtrusionPath &p) {
            ++s.paths_by_role[p.role()];
            pts.push_back(p.polyline.points);
        });
    }
    return s;
}

} // namespace

TEST(SupportDriver, SlabOverTheBedGetsSupportWithInterfacesBelowIt)
{
    SupportFixture f;
    build_slab(f);
    f.generator()->generate(*f.object);
    const auto &layers = f.object->support_layers();
    ASSERT_FALSE(layers.empty());
    // From the bed up to the contact one gap under the slab (top at 3.0 mm).
    EXPECT_NEAR(layers.front()->print_z, 0.2, 1e-6);
    EXPECT_NEAR(layers.back()->print_z, 2.8, 1e-6);
    for (size_t k = 1; k < layers.size(); ++k)
        EXPECT_GT(layers[k]->print_z, layers[k - 1]->print_z + 1e-4);

    const SupportSummary s = summarize(*f.object);
    EXPECT_GT(s.paths_by_role.count(ExtrusionRole::Support), 0u);
    EXPECT_GT(s.paths_by_role.count(ExtrusionRole::SupportInterface), 0u);
    // Every support extrusion lies under the overhang (widened to the support
    // grid's cells, and on the first layer by its 2 mm expansion), off the
    // pillar by the xy gap (less half a line and a tolerance), and inside its
    // layer's islands, which cover the overhang's middle.
    const Polygons overhang = to_polygons(sq(4, 0, 8, 4));
    for (size_t k = 0; k < layers.size(); ++k) {
        const double grid = 2.5 + 0.45;
        const Polygons allowed = offset(overhang, float(scale_(grid + (k == 0 ? 2. : 0.))));
        EXPECT_TRUE(contains(to_polygons(layers[k]->support_islands), Point::new_scale(8, 2))) << k;
        const Polygons pillar = offset(to_polygons(sq(0, 0, 4, 4)), float(scale_(0.35 - 0.25 - 0.05)));
        const Polygons islands = offset(to_polygons(layers[k]->support_islands), float(scale_(0.25)));
        ASSERT_FALSE(s.points[k].empty()) << k;
        for (const Points &pts : s.points[k])
            for (const Point &p : pts) {
                EXPECT_TRUE(contains(allowed, p)) << k;
                EXPECT_FALSE(contains(pillar, p)) << k;
                EXPECT_TRUE(contains(islands, p)) << k;
            }
    }
    // The first layer is sheathed and kept in order.
    bool unsorted = false;
    for (const ExtrusionEntity *e : layers.front()->support_fills.entities)
        if (auto *c = dynamic_cast<const ExtrusionEntityCollection *>(e))
            unsorted |= c->no_sort;
    EXPECT_TRUE(unsorted);
}

TEST(SupportDriver, NothingToSupportMakesNoLayersAndInterfaceLoopsArePrinted)
{
    SupportFixture plain;
    plain.build(10, [](int) { return sq(0, 0, 10); });
    plain.generator()->generate(*plain.object);
    EXPECT_TRUE(plain.object->support_layers().empty());

    // With loops, the contact layer under the slab gets more interface paths
    // than without (the loop comes on top of the fill).
    auto interface_paths = [](bool with_loops) {
        SupportFixture f;
        build_slab(f);
        f.config().support_interface_loop_pattern.value = with_loops;
        f.generator()->generate(*f.object);
        return summarize(*f.object).paths_by_role[ExtrusionRole::SupportInterface];
    };
    const size_t without = interface_paths(false);
    EXPECT_GT(without, 0u);
    EXPECT_GT(interface_paths(true), without);
}

TEST(SupportDriver, SameResultOnOneAndManyThreads)
{
    auto run = [](int threads) {
        SupportFixture f;
        f.build(24, [](int i) {
            ExPolygons out = i <= 4 ? sq(0, 0, 20, 20) : sq(0, 0, 4, 4);
            if (i >= 15)
                out.push_back(square_mm(0, 0, 12, 4));
            out.push_back(square_mm(30 + std::max(0, i - 5) * 0.6, 0, 6));
            return out;
        });
        SupportSummary s;
        run_with_threads(threads, [&] {
            f.generator()->generate(*f.object);
            s = summarize(*f.object);
        });
        return s;
    };
    const SupportSummary one = run(1);
    ASSERT_FALSE(one.layers.empty());
    const SupportSummary many = run(8);
    EXPECT_TRUE(one.layers == many.layers);
    EXPECT_TRUE(one.paths_by_role == many.paths_by_role);
    EXPECT_TRUE(one.points == many.points);
}

TEST(SupportDriver, WithoutInterfaceLayersContactsPrintAsBase)
{
    SupportFixture f;
    build_slab(f);
    f.config().support_interface_top_layers.value = 0;
    f.config().support_interface_bottom_layers.value = 0;
    f.generator()->generate(*f.object);
    const SupportSummary s = summarize(*f.object);
    ASSERT_FALSE(s.layers.empty());
    EXPECT_GT(s.paths_by_role.count(ExtrusionRole::Support), 0u);
    EXPECT_EQ(s.paths_by_role.count(ExtrusionRole::SupportInterface), 0u);
    // The contact still reaches up to one gap under the slab.
    EXPECT_NEAR(std::get<0>(s.layers.back()), 2.8, 1e-6);
}
