// End-to-end slicing through the kerfa command: normal and tree supports, the
// raft, and travels routed round the walls.
#include "kerfa/SliceGCode.hpp"

#include "core/format/vds_3mf.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/model/TriangleSelector.hpp"

#include <functional>


namespace {

using namespace KerfaTest;

// Normal supports: a 5 mm pillar carrying a slab that reaches 15 mm out at
// 10 mm gets support moves under the overhang only, from the bed up to one
// gap below the slab; a plain cube gets none. The G-code is the same when the
// command may use one core or all of them.
TEST_F(KerfaSlice, NormalSupportsStandUnderTheOverhangOnly)
{
    write_boxes_stl(dir() / "tee.stl", { { { 0, 0, 0 }, { 5, 5, 10 } }, { { 0, 0, 10 }, { 20, 5, 12 } } });
    std::vector<std::string> args = kLayers;
    args.insert(args.end(), { "--enable_support=1", "--support_type", "normal(auto)" });
    auto is_support = [](const Extrusion &ex) { return ex.role == "Support" || ex.role == "Support interface"; };

    const GCodeRead g = slice({ "tee.stl" }, args);
    ASSERT_FALSE(g.extrusions.empty());
    // The slab's footprint, from its top layer.
    double minx = 1e9, maxx = -1e9, miny = 1e9, maxy = -1e9;
    for (const Extrusion &ex : g.extrusions)
        if (ex.z > 11.5 && !is_support(ex)) {
            minx = std::min({ minx, ex.x0, ex.x1 }), maxx = std::max({ maxx, ex.x0, ex.x1 });
            miny = std::min({ miny, ex.y0, ex.y1 }), maxy = std::max({ maxy, ex.y0, ex.y1 });
        }
    ASSERT_NEAR(maxx - minx, 20., 0.5);
    size_t support = 0, interface = 0;
    double lowest = 1e9, highest = 0.;
    for (const Extrusion &ex : g.extrusions) {
        if (!is_support(ex))
            continue;
        (ex.role == "Support" ? support : interface) += 1;
        lowest = std::min(lowest, ex.z);
        highest = std::max(highest, ex.z);
        // Under the overhang: off the pillar by the xy gap, within the slab's
        // outline widened to the support grid's cells (3 mm), on the first
        // layer by its 2 mm expansion too.
        // The expanded first layer may pass beside the pillar, never into it.
        const bool first = ex.z < 0.3;
        const double reach = first ? 5.5 : 3.5;
        for (const auto &[x, y] : { std::pair(ex.x0, ex.y0), std::pair(ex.x1, ex.y1) }) {
            if (first)
                EXPECT_FALSE(x > minx && x < minx + 5. && y > miny && y < maxy) << "support in the pillar";
            else
                EXPECT_GT(x, minx + 5.) << "support on or in the pillar at z " << ex.z;
            EXPECT_LT(x, maxx + reach);
            EXPECT_GT(y, miny - reach);
            EXPECT_LT(y, maxy + reach);
        }
    }
    EXPECT_GT(support, 0u);
    EXPECT_GT(interface, 0u);
    EXPECT_NEAR(lowest, 0.2, 1e-3);
    EXPECT_LT(highest, 10. - 0.1);
    EXPECT_GT(highest, 10. - 0.5);

    fs::remove_all(out_dir());
    fs::create_directory(out_dir());
    const GCodeRead cube = slice({ "cube.stl" }, args);
    ASSERT_FALSE(cube.extrusions.empty());
    EXPECT_EQ(std::count_if(cube.extrusions.begin(), cube.extrusions.end(), is_support), 0);

    // One core: the child inherits this process's CPU mask.
    ASSERT_TRUE(same_moves(g, slice_on_one_core({ "tee.stl" }, args)));
}

// Tree supports of each layer-based style under the same tee: support moves
// from the bed up to one gap below the slab, never in the pillar, all under
// the slab widened by a branch radius (the first layer by the trees' brim
// too). The strong style's G-code is the same on one core as on all of them.
TEST_F(KerfaSlice, TreeSupportsStandUnderTheOverhangOnly)
{
    write_boxes_stl(dir() / "tee.stl", { { { 0, 0, 0 }, { 5, 5, 10 } }, { { 0, 0, 10 }, { 20, 5, 12 } } });
    auto is_support = [](const Extrusion &ex) {
        return ex.role == "Support" || ex.role == "Support interface" || ex.role == "Support transition";
    };
    for (const char *style : { "tree_slim", "tree_strong", "tree_hybrid" }) {
        SCOPED_TRACE(style);
        std::vector<std::string> args = kLayers;
        args.insert(args.end(), { "--enable_support=1", "--support_type", "tree(auto)", "--support_style", style });
        fs::remove_all(out_dir());
        fs::create_directory(out_dir());
        const GCodeRead g = slice({ "tee.stl" }, args);
        ASSERT_FALSE(g.extrusions.empty());
        double minx = 1e9, maxx = -1e9, miny = 1e9, maxy = -1e9;
        for (const Extrusion &ex : g.extrusions)
            if (ex.z > 11.5 && !is_support(ex)) {
                minx = std::min({ minx, ex.x0, ex.x1 }), maxx = std::max({ maxx, ex.x0, ex.x1 });
                miny = std::min({ miny, ex.y0, ex.y1 }), maxy = std::max({ maxy, ex.y0, ex.y1 });
            }
        ASSERT_NEAR(maxx - minx, 20., 0.5);
        size_t support = 0;
        double lowest = 1e9, highest = 0.;
        for (const Extrusion &ex : g.extrusions) {
            if (!is_support(ex))
                continue;
            ++support;
            lowest = std::min(lowest, ex.z);
            highest = std::max(highest, ex.z);
            // Branches of up to 3.5 mm radius centred under the slab's
            // edge; on the first layer their brim too.
            const double reach = ex.z < 0.3 ? 7.5 : 4.;
            for (const auto &[x, y] : { std::pair(ex.x0, ex.y0), std::pair(ex.x1, ex.y1) }) {
                EXPECT_FALSE(x > minx + 0.2 && x < minx + 4.8 && y > miny + 0.2 && y < maxy - 0.2)
                    << "support in the pillar at " << x << "," << y << " z " << ex.z;
                EXPECT_GT(x, minx - reach);
                EXPECT_LT(x, maxx + reach);
                EXPECT_GT(y, miny - reach);
                EXPECT_LT(y, maxy + reach);
            }
        }
        EXPECT_GT(support, 20u);
        EXPECT_NEAR(lowest, 0.2, 1e-3);
        EXPECT_LT(highest, 10. - 0.1);
        EXPECT_GT(highest, 10. - 0.5);

        if (std::string(style) != "tree_strong")
            continue;
        ASSERT_TRUE(same_moves(g, slice_on_one_core({ "tee.stl" }, args)));
    }
}

// A raft of three layers without supports: raft material on the three lowest
// heights only, under the whole footprint, and the object above it.
TEST_F(KerfaSlice, RaftLayersLieUnderTheObject)
{
    std::vector<std::string> args = kLayers;
    args.insert(args.end(), { "--raft_layers", "3", "--enable_support=0" });
    const GCodeRead g = slice({ "cube.stl" }, args);
    ASSERT_FALSE(g.extrusions.empty());
    std::vector<double> raft_zs;
    double object_bottom = 1e9;
    double minx = 1e9, maxx = -1e9;
    for (const Extrusion &ex : g.extrusions) {
        if (ex.role == "Support" || ex.role == "Support interface") {
            if (raft_zs.empty() || std::abs(raft_zs.back() - ex.z) > 1e-3)
                raft_zs.push_back(ex.z);
            minx = std::min({ minx, ex.x0, ex.x1 }), maxx = std::max({ maxx, ex.x0, ex.x1 });
        } else if (ex.role != "Skirt")
            object_bottom = std::min(object_bottom, ex.z);
    }
    ASSERT_EQ(raft_zs.size(), 3u);
    for (size_t i = 1; i < raft_zs.size(); ++i)
        EXPECT_GT(raft_zs[i], raft_zs[i - 1]);
    EXPECT_GT(object_bottom, raft_zs.back());
    EXPECT_GT(maxx - minx, 10.) << "the raft reaches beyond the cube";
}

// With reduce_crossing_wall on, travels inside a C-shaped part go round the
// notch instead of across it: no travel crosses an outer wall of its layer.
TEST_F(KerfaSlice, TravelsGoRoundTheWallsWhenAskedTo)
{
    // A C open to +x: a spine and two arms, 2 mm tall.
    write_boxes_stl(dir() / "c.stl", { { { 0, 0, 0 }, { 5, 30, 2 } },
                                       { { 5, 0, 0 }, { 30, 8, 2 } },
                                       { { 5, 22, 0 }, { 30, 30, 2 } } });
    auto crossings = [](const GCodeRead &g) {
        auto orient = [](double ax, double ay, double bx, double by, double cx, double cy) {
            const double v = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
            return v > 1e-9 ? 1 : (v < -1e-9 ? -1 : 0);
        };
        size_t n = 0;
        for (const Extrusion &t : g.travels)
            for (const Extrusion &w : g.extrusions) {
                if (w.role != "Outer wall" || std::abs(w.z - t.z) > 1e-4)
                    continue;
                if (orient(t.x0, t.y0, t.x1, t.y1, w.x0, w.y0) * orient(t.x0, t.y0, t.x1, t.y1, w.x1, w.y1) < 0 &&
                    orient(w.x0, w.y0, w.x1, w.y1, t.x0, t.y0) * orient(w.x0, w.y0, w.x1, w.y1, t.x1, t.y1) < 0)
                    ++n;
            }
        return n;
    };
    std::vector<std::string> common = kLayers;
    common.insert(common.end(), { "--skirt_loops", "0", "--max_travel_detour_distance", "0" });

    std::vector<std::string> off = common;
    off.push_back("--reduce_crossing_wall=0");
    const GCodeRead straight = slice({ "c.stl" }, off);
    ASSERT_FALSE(straight.travels.empty());
    EXPECT_GT(crossings(straight), 0u) << "the part is not shaped to need routing";

    fs::remove_all(out_dir());
    fs::create_directory(out_dir());
    std::vector<std::string> on = common;
    on.push_back("--reduce_crossing_wall=1");
    const GCodeRead routed = slice({ "c.stl" }, on);
    ASSERT_FALSE(routed.travels.empty());
    EXPECT_EQ(crossings(routed), 0u);
    // The same part is printed either way.
    EXPECT_EQ(routed.layer_zs(), straight.layer_zs());
    EXPECT_NEAR(routed.total_e, straight.total_e, 1e-3 * straight.total_e);
}

// A project of one part made of `boxes`, the facets whose outward normal
// passes `select` painted with the support paint `state`.
void write_support_painted_project(const std::string &path, const std::vector<std::pair<Kerfa::Vec3f, Kerfa::Vec3f>> &boxes,
                                   Kerfa::EnforcerBlockerType state, const std::function<bool(const Kerfa::Vec3f &)> &select)
{
    Kerfa::indexed_triangle_set its;
    for (const auto &[lo, hi] : boxes) {
        Kerfa::indexed_triangle_set b = Kerfa::its_make_cube(hi.x() - lo.x(), hi.y() - lo.y(), hi.z() - lo.z());
        for (Kerfa::Vec3f &v : b.vertices)
            v += lo;
        Kerfa::its_merge(its, b);
    }
    Kerfa::Model model;
    Kerfa::ModelObject *object = model.add_object();
    object->name = "support painted";
    Kerfa::ModelVolume *volume = object->add_volume(Kerfa::TriangleMesh(std::move(its)));
    object->add_instance();
    Kerfa::TriangleSelector selector(volume->mesh());
    const Kerfa::indexed_triangle_set &mesh = volume->mesh().its;
    for (size_t i = 0; i < mesh.indices.size(); ++i) {
        const Kerfa::Vec3f a = mesh.vertices[size_t(mesh.indices[i][0])], b = mesh.vertices[size_t(mesh.indices[i][1])],
                           c = mesh.vertices[size_t(mesh.indices[i][2])];
        if (select((b - a).cross(c - a).normalized()))
            selector.set_facet(int(i), state);
    }
    volume->support_facets.set(selector);
    Kerfa::StoreParams params;
    params.path = path.c_str();
    params.model = &model;
    params.strategy = Kerfa::SaveStrategy::Zip64 | Kerfa::SaveStrategy::ProductionExt | Kerfa::SaveStrategy::SplitModel;
    ASSERT_TRUE(Kerfa::store_vds_3mf(params));
}

// Support paint on tree supports: the tee's slab painted underneath as a
// blocker gets no support at all (and the object still prints), and the +x
// side of a cube that needs no support, painted as an enforcer, gets support
// beside that side only.
TEST_F(KerfaSlice, PaintedSupportBlockersAndEnforcersOnTreeSupports)
{
    auto is_support = [](const Extrusion &ex) {
        return ex.role == "Support" || ex.role == "Support interface" || ex.role == "Support transition";
    };
    std::vector<std::string> args = kLayers;
    args.insert(args.end(), { "--enable_support=1", "--support_type", "tree(auto)", "--support_style", "tree_slim" });
    const std::vector<std::pair<Kerfa::Vec3f, Kerfa::Vec3f>> tee = { { { 0, 0, 0 }, { 5, 5, 10 } }, { { 0, 0, 10 }, { 20, 5, 12 } } };
    struct Case { const char *name; bool tee, painted; Kerfa::EnforcerBlockerType state; };
    const Case cases[] = { { "tee", true, false, Kerfa::EnforcerBlockerType::BLOCKER },
                           { "blocked tee", true, true, Kerfa::EnforcerBlockerType::BLOCKER },
                           { "enforced side", false, true, Kerfa::EnforcerBlockerType::ENFORCER } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir() / "support_paint.3mf").string();
        if (c.tee)
            write_support_painted_project(path, tee, c.state, [&c](const Kerfa::Vec3f &n) { return c.painted && n.z() < -0.9f; });
        else
            write_support_painted_project(path, { { { 0, 0, 0 }, { 10, 10, 10 } } }, c.state,
                                          [](const Kerfa::Vec3f &n) { return n.x() > 0.9f; });
        fs::remove_all(out_dir());
        fs::create_directory(out_dir());
        const GCodeRead g = slice({ path }, args);
        ASSERT_FALSE(g.extrusions.empty());
        double maxx = -1e9;
        for (const Extrusion &ex : g.extrusions)
            if (ex.z > 0.5 && !is_support(ex))
                maxx = std::max({ maxx, ex.x0, ex.x1 });
        size_t support = 0;
        for (const Extrusion &ex : g.extrusions) {
            if (!is_support(ex))
                continue;
            ++support;
            if (!c.tee) {
                // On the first layer the trees' brim may reach under the cube.
                const double reach = ex.z < 0.3 ? 5. : 0.5;
                for (double x : { ex.x0, ex.x1 })
                    EXPECT_GT(x, maxx - reach) << "support off the painted side at z " << ex.z;
            }
        }
        if (c.tee && c.painted) {
            EXPECT_EQ(support, 0u);
        } else {
            EXPECT_GT(support, 10u);
        }
    }
}

} // namespace
