#include "core/model/Model.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "ModelFixtures.hpp"
#include "core/Exception.hpp"
#include "core/format/STL.hpp"
#include "core/platform/Platform.hpp"

namespace fs = std::filesystem;

namespace Kerfa {
namespace {

using namespace ModelTest;

// A folder of its own per test, removed afterwards.
class ModelLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = fs::path(private_temp_dir()) /
              ("model-load-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string write_box(const std::string &file_name, double x = 10, double y = 20, double z = 30, bool binary = true)
    {
        const std::string path = (dir / file_name).string();
        EXPECT_TRUE(store_stl(path.c_str(), box(x, y, z), binary));
        return path;
    }

    fs::path dir;
};

std::string load_error(const std::string &path)
{
    try {
        Model::read_from_file(path);
    } catch (const RuntimeError &e) {
        return e.what();
    }
    return "(no error)";
}

TEST_F(ModelLoad, ReaderIsChosenBySuffixWithoutRegardToCase)
{
    const std::string unknown = "Unknown file format. Input file must have .stl, .obj, .amf(.xml) extension.";
    const struct
    {
        const char *name;
        bool loads;
    } cases[] = {
        { "PART.STL", true }, { "part.Stl", true }, { "part.stl", true },     { "part.amf.xml", false },
        { "part.zip", false }, { "part", false },    { "part.stl.txt", false },
    };
    for (const auto &c : cases) {
        const std::string path = write_box(c.name);
        if (c.loads) {
            Model m = Model::read_from_file(path);
            ASSERT_EQ(m.objects.size(), 1u) << c.name;
            EXPECT_EQ(m.objects[0]->name, c.name);
            EXPECT_EQ(m.objects[0]->input_file, path);
            EXPECT_EQ(m.objects[0]->instances.size(), 1u);
            EXPECT_EQ(m.objects[0]->config.extruder(), 1);
            const BoundingBoxf3 bb = m.objects[0]->bounding_box_exact();
            EXPECT_TRUE(bb.size().isApprox(Vec3d(10, 20, 30), 1e-6)) << c.name;
        } else {
            EXPECT_EQ(load_error(path), unknown) << c.name;
        }
    }
}

TEST_F(ModelLoad, FailuresCarryThePartMessages)
{
    EXPECT_EQ(load_error((dir / "missing.stl").string()), "Loading of a model file failed.");
    // A binary STL without facets.
    const std::string empty = (dir / "empty.stl").string();
    {
        std::ofstream out(empty, std::ios::binary);
        const std::string header(80, ' ');
        out.write(header.data(), 80);
        const uint32_t zero = 0;
        out.write(reinterpret_cast<const char *>(&zero), 4);
    }
    EXPECT_EQ(load_error(empty), "Loading of a model file failed.");

    const std::string ply = (dir / "broken.ply").string();
    std::ofstream(ply) << "not a ply file\n";
    EXPECT_EQ(load_error(ply).rfind("Failed to convert asset to STL via ModelIO.", 0), 0u);
}

TEST_F(ModelLoad, DefaultInstancesOnlyWhenAsked)
{
    const std::string path = write_box("a.stl", 1, 1, 1, false);
    EXPECT_TRUE(Model::read_from_file(path, nullptr, nullptr, LoadStrategy::Default).objects[0]->instances.empty());
    EXPECT_EQ(Model::read_from_file(path).objects[0]->instances.size(), 1u);
}

TEST_F(ModelLoad, OltpIsBinaryStlWithA256ByteHeader)
{
    const std::string stl = write_box("a.stl", 3, 4, 5);
    std::string data;
    {
        std::ifstream in(stl, std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(in), {});
    }
    data.insert(80, std::string(176, 'x'));
    const std::string oltp = (dir / "a.OLTP").string();
    std::ofstream(oltp, std::ios::binary) << data;
    Model m = Model::read_from_file(oltp);
    ASSERT_EQ(m.objects.size(), 1u);
    EXPECT_EQ(m.objects[0]->facets_count(), 12u);
    EXPECT_TRUE(m.objects[0]->bounding_box_exact().size().isApprox(Vec3d(3, 4, 5), 1e-6));
}

std::set<std::string> stl_files_in_private_temp()
{
    std::set<std::string> out;
    for (const auto &e : fs::directory_iterator(private_temp_dir()))
        if (e.path().extension() == ".stl")
            out.insert(e.path().string());
    return out;
}

TEST_F(ModelLoad, PlyIsConvertedAndTheTemporaryStlRemoved)
{
    const std::string ply = (dir / "tetra.ply").string();
    std::ofstream(ply) << "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
                          "property float z\nelement face 4\nproperty list uchar int vertex_indices\nend_header\n"
                          "0 0 0\n10 0 0\n0 10 0\n0 0 10\n3 0 2 1\n3 0 1 3\n3 0 3 2\n3 1 2 3\n";
    const std::set<std::string> before = stl_files_in_private_temp();
    Model m = Model::read_from_file(ply);
    ASSERT_EQ(m.objects.size(), 1u);
    EXPECT_EQ(m.objects[0]->input_file, ply);
    EXPECT_EQ(m.objects[0]->facets_count(), 4u);
    EXPECT_EQ(stl_files_in_private_temp(), before);
}

TEST_F(ModelLoad, StoredModelReadsBackEqual)
{
    Model m;
    ModelObject *o = add_box_object(m, 4, 5, 6);
    o->instances[0]->set_offset(Vec3d(10, 0, 0));
    o->add_instance()->set_offset(Vec3d(-10, 0, 0));
    const std::string path = (dir / "model.stl").string();
    ASSERT_TRUE(store_stl(path.c_str(), m, true));
    Model back = Model::read_from_file(path);
    ASSERT_EQ(back.objects.size(), 1u);
    EXPECT_EQ(back.objects[0]->facets_count(), 24u);
    EXPECT_TRUE(back.objects[0]->bounding_box_exact().size().isApprox(m.bounding_box_exact().size(), 1e-6));
}

// ---- after the load --------------------------------------------------------

ModelObject *add_sized(Model &m, double x, double y, double z)
{
    ModelObject *o = m.add_object("o", "/in/o.stl", box(x, y, z));
    o->add_instance();
    return o;
}

TEST(ModelUnits, GuessesOnBothSidesOfEachThreshold)
{
    const struct
    {
        double z; // of a 1 x 1 box
        bool inches;
        bool meters;
    } cases[] = {
        { 7.99, true, false }, { 8.0, false, false }, { 0.0079, true, true }, { 0.0081, true, false },
    };
    for (const auto &c : cases) {
        Model m;
        add_sized(m, 1, 1, c.z);
        EXPECT_EQ(m.looks_like_imperial_units(), c.inches) << c.z;
        EXPECT_EQ(m.looks_like_saved_in_meters(), c.meters) << c.z;
    }
    EXPECT_FALSE(Model().looks_like_imperial_units());
    EXPECT_FALSE(Model().looks_like_saved_in_meters());
}

TEST(ModelUnits, CutSiblingOfABigPieceIsNoSignOfInches)
{
    Model m;
    ModelObject *small = add_sized(m, 1, 1, 5);
    ModelObject *big = add_sized(m, 1, 1, 20);
    small->cut_id.init(ObjectID(4242), 3, 1);
    big->cut_id.init(ObjectID(4242), 3, 1);
    EXPECT_FALSE(m.looks_like_imperial_units());
    // Another cut: the small piece counts again.
    big->cut_id.init(ObjectID(4242), 4, 1);
    EXPECT_TRUE(m.looks_like_imperial_units());
}

TEST(ModelUnits, ConversionScalesMeshesAndOffsetsAndOnlySetsFlags)
{
    Model m;
    ModelObject *small = add_sized(m, 1, 2, 3);
    ModelObject *big = add_sized(m, 10, 10, 10);
    const Vec3d offset = small->volumes[0]->get_offset();
    m.convert_from_imperial_units(true);
    const double f = double(25.4f);
    EXPECT_TRUE(small->volumes[0]->get_offset().isApprox(offset * f));
    EXPECT_TRUE(small->bounding_box_exact().size().isApprox(Vec3d(1, 2, 3) * f, 1e-5));
    EXPECT_TRUE(small->volumes[0]->source.is_converted_from_inches);
    EXPECT_FALSE(big->volumes[0]->source.is_converted_from_inches);
    EXPECT_TRUE(big->bounding_box_exact().size().isApprox(Vec3d(10, 10, 10), 1e-6));
    // The hull follows the mesh.
    EXPECT_TRUE(small->volumes[0]->get_convex_hull().bounding_box().size().isApprox(
        small->volumes[0]->mesh().bounding_box().size(), 1e-5));

    // Converting twice multiplies twice.
    Model twice;
    ModelObject *t = add_sized(twice, 1, 2, 3);
    twice.convert_from_imperial_units(false);
    twice.convert_from_imperial_units(false);
    EXPECT_TRUE(t->bounding_box_exact().size().isApprox(Vec3d(1, 2, 3) * f * f, 1e-5));

    m.convert_from_meters(false);
    EXPECT_TRUE(big->bounding_box_exact().size().isApprox(Vec3d(10000, 10000, 10000), 1e-5));
    EXPECT_TRUE(small->volumes[0]->source.is_converted_from_inches);
    EXPECT_TRUE(small->volumes[0]->source.is_converted_from_meters);
}

TEST(ModelLoadAfter, MultipartDetectionAndMerging)
{
    const struct
    {
        double dz;
        bool multipart;
    } cases[] = { { 0.00005, false }, { 0.0002, true } };
    for (const auto &c : cases) {
        Model m;
        add_sized(m, 1, 1, 1);
        add_sized(m, 1, 1, 1)->instances[0]->set_offset(Vec3d(5, 0, c.dz));
        EXPECT_EQ(m.looks_like_multipart_object(), c.multipart) << c.dz;
    }

    Model one;
    add_sized(one, 1, 1, 1);
    one.convert_multipart_object(4);
    EXPECT_EQ(one.objects.size(), 1u);
    EXPECT_EQ(one.objects[0]->instances.size(), 1u);

    Model m;
    ModelObject *a = add_sized(m, 1, 1, 1);
    a->add_instance()->set_offset(Vec3d(10, 0, 0));
    a->config.set("extruder", 2);
    ModelObject *b = add_sized(m, 2, 2, 2);
    b->add_instance()->set_offset(Vec3d(0, 10, 0));
    const Transform3d b_second = b->instances[1]->get_matrix() * b->volumes[0]->get_matrix();
    m.convert_multipart_object(4);
    ASSERT_EQ(m.objects.size(), 1u);
    const ModelObject &merged = *m.objects[0];
    EXPECT_EQ(merged.name, "o");
    EXPECT_TRUE(merged.instances.empty());
    ASSERT_EQ(merged.volumes.size(), 4u);
    EXPECT_EQ(merged.volumes[0]->config.extruder(), 2);
    EXPECT_EQ(merged.volumes[3]->config.extruder(), 1);
    EXPECT_TRUE(merged.volumes[3]->get_matrix().isApprox(b_second));
    EXPECT_EQ(merged.volumes[0]->get_object(), &merged);
}

TEST(ModelLoadAfter, RemovesOnlyEmptyObjectsInOrder)
{
    Model m;
    std::vector<ObjectID> kept;
    for (int i = 0; i < 5; ++i) {
        ModelObject *o = (i == 1 || i == 3) ? m.add_object("flat", "", triangle()) : add_sized(m, 1, 1, 1);
        if (i != 1 && i != 3)
            kept.push_back(o->id());
    }
    EXPECT_EQ(m.removed_objects_with_zero_volume(), 2);
    ASSERT_EQ(m.objects.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(m.objects[i]->id(), kept[i]);
}

TEST(ModelExport, NamesStayOneComponentInTheInputFolder)
{
    const struct
    {
        const char *name;
        const char *input;
        const char *expected;
    } cases[] = {
        { "", "/a/b/part.stl", "/a/b/part.stl" },
        { "gear", "/a/b/part.stl", "/a/b/gear" },
        { "gear", "", "gear" },
        { "x/gear", "/a/b/part.stl", "/a/b/x_gear" },
        { "../../etc/passwd", "/a/b/part.stl", "/a/b/.._.._etc_passwd" },
        { "..", "/a/b/part.stl", "/a/b/__" },
        { "/abs", "/a/b/part.stl", "/a/b/_abs" },
        { "a\\b\nc", "/a/b/part.stl", "/a/b/a_b_c" },
    };
    for (const auto &c : cases) {
        Model m;
        ModelObject *o = add_sized(m, 1, 1, 1);
        o->name = c.name;
        o->input_file = c.input;
        EXPECT_EQ(o->get_export_filename(), c.expected) << c.name;
    }
}

TEST(ModelExport, ProposedPathSkipsUnprintableAndSwapsExtension)
{
    Model m;
    ModelObject *hidden = add_sized(m, 1, 1, 1);
    hidden->instances[0]->printable = false;
    hidden->name = "hidden";
    EXPECT_EQ(m.propose_export_file_name_and_path(), "");
    ModelObject *o = add_sized(m, 1, 1, 1);
    o->name = "";
    o->input_file = "/a/b/part.stl";
    EXPECT_EQ(m.propose_export_file_name_and_path(), "/a/b/part.stl");
    EXPECT_EQ(m.propose_export_file_name_and_path(".3mf"), "/a/b/part.3mf");
    EXPECT_EQ(m.propose_export_file_name_and_path("gcode"), "/a/b/part.gcode");
    EXPECT_EQ(m.propose_export_file_name_and_path(""), "/a/b/part");
    o->instances[0]->print_volume_state = ModelInstanceEPrintVolumeState::PartlyOutside;
    EXPECT_EQ(m.propose_export_file_name_and_path(), "");
}

} // namespace
} // namespace Kerfa
