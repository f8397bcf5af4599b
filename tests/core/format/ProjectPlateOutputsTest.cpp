// Outputs of sliced plates in a project: G-code entries, their checksums
// (checked against an independent digest) and the slice summary.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ProjectTestUtil.hpp"
#include "core/format/vds_3mf/Vds3mf.hpp"
#include "core/utils/PNG.hpp"
#include "core/utils/TestTempDir.hpp"

using namespace Kerfa;
using namespace KerfaTest;
namespace fs = std::filesystem;

namespace {

const SaveStrategy kGcode = SaveStrategy::SplitModel | SaveStrategy::WithGcode | SaveStrategy::Zip64;

// The digest as the system's md5sum tool gives it, upper case.
std::string md5sum(const std::string &path)
{
    const std::string command = "md5sum '" + path + "'";
    FILE *pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    char buffer[64] = {};
    const size_t n = std::fread(buffer, 1, 32, pipe);
    ::pclose(pipe);
    std::string out(buffer, n);
    for (char &c : out)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

struct Plates
{
    PlateDataPtrs list;
    ~Plates() { release_PlateData_list(list); }
};

} // namespace

TEST(ProjectPlateOutputs, SlicedPlatesCarryGCodeChecksumAndSummary)
{
    TempDir dir;
    Model model = make_project_model();
    // A G-code larger than one read piece, and an empty one.
    std::string gcode;
    for (int i = 0; gcode.size() < 200000; ++i)
        gcode += "G1 X" + std::to_string(i % 200) + " Y" + std::to_string(i % 97) + " E0.0" + std::to_string(i % 10) + "\n";
    const std::string gcode1 = dir.file("one.gcode");
    const std::string gcode2 = dir.file("two.gcode");
    write_file(gcode1, gcode);
    write_file(gcode2, "");

    Plates plates;
    auto *p1 = new PlateData();
    p1->plate_index = 0;
    p1->objects_and_instances = { { 0, 0 }, { 0, 1 }, { 7, 0 } };   // the last one does not exist
    p1->is_sliced_valid = true;
    p1->gcode_file = gcode1;
    p1->gcode_prediction = "3600";
    p1->gcode_weight = "12.50";
    p1->printer_model_id = "M1";
    p1->nozzle_diameters = "0.4";
    p1->is_support_used = true;
    p1->slice_filaments_info = { FilamentInfo{ 0, "PLA", "#FF0000", "GFA00", 1.234f, 3.5f },
                                 FilamentInfo{ 2, "PETG & co", "#00FF00", "", 0.f, 0.f } };
    p1->warnings = { SliceWarning{ 1, "not_generate_timelapse", "1000C001", {} } };
    auto *p2 = new PlateData();
    p2->plate_index = 1;
    p2->objects_and_instances = { { 1, 0 } };
    p2->is_sliced_valid = true;
    p2->gcode_file = gcode2;
    // Not sliced: nothing of it is written, though it names a file.
    auto *p3 = new PlateData();
    p3->plate_index = 2;
    p3->gcode_file = gcode1;
    // Sliced, but its file is gone: skipped without an error.
    auto *p4 = new PlateData();
    p4->plate_index = 3;
    p4->is_sliced_valid = true;
    p4->gcode_file = dir.file("gone.gcode");
    plates.list = { p1, p2, p3, p4 };

    const std::string path = dir.file("sliced.3mf");
    StoreParams params;
    params.path = path.c_str();
    params.model = &model;
    params.strategy = kGcode;
    params.plate_data_list = plates.list;
    std::vector<std::string> errors;
    ASSERT_TRUE(store_vds_3mf(params, &errors)) << (errors.empty() ? "" : errors.front());

    const std::vector<std::string> names = entry_names(path);
    auto has = [&](const std::string &n) { return std::find(names.begin(), names.end(), n) != names.end(); };
    EXPECT_TRUE(has("Metadata/plate_1.gcode"));
    EXPECT_TRUE(has("Metadata/plate_1.gcode.md5"));
    EXPECT_TRUE(has("Metadata/plate_2.gcode"));
    EXPECT_FALSE(has("Metadata/plate_3.gcode"));
    EXPECT_FALSE(has("Metadata/plate_3.gcode.md5"));
    EXPECT_FALSE(has("Metadata/plate_4.gcode"));
    EXPECT_EQ(entry_text(path, "Metadata/plate_1.gcode"), gcode);
    EXPECT_EQ(entry_text(path, "Metadata/plate_1.gcode.md5"), md5sum(gcode1));
    EXPECT_EQ(entry_text(path, "Metadata/plate_2.gcode.md5"), "D41D8CD98F00B204E9800998ECF8427E");

    const std::string info = entry_text(path, "Metadata/slice_info.config");
    EXPECT_EQ(info.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n  <header>\n"
                         "    <header_item key=\"X-VDL-Client-Type\" value=\"zirevo\"/>\n",
                         0),
              0u)
        << info;
    for (const char *piece :
         { "<metadata key=\"timelapse_type\" value=\"-1\"/>", "<metadata key=\"support_used\" value=\"true\"/>",
           "<filament id=\"1\" tray_info_idx=\"GFA00\" type=\"PLA\" color=\"#FF0000\" used_m=\"1.23\" used_g=\"3.50\" />",
           "type=\"PETG &amp; co\" color=\"#00FF00\" used_m=\"0.00\" used_g=\"0.00\" />",
           "<warning msg=\"not_generate_timelapse\" level=\"1\" error_code =\"1000C001\"  />" })
        EXPECT_NE(info.find(piece), std::string::npos) << piece << "\n" << info;
    // Two placements of the box; the index past the objects is skipped.
    size_t objects = 0;
    for (size_t at = info.find("<object "); at != std::string::npos; at = info.find("<object ", at + 1))
        ++objects;
    EXPECT_EQ(objects, 3u) << info;
    EXPECT_EQ(info.find("<metadata key=\"index\" value=\"3\"/>"), std::string::npos);

    Loaded loaded;
    load(path, loaded);
    ASSERT_TRUE(loaded.ok) << loaded.all();
    EXPECT_TRUE(loaded.errors.empty()) << loaded.all();
    ASSERT_GE(loaded.plates.size(), 2u);
    const PlateData &r1 = *loaded.plates[0];
    EXPECT_EQ(read_file(r1.gcode_file), gcode);
    EXPECT_EQ(r1.gcode_file_md5, md5sum(gcode1));
    EXPECT_EQ(r1.gcode_prediction, "3600");
    EXPECT_EQ(r1.gcode_weight, "12.50");
    EXPECT_EQ(r1.printer_model_id, "M1");
    EXPECT_TRUE(r1.is_support_used);
    ASSERT_EQ(r1.slice_filaments_info.size(), 2u);
    EXPECT_EQ(r1.slice_filaments_info[0].id, 0);
    EXPECT_EQ(r1.slice_filaments_info[1].id, 2);
    EXPECT_EQ(r1.slice_filaments_info[1].type, "PETG & co");
    EXPECT_FLOAT_EQ(r1.slice_filaments_info[0].used_m, 1.23f);
    ASSERT_EQ(r1.warnings.size(), 1u);
    EXPECT_EQ(r1.warnings[0].msg, "not_generate_timelapse");
    EXPECT_EQ(r1.warnings[0].level, 1);
}

TEST(ProjectPlateOutputs, GCodeThatDoesNotMatchItsChecksumIsReportedAndDropped)
{
    TempDir dir;
    Model model = make_project_model();
    const std::string gcode1 = dir.file("one.gcode");
    write_file(gcode1, "G28\nG1 X10\n");
    Plates plates;
    auto *p1 = new PlateData();
    p1->plate_index = 0;
    p1->is_sliced_valid = true;
    p1->gcode_file = gcode1;
    plates.list = { p1 };
    const std::string base = dir.file("base.3mf");
    StoreParams params;
    params.path = base.c_str();
    params.model = &model;
    params.strategy = kGcode;
    params.plate_data_list = plates.list;
    ASSERT_TRUE(store_vds_3mf(params));

    const std::string path = dir.file("tampered.3mf");
    rewrite_with(base, path, { { "Metadata/plate_1.gcode", "G28\nG1 X999\n" } }, { "Metadata/plate_1.gcode" });
    Loaded loaded;
    load(path, loaded);
    ASSERT_TRUE(loaded.ok) << loaded.all();
    ASSERT_EQ(loaded.errors.size(), 1u) << loaded.all();
    EXPECT_NE(loaded.errors[0].find("does not match its checksum"), std::string::npos) << loaded.errors[0];
    ASSERT_EQ(loaded.plates.size(), 1u);
    EXPECT_TRUE(loaded.plates[0]->gcode_file.empty());
    EXPECT_FALSE(loaded.plates[0]->is_sliced_valid);

    // The untouched archive reads without a message.
    Loaded good;
    load(base, good);
    ASSERT_TRUE(good.ok);
    EXPECT_TRUE(good.errors.empty()) << good.all();
    EXPECT_FALSE(good.plates[0]->gcode_file.empty());
}

TEST(ProjectPlateOutputs, FullVersionText)
{
    EXPECT_EQ(convert_to_full_version("1.2.10.4"), "01.02.10.04");
    EXPECT_EQ(convert_to_full_version("1.2.3"), "");
    EXPECT_EQ(convert_to_full_version("2.1.3.5-beta"), "02.01.03.5-beta");
}

TEST(ProjectPlateOutputs, PlatePicturesAndTheirSmallForm)
{
    TempDir dir;
    Model model = make_project_model();
    // 256 x 256, rows bottom first: the bottom row red, everything else a
    // gradient by row, so row order and averaging both show.
    ThumbnailData picture;
    picture.set(256, 256);
    for (unsigned y = 0; y < 256; ++y)
        for (unsigned x = 0; x < 256; ++x) {
            unsigned char *px = &picture.pixels[(size_t(y) * 256 + x) * 4];
            px[0] = y == 0 ? 255 : static_cast<unsigned char>(y);
            px[1] = y == 0 ? 0 : static_cast<unsigned char>(x);
            px[2] = 0;
            px[3] = 255;
        }
    ThumbnailData tiny;
    tiny.set(16, 8);   // too small for the small form: stays transparent
    const std::string kept = dir.file("kept_top.png");
    write_file(kept, "not really a png, copied as it is");

    Plates plates;
    auto *p1 = new PlateData();
    p1->plate_index = 0;
    auto *p2 = new PlateData();
    p2->plate_index = 1;
    p2->top_file = kept;   // not rendered now: the plate's own file goes in
    plates.list = { p1, p2 };
    StoreParams params;
    const std::string path = dir.file("pictures.3mf");
    params.path = path.c_str();
    params.model = &model;
    params.strategy = SaveStrategy::SplitModel | SaveStrategy::Zip64;
    params.plate_data_list = plates.list;
    params.thumbnail_data = { &picture, &tiny };
    params.no_light_thumbnail_data = { &picture };
    std::vector<std::string> errors;
    ASSERT_TRUE(store_vds_3mf(params, &errors)) << (errors.empty() ? "" : errors.front());

    const std::string png1 = entry_text(path, "Metadata/plate_1.png");
    png::ImageColorscale image;
    ASSERT_TRUE(png::decode_colored_png(png::ReadBuf{ png1.data(), png1.size() }, image));
    ASSERT_EQ(image.rows, 256u);
    ASSERT_EQ(image.bytes_per_pixel, 4);
    // Decoded rows are bottom first as well: the same buffer comes back.
    EXPECT_TRUE(image.buf == picture.pixels);

    const std::string small = entry_text(path, "Metadata/plate_1_small.png");
    png::ImageColorscale s;
    ASSERT_TRUE(png::decode_colored_png(png::ReadBuf{ small.data(), small.size() }, s));
    ASSERT_EQ(s.rows, 128u);
    ASSERT_EQ(s.cols, 128u);
    // Bottom-left block: rows 0-1, columns 0-1: red (255 + 1) / 2, green (0 + 0 + 0 + 1) / 4.
    EXPECT_EQ(int(s.buf[0]), 128);
    EXPECT_EQ(int(s.buf[1]), 0);
    EXPECT_EQ(int(s.buf[3]), 255);
    // Top-right block: rows 254-255, columns 254-255.
    const size_t last = (size_t(127) * 128 + 127) * 4;
    EXPECT_EQ(int(s.buf[last]), 254);
    EXPECT_EQ(int(s.buf[last + 1]), 254);

    const std::string small2 = entry_text(path, "Metadata/plate_2_small.png");
    png::ImageColorscale s2;
    ASSERT_TRUE(png::decode_colored_png(png::ReadBuf{ small2.data(), small2.size() }, s2));
    EXPECT_TRUE(std::all_of(s2.buf.begin(), s2.buf.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_NE(entry_text(path, "Metadata/plate_no_light_1.png"), "<no entry>");
    EXPECT_EQ(entry_text(path, "Metadata/plate_no_light_1_small.png"), "<no entry>");
    EXPECT_EQ(entry_text(path, "Metadata/top_2.png"), "not really a png, copied as it is");
    const std::string rels = entry_text(path, "_rels/.rels");
    EXPECT_NE(rels.find("Target=\"/Metadata/plate_1.png\""), std::string::npos) << rels;
    EXPECT_NE(rels.find("Target=\"/Metadata/plate_1_small.png\""), std::string::npos) << rels;

    // SkipStatic: no pictures at all.
    params.strategy = params.strategy | SaveStrategy::SkipStatic;
    ASSERT_TRUE(store_vds_3mf(params));
    for (const std::string &name : entry_names(path))
        EXPECT_EQ(name.find(".png"), std::string::npos) << name;
}
