// Cut information of a project: the cut identity of cut objects and their
// connector parts, stored and read back, and hand-made entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProjectTestUtil.hpp"
#include "core/utils/TestTempDir.hpp"

using namespace Kerfa;
using namespace KerfaTest;

namespace {

const SaveStrategy kSave = SaveStrategy::SplitModel | SaveStrategy::FullSourcePath;

bool has(const Loaded &l, const std::string &message)
{
    for (const std::string &e : l.errors)
        if (e == message)
            return true;
    return false;
}

} // namespace

TEST(ProjectCutInformation, CutObjectsAndConnectorsComeBack)
{
    TempDir dir;
    Model model = make_project_model();
    ASSERT_EQ(model.objects.size(), 3u);
    // Objects 1 and 3 were cut; object 1's second part is a processed
    // connector, its third a connector not processed yet (not stored).
    model.objects[0]->cut_id.init(ObjectID(4242), 3, 2);
    ModelVolume::CutInfo &knob = model.objects[0]->volumes[1]->cut_info;
    knob.is_connector = true;
    knob.is_processed = true;
    knob.is_from_upper = false;
    knob.connector_type = 1;
    knob.radius_tolerance = 0.1f;
    knob.height_tolerance = 0.25f;
    model.objects[0]->volumes[2]->cut_info.is_connector = true;
    model.objects[0]->volumes[2]->cut_info.is_processed = false;
    model.objects[2]->cut_id.init(ObjectID(7), 1, 0);

    const std::string path = dir.file("cut.3mf");
    const StoreResult stored = store(model, path, kSave);
    ASSERT_TRUE(stored.ok) << stored.all();
    EXPECT_EQ(entry_text(path, "Metadata/cut_information.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<objects>\n"
              " <object id=\"1\">\n"
              "  <cut_id id=\"4242\" check_sum=\"3\" connectors_cnt=\"2\"/>\n"
              "  <connectors>\n"
              "   <connector volume_id=\"1\" type=\"1\" r_tolerance=\"0.100000001\" h_tolerance=\"0.25\"/>\n"
              "  </connectors>\n"
              " </object>\n"
              " <object id=\"3\">\n"
              "  <cut_id id=\"7\" check_sum=\"1\" connectors_cnt=\"0\"/>\n"
              " </object>\n"
              "</objects>\n");
    // The entry follows the model settings.
    const std::vector<std::string> names = entry_names(path);
    const auto settings = std::find(names.begin(), names.end(), "Metadata/model_settings.config");
    ASSERT_NE(settings, names.end());
    ASSERT_NE(settings + 1, names.end());
    EXPECT_EQ(*(settings + 1), "Metadata/cut_information.xml");

    Loaded back;
    load(path, back);
    ASSERT_TRUE(back.ok) << back.all();
    const auto &objects = back.model.objects;
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0]->cut_id, model.objects[0]->cut_id);
    EXPECT_FALSE(objects[1]->cut_id.valid());
    EXPECT_EQ(objects[2]->cut_id, model.objects[2]->cut_id);
    const ModelVolume::CutInfo &read = objects[0]->volumes[1]->cut_info;
    EXPECT_TRUE(read.is_connector);
    EXPECT_TRUE(read.is_processed);
    EXPECT_TRUE(read.is_from_upper);
    EXPECT_EQ(read.connector_type, 1);
    EXPECT_EQ(read.radius_tolerance, 0.1f);
    EXPECT_EQ(read.height_tolerance, 0.25f);
    EXPECT_FALSE(objects[0]->volumes[0]->cut_info.is_connector);
    EXPECT_FALSE(objects[0]->volumes[2]->cut_info.is_connector);

    // No cut object, no entry.
    Model plain = make_project_model();
    ASSERT_TRUE(store(plain, dir.file("plain.3mf"), kSave).ok);
    for (const std::string &name : entry_names(dir.file("plain.3mf")))
        EXPECT_NE(name, "Metadata/cut_information.xml");
}

TEST(ProjectCutInformation, HandMadeEntries)
{
    TempDir dir;
    Model model = make_project_model();
    const std::string base = dir.file("base.3mf");
    ASSERT_TRUE(store(model, base, kSave).ok);
    const std::string entry = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<objects>\n"
                              " <object id=\"2\"><cut_id id=\"9\" check_sum=\"5\" connectors_cnt=\"1\"/>\n"
                              "  <connectors>\n"
                              "   <connector volume_id=\"0\" type=\"2\" r_tolerance=\"0.5\" h_tolerance=\"1\"/>\n"
                              "   <connector volume_id=\"12\" type=\"1\" r_tolerance=\"0\" h_tolerance=\"0\"/>\n"
                              "  </connectors>\n </object>\n"
                              " <object id=\"2\"><cut_id id=\"10\" check_sum=\"1\" connectors_cnt=\"0\"/></object>\n"
                              " <object id=\"0\"><cut_id id=\"11\" check_sum=\"1\" connectors_cnt=\"0\"/></object>\n"
                              " <object id=\"x\"/>\n"
                              "</objects>";
    const std::string path = dir.file("hand.3mf");
    rewrite_with(base, path, { { "Metadata/cut_information.xml", entry } });
    Loaded l;
    load(path, l);
    ASSERT_TRUE(l.ok) << l.all();
    EXPECT_TRUE(has(l, "Found duplicated cut_object_id")) << l.all();
    EXPECT_TRUE(has(l, "Found invalid object id")) << l.all();
    EXPECT_TRUE(has(l, "Invalid connector is found")) << l.all();
    const ModelObject &o = *l.model.objects[1];
    EXPECT_EQ(o.cut_id.id().id, 9u);
    EXPECT_EQ(o.cut_id.check_sum(), 5u);
    EXPECT_EQ(o.cut_id.connectors_cnt(), 1u);
    EXPECT_TRUE(o.volumes[0]->cut_info.is_connector);
    EXPECT_EQ(o.volumes[0]->cut_info.connector_type, 2);
    EXPECT_FALSE(l.model.objects[0]->cut_id.valid());

    // Broken XML: reported, the model still loads.
    rewrite_with(base, dir.file("broken.3mf"), { { "Metadata/cut_information.xml", "<objects><object id=\"1\">" } });
    Loaded broken;
    load(dir.file("broken.3mf"), broken);
    EXPECT_NE(broken.all().find("Error while reading cut information data to buffer"), std::string::npos)
        << broken.all();
    EXPECT_EQ(broken.model.objects.size(), 3u);
}
