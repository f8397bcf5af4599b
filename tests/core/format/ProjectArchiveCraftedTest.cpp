// Project archives made by hand: names that try to leave the unpack folder,
// oversized and broken entries, component trees that never end. Each fails
// clearly or is skipped, and nothing lands outside the folder.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ProjectTestUtil.hpp"
#include "core/utils/TestTempDir.hpp"

using namespace Kerfa;
using namespace KerfaTest;
namespace fs = std::filesystem;

namespace {

struct RawEntry
{
    std::string name;
    std::string data;
    bool deflate = false;
    bool utf8 = true;
    std::string extra;
    uint64_t declared_size = UINT64_MAX;   // else the size the headers claim
};

void put16(std::string &s, uint32_t v)
{
    s += char(v & 0xff);
    s += char((v >> 8) & 0xff);
}
void put32(std::string &s, uint32_t v)
{
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

std::string raw_deflate(const std::string &in)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(in.size())), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A ZIP file written byte by byte, so that names, flags, extra fields and
// sizes are exactly what the case needs.
std::string raw_zip(const std::vector<RawEntry> &entries)
{
    std::string out, central;
    for (const RawEntry &e : entries) {
        const std::string body = e.deflate ? raw_deflate(e.data) : e.data;
        const auto crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(e.data.data()), uInt(e.data.size())));
        const auto usize = uint32_t(e.declared_size == UINT64_MAX ? e.data.size() : e.declared_size);
        const uint32_t flags = e.utf8 ? 0x800 : 0;
        const uint32_t method = e.deflate ? 8 : 0;
        const auto offset = uint32_t(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, flags);
        put16(out, method);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crc);
        put32(out, uint32_t(body.size()));
        put32(out, usize);
        put16(out, uint32_t(e.name.size()));
        put16(out, uint32_t(e.extra.size()));
        out += e.name + e.extra + body;
        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, flags);
        put16(central, method);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, uint32_t(body.size()));
        put32(central, usize);
        put16(central, uint32_t(e.name.size()));
        put16(central, uint32_t(e.extra.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central += e.name + e.extra;
    }
    const auto cd_offset = uint32_t(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, uint32_t(entries.size()));
    put16(out, uint32_t(entries.size()));
    put32(out, uint32_t(central.size()));
    put32(out, cd_offset);
    put16(out, 0);
    return out;
}

// The Info-ZIP Unicode Path extra field for a name.
std::string unicode_path_extra(const std::string &stored, const std::string &utf8)
{
    std::string s;
    put16(s, 0x7075);
    put16(s, uint32_t(5 + utf8.size()));
    s += char(1);
    put32(s, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(stored.data()), uInt(stored.size()))));
    return s + utf8;
}

const char *const rels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
                         " <Relationship Target=\"/3D/3dmodel.model\" Id=\"rel-1\" "
                         "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/>\n"
                         "</Relationships>";

std::string tetra(int id)
{
    return "<object id=\"" + std::to_string(id) +
           "\" type=\"model\"><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\"/><vertex x=\"5\" y=\"0\" z=\"0\"/>"
           "<vertex x=\"0\" y=\"5\" z=\"0\"/><vertex x=\"0\" y=\"0\" z=\"5\"/></vertices><triangles>"
           "<triangle v1=\"0\" v2=\"2\" v3=\"1\"/><triangle v1=\"0\" v2=\"1\" v3=\"3\"/>"
           "<triangle v1=\"0\" v2=\"3\" v3=\"2\"/><triangle v1=\"1\" v2=\"2\" v3=\"3\"/></triangles></mesh></object>";
}

std::string composite(int id, const std::vector<int> &parts)
{
    std::string s = "<object id=\"" + std::to_string(id) + "\" type=\"model\"><components>";
    for (int p : parts)
        s += "<component objectid=\"" + std::to_string(p) + "\"/>";
    return s + "</components></object>";
}

std::string model_xml(const std::string &resources, const std::string &build = "<item objectid=\"2\"/>")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"millimeter\" "
           "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">"
           "<metadata name=\"Application\">VindleStudio-1.0.0</metadata><resources>" +
           resources + "</resources><build>" + build + "</build></model>";
}

const std::string good_model = model_xml(tetra(1) + composite(2, { 1 }));

std::vector<RawEntry> project(const std::string &model = good_model)
{
    return { { "[Content_Types].xml", "<Types/>" }, { "_rels/.rels", rels }, { "3D/3dmodel.model", model } };
}

// Files named "evil*" anywhere under `root`.
std::vector<std::string> evil_files(const fs::path &root)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->path().filename().string().rfind("evil", 0) == 0)
            found.push_back(it->path().string());
    return found;
}

struct FailCase
{
    const char *name;
    std::vector<RawEntry> entries;
    const char *message;
};

} // namespace

TEST(ProjectArchiveCrafted, NamesThatLeaveTheFolderAreSkippedOrRefused)
{
    TempDir dir;
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside);
    std::vector<RawEntry> entries = project();
    entries.push_back({ "Metadata/../../../../evil_dotdot.png", "x" });
    entries.push_back({ "Metadata\\..\\..\\..\\evil_backslash.png", "x" });
    entries.push_back({ "Metadata/plate_7.png", "x", false, false,
                        unicode_path_extra("Metadata/plate_7.png", "Metadata/../../../evil_unicode.png") });
    entries.push_back({ "Metadata/link/evil_link.png", "x" });
    entries.push_back({ "Metadata/plate_1.png", "picture" });
    KerfaTest::write_file(dir.path() / "crafted.3mf", raw_zip(entries));

    Loaded loaded;
    // A link inside the unpack folder that points outside it.
    const fs::path backup = loaded.model.get_backup_path();
    fs::create_directory_symlink(outside, backup / "Metadata" / "link");
    load(dir.file("crafted.3mf"), loaded);
    ASSERT_TRUE(loaded.ok) << loaded.all();
    EXPECT_TRUE(loaded.has_error("Refused to extract Metadata/link/evil_link.png")) << loaded.all();
    EXPECT_EQ(read_file(backup / "Metadata" / "plate_1.png"), "picture");
    EXPECT_TRUE(evil_files(dir.path()).empty());
    EXPECT_TRUE(evil_files(Model::backup_root()).empty());
    ASSERT_EQ(loaded.model.objects.size(), 1u);
}

TEST(ProjectArchiveCrafted, EntriesAreFoundByTheirUnicodePath)
{
    TempDir dir;
    std::vector<RawEntry> entries = project();
    // The relationships entry stored under a legacy name, its UTF-8 name in
    // the extra field.
    entries[1].name = "_rels/\x81.rels";
    entries[1].utf8 = false;
    entries[1].extra = unicode_path_extra(entries[1].name, "_rels/.rels");
    KerfaTest::write_file(dir.path() / "legacy.3mf", raw_zip(entries));
    Loaded loaded;
    load(dir.file("legacy.3mf"), loaded);
    ASSERT_TRUE(loaded.ok) << loaded.all();
    EXPECT_EQ(loaded.model.objects.size(), 1u);
}

TEST(ProjectArchiveCrafted, BadArchivesFailWithAClearMessage)
{
    std::string deep;
    for (int i = 2; i < 40; ++i)
        deep += composite(i, { i - 1 });
    const std::string nested = model_xml(tetra(1) + deep, "<item objectid=\"39\"/>");
    const std::string cycle = model_xml(tetra(1) + composite(2, { 3 }) + composite(3, { 1, 2 }));
    const std::string duplicate = model_xml(tetra(1) + tetra(1) + composite(2, { 1 }));
    std::string bad_vertex = good_model;
    bad_vertex.replace(bad_vertex.find("v3=\"1\""), 6, "v3=\"9\"");
    const std::string entity = "<?xml version=\"1.0\"?><!DOCTYPE config [<!ENTITY a \"aaaaaaaa\">"
                               "<!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]><config>&b;</config>";
    const std::string settings_plate = "<?xml version=\"1.0\"?><config><plate><metadata key=\"plater_id\" "
                                       "value=\"5\"/></plate></config>";
    const std::string spaces(40u << 20, ' ');
    const std::string bomb = "<?xml version=\"1.0\"?><config>" + spaces + "</config>";

    auto with = [](std::vector<RawEntry> e, RawEntry extra) {
        e.push_back(std::move(extra));
        return e;
    };
    std::vector<RawEntry> no_rels = project();
    no_rels.erase(no_rels.begin() + 1);

    const std::vector<FailCase> cases = {
        { "component cycle", project(cycle), "Component cycle" },
        { "deep nesting", project(nested), "nest too deep" },
        { "bad XML", project(model_xml(tetra(1)).substr(0, 200)), "while parsing '3D/3dmodel.model'" },
        { "duplicate object", project(duplicate), "Found object with duplicate id" },
        { "vertex out of range", project(bad_vertex), "invalid vertex id in object 1" },
        { "missing relationships", no_rels, "File _rels/.rels not found from archive" },
        { "missing build object", project(model_xml(tetra(1), "<item objectid=\"8\"/>")), "can not find object id 8" },
        { "entity in settings", with(project(), { "Metadata/model_settings.config", entity }),
          "Archive does not contain a valid model config" },
        { "plate number out of range", with(project(), { "Metadata/model_settings.config", settings_plate }),
          "invalid plate index" },
        { "declared size beyond the cap", with(project(), { "Metadata/model_settings.config", "<config/>", false, true, {}, 300u << 20 }),
          "Archive does not contain a valid model config" },
        { "inflates far beyond its size", with(project(), { "Metadata/model_settings.config", bomb, true }),
          "model_settings.config" },
    };
    for (const FailCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        KerfaTest::write_file(dir.path() / "bad.3mf", raw_zip(c.entries));
        Loaded loaded;
        load(dir.file("bad.3mf"), loaded);
        EXPECT_FALSE(loaded.ok);
        EXPECT_TRUE(loaded.has_error(c.message)) << loaded.all();
    }
}

TEST(ProjectArchiveCrafted, TruncatedArchiveFailsAndModelLoaderNamesTheFile)
{
    TempDir dir;
    Model model = make_project_model();
    ASSERT_TRUE(store(model, dir.file("whole.3mf"), SaveStrategy::Zip64 | SaveStrategy::ProductionExt).ok);
    const std::string bytes = read_file(dir.path() / "whole.3mf");
    KerfaTest::write_file(dir.path() / "cut.3mf", bytes.substr(0, bytes.size() / 2));
    Loaded loaded;
    load(dir.file("cut.3mf"), loaded);
    EXPECT_FALSE(loaded.ok);
    EXPECT_TRUE(loaded.has_error("Unable to open the file")) << loaded.all();

    KerfaTest::write_file(dir.path() / "bad.3mf", raw_zip(project(good_model.substr(0, 150))));
    try {
        Model::read_from_file(dir.file("bad.3mf"));
        ADD_FAILURE() << "a broken project loaded";
    } catch (const RuntimeError &e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("bad.3mf"), std::string::npos) << what;
        EXPECT_NE(what.find("Archive does not contain a valid model"), std::string::npos) << what;
    }
}

TEST(ProjectArchiveCrafted, ForeignArchivePlacedTwiceGivesTwoObjects)
{
    TempDir dir;
    std::string foreign = model_xml(tetra(1) + composite(2, { 1 }),
                                    "<item objectid=\"2\" transform=\"1 0 0 0 1 0 0 0 1 10 0 0\"/>"
                                    "<item objectid=\"2\" transform=\"1 0 0 0 1 0 0 0 1 30 0 0\"/>");
    foreign.replace(foreign.find("VindleStudio-1.0.0"), 18, "OtherMaker-3.0.0");
    foreign.replace(foreign.find("unit=\"millimeter\""), 17, "unit=\"inch\"");
    KerfaTest::write_file(dir.path() / "foreign.3mf", raw_zip(project(foreign)));
    Loaded loaded;
    load(dir.file("foreign.3mf"), loaded);
    ASSERT_TRUE(loaded.ok) << loaded.all();
    EXPECT_FALSE(loaded.ours);
    ASSERT_EQ(loaded.model.objects.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const ModelObject &o = *loaded.model.objects[i];
        ASSERT_EQ(o.instances.size(), 1u);
        EXPECT_EQ(o.name, "Object_" + std::to_string(i + 1));
        const BoundingBoxf3 box = o.instance_bounding_box(0);
        EXPECT_NEAR(box.min.x(), i == 0 ? 10 : 30, 1e-4);
        EXPECT_NEAR(box.size().z(), 5 * 25.4, 1e-3);
    }
}

TEST(ProjectArchiveCrafted, PictureForFileListsAndRestoreOnlyFromBackupFolders)
{
    TempDir dir;
    std::vector<RawEntry> entries = project();
    KerfaTest::write_file(dir.path() / "bare.3mf", raw_zip(entries));
    EXPECT_EQ(vds_3mf_get_thumbnail(dir.file("bare.3mf").c_str()), "");
    entries.push_back({ "Metadata/plate_1.png", "first plate" });
    KerfaTest::write_file(dir.path() / "plate.3mf", raw_zip(entries));
    EXPECT_EQ(vds_3mf_get_thumbnail(dir.file("plate.3mf").c_str()), "first plate");
    EXPECT_EQ(vds_3mf_get_thumbnail(dir.file("missing.3mf").c_str()), "");

    // A restore takes the archive's folder as the model's backup folder:
    // only folders under the program's own backup root qualify.
    fs::create_directories(dir.path() / "fake");
    KerfaTest::write_file(dir.path() / "fake" / ".3mf", raw_zip(project()));
    Loaded loaded;
    load(dir.str("fake/.3mf"), loaded, LoadStrategy::Restore);
    EXPECT_FALSE(loaded.ok);
    EXPECT_TRUE(loaded.has_error("Not a backup folder")) << loaded.all();
}

TEST(ProjectArchiveCrafted, FacePropertiesAndTransformsAsWritten)
{
    // (face property text, kind, value) read back per triangle.
    struct Case
    {
        const char *text;
        int kind;
        double value;
    };
    const Case faces[] = { { "2 0.500000", 2, 0.5 }, { "2", 2, 0. }, { "7 0.5", 0, 0. }, { "1 -3.25", 1, -3.25 } };
    std::string model = good_model;
    for (int t = 0; t < 4; ++t) {
        const std::string key = "<triangle v1=\"";
        size_t pos = 0;
        for (int k = 0; k <= t; ++k)
            pos = model.find(key, pos) + 1;
        model.insert(model.find("/>", pos), std::string(" face_property=\"") + faces[t].text + "\"");
    }
    // Transforms: eleven numbers, or two blanks between numbers, are the identity.
    model.replace(model.find("<item objectid=\"2\"/>"), 20,
                  "<item objectid=\"2\" transform=\"1 0 0 0 1 0 0 0 1 5 5\"/>"
                  "<item objectid=\"2\" transform=\"1 0 0 0 1 0 0 0 1  5 5 5\"/>"
                  "<item objectid=\"2\" transform=\"2 0 0 0 2 0 0 0 2 5 5 5\"/>");
    TempDir dir;
    KerfaTest::write_file(dir.path() / "faces.3mf", raw_zip(project(model)));
    Loaded loaded;
    load(dir.file("faces.3mf"), loaded);
    ASSERT_TRUE(loaded.ok) << loaded.all();
    ASSERT_EQ(loaded.model.objects.size(), 1u);
    const ModelObject &o = *loaded.model.objects[0];
    ASSERT_EQ(o.volumes.size(), 1u);
    const auto &props = o.volumes[0]->mesh().its.properties;
    ASSERT_EQ(props.size(), 4u);
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(props[size_t(t)].type, faces[t].kind) << faces[t].text;
        EXPECT_DOUBLE_EQ(props[size_t(t)].area, faces[t].value) << faces[t].text;
    }
    ASSERT_EQ(o.instances.size(), 3u);
    EXPECT_NEAR(o.instance_bounding_box(0).min.x(), 0, 1e-6);
    EXPECT_NEAR(o.instance_bounding_box(1).min.x(), 0, 1e-6);
    EXPECT_NEAR(o.instance_bounding_box(2).min.x(), 5, 1e-6);
    EXPECT_NEAR(o.instance_bounding_box(2).size().x(), 10, 1e-6);
}

TEST(ProjectArchiveCrafted, ObjectWithoutMeshesIsDropped)
{
    TempDir dir;
    const std::string model = model_xml(tetra(1) + composite(2, { 1 }) + composite(3, { 4 }) +
                                            "<object id=\"4\" type=\"model\"><mesh/></object>",
                                        "<item objectid=\"3\"/><item objectid=\"2\"/>");
    KerfaTest::write_file(dir.path() / "p.3mf", raw_zip(project(model)));
    Loaded loaded;
    load(dir.file("p.3mf"), loaded);
    ASSERT_TRUE(loaded.ok) << loaded.all();
    ASSERT_EQ(loaded.model.objects.size(), 1u);
    EXPECT_EQ(loaded.model.objects[0]->volumes.size(), 1u);
}

TEST(ProjectArchiveCrafted, CancelledLoadFailsWithoutMessage)
{
    TempDir dir;
    KerfaTest::write_file(dir.path() / "p.3mf", raw_zip(project()));
    Model model;
    DynamicPrintConfig config;
    std::vector<std::string> errors;
    std::vector<int> stages;
    const bool ok = load_vds_3mf(dir.file("p.3mf").c_str(), &config, nullptr, &model, nullptr, nullptr, nullptr, nullptr,
                                 [&](int stage, int, int, bool &cancel) {
                                     stages.push_back(stage);
                                     cancel = stage == 3;
                                 },
                                 LoadStrategy::LoadModel, nullptr, 0, nullptr, &errors);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(stages, (std::vector<int>{ 1, 2, 3 }));
}
