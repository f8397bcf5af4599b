// The auxiliary folder of a project: files at any depth and with any
// Unicode names come back; names and links that lead out of the folder
// write nothing outside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ProjectTestUtil.hpp"
#include "core/utils/TestTempDir.hpp"

using namespace Kerfa;
using namespace KerfaTest;
namespace fs = std::filesystem;

namespace {
const SaveStrategy kSave = SaveStrategy::SplitModel | SaveStrategy::Zip64;
}

TEST(ProjectAuxiliaries, FilesComeBackAtTheirPlaces)
{
    TempDir dir;
    Model model = make_project_model();
    const fs::path aux = model.get_auxiliary_file_temp_path();
    write_file(aux / "Model Pictures" / "Bild größe 1.png", "picture bytes");
    write_file(aux / "Assembly Guide" / "説明書.pdf", "guide");
    write_file(aux / ".thumbnails" / "thumbnail_middle.png", "cover");
    fs::create_directories(aux / "empty");
    // A link to a file outside the folder is not packed.
    write_file(dir.path() / "outside.txt", "secret");
    fs::create_symlink(dir.path() / "outside.txt", aux / "link.txt");

    const std::string path = dir.file("aux.3mf");
    const StoreResult stored = store(model, path, kSave);
    ASSERT_TRUE(stored.ok) << stored.all();
    EXPECT_EQ(entry_text(path, "Auxiliaries/Model Pictures/Bild größe 1.png"), "picture bytes");
    EXPECT_EQ(entry_text(path, "Auxiliaries/Assembly Guide/説明書.pdf"), "guide");
    EXPECT_EQ(entry_text(path, "Auxiliaries/link.txt"), "<no entry>");

    Loaded loaded;
    load(path, loaded, LoadStrategy::LoadModel | LoadStrategy::LoadConfig | LoadStrategy::LoadAuxiliary);
    ASSERT_TRUE(loaded.ok) << loaded.all();
    EXPECT_TRUE(loaded.errors.empty()) << loaded.all();
    const fs::path back = loaded.model.get_auxiliary_file_temp_path();
    EXPECT_EQ(read_file(back / "Model Pictures" / "Bild größe 1.png"), "picture bytes");
    EXPECT_EQ(read_file(back / "Assembly Guide" / "説明書.pdf"), "guide");

    // SkipAuxiliary and SkipStatic leave the folder out.
    for (SaveStrategy skip : { SaveStrategy::SkipAuxiliary, SaveStrategy::SkipStatic }) {
        ASSERT_TRUE(store(model, path, kSave | skip).ok);
        for (const std::string &name : entry_names(path))
            EXPECT_NE(name.rfind("Auxiliaries/", 0), 0u) << name;
    }
}

TEST(ProjectAuxiliaries, EntriesThatTryToLeaveTheFolder)
{
    TempDir dir;
    Model model = make_project_model();
    const std::string base = dir.file("base.3mf");
    ASSERT_TRUE(store(model, base, kSave).ok);
    const std::string path = dir.file("crafted.3mf");
    rewrite_with(base, path,
                 { { "Auxiliaries/..", "dots" },
                   { "Auxiliaries/../../../../escape1.txt", "x" },
                   { "Auxiliaries/link/escape2.txt", "x" },
                   { "Auxiliaries/fine.txt", "fine" } });

    Loaded loaded;
    // A link already in the folder that points outside it.
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside);
    const fs::path aux = loaded.model.get_auxiliary_file_temp_path();
    fs::create_symlink(outside, aux / "link");
    load(path, loaded, LoadStrategy::LoadModel | LoadStrategy::LoadConfig | LoadStrategy::LoadAuxiliary);
    ASSERT_TRUE(loaded.ok) << loaded.all();
    EXPECT_EQ(read_file(aux / "fine.txt"), "fine");
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(aux.parent_path() / "escape1.txt"));
    size_t refused = 0;
    for (const std::string &e : loaded.errors)
        refused += e.find("leads outside the auxiliary folder") != std::string::npos;
    EXPECT_EQ(refused, 2u) << loaded.all();
}
