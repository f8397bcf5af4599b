#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "core/format/OBJ.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/utils/TestTempDir.hpp"
#include "support/Validity.hpp"

using namespace Kerfa;
using KerfaTest::TempDir;
using KerfaTest::write_file;

namespace {

const char *cube_vertices = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n";
// Outward quads of the unit cube over cube_vertices.
const char *cube_faces = "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";

struct Loaded
{
    bool ok = false;
    TriangleMesh mesh;
    ObjInfo info;
    std::string message;
};

Loaded load(const TempDir &dir, const std::string &obj, const std::string &name = "m.obj")
{
    write_file(dir.path() / name, obj);
    Loaded r;
    r.ok = load_obj(dir.file(name).c_str(), &r.mesh, r.info, r.message);
    return r;
}

// Installs a comma-decimal locale on the calling thread for a scope.
class CommaLocale
{
public:
    CommaLocale() : m_locale(newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr))
    {
        if (m_locale)
            m_saved = uselocale(m_locale);
    }
    ~CommaLocale()
    {
        if (m_locale) {
            uselocale(m_saved);
            freelocale(m_locale);
        }
    }
    bool ok() const { return m_locale != nullptr; }

private:
    locale_t m_locale = nullptr;
    locale_t m_saved = nullptr;
};

} // namespace

TEST(ObjImport, BadFilesFailWithTheirMessage)
{
    TempDir dir;
    struct Case
    {
        std::string obj;
        const char *message;
    } cases[] = {
        { std::string(cube_vertices), "This OBJ file couldn't be read because it's empty." },
        { std::string(cube_vertices) + "f 1 2 3\nf 1 2 3 4 5\nf 1 2\n",
          "The file contains polygons with more than 4 vertices." },
        { std::string(cube_vertices) + "f 1 2\nf 1 2 3 4 5\n", "The file contains polygons with less than 2 vertices." },
        { std::string(cube_vertices) + "f 1 2 9\n", "The file contains invalid vertex index." },
        // Counting back before the first vertex is no index either.
        { std::string(cube_vertices) + "f 1 2 -9\n", "The file contains invalid vertex index." },
        { std::string(cube_vertices) + "f 1/1 2 0/2\n", "The file contains invalid vertex index." },
        { "v 1 2 3\n# " + std::string(70000, 'x') + "\nf 1 1 1\n", "load_obj: failed to parse" },
        { "v 0 0 0\nv 1 nan 0\nv 0 1 0\nf 1 2 3\n", "The file contains a vertex coordinate that is not a finite number." },
        { "v 0 0 0\nv 1 0 0\nv 0 1e39 0\nf 1 2 3\n", "The file contains a vertex coordinate that is not a finite number." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        Loaded r = load(dir, c.obj);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message);
    }
    ObjInfo info;
    std::string message;
    TriangleMesh mesh(its_make_cube(1, 1, 1));
    EXPECT_FALSE(load_obj(dir.file("missing.obj").c_str(), &mesh, info, message));
    EXPECT_EQ(message, "load_obj: failed to parse");
    // A failed load leaves the caller's mesh as it was.
    EXPECT_EQ(mesh.facets_count(), 12u);
    message.clear();
    Loaded ok = load(dir, std::string(cube_vertices) + cube_faces);
    ASSERT_TRUE(ok.ok);
    EXPECT_FALSE(load_obj(dir.file("m.obj").c_str(), static_cast<TriangleMesh *>(nullptr), info, message));
    EXPECT_TRUE(message.empty());
}

TEST(ObjImport, QuadsSplitAndInwardMeshesFlip)
{
    TempDir dir;
    Loaded quad = load(dir, "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n");
    ASSERT_TRUE(quad.ok) << quad.message;
    ASSERT_EQ(quad.mesh.its.indices.size(), 2u);
    EXPECT_EQ(quad.mesh.its.indices[0], Vec3i(0, 1, 2));
    EXPECT_EQ(quad.mesh.its.indices[1], Vec3i(0, 2, 3));

    Loaded outward = load(dir, std::string(cube_vertices) + cube_faces);
    ASSERT_TRUE(outward.ok);
    EXPECT_EQ(KerfaTest::mesh_fault(outward.mesh.its), "");
    EXPECT_NEAR(outward.mesh.volume(), 1.f, 1e-6f);

    // The same box wound inward comes out reversed, with a positive volume.
    std::string inward = cube_vertices;
    for (const char *f : { "f 1 2 3 4\n", "f 8 7 6 5\n", "f 5 6 2 1\n", "f 6 7 3 2\n", "f 7 8 4 3\n", "f 8 5 1 4\n" })
        inward += f;
    Loaded flipped = load(dir, inward);
    ASSERT_TRUE(flipped.ok);
    EXPECT_NEAR(flipped.mesh.volume(), 1.f, 1e-6f);
    const Vec3i f = flipped.mesh.its.indices[0];
    EXPECT_TRUE(f == Vec3i(2, 1, 0) || f == Vec3i(1, 0, 2) || f == Vec3i(0, 2, 1)) << f.transpose();
}

TEST(ObjImport, VertexColoursClampAndDefault)
{
    TempDir dir;
    Loaded r = load(dir, "v 0 0 0 1 0 0\nv 1 0 0\nv 0 1 0 2 -1 0.5 0.25\nf 1 2 3\n");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.info.vertex_rgba.size(), 3u);
    EXPECT_EQ(r.info.vertex_rgba[0], (ObjRGBA{ 1, 0, 0, 1 }));
    // A vertex line without colours among coloured ones: all zero.
    EXPECT_EQ(r.info.vertex_rgba[1], (ObjRGBA{ 0, 0, 0, 0 }));
    EXPECT_EQ(r.info.vertex_rgba[2], (ObjRGBA{ 1, 0, 0.5f, 0.25f }));
    EXPECT_TRUE(r.info.triangle_rgba.empty());
}

TEST(ObjImport, MaterialColoursPerTriangle)
{
    TempDir dir;
    write_file(dir.path() / "sub" / "c.mtl", "newmtl over\nKa 0.5 0.5 0.5\nKd 0.8 0.1 0.1\n"
                                            "newmtl sum\nKa 0.1 0 0\nKd 0.5 0.5 0.5\nTr 0.5\n");
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n";
    // Two uses after some faces: ranges count from the first use, so the
    // last triangles get no entry.
    Loaded two = load(dir, "mtllib c.mtl\n" + tri + "f 1 2 3\nf 1 2 4\nusemtl over\nf 1 3 4\nusemtl sum\nf 2 3 4\n",
                      "sub/two.obj");
    ASSERT_TRUE(two.ok) << two.message;
    ASSERT_EQ(two.info.triangle_rgba.size(), 2u);
    EXPECT_EQ(two.info.triangle_rgba[0], (ObjRGBA{ 0.8f, 0.1f, 0.1f, 1.f }));
    EXPECT_EQ(two.info.triangle_rgba[1], (ObjRGBA{ 0.6f, 0.5f, 0.5f, 0.5f }));
    EXPECT_FALSE(two.info.single_material);
    EXPECT_FALSE(two.info.uses_texture_map);

    // One use line applies to every triangle, those before it included.
    write_file(dir.path() / "sub" / "one.mtl", "newmtl t\nKd 0 0 1\nmap_Kd t.png\n");
    Loaded one = load(dir, "mtllib one.mtl\n" + tri + "f 1 2 3\nusemtl t\nf 1 2 4 3\n", "sub/one.obj");
    ASSERT_TRUE(one.ok);
    EXPECT_EQ(one.info.triangle_rgba.size(), 3u);
    EXPECT_TRUE(one.info.single_material);
    EXPECT_TRUE(one.info.uses_texture_map);

    // An undefined material gives no entry; a missing library is no failure.
    Loaded undefined = load(dir, "mtllib c.mtl\nmtllib gone.mtl\n" + tri + "usemtl nope\nf 1 2 3\n", "sub/u.obj");
    ASSERT_TRUE(undefined.ok);
    EXPECT_TRUE(undefined.info.triangle_rgba.empty());
}

TEST(ObjImport, LibrariesResolveBesideTheObjFileOnly)
{
    TempDir dir;
    const std::string obj = "mtllib c.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nf 1 2 3\n";
    // A library in the working directory is not the OBJ file's library.
    write_file(dir.path() / "cwd" / "c.mtl", "newmtl a\nKd 1 0 0\n");
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.path() / "cwd");
    Loaded r = load(dir, obj, "models/m.obj");
    std::filesystem::current_path(saved);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.info.triangle_rgba.empty());

    // A folder under the library's name is no library.
    std::filesystem::create_directories(dir.path() / "dirlib" / "c.mtl");
    Loaded d = load(dir, obj, "dirlib/m.obj");
    ASSERT_TRUE(d.ok);
    EXPECT_TRUE(d.info.triangle_rgba.empty());

    // Names that leave the OBJ file's folder are refused: parent steps,
    // absolute paths and links pointing out. A subfolder is fine.
    write_file(dir.path() / "outside.mtl", "newmtl a\nKd 1 0 0\n");
    write_file(dir.path() / "inner" / "lib" / "in.mtl", "newmtl a\nKd 0 1 0\n");
    std::filesystem::create_directories(dir.path() / "inner");
    std::filesystem::create_symlink(dir.path() / "outside.mtl", dir.path() / "inner" / "link.mtl");
    const std::string face = "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nf 1 2 3\n";
    for (const std::string &name : { std::string("../outside.mtl"), (dir.path() / "outside.mtl").string(),
                                     std::string("lib/../../outside.mtl"), std::string("link.mtl") }) {
        Loaded escaped = load(dir, "mtllib " + name + face, "inner/m.obj");
        ASSERT_TRUE(escaped.ok) << name;
        EXPECT_TRUE(escaped.info.triangle_rgba.empty()) << name;
    }
    Loaded inside = load(dir, "mtllib lib/in.mtl" + face, "inner/m.obj");
    ASSERT_TRUE(inside.ok);
    ASSERT_EQ(inside.info.triangle_rgba.size(), 1u);
    EXPECT_EQ(inside.info.triangle_rgba[0], (ObjRGBA{ 0.f, 1.f, 0.f, 1.f }));

    // A library whose only line is too long fails the load.
    write_file(dir.path() / "long" / "c.mtl", "newmtl a\n#" + std::string(70000, 'x') + "\n");
    Loaded l = load(dir, obj, "long/m.obj");
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.message, "load mtl in obj: failed to parse");
}

TEST(ObjImport, ModelFormNamesTheObject)
{
    TempDir dir;
    write_file(dir.path() / "box.obj", std::string(cube_vertices) + cube_faces);
    const std::string path = dir.file("box.obj");
    ObjInfo info;
    std::string message;
    Model model;
    ASSERT_TRUE(load_obj(path.c_str(), &model, info, message));
    ASSERT_TRUE(load_obj(path.c_str(), &model, info, message, ""));
    ASSERT_EQ(model.objects.size(), 2u);
    EXPECT_EQ(model.objects[0]->name, "box.obj");
    EXPECT_EQ(model.objects[0]->input_file, path);
    EXPECT_EQ(model.objects[1]->name, "");
    ASSERT_EQ(model.objects[0]->volumes.size(), 1u);
    EXPECT_EQ(model.objects[0]->volumes[0]->mesh().facets_count(), 12u);

    write_file(dir.path() / "empty.obj", cube_vertices);
    EXPECT_FALSE(load_obj(dir.file("empty.obj").c_str(), &model, info, message));
    EXPECT_EQ(model.objects.size(), 2u);

    // Through the loader by suffix, whatever its case.
    std::filesystem::copy_file(path, dir.file("BOX.OBJ"));
    Model read = Model::read_from_file(dir.file("BOX.OBJ"));
    ASSERT_EQ(read.objects.size(), 1u);
    EXPECT_EQ(read.objects[0]->instances.size(), 1u);
    try {
        Model::read_from_file(dir.file("empty.obj"));
        FAIL() << "an empty OBJ file loaded";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "This OBJ file couldn't be read because it's empty.");
    }
}

TEST(ObjImport, RoundTripUnderACommaLocale)
{
    CommaLocale comma;
    ASSERT_TRUE(comma.ok()) << "de_DE.UTF-8 locale missing";
    TempDir dir;
    Loaded r = load(dir, "v 0.5 0 0\nv 1.25 0 0\nv 0 1.75 0\nv 0 0 2.5\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.mesh.its.vertices[1], Vec3f(1.25f, 0, 0));
    EXPECT_EQ(r.mesh.its.vertices[2], Vec3f(0, 1.75f, 0));

    const std::string out = dir.file("out.obj");
    ASSERT_TRUE(store_obj(out.c_str(), r.mesh));
    EXPECT_EQ(KerfaTest::read_file(out).find(','), std::string::npos);
    TriangleMesh back;
    ObjInfo info;
    std::string message;
    ASSERT_TRUE(load_obj(out.c_str(), &back, info, message));
    EXPECT_EQ(back.its.vertices, r.mesh.its.vertices);
    EXPECT_EQ(back.its.indices, r.mesh.its.indices);
    EXPECT_TRUE(info.vertex_rgba.empty());

    // A model with two instances writes both copies.
    Model model;
    ModelObject *o = model.add_object("t", "", TriangleMesh(its_make_cube(1, 2, 3)));
    o->add_instance()->set_offset(Vec3d(10, 0, 0));
    o->add_instance()->set_offset(Vec3d(-10, 0, 0));
    ASSERT_TRUE(store_obj(out.c_str(), model));
    ASSERT_TRUE(load_obj(out.c_str(), &back, info, message));
    EXPECT_EQ(back.facets_count(), 24u);
    EXPECT_NEAR(back.volume(), 12.f, 1e-4f);
}
