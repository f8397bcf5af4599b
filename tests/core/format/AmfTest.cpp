#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "core/config/PrintConfig.hpp"
#include "core/format/AMF.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/utils/TestTempDir.hpp"
#include "core/utils/ZipArchive.hpp"
#include "support/Validity.hpp"

using namespace Kerfa;
using KerfaTest::TempDir;

namespace {

std::string vertex(double x, double y, double z)
{
    char buf[160];
    std::snprintf(buf, sizeof(buf), "<vertex><coordinates><x>%g</x><y>%g</y><z>%g</z></coordinates></vertex>", x, y, z);
    return buf;
}

std::string triangle(int a, int b, int c)
{
    return "<triangle><v1>" + std::to_string(a) + "</v1><v2>" + std::to_string(b) + "</v2><v3>" + std::to_string(c) +
           "</v3></triangle>";
}

// Tetrahedron faces over four vertices starting at `o`, wound outwards.
std::string tetra_triangles(int o)
{
    return triangle(o, o + 2, o + 1) + triangle(o, o + 1, o + 3) + triangle(o, o + 3, o + 2) + triangle(o + 1, o + 2, o + 3);
}

std::string tetra_vertices(double x0, double s = 1.)
{
    return vertex(x0, 0, 0) + vertex(x0 + s, 0, 0) + vertex(x0, s, 0) + vertex(x0, 0, s);
}

// Object "1": a spare tetrahedron at x 100 (never used), then two volumes,
// one a tetrahedron at x 0, the other one at x 5 wound inwards.
const std::string sample_amf =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<amf unit=\"inch\">\n"
    "<metadata type=\"name\">ignored</metadata>\n"
    "<material id=\"2\"><metadata type=\"colour\">red</metadata><color><r>1</r></color></material>\n"
    "<object id=\"1\"><metadata type=\"name\">gear</metadata><mesh><vertices>" +
    tetra_vertices(0) + tetra_vertices(5) + tetra_vertices(100) +
    "</vertices><volume materialid=\"2\"><metadata type=\"name\">first</metadata>" + tetra_triangles(0) +
    "</volume><volume>" + triangle(4, 5, 6) + triangle(4, 7, 5) + triangle(4, 6, 7) + triangle(5, 7, 6) +
    "</volume></mesh></object>\n"
    "<object id=\"2\"><mesh><vertices>" +
    tetra_vertices(0, 2) + "</vertices><volume>" + tetra_triangles(0) +
    "</volume></mesh></object>\n"
    "<constellation id=\"c\">"
    "<instance objectid=\"1\"><deltax>10</deltax><rz>1.5707963267948966</rz></instance>"
    "<instance objectid=\"1\"><deltax>20</deltax><printable>0</printable></instance>"
    "<instance objectid=\"1\"><deltay>30</deltay><scale>2</scale></instance>"
    "<instance objectid=\"2\"><printable>0</printable></instance>"
    "<instance objectid=\"9\"><deltax>1</deltax></instance>"
    "</constellation>\n"
    "</amf>\n";

struct Loaded
{
    bool ok = false;
    Model model;
    bool inches = false;
    std::string message;
};

Loaded load(const std::string &path)
{
    Loaded r;
    DynamicPrintConfig config;
    ConfigSubstitutionContext ctx{ ForwardCompatibilitySubstitutionRule::Enable };
    r.ok = load_amf(path.c_str(), &config, &ctx, &r.model, &r.inches, &r.message);
    return r;
}

void write_zip(const std::string &path, const std::string &entry, const std::string &data)
{
    ZipArchive zip;
    ASSERT_TRUE(zip.open_writer_file(path));
    ASSERT_TRUE(zip.add_mem(entry, data));
    ASSERT_TRUE(zip.finalize());
}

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

void check_sample(const Loaded &loaded, const std::string &path)
{
    ASSERT_TRUE(loaded.ok) << loaded.message;
    EXPECT_TRUE(loaded.inches);
    // Object 1, object 2, then the two further placements of object 1.
    ASSERT_EQ(loaded.model.objects.size(), 4u);
    const ModelObject &gear = *loaded.model.objects[0];
    EXPECT_EQ(gear.name, "gear");
    ASSERT_EQ(gear.volumes.size(), 2u);
    EXPECT_EQ(gear.volumes[0]->name, "first");
    // Each volume keeps only the vertices it uses; the inward one is turned.
    for (const auto &v : gear.volumes) {
        EXPECT_EQ(v->mesh().its.vertices.size(), 4u);
        EXPECT_GT(its_volume(v->mesh().its), 0.f);
        EXPECT_EQ(KerfaTest::mesh_fault(v->mesh().its), "");
        EXPECT_EQ(v->source.input_file, path);
        EXPECT_EQ(v->source.object_index, 0);
    }
    EXPECT_EQ(gear.volumes[1]->source.volume_index, 1);
    // Centred meshes: the offset carries the position in the object.
    EXPECT_TRUE(gear.volumes[1]->get_offset().isApprox(Vec3d(5.5, 0.5, 0.5))) << gear.volumes[1]->get_offset().transpose();
    EXPECT_TRUE(gear.volumes[1]->source.mesh_offset.isApprox(Vec3d(5.5, 0.5, 0.5)));

    ASSERT_EQ(gear.instances.size(), 1u);
    const Transform3d &m = gear.instances[0]->get_matrix();
    EXPECT_TRUE(m.translation().isApprox(Vec3d(10, 0, 0)));
    // A quarter turn: x goes to y.
    EXPECT_TRUE((m.linear() * Vec3d::UnitX()).isApprox(Vec3d::UnitY(), 1e-6));

    // Object 2 has a placement without any value: no instance.
    const ModelObject &two = *loaded.model.objects[1];
    EXPECT_TRUE(two.instances.empty());

    const ModelObject &copy1 = *loaded.model.objects[2];
    const ModelObject &copy2 = *loaded.model.objects[3];
    EXPECT_EQ(copy1.name, "gear");
    EXPECT_EQ(copy1.volumes.size(), 2u);
    ASSERT_EQ(copy1.instances.size(), 1u);
    EXPECT_TRUE(copy1.instances[0]->get_matrix().translation().isApprox(Vec3d(20, 0, 0)));
    EXPECT_FALSE(copy1.instances[0]->printable);
    ASSERT_EQ(copy2.instances.size(), 1u);
    EXPECT_TRUE(copy2.instances[0]->get_scaling_factor().isApprox(Vec3d(2, 2, 2)));
    EXPECT_TRUE(copy2.instances[0]->get_matrix().translation().isApprox(Vec3d(0, 30, 0)));

    const ModelMaterial *material = loaded.model.get_material("2");
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->attributes.at("colour"), "red");
}

} // namespace

TEST(Amf, PlainFileGivesObjectsVolumesMaterialsAndPlacements)
{
    TempDir dir;
    KerfaTest::write_file(dir.path() / "part.amf", sample_amf);
    check_sample(load(dir.file("part.amf")), dir.file("part.amf"));
}

TEST(Amf, ZippedFileReadsItsAmfEntry)
{
    TempDir dir;
    write_zip(dir.file("part.zip.amf"), "Model.AMF", sample_amf);
    check_sample(load(dir.file("part.zip.amf")), dir.file("part.zip.amf"));

    // An archive without an AMF entry loads nothing, which the model loader
    // refuses as empty.
    write_zip(dir.file("none.zip.amf"), "readme.txt", "hello");
    Loaded none = load(dir.file("none.zip.amf"));
    EXPECT_TRUE(none.ok);
    EXPECT_TRUE(none.model.objects.empty());
    EXPECT_THROW(Model::read_from_file(dir.file("none.zip.amf")), RuntimeError);
}

TEST(Amf, ModelLoaderReadsAmfAndNamesTheFileOnFailure)
{
    TempDir dir;
    KerfaTest::write_file(dir.path() / "PART.AMF", sample_amf);
    Model model = Model::read_from_file(dir.file("PART.AMF"));
    ASSERT_EQ(model.objects.size(), 4u);
    EXPECT_EQ(model.objects[1]->instances.size(), 1u); // a default one
    EXPECT_EQ(model.objects[0]->input_file, dir.file("PART.AMF"));

    KerfaTest::write_file(dir.path() / "bad.amf", "<amf><object id=\"1\"><mesh><volume></volume></mesh></object></amf>");
    try {
        Model::read_from_file(dir.file("bad.amf"));
        ADD_FAILURE() << "a bad file loaded";
    } catch (const RuntimeError &e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("bad.amf"), std::string::npos) << what;
        EXPECT_NE(what.find("Found an empty triangle mesh"), std::string::npos) << what;
    }
}

TEST(Amf, BadFilesFail)
{
    const std::string verts = "<vertices>" + tetra_vertices(0) + "</vertices>";
    auto object = [](const std::string &mesh) { return "<amf><object id=\"1\"><mesh>" + mesh + "</mesh></object></amf>"; };
    const std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE amf [\n<!ENTITY a \"aaaaaaaaaa\">\n"
                             "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n]>\n<amf><metadata type=\"x\">&b;</metadata></amf>";
    std::string many_instances = "<amf><object id=\"1\"><mesh>" + verts + "<volume>" + tetra_triangles(0) +
                                 "</volume></mesh></object><constellation>";
    for (int i = 0; i < 100001; ++i)
        many_instances += "<instance objectid=\"1\"/>";
    many_instances += "</constellation></amf>";
    struct Case
    {
        const char *what;
        std::string xml;
        const char *reason;
    } cases[] = {
        { "root not amf", "<model/>", "Parse AMF file failed" },
        { "object without id", "<amf><object/></amf>", "Parse AMF file failed" },
        { "empty volume", object(verts + "<volume></volume>"), "Found an empty triangle mesh" },
        { "index at the vertex count", object(verts + "<volume>" + triangle(0, 1, 4) + "</volume>"), "Found a malformed triangle mesh" },
        { "negative index", object(verts + "<volume>" + triangle(0, -1, 2) + "</volume>"), "Found a malformed triangle mesh" },
        { "volume before its vertices", object("<volume>" + tetra_triangles(0) + "</volume>" + verts), "Found a malformed triangle mesh" },
        { "instance inside an object", "<amf><object id=\"1\"><instance objectid=\"1\"/></object></amf>", "Parse AMF file failed" },
        { "v1 outside a triangle", object(verts + "<volume><edge><v1>0</v1></edge></volume>"), "Parse AMF file failed" },
        { "x outside coordinates", object("<vertices><vertex><normal><x>1</x></normal></vertex></vertices>"), "Parse AMF file failed" },
        { "volume metadata without type", object(verts + "<volume><metadata>x</metadata></volume>"), "Parse AMF file failed" },
        { "non-finite coordinate", object("<vertices>" + vertex(0, 0, 0) + "<vertex><coordinates><x>nan</x></coordinates></vertex></vertices>"), "Found an invalid vertex coordinate" },
        { "not well formed", "<amf><object id=\"1\"></amf>", "mismatched tag" },
        { "entity expansion", bomb, "entity declarations are not allowed" },
        { "too many instances", many_instances, "Too many object instances" },
    };
    for (const Case &c : cases) {
        TempDir dir;
        KerfaTest::write_file(dir.path() / "bad.amf", c.xml);
        Loaded plain = load(dir.file("bad.amf"));
        EXPECT_FALSE(plain.ok) << c.what;
        EXPECT_NE(plain.message.find(c.reason), std::string::npos) << c.what << ": " << plain.message;
        EXPECT_NE(plain.message.find("Parse error at line"), std::string::npos) << c.what << ": " << plain.message;

        write_zip(dir.file("bad.zip.amf"), "inner.amf", c.xml);
        Loaded zipped = load(dir.file("bad.zip.amf"));
        EXPECT_FALSE(zipped.ok) << c.what;
        EXPECT_NE(zipped.message.find("Parsing file inner.amf error at line"), std::string::npos) << c.what << ": " << zipped.message;
        EXPECT_NE(zipped.message.find(std::string("{") + c.reason), std::string::npos) << c.what << ": " << zipped.message;
    }

    TempDir dir;
    EXPECT_FALSE(load(dir.file("missing.amf")).ok);
    KerfaTest::write_file(dir.path() / "x.xml", sample_amf);
    EXPECT_FALSE(load(dir.file("x.xml")).ok);
    KerfaTest::write_file(dir.path() / "broken.zip.amf", "PK\3\4 not really");
    Loaded broken = load(dir.file("broken.zip.amf"));
    EXPECT_FALSE(broken.ok);
    EXPECT_NE(broken.message.find("Unable to init zip reader"), std::string::npos) << broken.message;
    write_zip(dir.file("empty.zip.amf"), "e.amf", "");
    Loaded empty = load(dir.file("empty.zip.amf"));
    EXPECT_FALSE(empty.ok);
    EXPECT_NE(empty.message.find("Found invalid size"), std::string::npos) << empty.message;
}

TEST(Amf, UnitsOtherThanInchLeaveTheFlagOff)
{
    TempDir dir;
    for (const char *unit : { "unit=\"millimeter\"", "unit=\"meter\"", "" }) {
        KerfaTest::write_file(dir.path() / "u.amf", std::string("<amf ") + unit + "><object id=\"1\"><mesh><vertices>" +
                                                         tetra_vertices(0, 3) + "</vertices><volume>" + tetra_triangles(0) +
                                                         "</volume></mesh></object></amf>");
        Loaded loaded = load(dir.file("u.amf"));
        ASSERT_TRUE(loaded.ok) << loaded.message;
        EXPECT_FALSE(loaded.inches) << unit;
        // Coordinates stay as written.
        EXPECT_NEAR(loaded.model.objects[0]->volumes[0]->mesh().bounding_box().size().x(), 3, 1e-6);
    }
}

TEST(Amf, CommaDecimalLocaleReadsPoints)
{
    TempDir dir;
    const std::string xml = "<amf><object id=\"1\"><mesh><vertices>" + tetra_vertices(0, 0.5) + "</vertices><volume>" +
                            tetra_triangles(0) + "</volume></mesh></object><constellation><instance objectid=\"1\">"
                            "<deltax>2.5</deltax></instance></constellation></amf>";
    KerfaTest::write_file(dir.path() / "c.amf", xml);
    CommaLocale comma;
    if (!comma.ok())
        GTEST_SKIP() << "no de_DE.UTF-8 locale";
    Loaded loaded = load(dir.file("c.amf"));
    ASSERT_TRUE(loaded.ok) << loaded.message;
    const ModelObject &o = *loaded.model.objects[0];
    EXPECT_NEAR(o.volumes[0]->mesh().bounding_box().size().x(), 0.5, 1e-7);
    EXPECT_NEAR(o.instances[0]->get_offset().x(), 2.5, 1e-7);
}

TEST(Amf, PlacementsThatWouldCopyTooManyVolumesAreRefused)
{
    // 1000 volumes placed 1002 times: about a million volume copies.
    std::string volumes;
    for (int i = 0; i < 1000; ++i)
        volumes += "<volume>" + triangle(0, 1, 2) + "</volume>";
    std::string instances;
    for (int i = 0; i < 1002; ++i)
        instances += "<instance objectid=\"1\"><deltax>" + std::to_string(i) + "</deltax></instance>";
    TempDir dir;
    KerfaTest::write_file(dir.path() / "many.amf", "<amf><object id=\"1\"><mesh><vertices>" + tetra_vertices(0) +
                                                       "</vertices>" + volumes + "</mesh></object><constellation>" +
                                                       instances + "</constellation></amf>");
    Loaded loaded = load(dir.file("many.amf"));
    EXPECT_FALSE(loaded.ok);
    EXPECT_NE(loaded.message.find("Too many object instances"), std::string::npos) << loaded.message;
}
