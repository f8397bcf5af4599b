// Per-object side entries of a project: variable layer heights, settings of
// height ranges and brim ears, through a stored project and as hand-made
// entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProjectTestUtil.hpp"
#include "core/utils/TestTempDir.hpp"

using namespace Kerfa;
using namespace KerfaTest;

namespace {

const SaveStrategy kSave = SaveStrategy::SplitModel | SaveStrategy::ShareMesh | SaveStrategy::FullSourcePath;

bool has(const Loaded &l, const std::string &message)
{
    for (const std::string &e : l.errors)
        if (e == message)
            return true;
    return false;
}

} // namespace

TEST(ProjectSideEntries, RoundTripAndWrittenForm)
{
    TempDir dir;
    Model model = make_project_model();
    ASSERT_EQ(model.objects.size(), 3u);
    // Objects 1 and 3 carry data, object 2 none: the numbers keep the gap.
    model.objects[0]->layer_height_profile.set({ 0., 0.2, 5.0000004, 0.1, 10., 0.3 });
    model.objects[2]->layer_height_profile.set({ 0., 0.12, 4., 0.12 });
    model.objects[1]->layer_height_profile.set({ 0., 0.2, 5. });   // odd: not stored
    DynamicPrintConfig range_config;
    range_config.set_key_value("wall_loops", new ConfigOptionInt(6));
    range_config.set_key_value("sparse_infill_density", new ConfigOptionPercent(35));
    model.objects[2]->layer_config_ranges[{ 0.2, 1.5 }].assign_config(range_config);
    model.objects[2]->layer_config_ranges[{ 1.5, 3. }].assign_config(DynamicPrintConfig());
    model.objects[0]->brim_points = { BrimPoint{ Vec3f(1, 2, 3), 0.5f }, BrimPoint{ Vec3f(4, 5, 6), 0.5f } };

    const std::string path = dir.file("side.3mf");
    const StoreResult stored = store(model, path, kSave);
    ASSERT_TRUE(stored.ok) << stored.all();

    EXPECT_EQ(entry_text(path, "Metadata/layer_heights_profile.txt"),
              "object_id=1|0.000000;0.200000;5.000000;0.100000;10.000000;0.300000\n"
              "object_id=3|0.000000;0.120000;4.000000;0.120000\n");
    EXPECT_EQ(entry_text(path, "Metadata/brim_ear_points.txt"),
              "brim_points_format_version=0\n"
              "object_id=1|1.000000 2.000000 3.000000 0.500000 4.000000 5.000000 6.000000 0.500000\n");
    const std::string ranges = entry_text(path, "Metadata/layer_config_ranges.xml");
    EXPECT_NE(ranges.find("\n <object id=\"3\">\n  <range min_z=\"0.20000000000000001\" max_z=\"1.5\">\n   <option"),
              std::string::npos)
        << ranges;

    Loaded loaded;
    load(path, loaded);
    ASSERT_TRUE(loaded.ok) << loaded.all();
    EXPECT_TRUE(loaded.errors.empty()) << loaded.all();
    ASSERT_EQ(loaded.model.objects.size(), 3u);
    const auto &objects = loaded.model.objects;
    // Six decimals travel.
    EXPECT_EQ(objects[0]->layer_height_profile.get(), (std::vector<double>{ 0., 0.2, 5., 0.1, 10., 0.3 }));
    EXPECT_TRUE(objects[1]->layer_height_profile.empty());
    EXPECT_EQ(objects[2]->layer_height_profile.get(), (std::vector<double>{ 0., 0.12, 4., 0.12 }));
    ASSERT_EQ(objects[2]->layer_config_ranges.size(), 2u);
    auto it = objects[2]->layer_config_ranges.begin();
    EXPECT_EQ(it->first, (t_layer_height_range{ 0.2, 1.5 }));   // exact doubles
    EXPECT_TRUE(it->second.get() == range_config);
    EXPECT_TRUE((++it)->second.empty());
    EXPECT_TRUE(objects[0]->layer_config_ranges.empty());
    EXPECT_EQ(objects[0]->brim_points, model.objects[0]->brim_points);
    EXPECT_TRUE(objects[2]->brim_points.empty());

    // Nothing to write: none of the three entries.
    Model plain = make_project_model();
    ASSERT_TRUE(store(plain, path, kSave).ok);
    for (const std::string &name : entry_names(path))
        EXPECT_TRUE(name.find("layer_") == std::string::npos && name.find("brim") == std::string::npos) << name;
}

TEST(ProjectSideEntries, HandMadeEntries)
{
    TempDir dir;
    Model model = make_project_model();
    const std::string base = dir.file("base.3mf");
    ASSERT_TRUE(store(model, base, kSave).ok);
    const std::string path = dir.file("crafted.3mf");

    rewrite_with(base, path,
                 { { "Metadata/layer_heights_profile.txt",
                     "object_id=0|0;0.2;5;0.2\n"              // invalid id
                     "no bar here\n"                           // no "|"
                     "\n"                                      // empty line, same
                     "a=b=c|0;0.2;5;0.2\n"                     // two "="
                     "whatever= 2|0;0.2;5;0.2;9;0.1\n"         // any key, blanks before the number
                     "object_id=2|0;0.3;5;0.3\n"               // duplicate: the first stays
                     "object_id=3|0;0.2;5\n" },                // odd count
                   { "Metadata/brim_ear_points.txt",
                     "object_id=1|1 2 3 0.5 4 5\n"             // no version line; incomplete group dropped
                     "object_id=1|7 7 7 1\n" },
                   { "Metadata/layer_config_ranges.xml",
                     "<?xml version=\"1.0\"?>\n<objects><!-- note --><object id=\"0\"/>"
                     "<object><range min_z=\"0\" max_z=\"1\"/></object>"
                     "<object id=\"2\"><range min_z=\"0\" max_z=\"1\"><option opt_key=\"wall_loops\">2</option></range>"
                     "<range min_z=\"0\" max_z=\"1\"><option opt_key=\"wall_loops\">4</option></range></object>"
                     "<object id=\"2\"/></objects>" } });
    Loaded loaded;
    load(path, loaded);
    ASSERT_TRUE(loaded.ok) << loaded.all();
    const auto &objects = loaded.model.objects;
    EXPECT_EQ(objects[1]->layer_height_profile.get(), (std::vector<double>{ 0., 0.2, 5., 0.2, 9., 0.1 }));
    EXPECT_TRUE(objects[2]->layer_height_profile.empty());
    for (const char *m : { "Found invalid object id", "Error while reading object data", "Error while reading object id",
                           "Found duplicated layer heights profile", "Found invalid layer heights profile",
                           "Found duplicated brim ear points", "Found duplicated layer config range" })
        EXPECT_TRUE(has(loaded, m)) << m << "\n" << loaded.all();
    ASSERT_EQ(objects[0]->brim_points.size(), 1u);
    EXPECT_EQ(objects[0]->brim_points[0], (BrimPoint{ Vec3f(1, 2, 3), 0.5f }));
    // Two ranges with the same bounds: the second one's values.
    ASSERT_EQ(objects[1]->layer_config_ranges.size(), 1u);
    EXPECT_EQ(objects[1]->layer_config_ranges.begin()->second.opt_int("wall_loops"), 4);

    // Versions: another format version reads no points; a broken version
    // line, a broken document and an unknown option are reported, and the
    // load goes on without those entries.
    struct Case
    {
        const char *what;
        std::vector<std::pair<std::string, std::string>> entries;
        const char *message;   // start of the message reported, or null
    };
    const std::vector<Case> cases = {
        { "brim version 1", { { "Metadata/brim_ear_points.txt", "brim_points_format_version=1\nobject_id=1|1 2 3 4\n" } }, nullptr },
        { "brim version text", { { "Metadata/brim_ear_points.txt", "brim_points_format_version=x\nobject_id=1|1 2 3 4\n" } },
          "Error while reading brim ear points" },
        { "ranges without objects", { { "Metadata/layer_config_ranges.xml", "<other/>" } }, "Error while reading layer config ranges" },
        { "ranges broken XML", { { "Metadata/layer_config_ranges.xml", "<objects><object id=\"1\">" } },
          "Error while reading layer config ranges" },
        { "range bound not a number",
          { { "Metadata/layer_config_ranges.xml", "<objects><object id=\"1\"><range min_z=\"a\" max_z=\"1\"/></object></objects>" } },
          "Error while reading layer config ranges" },
        { "option value that does not read",
          { { "Metadata/layer_config_ranges.xml",
              "<objects><object id=\"1\"><range min_z=\"0\" max_z=\"1\"><option opt_key=\"wall_loops\">many</option>"
              "</range></object></objects>" } },
          "Error while reading layer config ranges" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        rewrite_with(base, path, c.entries);
        Loaded l;
        load(path, l);
        ASSERT_TRUE(l.ok) << l.all();
        if (c.message == nullptr) {
            EXPECT_TRUE(l.errors.empty()) << l.all();
        } else {
            ASSERT_EQ(l.errors.size(), 1u) << l.all();
            EXPECT_EQ(l.errors[0].rfind(c.message, 0), 0u) << l.errors[0];
        }
        EXPECT_TRUE(l.model.objects[0]->brim_points.empty());
        EXPECT_TRUE(l.model.objects[0]->layer_config_ranges.empty());
    }
}
