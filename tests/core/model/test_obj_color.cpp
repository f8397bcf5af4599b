#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/mesh/MeshPrimitives.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/utils/TestTempDir.hpp"

using namespace Kerfa;

namespace {

// One object with one volume over the given mesh.
Model single(indexed_triangle_set its)
{
    Model model;
    model.add_object("o", "", TriangleMesh(std::move(its)));
    return model;
}

std::vector<std::string> strings(const Model &model)
{
    const ModelVolume &v = *model.objects.front()->volumes.front();
    std::vector<std::string> out;
    for (size_t i = 0; i < v.mesh().its.indices.size(); ++i)
        out.push_back(v.color_facets.get_triangle_as_string(int(i)));
    return out;
}

int extruder(const ModelConfig &config) { return config.has("extruder") ? config.opt_int("extruder") : -1; }

} // namespace

TEST(ObjColor, FaceIdsPaintWholeFaces)
{
    indexed_triangle_set its;
    its.vertices = { Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(0, 1, 0) };
    its.indices = { Vec3i(0, 1, 2), Vec3i(0, 1, 2), Vec3i(0, 1, 2), Vec3i(0, 1, 2) };
    Model model = single(its);
    ASSERT_TRUE(Model::obj_import_face_color_deal({ 0, 1, 5, 16 }, 3, &model));
    EXPECT_EQ(strings(model), (std::vector<std::string>{ "", "", "2C", "DC" }));
    EXPECT_EQ(extruder(model.objects[0]->config), 3);
    EXPECT_EQ(extruder(model.objects[0]->volumes[0]->config), 3);
}

TEST(ObjColor, VertexIdsSplitFacesTowardsEachVertex)
{
    // Right angle at the first, second or third corner.
    const Vec3f right0[3] = { Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(0, 1, 0) };
    const Vec3f right1[3] = { Vec3f(1, 0, 0), Vec3f(0, 0, 0), Vec3f(0, 1, 0) };
    const Vec3f right2[3] = { Vec3f(1, 0, 0), Vec3f(0, 1, 0), Vec3f(0, 0, 0) };
    // Equilateral: all angles tie, the first corner wins.
    const Vec3f equal[3] = { Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(0.5f, std::sqrt(3.f) / 2, 0) };
    struct Case
    {
        const Vec3f *corners;
        std::vector<unsigned char> ids;
        const char *expected;
    } cases[] = {
        { right0, { 1, 1, 2 }, "844A" },          { right0, { 2, 1, 1 }, "8442" },
        { right0, { 1, 2, 1 }, "8446" },          { right0, { 3, 3, 3 }, "0C" },
        { right0, { 1, 1, 1 }, "" },              { right0, { 0, 1, 0 }, "" },
        { right0, { 2, 3, 4 }, "80C1C0C1C53" },   { right1, { 2, 3, 4 }, "80C1C81C93" },
        { right2, { 2, 3, 4 }, "80C1C0C813" },    { equal, { 2, 3, 4 }, "80C1C0C1C53" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        indexed_triangle_set its;
        its.vertices.assign(c.corners, c.corners + 3);
        its.indices = { Vec3i(0, 1, 2) };
        Model model = single(its);
        ASSERT_TRUE(Model::obj_import_vertex_color_deal(c.ids, 1, &model));
        EXPECT_EQ(strings(model).front(), c.expected);
    }
}

TEST(ObjColor, RefusesModelsOfAnotherShapeAndListsOfAnotherLength)
{
    EXPECT_FALSE(Model::obj_import_face_color_deal({}, 1, nullptr));
    Model model = single(its_make_cube(1, 1, 1));
    EXPECT_FALSE(Model::obj_import_face_color_deal({}, 2, &model));
    EXPECT_FALSE(Model::obj_import_vertex_color_deal({}, 2, &model));

    // One entry short: refused after both "extruder" values were set.
    EXPECT_FALSE(Model::obj_import_face_color_deal(std::vector<unsigned char>(11, 2), 2, &model));
    EXPECT_EQ(extruder(model.objects[0]->config), 2);
    EXPECT_EQ(extruder(model.objects[0]->volumes[0]->config), 2);
    EXPECT_FALSE(Model::obj_import_vertex_color_deal(std::vector<unsigned char>(7, 2), 4, &model));
    EXPECT_EQ(extruder(model.objects[0]->volumes[0]->config), 4);
    EXPECT_TRUE(model.objects[0]->volumes[0]->color_facets.empty());

    Model two = single(its_make_cube(1, 1, 1));
    two.add_object("p", "", TriangleMesh(its_make_cube(1, 1, 1)));
    EXPECT_FALSE(Model::obj_import_face_color_deal(std::vector<unsigned char>(12, 2), 2, &two));

    Model with_modifier = single(its_make_cube(1, 1, 1));
    with_modifier.objects[0]->add_volume(TriangleMesh(its_make_cube(1, 1, 1)));
    EXPECT_FALSE(Model::obj_import_face_color_deal(std::vector<unsigned char>(12, 2), 2, &with_modifier));
    EXPECT_EQ(extruder(with_modifier.objects[0]->config), 2);
    EXPECT_EQ(extruder(with_modifier.objects[0]->volumes[0]->config), -1);
}

TEST(ObjColor, LoaderMapsObjColoursThroughTheCallback)
{
    KerfaTest::TempDir dir;
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n";
    KerfaTest::write_file(dir.path() / "c.mtl", "newmtl r\nKd 1 0 0\nnewmtl g\nKd 0 1 0\n");
    KerfaTest::write_file(dir.path() / "faces.obj",
                          "mtllib c.mtl\n" + tri + "usemtl r\nf 1 3 2\nf 1 2 4\nusemtl g\nf 1 4 3\nf 2 3 4\n");
    std::vector<std::array<float, 4>> seen;
    bool seen_single = true;
    auto by_green = [&](std::vector<std::array<float, 4>> &colors, bool single_material,
                        std::vector<unsigned char> &ids, unsigned char &first) {
        seen = colors;
        seen_single = single_material;
        for (const auto &c : colors)
            ids.push_back(c[1] > 0.5f ? 2 : 1);
        first = 1;
    };
    Model m = Model::read_from_file(dir.file("faces.obj"), nullptr, nullptr, LoadStrategy::AddDefaultInstances,
                                    by_green);
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_FALSE(seen_single);
    EXPECT_EQ(strings(m), (std::vector<std::string>{ "", "", "8", "8" }));

    KerfaTest::write_file(dir.path() / "verts.obj", "v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 1 0\nv 0 0 1 0 1 0\n"
                                                    "f 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
    Model v = Model::read_from_file(dir.file("verts.obj"), nullptr, nullptr, LoadStrategy::AddDefaultInstances,
                                    by_green);
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(strings(v)[3], "8");
    EXPECT_EQ(strings(v)[0].back(), '2');

    // A mapping that does not fit the mesh fails the whole load.
    auto too_short = [](std::vector<std::array<float, 4>> &, bool, std::vector<unsigned char> &ids, unsigned char &) {
        ids = { 2 };
    };
    EXPECT_THROW(Model::read_from_file(dir.file("faces.obj"), nullptr, nullptr, LoadStrategy::AddDefaultInstances,
                                       too_short),
                 std::exception);
}
