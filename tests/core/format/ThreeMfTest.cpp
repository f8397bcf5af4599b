#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/config/PrintConfig.hpp"
#include "core/format/3mf.hpp"
#include "core/format/ThumbnailData.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/utils/ZipArchive.hpp"
#include "core/utils/TestTempDir.hpp"
#include "support/Validity.hpp"

using namespace Kerfa;
using KerfaTest::TempDir;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

void write_zip(const std::string &path, const Entries &entries)
{
    ZipArchive zip;
    ASSERT_TRUE(zip.open_writer_file(path));
    for (const auto &[name, data] : entries)
        ASSERT_TRUE(zip.add_mem(name, data));
    ASSERT_TRUE(zip.finalize());
}

std::string read_entry(const std::string &path, const std::string &name)
{
    ZipArchive zip;
    if (!zip.open_reader_file(path))
        return "<no archive>";
    const int i = zip.locate_file(name);
    std::string out;
    if (i < 0 || !zip.extract_to_string(size_t(i), out))
        return "<no entry>";
    return out;
}

const char *model_head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<model unit=\"millimeter\" xml:lang=\"en-US\" "
                         "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n";

// A closed tetrahedron scaled by s, as a 3MF mesh.
std::string tetra_mesh(double s = 1.)
{
    auto v = [s](double x, double y, double z) {
        char buf[128];
        std::snprintf(buf, sizeof(buf), "<vertex x=\"%g\" y=\"%g\" z=\"%g\"/>", x * s, y * s, z * s);
        return std::string(buf);
    };
    return "<mesh><vertices>" + v(0, 0, 0) + v(1, 0, 0) + v(0, 1, 0) + v(0, 0, 1) +
           "</vertices><triangles>"
           "<triangle v1=\"0\" v2=\"2\" v3=\"1\"/><triangle v1=\"0\" v2=\"1\" v3=\"3\"/>"
           "<triangle v1=\"0\" v2=\"3\" v3=\"2\"/><triangle v1=\"1\" v2=\"2\" v3=\"3\"/>"
           "</triangles></mesh>";
}

std::string object(int id, const std::string &body, const std::string &extra = {})
{
    return "<object id=\"" + std::to_string(id) + "\" type=\"model\"" + extra + ">" + body + "</object>";
}

std::string version_metadata(int v) { return "<metadata name=\"kerfate:Version3mf\">" + std::to_string(v) + "</metadata>"; }

struct Loaded
{
    bool ok = false;
    Model model;
    std::vector<std::string> errors;
    DynamicPrintConfig config;

    bool has_error(const std::string &text) const
    {
        for (const std::string &e : errors)
            if (e.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string all_errors() const
    {
        std::string s;
        for (const std::string &e : errors)
            s += e + " | ";
        return s;
    }
};

Loaded load(const std::string &path, bool check_version = true)
{
    Loaded r;
    ConfigSubstitutionContext ctx{ ForwardCompatibilitySubstitutionRule::Enable };
    r.ok = load_3mf(path.c_str(), r.config, ctx, &r.model, check_version, &r.errors);
    return r;
}

Loaded load_model_xml(const TempDir &dir, const std::string &model_xml, const std::string &config_xml = {},
                      const std::string &name = "part.3mf")
{
    Entries entries{ { "3D/3dmodel.model", model_xml } };
    if (!config_xml.empty())
        entries.push_back({ "Metadata/Kerfa_TE_model.config", config_xml });
    write_zip(dir.file(name), entries);
    return load(dir.file(name));
}

void expect_valid_meshes(const Model &model)
{
    for (const auto &o : model.objects)
        for (const auto &v : o->volumes)
            EXPECT_EQ(KerfaTest::mesh_fault(v->mesh().its), "") << o->name << "/" << v->name;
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

// Two objects: a box of two volumes (the second a mirrored, moved cube)
// placed twice, one of them not printable, and a painted pyramid placed once.
Model make_model()
{
    Model model;
    ModelObject *box = model.add_object("box \"A\" & <b>", "/models/box.stl", TriangleMesh(its_make_cube(10, 20, 30)));
    box->volumes[0]->name = "body";
    ModelVolume *second = box->add_volume(TriangleMesh(its_make_cube(2, 3, 4)));
    second->name = "knob";
    second->set_offset(Vec3d(5, 6, 31));
    second->set_mirror(Vec3d(-1, 1, 1));
    box->config.set("extruder", 2);
    ModelInstance *i1 = box->add_instance();
    i1->set_offset(Vec3d(10, 0, 0));
    ModelInstance *i2 = box->add_instance();
    Geometry::Transformation t2;
    t2.set_rotation(Vec3d(0, 0, M_PI / 2));
    t2.set_offset(Vec3d(50, 50, 0));
    i2->set_transformation(t2);
    i2->printable = false;

    ModelObject *pyr = model.add_object("pyramid", "/models/pyr.stl", TriangleMesh(its_make_pyramid(8, 5)));
    pyr->volumes[0]->support_facets.set_triangle_from_string(1, "4");
    ModelInstance *i3 = pyr->add_instance();
    Geometry::Transformation t3;
    t3.set_scaling_factor(Vec3d(2, 1, 1));
    t3.set_offset(Vec3d(-20, 5, 0));
    i3->set_transformation(t3);
    return model;
}

void expect_same_placed_mesh(const ModelObject &a, const ModelObject &b)
{
    TriangleMesh ma = a.mesh();
    TriangleMesh mb = b.mesh();
    const BoundingBoxf3 ba = ma.bounding_box();
    const BoundingBoxf3 bb = mb.bounding_box();
    EXPECT_TRUE(ba.min.isApprox(bb.min, 1e-5)) << ba.min.transpose() << " vs " << bb.min.transpose();
    EXPECT_TRUE(ba.max.isApprox(bb.max, 1e-5)) << ba.max.transpose() << " vs " << bb.max.transpose();
    EXPECT_EQ(ma.facets_count(), mb.facets_count());
    // Per volume: the enclosed volume as placed (a mirrored volume is turned
    // right side out when written, so whole-object sums differ in sign).
    ASSERT_EQ(a.volumes.size(), b.volumes.size());
    for (size_t i = 0; i < a.volumes.size(); ++i) {
        auto placed = [](const ModelVolume &v) {
            return std::abs(double(its_volume(v.mesh().its)) * v.get_matrix().linear().determinant());
        };
        EXPECT_NEAR(placed(*a.volumes[i]), placed(*b.volumes[i]), 1e-4 * placed(*a.volumes[i])) << i;
    }
}

} // namespace

TEST(Plain3mf, RoundTripKeepsMeshesInstancesTransformsAndPainting)
{
    TempDir dir;
    Model model = make_model();
    DynamicPrintConfig print_config;
    print_config.set_deserialize_strict("layer_height", "0.25");
    print_config.set_deserialize_strict("compatible_printers", "\"A printer\"");
    model.objects[0]->layer_height_profile.set({ 0., 0.2, 10., 0.3 });
    model.objects[1]->layer_height_profile.set({ 0., 0.2, 10. }); // odd: not written
    const std::string path = dir.file("round trip.3mf");
    std::vector<std::string> errors;
    ASSERT_TRUE(store_3mf(path.c_str(), &model, &print_config, false, nullptr, true, &errors));

    // Each instance is a 3MF object; the second one points at the first.
    const std::string xml = read_entry(path, "3D/3dmodel.model");
    EXPECT_NE(xml.find("<object id=\"2\" type=\"model\">"), std::string::npos);
    EXPECT_NE(xml.find("<component objectid=\"1\"/>"), std::string::npos);
    EXPECT_NE(xml.find("<item objectid=\"2\""), std::string::npos);
    EXPECT_NE(xml.find("printable=\"0\""), std::string::npos);
    EXPECT_NE(xml.find("kerfate:FdmSupportsPaintingVersion"), std::string::npos);
    EXPECT_EQ(xml.find("kerfate:SeamPaintingVersion"), std::string::npos);
    EXPECT_NE(xml.find("<metadata name=\"Title\">round trip</metadata>"), std::string::npos);
    const std::string config_xml = read_entry(path, "Metadata/Kerfa_TE_model.config");
    EXPECT_NE(config_xml.find("<object id=\"1\" instances_count=\"2\">"), std::string::npos);
    EXPECT_NE(config_xml.find("<object id=\"3\" instances_count=\"1\">"), std::string::npos);
    // Source files by name only.
    EXPECT_NE(config_xml.find("key=\"source_file\" value=\"box.stl\""), std::string::npos);
    const std::string settings = read_entry(path, "Metadata/Kerfa_TE.config");
    EXPECT_NE(settings.find("; layer_height = 0.25\n"), std::string::npos);
    EXPECT_EQ(settings.find("compatible_printers"), std::string::npos);
    EXPECT_EQ(read_entry(path, "Metadata/Kerfa_TE_layer_heights_profile.txt"),
              "object_id=1|0.000000;0.200000;10.000000;0.300000\n");
    EXPECT_EQ(read_entry(path, "Metadata/thumbnail.png"), "<no entry>");
    // No thumbnail, no relationship to one.
    EXPECT_NE(read_entry(path, "_rels/.rels").find("Id=\"rel-1\""), std::string::npos);
    EXPECT_EQ(read_entry(path, "_rels/.rels").find("Id=\"rel-2\""), std::string::npos);

    Loaded loaded = load(path);
    ASSERT_TRUE(loaded.ok) << loaded.all_errors();
    // One instance per object: the second box placement becomes a copy at the end.
    ASSERT_EQ(loaded.model.objects.size(), 3u);
    const ModelObject &box1 = *loaded.model.objects[0];
    const ModelObject &pyr = *loaded.model.objects[1];
    const ModelObject &box2 = *loaded.model.objects[2];
    for (const auto &o : loaded.model.objects)
        ASSERT_EQ(o->instances.size(), 1u);
    EXPECT_EQ(box1.name, "box \"A\" & <b>");
    EXPECT_EQ(box2.name, box1.name);
    EXPECT_EQ(pyr.name, "pyramid");
    EXPECT_EQ(box1.config.opt_int("extruder"), 2);
    ASSERT_EQ(box1.volumes.size(), 2u);
    EXPECT_EQ(box1.volumes[0]->name, "body");
    EXPECT_EQ(box1.volumes[1]->name, "knob");
    EXPECT_EQ(box2.volumes.size(), 2u);

    EXPECT_TRUE(box1.instances[0]->get_matrix().isApprox(model.objects[0]->instances[0]->get_matrix(), 1e-7));
    EXPECT_TRUE(box2.instances[0]->get_matrix().isApprox(model.objects[0]->instances[1]->get_matrix(), 1e-7));
    EXPECT_TRUE(pyr.instances[0]->get_matrix().isApprox(model.objects[1]->instances[0]->get_matrix(), 1e-7));
    EXPECT_TRUE(box1.instances[0]->printable);
    EXPECT_FALSE(box2.instances[0]->printable);

    // Placed geometry agrees per instance.
    ModelObject first_box(*model.objects[0]);
    first_box.instances.pop_back();
    ModelObject second_box(*model.objects[0]);
    second_box.instances.erase(second_box.instances.begin());
    expect_same_placed_mesh(first_box, box1);
    expect_same_placed_mesh(second_box, box2);
    expect_same_placed_mesh(*model.objects[1], pyr);
    EXPECT_TRUE(pyr.volumes[0]->support_facets.equals(model.objects[1]->volumes[0]->support_facets));
    EXPECT_TRUE(loaded.model.is_fdm_support_painted());
    EXPECT_FALSE(loaded.model.is_seam_painted());
    // Model parts without a source keep the one they were written with.
    EXPECT_EQ(box1.volumes[0]->source.input_file, "box.stl");
    expect_valid_meshes(loaded.model);
}

TEST(Plain3mf, ThumbnailIsStoredOnlyWhenValid)
{
    TempDir dir;
    Model model = make_model();
    ThumbnailData thumbnail;
    thumbnail.set(2, 3);
    ASSERT_TRUE(store_3mf(dir.file("t.3mf").c_str(), &model, nullptr, true, &thumbnail));
    EXPECT_EQ(read_entry(dir.file("t.3mf"), "Metadata/thumbnail.png").substr(1, 3), "PNG");
    EXPECT_NE(read_entry(dir.file("t.3mf"), "_rels/.rels").find("Target=\"/Metadata/thumbnail.png\" Id=\"rel-2\""), std::string::npos);
    EXPECT_EQ(read_entry(dir.file("t.3mf"), "Metadata/Kerfa_TE.config"), "<no entry>");
    thumbnail.reset();
    // Without ZIP64 headers too.
    ASSERT_TRUE(store_3mf(dir.file("u.3mf").c_str(), &model, nullptr, true, &thumbnail, false));
    EXPECT_EQ(read_entry(dir.file("u.3mf"), "Metadata/thumbnail.png"), "<no entry>");
    Loaded loaded = load(dir.file("u.3mf"));
    EXPECT_TRUE(loaded.ok) << loaded.all_errors();
    EXPECT_EQ(loaded.model.objects.size(), 3u);
}

TEST(Plain3mf, FailedStoreKeepsTheOldFile)
{
    TempDir dir;
    const std::string path = dir.file("keep.3mf");
    KerfaTest::write_file(path, "old contents");
    Model model = make_model();
    model.objects[1]->volumes[0]->set_mesh(TriangleMesh());
    std::vector<std::string> errors;
    EXPECT_FALSE(store_3mf(path.c_str(), &model, nullptr, true, nullptr, true, &errors));
    ASSERT_GE(errors.size(), 3u);
    EXPECT_EQ(errors[0], "Found invalid mesh");
    EXPECT_EQ(errors[1], "Unable to add mesh to archive");
    EXPECT_EQ(errors[2], "Unable to add object to archive");
    EXPECT_EQ(KerfaTest::read_file(path), "old contents");

    errors.clear();
    EXPECT_FALSE(store_3mf(dir.file("no/such/folder/x.3mf").c_str(), &model, nullptr, true, nullptr, true, &errors));
    EXPECT_EQ(errors, std::vector<std::string>{ "Unable to open the file" });
    EXPECT_FALSE(store_3mf(nullptr, &model, nullptr, true));
    EXPECT_FALSE(store_3mf(path.c_str(), nullptr, nullptr, true));
}

TEST(Plain3mf, ModelWithoutInstancesStoresNoBuildAndNoObjects)
{
    TempDir dir;
    Model model = make_model();
    model.objects[0]->clear_instances();
    std::vector<std::string> errors;
    ASSERT_TRUE(store_3mf(dir.file("a.3mf").c_str(), &model, nullptr, true, nullptr, true, &errors));
    // The uninstanced box takes no id, so the pyramid is object 1 in both entries.
    const std::string config_xml = read_entry(dir.file("a.3mf"), "Metadata/Kerfa_TE_model.config");
    EXPECT_NE(config_xml.find("<object id=\"1\" instances_count=\"1\">"), std::string::npos);
    EXPECT_EQ(config_xml.find("instances_count=\"0\""), std::string::npos);
    Loaded loaded = load(dir.file("a.3mf"));
    ASSERT_TRUE(loaded.ok) << loaded.all_errors();
    ASSERT_EQ(loaded.model.objects.size(), 1u);
    EXPECT_EQ(loaded.model.objects[0]->name, "pyramid");

    model.objects[1]->clear_instances();
    ASSERT_TRUE(store_3mf(dir.file("b.3mf").c_str(), &model, nullptr, true, nullptr, true, &errors));
    EXPECT_EQ(errors, std::vector<std::string>{ "No build item found" });
    EXPECT_EQ(read_entry(dir.file("b.3mf"), "3D/3dmodel.model").find("<build>"), std::string::npos);
}

TEST(Plain3mf, HandMadeFileWithUnitsComponentsAndNames)
{
    TempDir dir;
    // Object 1 unnamed, object 2 a component group of 1 moved by 100 in x,
    // object 3 named; items: 2 (moved again by 5 in y) and 3.
    const std::string xml = std::string(model_head).replace(std::string(model_head).find("millimeter"), 10, "inch") +
                            version_metadata(1) + "<resources>" + object(1, tetra_mesh()) +
                            object(2, "<components><component objectid=\"1\" transform=\"1 0 0 0 1 0 0 0 1 100 0 0\"/></components>") +
                            object(3, tetra_mesh(2), " name=\"named\"") +
                            "</resources><build><item objectid=\"2\" transform=\"1 0 0 0 1 0 0 0 1 0 5 0\"/>"
                            "<item objectid=\"3\" printable=\"0\"/></build></model>";
    Loaded loaded = load_model_xml(dir, xml, {}, "bracket.3mf");
    ASSERT_TRUE(loaded.ok) << loaded.all_errors();
    ASSERT_EQ(loaded.model.objects.size(), 2u);
    const ModelObject &a = *loaded.model.objects[0];
    const ModelObject &b = *loaded.model.objects[1];
    EXPECT_EQ(a.name, "bracket_1");
    EXPECT_EQ(b.name, "named");
    // Inches scale the vertices, never the translations.
    const BoundingBoxf3 box = a.mesh().bounding_box();
    EXPECT_TRUE(box.min.isApprox(Vec3d(100, 5, 0), 1e-6)) << box.min.transpose();
    EXPECT_TRUE(box.max.isApprox(Vec3d(125.4, 30.4, 25.4), 1e-5)) << box.max.transpose();
    EXPECT_FALSE(b.instances[0]->printable);
    EXPECT_NEAR(b.mesh().bounding_box().max.x(), 50.8, 1e-4);
    // A volume without configuration covers the whole object, named after it.
    ASSERT_EQ(a.volumes.size(), 1u);
    EXPECT_EQ(a.volumes[0]->name, "bracket_1");
    EXPECT_EQ(a.volumes[0]->source.input_file, dir.file("bracket.3mf"));
    EXPECT_EQ(a.volumes[0]->source.object_index, 0);
    expect_valid_meshes(loaded.model);
}

TEST(Plain3mf, FileWithoutVersionBakesEachPlacementIntoItsOwnObject)
{
    TempDir dir;
    const std::string xml = std::string(model_head) + "<resources>" + object(1, tetra_mesh()) +
                            "</resources><build>"
                            "<item objectid=\"1\" transform=\"1 0 0 0 1 0 0 0 1 10 0 0\"/>"
                            "<item objectid=\"1\" transform=\"1 0 0 0 1 0 0 0 1 20 0 0\"/>"
                            "<item objectid=\"1\" transform=\"1 0 0 0 1 0 0 0 1 30 0 0\"/>"
                            "</build></model>";
    Loaded loaded = load_model_xml(dir, xml, {}, "gear.3mf");
    ASSERT_TRUE(loaded.ok) << loaded.all_errors();
    ASSERT_EQ(loaded.model.objects.size(), 3u);
    std::vector<double> xs;
    for (const auto &o : loaded.model.objects) {
        ASSERT_EQ(o->instances.size(), 1u);
        EXPECT_TRUE(o->instances[0]->get_matrix().isApprox(Transform3d::Identity()));
        ASSERT_EQ(o->volumes.size(), 1u);
        xs.push_back(o->mesh().bounding_box().min.x());
    }
    std::sort(xs.begin(), xs.end());
    EXPECT_NEAR(xs[0], 10, 1e-6);
    EXPECT_NEAR(xs[1], 20, 1e-6);
    EXPECT_NEAR(xs[2], 30, 1e-6);
}

TEST(Plain3mf, ObjectsWithoutItemsDoNotShiftTheOthers)
{
    TempDir dir;
    // Object 1 is never placed and goes; objects 2 and 3 keep their own
    // geometry and configuration.
    const std::string xml = std::string(model_head) + version_metadata(1) + "<resources>" + object(1, tetra_mesh(1)) +
                            object(2, tetra_mesh(2)) + object(3, tetra_mesh(3)) +
                            "</resources><build><item objectid=\"2\"/><item objectid=\"3\"/></build></model>";
    const std::string config = "<config><object id=\"2\"><metadata type=\"object\" key=\"name\" value=\"two\"/>"
                               "<volume firstid=\"0\" lastid=\"3\"><metadata type=\"volume\" key=\"name\" value=\"v2\"/></volume></object>"
                               "<object id=\"3\"><metadata type=\"object\" key=\"name\" value=\"three\"/>"
                               "<volume firstid=\"0\" lastid=\"3\"/></object></config>";
    Loaded loaded = load_model_xml(dir, xml, config);
    ASSERT_TRUE(loaded.ok) << loaded.all_errors();
    ASSERT_EQ(loaded.model.objects.size(), 2u);
    EXPECT_EQ(loaded.model.objects[0]->name, "two");
    EXPECT_EQ(loaded.model.objects[1]->name, "three");
    EXPECT_NEAR(loaded.model.objects[0]->mesh().bounding_box().max.x(), 2, 1e-6);
    EXPECT_NEAR(loaded.model.objects[1]->mesh().bounding_box().max.x(), 3, 1e-6);
    EXPECT_EQ(loaded.model.objects[0]->volumes[0]->name, "v2");
}

TEST(Plain3mf, ConfigurationCutsVolumesAndSetsTheirData)
{
    TempDir dir;
    // Two tetrahedra in one mesh: vertices 0-3 and 4-7.
    const std::string mesh = "<mesh><vertices>"
                             "<vertex x=\"0\" y=\"0\" z=\"0\"/><vertex x=\"1\" y=\"0\" z=\"0\"/><vertex x=\"0\" y=\"1\" z=\"0\"/><vertex x=\"0\" y=\"0\" z=\"1\"/>"
                             "<vertex x=\"5\" y=\"0\" z=\"0\"/><vertex x=\"6\" y=\"0\" z=\"0\"/><vertex x=\"5\" y=\"1\" z=\"0\"/><vertex x=\"5\" y=\"0\" z=\"1\"/>"
                             "</vertices><triangles>"
                             "<triangle v1=\"0\" v2=\"2\" v3=\"1\"/><triangle v1=\"0\" v2=\"1\" v3=\"3\"/>"
                             "<triangle v1=\"0\" v2=\"3\" v3=\"2\"/><triangle v1=\"1\" v2=\"2\" v3=\"3\"/>"
                             // The second one wound inwards: flipped on loading.
                             "<triangle v1=\"4\" v2=\"5\" v3=\"6\" kerfate:custom_seam=\"8\"/><triangle v1=\"4\" v2=\"7\" v3=\"5\"/>"
                             "<triangle v1=\"4\" v2=\"6\" v3=\"7\"/><triangle v1=\"5\" v2=\"7\" v3=\"6\"/>"
                             "</triangles></mesh>";
    const std::string xml = std::string(model_head) + version_metadata(1) + "<resources>" + object(1, mesh, " name=\"gear\"") +
                            "</resources><build><item objectid=\"1\"/></build></model>";
    const std::string config =
        "<config><object id=\"1\">"
        "<metadata type=\"object\" key=\"layer_height\" value=\"0.3\"/>"
        "<metadata type=\"object\" key=\"extruder\" value=\"3\"/>"
        "<volume firstid=\"0\" lastid=\"3\">"
        "<metadata type=\"volume\" key=\"volume_type\" value=\"NegativeVolume\"/>"
        "<metadata type=\"volume\" key=\"source_file\" value=\"orig.stl\"/>"
        "<metadata type=\"volume\" key=\"source_object_id\" value=\"7\"/>"
        "<mesh edges_fixed=\"1\" degenerate_facets=\"2\" facets_removed=\"3\" facets_reversed=\"4\" backwards_edges=\"5\"/>"
        "</volume>"
        "<volume firstid=\"4\" lastid=\"7\">"
        "<metadata type=\"volume\" key=\"modifier\" value=\"1\"/>"
        "<metadata type=\"volume\" key=\"matrix\" value=\"1 0 0 5 0 1 0 0 0 0 1 0 0 0 0 1\"/>"
        "</volume>"
        "</object></config>";
    Loaded loaded = load_model_xml(dir, xml, config);
    ASSERT_TRUE(loaded.ok) << loaded.all_errors();
    ASSERT_EQ(loaded.model.objects.size(), 1u);
    const ModelObject &o = *loaded.model.objects[0];
    EXPECT_EQ(o.config.opt_int("extruder"), 3);
    // Only the accepted keys reach the settings.
    EXPECT_FALSE(o.config.has("layer_height"));
    ASSERT_EQ(o.volumes.size(), 2u);
    const ModelVolume &v0 = *o.volumes[0];
    const ModelVolume &v1 = *o.volumes[1];
    EXPECT_EQ(v0.type(), ModelVolumeType::NegativePart);
    EXPECT_EQ(v1.type(), ModelVolumeType::ModifierPart);
    EXPECT_EQ(v0.name, "gear");
    EXPECT_EQ(v1.name, "gear_2");
    EXPECT_EQ(v0.source.input_file, "orig.stl");
    EXPECT_EQ(v0.source.object_index, 7);
    EXPECT_EQ(v0.mesh().stats().repaired_errors.backwards_edges, 5);
    EXPECT_EQ(v0.mesh().stats().repaired_errors.edges_fixed, 1);
    // Each volume takes only its vertices; the inward one is turned outward.
    EXPECT_EQ(v1.mesh().its.vertices.size(), 4u);
    EXPECT_GT(TriangleMesh(v1.mesh()).volume(), 0.f);
    EXPECT_FALSE(v1.seam_facets.empty());
    EXPECT_TRUE(v0.seam_facets.empty());
    EXPECT_TRUE(v1.source.transform.get_matrix().translation().isApprox(Vec3d(5, 0, 0)));
    EXPECT_TRUE(v0.source.transform.get_matrix().isApprox(Transform3d::Identity()));
    // A modifier has no source file; the negative volume keeps the given one.
    EXPECT_TRUE(v1.source.input_file.empty());
    expect_valid_meshes(loaded.model);
}

TEST(Plain3mf, BadFilesFailWithTheirMessage)
{
    const std::string tetra_obj = object(1, tetra_mesh());
    const std::string item1 = "<build><item objectid=\"1\"/></build>";
    auto file = [](const std::string &resources, const std::string &build) {
        return std::string(model_head) + version_metadata(1) + "<resources>" + resources + "</resources>" + build + "</model>";
    };
    std::string chain = tetra_obj;
    for (int i = 2; i <= 11; ++i)
        chain += object(i, "<components><component objectid=\"" + std::to_string(i - 1) + "\"/></components>");
    // Ten times ten times ... : a few lines of XML that would place 10^6 copies.
    std::string fanout = tetra_obj;
    for (int i = 2; i <= 7; ++i) {
        std::string components;
        for (int k = 0; k < 10; ++k)
            components += "<component objectid=\"" + std::to_string(i - 1) + "\"/>";
        fanout += object(i, "<components>" + components + "</components>");
    }
    const std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE model [\n<!ENTITY a \"aaaaaaaaaa\">\n"
                             "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n]>\n"
                             "<model><metadata name=\"Title\">&c;</metadata></model>";
    const std::string external = "<?xml version=\"1.0\"?>\n<!DOCTYPE model [\n<!ENTITY e SYSTEM \"file:///etc/passwd\">\n]>\n"
                                 "<model><metadata name=\"Title\">&e;</metadata></model>";
    const std::string bad_vertex_mesh =
        "<mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\"/><vertex x=\"1\" y=\"0\" z=\"0\"/><vertex x=\"0\" y=\"1\" z=\"0\"/></vertices>"
        "<triangles><triangle v1=\"0\" v2=\"1\" v3=\"3\"/></triangles></mesh>";
    struct Case
    {
        const char *what;
        std::string model;
        std::string config;
        const char *error;
    } cases[] = {
        { "vertex index past the end", file(object(1, bad_vertex_mesh), item1), {}, "Found invalid vertex id" },
        { "negative vertex index", file(object(1, std::string(bad_vertex_mesh).replace(bad_vertex_mesh.find("v3=\"3\""), 6, "v3=\"-1\"")), item1), {}, "Found invalid vertex id" },
        { "item of an unknown object", file(tetra_obj, "<build><item objectid=\"9\"/></build>"), {}, "Found item with invalid object id" },
        { "item of a skipped object", file("<object id=\"1\" type=\"support\">" + tetra_mesh() + "</object>", item1), {}, "Found item with invalid object id" },
        { "component of a later object", file(object(1, "<components><component objectid=\"2\"/></components>") + object(2, tetra_mesh()), item1), {}, "Found component with invalid object id" },
        { "duplicate object id", file(tetra_obj + tetra_obj, item1), {}, "Found object with duplicate id" },
        { "components ten deep", file(chain, "<build><item objectid=\"11\"/></build>"), {}, "Too many recursions" },
        { "components fanning out", file(fanout, "<build><item objectid=\"7\"/></build>"), {}, "Too many object instances" },
        { "infinite vertex", file(object(1, std::string(tetra_mesh()).replace(tetra_mesh().find("x=\"1\""), 5, "x=\"inf\"")), item1), {}, "Found invalid vertex coordinate" },
        { "not well formed", std::string(model_head) + "<resources><object id=\"1\"></resources>", {}, "while parsing '3D/3dmodel.model' at line" },
        { "entity expansion", bomb, {}, "entity declarations are not allowed" },
        { "external entity", external, {}, "entity declarations are not allowed" },
        { "triangle range past the end", file(tetra_obj, item1), "<config><object id=\"1\"><volume firstid=\"0\" lastid=\"4\"/></object></config>", "Found invalid triangle id" },
        { "reversed triangle range", file(tetra_obj, item1), "<config><object id=\"1\"><volume firstid=\"2\" lastid=\"1\"/></object></config>", "Found invalid triangle id" },
        { "bad metadata type", file(tetra_obj, item1), "<config><object id=\"1\"><metadata type=\"instance\" key=\"name\" value=\"x\"/></object></config>", "Found invalid metadata type" },
        { "duplicate config object", file(tetra_obj, item1), "<config><object id=\"1\"/><object id=\"1\"/></config>", "Found duplicated object id" },
        { "mesh before volume", file(tetra_obj, item1), "<config><object id=\"1\"><mesh edges_fixed=\"1\"/></object></config>", "Cannot assign mesh to a valid olume" },
        { "config entity bomb", file(tetra_obj, item1), bomb, "Archive does not contain a valid model config" },
    };
    for (const Case &c : cases) {
        TempDir dir;
        Loaded loaded = load_model_xml(dir, c.model, c.config);
        EXPECT_FALSE(loaded.ok) << c.what;
        EXPECT_TRUE(loaded.has_error(c.error)) << c.what << ": " << loaded.all_errors();
    }

    // Nine levels of components still place the mesh.
    TempDir dir;
    std::string nine = tetra_obj;
    for (int i = 2; i <= 10; ++i)
        nine += object(i, "<components><component objectid=\"" + std::to_string(i - 1) + "\"/></components>");
    Loaded ok = load_model_xml(dir, file(nine, "<build><item objectid=\"10\"/></build>"));
    EXPECT_TRUE(ok.ok) << ok.all_errors();
}

TEST(Plain3mf, BrokenArchivesFailCleanly)
{
    TempDir dir;
    // Not a ZIP at all.
    KerfaTest::write_file(dir.path() / "text.3mf", "just text");
    Loaded text = load(dir.file("text.3mf"));
    EXPECT_FALSE(text.ok);
    EXPECT_TRUE(text.has_error("Unable to open the file"));

    // No model part: nothing is read, so the model stays empty.
    write_zip(dir.file("empty.3mf"), { { "[Content_Types].xml", "<Types/>" } });
    Loaded empty = load(dir.file("empty.3mf"));
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.model.objects.empty());
    EXPECT_THROW(Model::read_from_file(dir.file("empty.3mf")), RuntimeError);

    // An empty model entry.
    write_zip(dir.file("zero.3mf"), { { "3D/3dmodel.model", "" } });
    Loaded zero = load(dir.file("zero.3mf"));
    EXPECT_FALSE(zero.ok);
    EXPECT_TRUE(zero.has_error("Found invalid size"));

    // A model entry that inflates far beyond its compressed size stops
    // inflating at the ZIP layer's cap.
    {
        ZipArchive zip;
        ASSERT_TRUE(zip.open_writer_file(dir.file("bomb.3mf")));
        ASSERT_TRUE(zip.entry_begin("3D/3dmodel.model", 9, uint64_t(1) << 30));
        const std::string head = std::string(model_head) + "<metadata name=\"Title\">";
        ASSERT_TRUE(zip.entry_write(head.data(), head.size()));
        const std::string spaces(1 << 20, ' ');
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE(zip.entry_write(spaces.data(), spaces.size()));
        ASSERT_TRUE(zip.entry_end());
        ASSERT_TRUE(zip.finalize());
    }
    Loaded bomb = load(dir.file("bomb.3mf"));
    EXPECT_FALSE(bomb.ok);
    EXPECT_TRUE(bomb.has_error("Error while extracting model data from zip archive")) << bomb.all_errors();
}

TEST(Plain3mf, VersionChecks)
{
    TempDir dir;
    auto file = [](const std::string &metadata) {
        return std::string(model_head) + metadata + "<resources>" + object(1, tetra_mesh()) +
               "</resources><build><item objectid=\"1\"/></build></model>";
    };
    write_zip(dir.file("v3.3mf"), { { "3D/3dmodel.model", file(version_metadata(3)) } });
    try {
        load(dir.file("v3.3mf"), true);
        ADD_FAILURE() << "a newer format loaded";
    } catch (const FileIOError &e) {
        EXPECT_NE(std::string(e.what()).find("saved with a newer version of Corvane"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(load(dir.file("v3.3mf"), false).ok);
    write_zip(dir.file("v2.3mf"), { { "3D/3dmodel.model", file(version_metadata(2)) } });
    EXPECT_TRUE(load(dir.file("v2.3mf"), true).ok);
    // Painting versions are checked whatever the flag says.
    write_zip(dir.file("seam.3mf"), { { "3D/3dmodel.model", file("<metadata name=\"kerfate:SeamPaintingVersion\">2</metadata>") } });
    EXPECT_THROW(load(dir.file("seam.3mf"), false), FileIOError);
}

TEST(Plain3mf, AncestorDetectionAndModelLoading)
{
    TempDir dir;
    const std::string ancestor = std::string(model_head) + version_metadata(1) +
                                 "<metadata name=\"Application\">TarnoZirevo-2.5.0</metadata><resources>" +
                                 object(1, tetra_mesh(4)) + "</resources><build><item objectid=\"1\"/></build></model>";
    write_zip(dir.file("a.3mf"), { { "3D/3dmodel.model", ancestor } });
    write_zip(dir.file("rels.3mf"), { { "3D/3dmodel.model", ancestor }, { "3D/_rels/3dmodel.model.rels", "<x/>" } });
    write_zip(dir.file("title.3mf"), { { "3D/3dmodel.model", std::string(model_head) + "<metadata name=\"Title\">TarnoZirevo</metadata></model>" } });
    KerfaTest::write_file(dir.path() / "plain.3mf", "not a zip");
    EXPECT_TRUE(TarnoFileParser().check_3mf_from_tarno(dir.file("a.3mf")));
    EXPECT_FALSE(TarnoFileParser().check_3mf_from_tarno(dir.file("rels.3mf")));
    EXPECT_FALSE(TarnoFileParser().check_3mf_from_tarno(dir.file("title.3mf")));
    EXPECT_FALSE(TarnoFileParser().check_3mf_from_tarno(dir.file("plain.3mf")));
    EXPECT_FALSE(TarnoFileParser().check_3mf_from_tarno(dir.file("missing.3mf")));

    Model model = Model::read_from_file(dir.file("a.3mf"));
    ASSERT_EQ(model.objects.size(), 1u);
    EXPECT_EQ(model.objects[0]->input_file, dir.file("a.3mf"));
    EXPECT_NEAR(model.objects[0]->mesh().bounding_box().max.z(), 4, 1e-6);

    // A bad file of the ancestor kind names the file and the reason.
    const std::string broken = std::string(ancestor).replace(ancestor.find("<item objectid=\"1\"/>"), 20, "<item objectid=\"5\"/>");
    write_zip(dir.file("broken.3mf"), { { "3D/3dmodel.model", broken } });
    try {
        Model::read_from_file(dir.file("broken.3mf"));
        ADD_FAILURE() << "a broken file loaded";
    } catch (const RuntimeError &e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("broken.3mf"), std::string::npos) << what;
        EXPECT_NE(what.find("Found item with invalid object id"), std::string::npos) << what;
    }
    // Everything else goes to the project reader, which takes a 3MF of
    // another producer as one object per placement.
    Model written = make_model();
    ASSERT_TRUE(store_3mf(dir.file("ours.3mf").c_str(), &written, nullptr, true));
    EXPECT_EQ(Model::read_from_file(dir.file("ours.3mf")).objects.size(), 3u);
    try {
        Model::read_from_file(dir.file("plain.3mf"));
        ADD_FAILURE() << "text loaded as 3MF";
    } catch (const RuntimeError &e) {
        EXPECT_NE(std::string(e.what()).find("not a 3MF archive"), std::string::npos) << e.what();
    }
}

TEST(Plain3mf, TransformsAndIntegersAsWritten)
{
    // Item transforms of object 1; the identity where the text is no transform.
    const struct
    {
        const char *transform;
        Vec3d translation;
        double scale_x;
    } transforms[] = {
        { "2 0 0 0 1 0 0 0 1 10 20 30", Vec3d(10, 20, 30), 2 },
        { "1 0 0 0 1 0 0 0 1 10 20", Vec3d::Zero(), 1 },           // 11 numbers
        { "1 0 0 0 1 0 0 0 1 10 20 30 40", Vec3d::Zero(), 1 },     // 13 numbers
        { "1 0 0 0 1 0 0 0 1 10  20 30", Vec3d::Zero(), 1 },       // two spaces
        { "1 0 0 0 0 0 0 0 1 10 20 30", Vec3d::Zero(), 1 },        // collapses an axis: kept out
        { "1 0 0 0 1 0 0 0 1 nan 0 0", Vec3d::Zero(), 1 },         // no finite number
        { "", Vec3d::Zero(), 1 },
    };
    for (const auto &t : transforms) {
        TempDir dir;
        const std::string xml = std::string(model_head) + version_metadata(1) + "<resources>" + object(1, tetra_mesh()) +
                                "</resources><build><item objectid=\"1\" transform=\"" + t.transform + "\"/></build></model>";
        Loaded loaded = load_model_xml(dir, xml);
        ASSERT_TRUE(loaded.ok) << loaded.all_errors();
        const Transform3d &m = loaded.model.objects[0]->instances[0]->get_matrix();
        EXPECT_TRUE(m.translation().isApprox(t.translation)) << t.transform << ": " << m.translation().transpose();
        EXPECT_DOUBLE_EQ(m(0, 0), t.scale_x) << t.transform;
    }
    // Integer attributes: a sign and leading zeros are fine, trailing text is
    // cut off, a leading blank reads as 0.
    const struct
    {
        const char *id;
        bool ok;
    } ids[] = { { "+1", true }, { "001", true }, { "1abc", true }, { " 1", false }, { "x", false } };
    for (const auto &i : ids) {
        TempDir dir;
        const std::string xml = std::string(model_head) + version_metadata(1) + "<resources>" + object(1, tetra_mesh()) +
                                "</resources><build><item objectid=\"" + i.id + "\"/></build></model>";
        EXPECT_EQ(load_model_xml(dir, xml).ok, i.ok) << i.id;
    }
}

TEST(Plain3mf, OldSettingCompletedAfterLoading)
{
    TempDir dir;
    write_zip(dir.file("a.3mf"), { { "3D/3dmodel.model", std::string(model_head) + version_metadata(1) + "<resources>" +
                                                              object(1, tetra_mesh()) + "</resources><build><item objectid=\"1\"/></build></model>" } });
    ConfigSubstitutionContext ctx{ ForwardCompatibilitySubstitutionRule::Enable };
    DynamicPrintConfig config;
    config.set_key_value("elefant_foot_compensation", new ConfigOptionFloat(0.2));
    Model model;
    ASSERT_TRUE(load_3mf(dir.file("a.3mf").c_str(), config, ctx, &model, true));
    ASSERT_NE(config.option<ConfigOptionFloat>("brim_object_gap"), nullptr);
    EXPECT_DOUBLE_EQ(config.option<ConfigOptionFloat>("brim_object_gap")->value, 0.2);
    EXPECT_FALSE(load_3mf(nullptr, config, ctx, &model, true));
    EXPECT_FALSE(load_3mf(dir.file("a.3mf").c_str(), config, ctx, nullptr, true));
}

TEST(Plain3mf, CommaDecimalLocaleReadsAndWritesPoints)
{
    TempDir dir;
    const std::string xml = std::string(model_head) + version_metadata(1) + "<resources>" + object(1, tetra_mesh(0.5)) +
                            "</resources><build><item objectid=\"1\" transform=\"1 0 0 0 1 0 0 0 1 10.5 0 0.25\"/></build></model>";
    CommaLocale comma;
    if (!comma.ok())
        GTEST_SKIP() << "no de_DE.UTF-8 locale";
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%.1f", 0.5);
    ASSERT_STREQ(buf, "0,5");

    Loaded loaded = load_model_xml(dir, xml);
    ASSERT_TRUE(loaded.ok) << loaded.all_errors();
    const BoundingBoxf3 box = loaded.model.objects[0]->mesh().bounding_box();
    EXPECT_TRUE(box.min.isApprox(Vec3d(10.5, 0, 0.25), 1e-9)) << box.min.transpose();
    EXPECT_NEAR(box.max.x(), 11, 1e-9);

    Model model = make_model();
    ASSERT_TRUE(store_3mf(dir.file("comma.3mf").c_str(), &model, nullptr, true));
    EXPECT_EQ(read_entry(dir.file("comma.3mf"), "3D/3dmodel.model").find("0,5"), std::string::npos);
    Loaded back = load(dir.file("comma.3mf"));
    ASSERT_TRUE(back.ok) << back.all_errors();
    ASSERT_EQ(back.model.objects.size(), 3u);
    expect_same_placed_mesh(*model.objects[1], *back.model.objects[1]);
}

TEST(Plain3mf, FilesOfSomeAncestorPreReleasesLoseUnusedVertices)
{
    // Vertex 2 lies inside the range the faces use but no face uses it.
    const std::string mesh = "<mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\"/><vertex x=\"1\" y=\"0\" z=\"0\"/>"
                             "<vertex x=\"9\" y=\"9\" z=\"9\"/><vertex x=\"0\" y=\"1\" z=\"0\"/><vertex x=\"0\" y=\"0\" z=\"1\"/>"
                             "</vertices><triangles><triangle v1=\"0\" v2=\"3\" v3=\"1\"/><triangle v1=\"0\" v2=\"1\" v3=\"4\"/>"
                             "<triangle v1=\"0\" v2=\"4\" v3=\"3\"/><triangle v1=\"1\" v2=\"3\" v3=\"4\"/></triangles></mesh>";
    const struct
    {
        const char *application;
        size_t vertices;
    } cases[] = {
        { "TarnoZirevo-2.4.0-alpha2", 4 },
        { "TarnoZirevo-2.4.0-alpha1", 4 },
        { "TarnoZirevo-2.4.0-alpha3", 5 },
        { "TarnoZirevo-2.4.0", 5 },
        { "Other-2.4.0-alpha2", 5 },
        { "TarnoZirevo-", 5 },
    };
    for (const auto &c : cases) {
        TempDir dir;
        const std::string xml = std::string(model_head) + version_metadata(1) + "<metadata name=\"Application\">" +
                                c.application + "</metadata><resources>" + object(1, mesh) +
                                "</resources><build><item objectid=\"1\"/></build></model>";
        Loaded loaded = load_model_xml(dir, xml);
        ASSERT_TRUE(loaded.ok) << loaded.all_errors();
        EXPECT_EQ(loaded.model.objects[0]->volumes[0]->mesh().its.vertices.size(), c.vertices) << c.application;
    }
}

TEST(Plain3mf, ObjectInsideAnObjectLeavesNoEmptyObject)
{
    TempDir dir;
    const std::string xml = std::string(model_head) + version_metadata(1) + "<resources><object id=\"1\" type=\"model\">" +
                            object(2, tetra_mesh()) + "</object></resources><build><item objectid=\"2\"/></build></model>";
    Loaded loaded = load_model_xml(dir, xml);
    ASSERT_TRUE(loaded.ok) << loaded.all_errors();
    ASSERT_EQ(loaded.model.objects.size(), 1u);
    EXPECT_EQ(loaded.model.objects[0]->volumes.size(), 1u);
    EXPECT_EQ(loaded.model.objects[0]->instances.size(), 1u);
}

TEST(Plain3mf, PlacementsThatWouldCopyTooManyVolumesAreRefused)
{
    // 2000 volumes (ranges may repeat) placed 600 times: 1.2 million copies.
    TempDir dir;
    std::string items;
    for (int i = 0; i < 600; ++i)
        items += "<item objectid=\"1\"/>";
    const std::string xml = std::string(model_head) + version_metadata(1) + "<resources>" + object(1, tetra_mesh()) +
                            "</resources><build>" + items + "</build></model>";
    std::string volumes;
    for (int i = 0; i < 2000; ++i)
        volumes += "<volume firstid=\"0\" lastid=\"3\"/>";
    Loaded loaded = load_model_xml(dir, xml, "<config><object id=\"1\">" + volumes + "</object></config>");
    EXPECT_FALSE(loaded.ok);
    EXPECT_TRUE(loaded.has_error("Too many object instances")) << loaded.all_errors();
}

TEST(Plain3mf, VertexNumbersAsWritten)
{
    // The x of the tetrahedron's second vertex; the others have x = 0.
    const struct
    {
        const char *x;
        double max_x;
    } cases[] = { { "1e1", 10 }, { "2.5", 2.5 }, { "-3", 0 }, { "+5", 0 }, { " 5", 0 }, { "5mm", 5 }, { "", 0 } };
    for (const auto &c : cases) {
        TempDir dir;
        const std::string mesh = std::string(tetra_mesh()).replace(tetra_mesh().find("x=\"1\""), 5, std::string("x=\"") + c.x + "\"");
        const std::string xml = std::string(model_head) + version_metadata(1) + "<resources>" + object(1, mesh) +
                                "</resources><build><item objectid=\"1\"/></build></model>";
        Loaded loaded = load_model_xml(dir, xml);
        ASSERT_TRUE(loaded.ok) << c.x << ": " << loaded.all_errors();
        EXPECT_NEAR(loaded.model.objects[0]->mesh().bounding_box().max.x(), c.max_x, 1e-6) << "'" << c.x << "'";
    }
}
