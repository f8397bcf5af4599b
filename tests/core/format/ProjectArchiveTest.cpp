// Project archives written and read back: the scene survives, the entries
// stand in their order, and a failed store keeps the old project.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "ProjectTestUtil.hpp"
#include "core/format/vds_3mf/Vds3mf.hpp"
#include "core/utils/Parallel.hpp"
#include "core/utils/TestTempDir.hpp"
#include "support/Validity.hpp"

using namespace Kerfa;
using namespace KerfaTest;
using vds3mf::hex8;
using vds3mf::SHARED_UUID_SUFFIX;
namespace fs = std::filesystem;

namespace {

constexpr SaveStrategy kSingle = SaveStrategy::Zip64 | SaveStrategy::FullSourcePath | SaveStrategy::ProductionExt;
constexpr SaveStrategy kSplit = SaveStrategy::Zip64 | SaveStrategy::FullSourcePath | SaveStrategy::ProductionExt |
                                SaveStrategy::ShareMesh | SaveStrategy::SplitModel;
constexpr SaveStrategy kPlain = SaveStrategy::Zip64;

// Every vertex of a part where the instance puts it.
std::vector<Vec3d> world_vertices(const ModelInstance &instance, const ModelVolume &volume)
{
    std::vector<Vec3d> out;
    const Transform3d m = instance.get_matrix() * volume.get_matrix();
    for (const stl_vertex &v : volume.mesh().its.vertices)
        out.push_back(m * v.cast<double>());
    return out;
}

void expect_same_scene(const Model &a, const Model &b)
{
    ASSERT_EQ(a.objects.size(), b.objects.size());
    for (size_t o = 0; o < a.objects.size(); ++o) {
        const ModelObject &oa = *a.objects[o];
        const ModelObject &ob = *b.objects[o];
        SCOPED_TRACE(oa.name);
        EXPECT_EQ(oa.name, ob.name);
        EXPECT_EQ(oa.second_name, ob.second_name);
        EXPECT_TRUE(oa.config.get() == ob.config.get());
        ASSERT_EQ(oa.instances.size(), ob.instances.size());
        ASSERT_EQ(oa.volumes.size(), ob.volumes.size());
        for (size_t i = 0; i < oa.instances.size(); ++i) {
            const ModelInstance &ia = *oa.instances[i];
            const ModelInstance &ib = *ob.instances[i];
            EXPECT_EQ(ia.printable, ib.printable);
            EXPECT_EQ(ia.assemble_initialized, ib.assemble_initialized);
            if (ia.assemble_initialized) {
                EXPECT_TRUE(ia.assemble_transformation.get_matrix().isApprox(ib.assemble_transformation.get_matrix(), 1e-12));
                EXPECT_TRUE(ia.offset_to_assembly.isApprox(ib.offset_to_assembly, 1e-12));
            }
            for (size_t v = 0; v < oa.volumes.size(); ++v) {
                const std::vector<Vec3d> pa = world_vertices(ia, *oa.volumes[v]);
                const std::vector<Vec3d> pb = world_vertices(ib, *ob.volumes[v]);
                ASSERT_EQ(pa.size(), pb.size());
                for (size_t k = 0; k < pa.size(); ++k)
                    ASSERT_LT((pa[k] - pb[k]).norm(), 1e-4) << "instance " << i << " part " << v << " vertex " << k;
            }
        }
        for (size_t v = 0; v < oa.volumes.size(); ++v) {
            const ModelVolume &va = *oa.volumes[v];
            const ModelVolume &vb = *ob.volumes[v];
            SCOPED_TRACE(va.name);
            EXPECT_EQ(va.name, vb.name);
            EXPECT_EQ(va.type(), vb.type());
            EXPECT_TRUE(va.config.get() == vb.config.get());
            EXPECT_EQ(va.mesh().its.indices, vb.mesh().its.indices);
            EXPECT_TRUE(va.support_facets.equals(vb.support_facets));
            EXPECT_TRUE(va.seam_facets.equals(vb.seam_facets));
            EXPECT_TRUE(va.color_facets.equals(vb.color_facets));
            EXPECT_EQ(va.source.is_converted_from_meters, vb.source.is_converted_from_meters);
            if (!va.source.input_file.empty())
                EXPECT_EQ(fs::path(va.source.input_file).filename(), fs::path(vb.source.input_file).filename());
            const auto &pa = va.mesh().its.properties;
            const auto &pb = vb.mesh().its.properties;
            for (size_t f = 0; f < va.mesh().its.indices.size(); ++f) {
                const FaceProperty x = f < pa.size() ? pa[f] : FaceProperty();
                const FaceProperty y = f < pb.size() ? pb[f] : FaceProperty();
                EXPECT_EQ(x.type, y.type) << "face " << f;
                EXPECT_DOUBLE_EQ(x.area, y.area) << "face " << f;
            }
            EXPECT_TRUE(KerfaTest::mesh_fault(vb.mesh().its).empty());
        }
    }
}

struct Mode
{
    const char *name;
    SaveStrategy strategy;
};

class ProjectRoundTrip : public ::testing::TestWithParam<Mode>
{};

} // namespace

TEST_P(ProjectRoundTrip, SceneComesBackWithPartsPaintingSettingsAndPlates)
{
    TempDir dir;
    Model model = make_project_model();
    PlateData *plate = new PlateData();
    plate->plate_index = 0;
    plate->plate_name = "first & <best>";
    plate->locked = true;
    plate->arrange_state = 2;
    plate->objects_and_instances = { { 0, 0 }, { 0, 1 }, { 1, 0 } };
    plate->config.set_key_value("spiral_mode", new ConfigOptionBool(true));
    plate->config.set_key_value("first_layer_print_sequence", new ConfigOptionInts({ 2, 1 }));
    PlateData *second = new PlateData();
    second->plate_index = 1;
    second->objects_and_instances = { { 2, 0 } };
    const std::string path = dir.file("scene.3mf");
    const StoreResult stored = store(model, path, GetParam().strategy, { plate, second });
    delete plate;
    delete second;
    ASSERT_TRUE(stored.ok) << stored.all();

    Loaded back;
    load(path, back);
    ASSERT_TRUE(back.ok) << back.all();
    EXPECT_TRUE(back.ours);
    expect_same_scene(model, back.model);

    EXPECT_EQ(back.model.objects[0]->volumes[0]->source.input_file,
              has_flag(GetParam().strategy, SaveStrategy::FullSourcePath) ? "/models/box.stl" : "box.stl");
    // Under ShareMesh the pyramid's first part takes the box body's mesh.
    EXPECT_EQ(back.model.objects[1]->volumes[0]->mesh_ptr() == back.model.objects[0]->volumes[0]->mesh_ptr(),
              has_flag(GetParam().strategy, SaveStrategy::ShareMesh));

    ASSERT_EQ(back.plates.size(), 2u);
    const PlateData &p = *back.plates[0];
    EXPECT_EQ(p.plate_index, 0);
    EXPECT_EQ(p.plate_name, "first & <best>");
    EXPECT_TRUE(p.locked);
    EXPECT_EQ(p.arrange_state, 2);
    ASSERT_TRUE(p.config.has("spiral_mode"));
    EXPECT_TRUE(p.config.opt_bool("spiral_mode"));
    ASSERT_NE(p.config.option<ConfigOptionInts>("first_layer_print_sequence"), nullptr);
    EXPECT_EQ(p.config.option<ConfigOptionInts>("first_layer_print_sequence")->values, std::vector<int>({ 2, 1 }));
    // The plate names each placement once; the instances take the ids written.
    EXPECT_EQ(p.obj_inst_map.size(), 2u);
    EXPECT_EQ(back.model.objects[0]->instances[0]->loaded_id, model.objects[0]->instances[0]->id().id);
    EXPECT_EQ(back.model.objects[2]->instances[0]->loaded_id, model.objects[2]->instances[0]->id().id);

    // A second store of what was read gives the same scene again.
    const std::string again = dir.file("again.3mf");
    const StoreResult restored = store(back.model, again, GetParam().strategy);
    ASSERT_TRUE(restored.ok) << restored.all();
    Loaded third;
    load(again, third);
    ASSERT_TRUE(third.ok) << third.all();
    expect_same_scene(model, third.model);
}

INSTANTIATE_TEST_SUITE_P(Modes, ProjectRoundTrip,
                         ::testing::Values(Mode{ "single", kSingle }, Mode{ "split", kSplit }, Mode{ "plain", kPlain }),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ProjectArchive, EntriesStandInTheirOrderAndSplitModeWritesOneEntryPerObject)
{
    TempDir dir;
    Model model = make_project_model();
    ASSERT_TRUE(store(model, dir.file("single.3mf"), kSingle).ok);
    EXPECT_EQ(entry_names(dir.file("single.3mf")),
              (std::vector<std::string>{ "[Content_Types].xml", "3D/3dmodel.model", "Metadata/model_settings.config",
                                         "Metadata/slice_info.config", "_rels/.rels" }));

    // Object names with separators and dots stay one path component.
    model.objects[0]->name = "../a/b\\c";
    model.objects[1]->name = "..";
    ASSERT_TRUE(store(model, dir.file("split.3mf"), kSplit).ok);
    const std::vector<std::string> names = entry_names(dir.file("split.3mf"));
    const int b0 = model.get_object_backup_id(*model.objects[0]);
    const int b1 = model.get_object_backup_id(*model.objects[1]);
    const int b2 = model.get_object_backup_id(*model.objects[2]);
    const std::vector<std::string> expected{ "[Content_Types].xml",
                                             "3D/3dmodel.model",
                                             "3D/_rels/3dmodel.model.rels",
                                             "3D/Objects/.._a_b_c_" + std::to_string(b0) + ".model",
                                             "3D/Objects/__" + std::to_string(b1) + ".model",
                                             "3D/Objects/faces_" + std::to_string(b2) + ".model",
                                             "Metadata/model_settings.config",
                                             "Metadata/slice_info.config",
                                             "_rels/.rels" };
    EXPECT_EQ(names, expected);
    const std::string main = entry_text(dir.file("split.3mf"), "3D/3dmodel.model");
    EXPECT_EQ(main.find("<vertex"), std::string::npos) << "the main entry holds no meshes in split mode";
    // The pyramid's first part shares the box body's mesh: it is written once
    // and the component names the box's entry.
    EXPECT_NE(main.find(hex8(uint32_t(b1)) + SHARED_UUID_SUFFIX), std::string::npos);
    const std::string pyramid_entry = entry_text(dir.file("split.3mf"), expected[4]);
    EXPECT_EQ(std::count(pyramid_entry.begin(), pyramid_entry.end(), '\n') > 0, true);
    EXPECT_EQ(pyramid_entry.find("<object id=\"", pyramid_entry.find("<object id=\"") + 1), std::string::npos)
        << "only the negative part has a mesh of its own";
}

TEST(ProjectArchive, SplitEntriesAreTheSameOnAnyThreadCount)
{
    TempDir dir;
    Model model = make_project_model();
    for (int i = 0; i < 6; ++i) {
        ModelObject *o = model.add_object(("extra" + std::to_string(i)).c_str(), "", TriangleMesh(its_make_cube(1 + i, 2, 3)));
        o->add_instance();
    }
    run_with_threads(1, [&] { ASSERT_TRUE(store(model, dir.file("one.3mf"), kSplit).ok); });
    ASSERT_TRUE(store(model, dir.file("many.3mf"), kSplit).ok);
    const std::vector<std::string> a = entry_names(dir.file("one.3mf"));
    ASSERT_EQ(a, entry_names(dir.file("many.3mf")));
    for (const std::string &name : a)
        EXPECT_EQ(entry_text(dir.file("one.3mf"), name), entry_text(dir.file("many.3mf"), name)) << name;
}

TEST(ProjectArchive, FailedStoresLeaveTheOldProject)
{
    TempDir dir;
    Model model = make_project_model();
    const std::string path = dir.file("keep.3mf");
    ASSERT_TRUE(store(model, path, kSplit).ok);
    const std::string before = read_file(path);

    // A writer of one object entry fails: the whole store fails.
    {
        _VDS_3MF_Exporter exporter;
        exporter.object_entry_hook = [](const ModelObject &o) { return o.name != "pyramid"; };
        StoreParams params;
        params.path = path.c_str();
        params.model = &model;
        params.strategy = kSplit;
        EXPECT_FALSE(exporter.save_model_to_file(params));
        bool named = false;
        for (const std::string &e : exporter.errors())
            named = named || e.find("pyramid") != std::string::npos;
        EXPECT_TRUE(named);
    }
    EXPECT_EQ(read_file(path), before);
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    // The temporary file cannot be made (a folder holds its name).
    fs::create_directories(path + ".tmp/inside");
    const StoreResult blocked = store(model, path, kSplit);
    EXPECT_FALSE(blocked.ok);
    EXPECT_FALSE(blocked.errors.empty());
    EXPECT_EQ(read_file(path), before);
    fs::remove_all(path + ".tmp");

    // A cancel through the progress callback.
    StoreParams params;
    params.path = path.c_str();
    params.model = &model;
    params.strategy = kSplit;
    params.progress_fn = [](int stage, int, int, bool &cancel) { cancel = stage == 4; };
    EXPECT_FALSE(store_vds_3mf(params));
    EXPECT_EQ(read_file(path), before);
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    // More plate pictures than plates.
    params.progress_fn = {};
    ThumbnailData picture;
    picture.set(4, 4);
    params.thumbnail_data = { &picture };
    std::vector<std::string> errors;
    EXPECT_FALSE(store_vds_3mf(params, &errors));
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.front().find("plate pictures"), std::string::npos) << errors.front();
    EXPECT_EQ(read_file(path), before);
}

TEST(ProjectArchive, SavingRecordsTheTargetInTheBackupFolderUnlessBackup)
{
    TempDir dir;
    Model model = make_project_model();
    const std::string origin = model.get_backup_path() + "/origin.txt";
    ASSERT_TRUE(store(model, dir.file("p.3mf"), kSingle).ok);
    EXPECT_EQ(read_file(origin), dir.file("p.3mf"));
    ASSERT_TRUE(store(model, dir.file("b.3mf"), kSingle | SaveStrategy::Backup).ok);
    EXPECT_EQ(read_file(origin), dir.file("p.3mf"));
}

TEST(ProjectArchive, ModelLoaderReadsProjects)
{
    TempDir dir;
    Model model = make_project_model();
    ASSERT_TRUE(store(model, dir.file("p.3mf"), kSplit).ok);
    Model loaded = Model::read_from_file(dir.file("p.3mf"));
    expect_same_scene(model, loaded);
    EXPECT_EQ(loaded.objects[0]->input_file, dir.file("p.3mf"));
}

TEST(ProjectArchive, CommaDecimalLocaleWritesAndReadsPoints)
{
    locale_t comma = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
    if (comma == nullptr)
        GTEST_SKIP() << "no de_DE.UTF-8 locale";
    const locale_t saved = uselocale(comma);
    TempDir dir;
    Model model = make_project_model();
    const StoreResult stored = store(model, dir.file("comma.3mf"), kSplit);
    Loaded back;
    if (stored.ok)
        load(dir.file("comma.3mf"), back);
    uselocale(saved);
    freelocale(comma);
    ASSERT_TRUE(stored.ok) << stored.all();
    ASSERT_TRUE(back.ok) << back.all();
    const std::string settings = entry_text(dir.file("comma.3mf"), "Metadata/model_settings.config");
    EXPECT_NE(settings.find("value=\"0.12\""), std::string::npos);
    expect_same_scene(model, back.model);
}

TEST(ProjectArchive, PlateRecordsAndFilamentInfo)
{
    PlateDataPtrs list{ new PlateData(), nullptr, new PlateData() };
    release_PlateData_list(list);
    EXPECT_TRUE(list.empty());

    PlateData p;
    p.plate_name = "kept";
    p.parse_filament_info(nullptr);
    EXPECT_EQ(p.plate_name, "kept");
    EXPECT_TRUE(p.slice_filaments_info.empty());
}

TEST(ProjectArchive, IdsAndContentsFollowTheStrategy)
{
    TempDir dir;
    Model model;
    ModelObject *a = model.add_object("a", "", TriangleMesh(its_make_cube(1, 1, 1)));
    a->add_volume(TriangleMesh(its_make_cube(2, 2, 2)));
    a->add_instance();
    ModelObject *b = model.add_object("b", "", TriangleMesh(its_make_cube(3, 3, 3)));
    b->add_instance();
    model.set_object_backup_id(*a, 7);
    model.set_object_backup_id(*b, 9);

    // One counter over parts, then the object: 1, 2 (parts), 3, then 4, 5.
    ASSERT_TRUE(store(model, dir.file("plain.3mf"), kSingle).ok);
    std::string main = entry_text(dir.file("plain.3mf"), "3D/3dmodel.model");
    for (const char *piece : { "<object id=\"1\"", "<object id=\"2\"", "<object id=\"3\"", "<object id=\"4\"",
                               "<object id=\"5\"", "<item objectid=\"3\"", "<item objectid=\"5\"" })
        EXPECT_NE(main.find(piece), std::string::npos) << piece;

    // The full-backup combination: objects keep their backup ids, parts are
    // (n << 16) | backup id, and the object entries are left to the backup.
    ASSERT_TRUE(store(model, dir.file("backup.3mf"), SaveStrategy(0x11074)).ok);
    main = entry_text(dir.file("backup.3mf"), "3D/3dmodel.model");
    for (const char *piece : { "<object id=\"7\"", "objectid=\"65543\"", "objectid=\"131079\"", "<object id=\"9\"",
                               "objectid=\"65545\"", "<item objectid=\"7\"" })
        EXPECT_NE(main.find(piece), std::string::npos) << piece;
    for (const std::string &name : entry_names(dir.file("backup.3mf")))
        EXPECT_NE(name.rfind("3D/Objects/", 0), 0u) << name;

    // SkipModel: metadata stays, objects and build go.
    ASSERT_TRUE(store(model, dir.file("skip.3mf"), kSplit | SaveStrategy::SkipModel).ok);
    main = entry_text(dir.file("skip.3mf"), "3D/3dmodel.model");
    EXPECT_EQ(main.find("<object"), std::string::npos);
    EXPECT_NE(main.find("<build/>"), std::string::npos);
    EXPECT_NE(main.find("VindleStudio:3mfVersion"), std::string::npos);
    EXPECT_EQ(entry_text(dir.file("skip.3mf"), "Metadata/model_settings.config").find("<object"), std::string::npos);
    EXPECT_EQ(entry_names(dir.file("skip.3mf")).size(), 5u);

    // A part without a mesh fails the store.
    a->volumes[1]->reset_mesh();
    const StoreResult empty = store(model, dir.file("empty.3mf"), kSingle);
    EXPECT_FALSE(empty.ok);
    EXPECT_NE(empty.all().find("Found invalid mesh"), std::string::npos) << empty.all();
    EXPECT_FALSE(fs::exists(dir.file("empty.3mf")));
}
