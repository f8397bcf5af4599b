// The sliced-data cache: a processed print written out, loaded into a fresh
// print of the same model and written again; the folder rules of the export;
// failed loads that leave the print as it was.

#include "core/utils/TestTempDir.hpp"

#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/SlicedDataCache.hpp"
#include "core/print/SupportLayer.hpp"
#include "core/utils/Parallel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using namespace Kerfa;
using KerfaTest::TempDir;

namespace {

std::string read_text(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const fs::path &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

DynamicPrintConfig cache_config(bool support)
{
    DynamicPrintConfig config = DynamicPrintConfig::full_print_config();
    config.option<ConfigOptionBool>("enable_prime_tower")->value = false;
    config.option<ConfigOptionBool>("enable_support")->value = support;
    config.option<ConfigOptionFloat>("layer_height")->value = 0.2;
    config.option<ConfigOptionFloat>("initial_layer_print_height")->value = 0.2;
    return config;
}

// Two parts touching (a first-layer group of two volumes) and a second,
// T-shaped object whose arm needs support.
struct CachePlate
{
    Model model;
    DynamicPrintConfig config;

    explicit CachePlate(bool support = true) : config(cache_config(support))
    {
        ModelObject *blocks = model.add_object();
        blocks->name = "blocks";
        blocks->add_volume(TriangleMesh(its_make_cube(10, 10, 3)));
        TriangleMesh second(its_make_cube(6, 6, 2));
        second.translate(10, 2, 0);
        blocks->add_volume(std::move(second));
        blocks->add_instance()->set_offset(Vec3d(60, 60, 0));
        blocks->instances.front()->loaded_id = 17;
        blocks->ensure_on_bed();

        ModelObject *tee = model.add_object();
        tee->name = "tee";
        TriangleMesh stem(its_make_cube(4, 4, 6));
        TriangleMesh arm(its_make_cube(16, 4, 2));
        arm.translate(-6, 0, 6);
        stem.merge(arm);
        tee->add_volume(std::move(stem));
        tee->add_instance()->set_offset(Vec3d(120, 80, 0));
        tee->ensure_on_bed();
    }

    void slice(Print &print) const
    {
        print.apply(model, config);
        print.process();
    }
};

// Every document of a folder by file name.
std::map<std::string, std::string> documents(const fs::path &dir)
{
    std::map<std::string, std::string> out;
    for (const auto &entry : fs::directory_iterator(dir))
        out[entry.path().filename().string()] = read_text(entry.path());
    return out;
}

struct CacheRoot
{
    TempDir dir;
    CacheRoot() { set_sliced_cache_root(dir.path()); }
    ~CacheRoot() { set_sliced_cache_root({}); }
    fs::path operator/(const std::string &name) const { return dir.path() / name; }
};

size_t count_entities(const ExtrusionEntityCollection &c)
{
    size_t n = 0;
    for (const ExtrusionEntity *e : c.entities)
        if (const auto *inner = dynamic_cast<const ExtrusionEntityCollection *>(e))
            n += count_entities(*inner);
        else
            ++n;
    return n;
}

} // namespace

TEST(PrintCache, ExportLoadExportGivesTheSameDocumentsOnAnyThreadCount)
{
    CacheRoot root;
    CachePlate plate;
    Print sliced;
    plate.slice(sliced);
    ASSERT_EQ(sliced.objects().size(), 2u);
    const PrintObject &tee = *sliced.objects()[1];
    ASSERT_GT(tee.support_layer_count(), 0u);
    ASSERT_FALSE(sliced.objects()[0]->first_layer_groups().empty());

    ASSERT_EQ(sliced.export_cached_data((root / "first").string(), true), 0);
    const auto first = documents(root / "first");
    const uint64_t tee_id = tee.instances().front().model_instance->id().id;
    ASSERT_EQ(first.size(), 2u);
    ASSERT_TRUE(first.count("obj_17.json"));
    ASSERT_TRUE(first.count("obj_" + std::to_string(tee_id) + ".json"));
    EXPECT_EQ(first.at("obj_17.json").back(), '\n');
    EXPECT_NE(first.at("obj_17.json").find("\n    \"identify_id\": 17,"), std::string::npos);

    for (int threads : { 1, 8 }) {
        SCOPED_TRACE(threads);
        Print loaded;
        loaded.apply(plate.model, plate.config);
        int code = -1;
        run_with_threads(threads, [&] { code = loaded.load_cached_data((root / "first").string()); });
        ASSERT_EQ(code, 0);
        for (size_t i = 0; i < 2; ++i) {
            const PrintObject &a = *sliced.objects()[i];
            const PrintObject &b = *loaded.objects()[i];
            ASSERT_EQ(a.layer_count(), b.layer_count());
            ASSERT_EQ(a.support_layer_count(), b.support_layer_count());
            EXPECT_EQ(a.first_layer_groups().size(), b.first_layer_groups().size());
            for (size_t l = 0; l < a.layer_count(); ++l) {
                const Layer &la = *a.get_layer(l);
                const Layer &lb = *b.get_layer(l);
                EXPECT_EQ(la.print_z, lb.print_z);
                EXPECT_EQ(la.sliced_polygons, lb.sliced_polygons);
                ASSERT_EQ(la.region_count(), lb.region_count());
                EXPECT_EQ(lb.lower_layer, l == 0 ? nullptr : b.get_layer(l - 1));
                for (size_t r = 0; r < la.region_count(); ++r) {
                    // Each print has its own regions: the same one by number and settings.
                    EXPECT_EQ(la.get_region(r)->region().print_object_region_id(),
                              lb.get_region(r)->region().print_object_region_id());
                    EXPECT_TRUE(la.get_region(r)->region().config().equals(lb.get_region(r)->region().config()));
                    EXPECT_EQ(count_entities(la.get_region(r)->perimeters), count_entities(lb.get_region(r)->perimeters));
                    EXPECT_EQ(count_entities(la.get_region(r)->fills), count_entities(lb.get_region(r)->fills));
                }
            }
            for (size_t l = 0; l < a.support_layer_count(); ++l) {
                EXPECT_EQ(b.support_layers()[l]->slice_z, -1.);
                EXPECT_EQ(count_entities(a.support_layers()[l]->support_fills),
                          count_entities(b.support_layers()[l]->support_fills));
            }
        }
        // The loaded groups name the same volumes.
        EXPECT_EQ(sliced.objects()[0]->first_layer_groups()[0].volume_ids,
                  loaded.objects()[0]->first_layer_groups()[0].volume_ids);
        // A second load replaces, never duplicates.
        const size_t groups = loaded.objects()[0]->first_layer_groups().size();
        ASSERT_EQ(loaded.load_cached_data((root / "first").string()), 0);
        EXPECT_EQ(loaded.objects()[0]->first_layer_groups().size(), groups);

        const std::string again = "again" + std::to_string(threads);
        run_with_threads(threads, [&] { code = loaded.export_cached_data((root / again).string(), true); });
        ASSERT_EQ(code, 0);
        EXPECT_TRUE(documents(root / again) == first);
    }
    // Without indentation: the same lines, no leading blanks.
    ASSERT_EQ(sliced.export_cached_data((root / "flat").string(), false), 0);
    const std::string flat = documents(root / "flat").at("obj_17.json");
    EXPECT_EQ(flat.find("\n "), std::string::npos);
    EXPECT_EQ(std::count(flat.begin(), flat.end(), '\n'),
              std::count(first.at("obj_17.json").begin(), first.at("obj_17.json").end(), '\n'));
}

TEST(PrintCache, ExportWritesOnlyInsideTheCacheRootAndOnlyItsOwnFiles)
{
    CacheRoot root;
    TempDir outside;
    CachePlate plate(false);
    Print print;
    plate.slice(print);

    // Outside the root, the root itself, a link leading out, a missing parent.
    write_text(outside.path() / "obj_17.json", "keep");
    fs::create_directory_symlink(outside.path(), root / "link");
    for (const fs::path &dir : { outside.path(), root.dir.path(), root / "link", root / "link" / "sub",
                                 root / "a" / "b" })
        EXPECT_EQ(print.export_cached_data(dir.string()), -53) << dir;
    EXPECT_EQ(read_text(outside.path() / "obj_17.json"), "keep");
    EXPECT_FALSE(fs::exists(outside.path() / "sub"));
    EXPECT_EQ(print.export_cached_data((root / ".." / "escaped").string()), -53);

    // Inside: a stale document goes, anything else stays.
    fs::create_directory(root / "cache");
    write_text(root / "cache" / "obj_999.json", "{}");
    write_text(root / "cache" / "notes.txt", "mine");
    ASSERT_EQ(print.export_cached_data((root / "cache").string()), 0);
    EXPECT_FALSE(fs::exists(root / "cache" / "obj_999.json"));
    EXPECT_EQ(read_text(root / "cache" / "notes.txt"), "mine");
    EXPECT_TRUE(fs::exists(root / "cache" / "obj_17.json"));

    // A plain file standing at the path makes way for the folder.
    write_text(root / "plain", "x");
    EXPECT_EQ(print.export_cached_data((root / "plain").string()), 0);
    EXPECT_TRUE(fs::is_directory(root / "plain"));

    // A print without objects makes an empty folder.
    Print empty;
    EXPECT_EQ(empty.export_cached_data((root / "empty").string()), 0);
    EXPECT_TRUE(fs::is_empty(root / "empty"));
}

TEST(PrintCache, AFailedLoadLeavesThePrintAsItWas)
{
    CacheRoot root;
    CachePlate plate(false);
    Print sliced;
    plate.slice(sliced);
    ASSERT_EQ(sliced.export_cached_data((root / "good").string()), 0);
    const std::string good = read_text(root / "good" / "obj_17.json");

    struct Case
    {
        const char *name;
        std::function<std::string(std::string)> edit;
        int code;
    };
    const auto replace_first = [](const std::string &text, const std::string &from, const std::string &to) {
        const size_t at = text.find(from);
        return at == std::string::npos ? text : text.substr(0, at) + to + text.substr(at + from.size());
    };
    const Case cases[] = {
        { "truncated", [](std::string t) { return t.substr(0, t.size() / 2); }, -57 },
        { "not json", [](std::string) { return std::string("obj"); }, -57 },
        { "unknown region",
          [](std::string t) { return std::regex_replace(t, std::regex("\"config_hash\":\\s*[0-9]+"), "\"config_hash\": 7"); },
          -56 },
        { "unknown entity kind",
          [&](std::string t) { return replace_first(t, "\"entity_type\": \"loop\"", "\"entity_type\": \"spiral\""); },
          -57 },
        { "volume out of range",
          [](std::string t) { return std::regex_replace(t, std::regex("\"volume_ids\": \\[[^\\]]*\\]"), "\"volume_ids\": [5]"); },
          -57 },
        { "missing member", [&](std::string t) { return replace_first(t, "\"layers\"", "\"levels\""); }, -57 },
        { "wrong type", [&](std::string t) { return replace_first(t, "\"no_sort\": false", "\"no_sort\": 3"); }, -57 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string edited = c.edit(good);
        ASSERT_NE(edited, good);
        fs::create_directories(root / c.name);
        fs::copy(root / "good", root / c.name, fs::copy_options::overwrite_existing);
        write_text(root / c.name / "obj_17.json", edited);

        Print print;
        plate.slice(print);
        const PrintObject &blocks = *print.objects()[0];
        const Layer *first_layer  = blocks.get_layer(0);
        const size_t layers       = blocks.layer_count();
        const size_t groups       = blocks.first_layer_groups().size();
        EXPECT_EQ(print.load_cached_data((root / c.name).string()), c.code);
        EXPECT_EQ(blocks.layer_count(), layers);
        EXPECT_EQ(blocks.get_layer(0), first_layer);
        EXPECT_EQ(blocks.first_layer_groups().size(), groups);
        EXPECT_GT(print.objects()[1]->layer_count(), 0u);
    }
    Print print;
    plate.slice(print);
    EXPECT_EQ(print.load_cached_data((root / "missing").string()), -55);
    EXPECT_GT(print.objects()[0]->layer_count(), 0u);
}

TEST(PrintCache, ObjectsWithoutADocumentAreLeftEmpty)
{
    CacheRoot root;
    CachePlate plate(false);
    Print sliced;
    plate.slice(sliced);
    ASSERT_EQ(sliced.export_cached_data((root / "c").string()), 0);
    fs::remove(root / "c" / "obj_17.json");
    Print print;
    print.apply(plate.model, plate.config);
    EXPECT_EQ(print.load_cached_data((root / "c").string()), 0);
    EXPECT_EQ(print.objects()[0]->layer_count(), 0u);
    EXPECT_EQ(print.objects()[1]->layer_count(), sliced.objects()[1]->layer_count());
}
