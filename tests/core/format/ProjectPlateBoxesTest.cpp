// Plate descriptors of a project: their JSON form, when they are written, and
// reading them back after a load.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ProjectTestUtil.hpp"
#include "core/format/PlateBBoxData.hpp"
#include "core/utils/TestTempDir.hpp"

using namespace Kerfa;
using namespace KerfaTest;
namespace fs = std::filesystem;

namespace {

struct Plates
{
    PlateDataPtrs list;
    ~Plates() { release_PlateData_list(list); }
};

PlateBBoxData descriptor()
{
    PlateBBoxData d;
    d.bbox_all = { 1, 2, 30.5, 40 };
    BBoxData o;
    o.id = 3;
    o.bbox = { 1, 2, 3, 4 };
    o.area = 12.5f;
    o.layer_height = 0.2f;
    o.name = "W\xC3\xBCrfel \"1\"";
    d.bbox_objects = { o };
    d.filament_ids = { 0, 2 };
    d.filament_colors = { "#FF0000" };
    d.first_extruder = 1;
    d.bed_type = "Cool Plate";
    return d;
}

} // namespace

TEST(ProjectPlateBoxes, DescriptorsAreWrittenForPlatesWithObjectsAndReadBack)
{
    TempDir dir;
    Model model = make_project_model();
    Plates plates;
    for (int i = 0; i < 3; ++i) {
        plates.list.push_back(new PlateData());
        plates.list.back()->plate_index = i;
    }
    PlateBBoxData first = descriptor();
    PlateBBoxData empty;   // no objects: not written
    StoreParams params;
    const std::string path = dir.file("boxes.3mf");
    params.path = path.c_str();
    params.model = &model;
    params.strategy = SaveStrategy::SplitModel | SaveStrategy::Zip64;
    params.plate_data_list = plates.list;
    params.id_bboxes = { &first, &empty, nullptr };
    std::vector<std::string> errors;
    ASSERT_TRUE(store_vds_3mf(params, &errors)) << (errors.empty() ? "" : errors.front());

    EXPECT_EQ(entry_text(path, "Metadata/plate_1.json"),
              "{\"bbox_all\":[1.0,2.0,30.5,40.0],\"bbox_objects\":[{\"area\":12.5,\"bbox\":[1.0,2.0,3.0,4.0],"
              "\"id\":3,\"layer_height\":0.20000000298023224,\"name\":\"W\xC3\xBCrfel \\\"1\\\"\"}],"
              "\"bed_type\":\"Cool Plate\",\"filament_colors\":[\"#FF0000\"],\"filament_ids\":[0,2],"
              "\"first_extruder\":1,\"is_seq_print\":false,\"nozzle_diameter\":0.4000000059604645,\"version\":2}");
    EXPECT_EQ(entry_text(path, "Metadata/plate_2.json"), "<no entry>");
    EXPECT_EQ(entry_text(path, "Metadata/plate_3.json"), "<no entry>");
    const std::string settings = entry_text(path, "Metadata/model_settings.config");
    EXPECT_NE(settings.find("value=\"Metadata/plate_1.json\""), std::string::npos) << settings;
    EXPECT_EQ(settings.find("value=\"Metadata/plate_2.json\""), std::string::npos) << settings;

    // The descriptors come before the model entry.
    const std::vector<std::string> names = entry_names(path);
    const auto json_at = std::find(names.begin(), names.end(), "Metadata/plate_1.json");
    const auto model_at = std::find(names.begin(), names.end(), "3D/3dmodel.model");
    EXPECT_LT(json_at - names.begin(), model_at - names.begin());

    Loaded back;
    load(path, back);
    ASSERT_TRUE(back.ok) << back.all();
    ASSERT_EQ(back.plates.size(), 3u);
    const std::string file = back.plates[0]->pattern_bbox_file;
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    EXPECT_TRUE(back.plates[1]->pattern_bbox_file.empty());
    PlateBBoxData read;
    ASSERT_TRUE(read.from_json(nlohmann::json::parse(read_file(file))));
    EXPECT_EQ(read.bbox_all, first.bbox_all);
    ASSERT_EQ(read.bbox_objects.size(), 1u);
    EXPECT_EQ(read.bbox_objects[0].name, first.bbox_objects[0].name);
    EXPECT_EQ(read.bbox_objects[0].area, 12.5f);
    EXPECT_EQ(read.bbox_objects[0].layer_height, 0.2f);
    EXPECT_EQ(read.filament_ids, first.filament_ids);
    EXPECT_EQ(read.filament_colors, first.filament_colors);
    EXPECT_EQ(read.first_extruder, 1);
    EXPECT_EQ(read.nozzle_diameter, 0.4f);
    EXPECT_EQ(read.bed_type, "Cool Plate");
    EXPECT_EQ(read.version, 2);

    // SkipStatic leaves them out.
    params.strategy = params.strategy | SaveStrategy::SkipStatic;
    ASSERT_TRUE(store_vds_3mf(params));
    EXPECT_EQ(entry_text(path, "Metadata/plate_1.json"), "<no entry>");
}

TEST(ProjectPlateBoxes, BadNamesFailTheSaveAndBadDocumentsAreRefused)
{
    TempDir dir;
    Model model = make_project_model();
    const std::string path = dir.file("keep.3mf");
    ASSERT_TRUE(store(model, path, SaveStrategy::SplitModel).ok);
    const std::string before = read_file(path);

    PlateBBoxData broken = descriptor();
    broken.bbox_objects[0].name = "bad \xFF name";
    StoreParams params;
    params.path = path.c_str();
    params.model = &model;
    params.strategy = SaveStrategy::SplitModel;
    params.id_bboxes = { &broken };
    std::vector<std::string> errors;
    EXPECT_FALSE(store_vds_3mf(params, &errors));
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.front().find("Unable to add json file to archive"), std::string::npos) << errors.front();
    EXPECT_EQ(read_file(path), before);

    PlateBBoxData d = descriptor();
    const PlateBBoxData kept = d;
    for (const char *text : { "[1, 2]", "{\"bbox_objects\": 3}", "{\"bbox_objects\": [{\"id\": \"x\"}]}",
                              "{\"version\": \"two\"}", "{\"bbox_all\": [\"a\"]}" }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(d.from_json(nlohmann::json::parse(text)));
        EXPECT_EQ(d.bbox_objects.size(), kept.bbox_objects.size());
        EXPECT_EQ(d.bed_type, kept.bed_type);
    }
}
