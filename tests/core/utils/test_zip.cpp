#include "core/utils/ZipArchive.hpp"

#include "core/utils/FileSizeLimit.hpp"
#include "core/utils/I18N.hpp"
#include "core/utils/TestTempDir.hpp"

#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include "support/TestData.hpp"

using namespace Kerfa;
namespace fs = std::filesystem;

namespace {

std::string random_bytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = char(rng() & 0xff);
    return s;
}

// An archive in memory with the given entries (name, data, level).
std::string make_archive(const std::vector<std::tuple<std::string, std::string, int>> &entries)
{
    ZipArchive w;
    EXPECT_TRUE(w.open_writer_heap());
    for (const auto &[name, data, level] : entries)
        EXPECT_TRUE(w.add_mem(name, data, level)) << name;
    std::string out;
    EXPECT_TRUE(w.finalize_heap(out));
    return out;
}

// A crafted archive of the fuzz corpus.
std::string corpus_file(const char *name)
{
    return KerfaTest::read_file(fs::path(KerfaTest::test_data_dir()) / "fuzz" / "zip" / name);
}

size_t entries_in(const fs::path &dir)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto &e : fs::recursive_directory_iterator(dir))
        ++n;
    return n;
}

} // namespace

TEST(Zip, ErrorTexts)
{
    struct Case { int code; const char *text; };
    const Case cases[] = {{0, "no error"}, {1, "undefined error"}, {8, "not a ZIP archive"}, {14, "CRC check failed"},
                          {17, "file open failed"}, {25, "invalid filename"}, {31, "write callback failed"},
                          {32, "unknown error"}, {-1, "unknown error"}};
    for (const Case &c : cases)
        EXPECT_EQ(MZ_Archive::get_errorstr(mz_zip_error(c.code)), c.text) << c.code;

    // Messages pass through the translation hook; code 0 does not.
    I18N::translate_fn = [](const char *s) { return std::string("T:") + s; };
    EXPECT_EQ(MZ_Archive::get_errorstr(MZ_ZIP_FILE_OPEN_FAILED), "T:file open failed");
    EXPECT_EQ(MZ_Archive::get_errorstr(MZ_ZIP_NO_ERROR), "no error");
    EXPECT_EQ(MZ_Archive::get_errorstr(mz_zip_error(40)), "unknown error");
    I18N::translate_fn = nullptr;
}

TEST(Zip, OpenAndCloseByPath)
{
    KerfaTest::TempDir tmp;
    MZ_Archive a;
    EXPECT_FALSE(open_zip_reader(&a.arch, tmp.str("missing.zip")));
    EXPECT_EQ(a.arch.last_error(), MZ_ZIP_FILE_OPEN_FAILED);
    EXPECT_FALSE(open_zip_reader(nullptr, tmp.str("missing.zip")));
    EXPECT_FALSE(close_zip_reader(nullptr));
    EXPECT_FALSE(close_zip_writer(nullptr));
    EXPECT_FALSE(open_zip_writer(&a.arch, tmp.str("no/such/dir/x.zip")));
    EXPECT_EQ(a.arch.last_error(), MZ_ZIP_FILE_OPEN_FAILED);

    KerfaTest::write_file(tmp.path() / "not.zip", "this is not an archive at all");
    EXPECT_FALSE(open_zip_reader(&a.arch, tmp.str("not.zip")));
    EXPECT_EQ(a.arch.mode(), ZipArchive::Mode::Closed);
    EXPECT_NE(a.arch.last_error(), MZ_ZIP_NO_ERROR);
    // The failed reader left no open file behind.
    EXPECT_EQ(fs::directory_iterator("/proc/self/fd") == fs::directory_iterator(), false);
    for (const auto &e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        EXPECT_NE(fs::read_symlink(e.path(), ec), tmp.path() / "not.zip");
    }

    ASSERT_TRUE(open_zip_writer(&a.arch, tmp.str("ok.zip")));
    EXPECT_TRUE(a.arch.add_mem("3D/3dmodel.model", std::string("<model/>")));
    EXPECT_TRUE(a.arch.finalize());
    EXPECT_TRUE(close_zip_writer(&a.arch));
    EXPECT_FALSE(close_zip_reader(&a.arch));

    // An archive without entries, on disk.
    ASSERT_TRUE(open_zip_writer(&a.arch, tmp.str("empty.zip")));
    EXPECT_TRUE(a.arch.finalize());
    EXPECT_TRUE(close_zip_writer(&a.arch));
    ASSERT_TRUE(open_zip_reader(&a.arch, tmp.str("empty.zip")));
    EXPECT_EQ(a.arch.num_entries(), 0u);
    EXPECT_TRUE(close_zip_reader(&a.arch));

    ASSERT_TRUE(open_zip_reader(&a.arch, tmp.str("ok.zip")));
    EXPECT_EQ(a.arch.num_entries(), 1u);
    EXPECT_EQ(a.arch.locate_file("3d/3DMODEL.model"), 0);
    EXPECT_EQ(a.arch.locate_file("3d/3DMODEL.model", true), -1);
    EXPECT_TRUE(close_zip_reader(&a.arch));
}

TEST(Zip, RoundTripLevelsNamesAndLookup)
{
    const std::string big = random_bytes(300000, 1) + std::string(200000, 'a');
    const std::string archive = make_archive({{"stored.png", "PNGDATA", 0},
                                              {"Metadata/plate_1.json", "{\"a\":1}", 6},
                                              {"big.bin", big, ZIP_DEFAULT_LEVEL},
                                              {"empty.txt", "", 9},
                                              {"m\xC3\xBCller/\xC3\xA9t\xC3\xA9.txt", "utf8", 6},
                                              {"Same.txt", "upper", 6},
                                              {"same.txt", "lower", 6}});
    ZipArchive r;
    ASSERT_TRUE(r.open_reader_mem(archive));
    ASSERT_EQ(r.num_entries(), 7u);
    std::string data;
    ZipEntryStat st;
    ASSERT_TRUE(r.stat(0, st));
    EXPECT_EQ(st.method, 0);
    EXPECT_TRUE(r.extract_to_string(0, data));
    EXPECT_EQ(data, "PNGDATA");
    ASSERT_TRUE(r.stat(2, st));
    EXPECT_EQ(st.method, 8);
    EXPECT_LT(st.comp_size, st.uncomp_size);
    EXPECT_TRUE(r.extract_to_string(2, data));
    EXPECT_EQ(data, big);
    EXPECT_TRUE(r.extract_to_string(3, data));
    EXPECT_EQ(data, "");
    const int utf = r.locate_file("M\xC3\xBCLLER/\xC3\xA9t\xC3\xA9.TXT");
    ASSERT_EQ(utf, 4);
    EXPECT_TRUE(r.entry(4)->is_utf8);
    EXPECT_FALSE(r.entry(1)->is_utf8);
    // An exact match wins over a case-insensitive one.
    EXPECT_EQ(r.locate_file("same.txt"), 6);
    EXPECT_EQ(r.locate_file("SAME.TXT"), 5);
    EXPECT_EQ(r.locate_file("absent"), -1);

    // Streamed extraction in pieces, stopped by the receiver.
    size_t pieces = 0, bytes = 0;
    EXPECT_TRUE(r.extract_to_callback(2, [&](const char *, size_t n) { ++pieces; bytes += n; return true; }));
    EXPECT_EQ(bytes, big.size());
    EXPECT_GT(pieces, 1u);
    EXPECT_FALSE(r.extract_to_callback(2, [](const char *, size_t) { return false; }));
    EXPECT_EQ(r.last_error(), MZ_ZIP_WRITE_CALLBACK_FAILED);
    EXPECT_FALSE(r.extract_to_string(99, data));
    EXPECT_EQ(r.last_error(), MZ_ZIP_INVALID_PARAMETER);
}

TEST(Zip, StreamedEntriesAndCallbackReader)
{
    ZipArchive w;
    ASSERT_TRUE(w.open_writer_heap());
    ASSERT_TRUE(w.entry_begin("3D/3dmodel.model", 6, uint64_t(1) << 34));   // ZIP64 headers
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        const std::string piece = "<vertex x=\"" + std::to_string(i) + "\"/>\n";
        expected += piece;
        ASSERT_TRUE(w.entry_write(piece.data(), piece.size()));
    }
    ASSERT_TRUE(w.entry_end());
    ASSERT_TRUE(w.entry_begin("small.txt", 6, ZIP_CLASSIC_LIMIT - 1));
    ASSERT_TRUE(w.entry_write("x", 1));
    ASSERT_TRUE(w.entry_end());
    std::string archive;
    ASSERT_TRUE(w.finalize_heap(archive));

    ZipArchive r;
    ASSERT_TRUE(r.open_reader_callback(
        [&](uint64_t offset, void *buf, size_t n) {
            const size_t got = std::min<size_t>(n, archive.size() - size_t(offset));
            std::memcpy(buf, archive.data() + offset, got);
            return got;
        },
        archive.size()));
    ASSERT_EQ(r.num_entries(), 2u);
    std::string data;
    EXPECT_TRUE(r.extract_to_string(0, data));
    EXPECT_EQ(data, expected);
    EXPECT_TRUE(r.extract_to_string(1, data));
    EXPECT_EQ(data, "x");
}

TEST(Zip, RawCopyKeepsCompressedBytes)
{
    const std::string payload = std::string(100000, 'z') + random_bytes(1000, 2);
    const std::string src = make_archive({{"a.txt", payload, 9}, {"b.png", "raw", 0}, {"n\xC3\xA9.txt", "x", 6}});
    ZipArchive r;
    ASSERT_TRUE(r.open_reader_mem(src));
    ZipArchive w;
    ASSERT_TRUE(w.open_writer_heap());
    for (size_t i = 0; i < r.num_entries(); ++i)
        ASSERT_TRUE(w.add_from_reader(r, i));
    ASSERT_TRUE(w.add_from_reader(r, 0, "renamed.txt"));
    std::string copy;
    ASSERT_TRUE(w.finalize_heap(copy));

    ZipArchive c;
    ASSERT_TRUE(c.open_reader_mem(copy));
    ASSERT_EQ(c.num_entries(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(c.entry(i)->filename, r.entry(i)->filename);
        EXPECT_EQ(c.entry(i)->comp_size, r.entry(i)->comp_size);
        EXPECT_EQ(c.entry(i)->crc32, r.entry(i)->crc32);
        EXPECT_EQ(c.entry(i)->method, r.entry(i)->method);
    }
    EXPECT_TRUE(c.entry(2)->is_utf8);
    std::string data;
    EXPECT_TRUE(c.extract_to_string(3, data));
    EXPECT_EQ(data, payload);
}

TEST(Zip, DamagedArchivesAreReportedNotTrusted)
{
    const std::string payload = random_bytes(5000, 3);
    const std::string good = make_archive({{"data.bin", payload, 6}});
    ZipArchive probe;
    ASSERT_TRUE(probe.open_reader_mem(good));
    const ZipEntryStat st = *probe.entry(0);
    probe.close_reader();

    // Corrupt the compressed data in the middle: inflate or CRC must fail.
    std::string corrupt = good;
    const size_t data_start = 30 + st.filename.size();
    for (size_t i = 0; i < 64; ++i)
        corrupt[data_start + 100 + i] ^= 0x5a;
    ZipArchive r;
    ASSERT_TRUE(r.open_reader_mem(corrupt));
    std::string data;
    EXPECT_FALSE(r.extract_to_string(0, data));
    EXPECT_TRUE(r.last_error() == MZ_ZIP_DECOMPRESSION_FAILED || r.last_error() == MZ_ZIP_CRC_CHECK_FAILED ||
                r.last_error() == MZ_ZIP_UNEXPECTED_DECOMPRESSED_SIZE) << int(r.last_error());
    EXPECT_TRUE(data.empty());
    r.close_reader();

    // A truncated archive has no central directory any more.
    EXPECT_FALSE(r.open_reader_mem(good.substr(0, good.size() - 30)));
    EXPECT_NE(r.last_error(), MZ_ZIP_NO_ERROR);
    EXPECT_FALSE(r.open_reader_mem(std::string()));

    // An archive without entries is valid and empty.
    const std::string empty_archive = make_archive({});
    ASSERT_TRUE(r.open_reader_mem(empty_archive)) << int(r.last_error()) << " size " << empty_archive.size();
    EXPECT_EQ(r.num_entries(), 0u);
    EXPECT_EQ(r.locate_file("x"), -1);
    r.close_reader();

    // Entries above the size cap are refused before inflating.
    ASSERT_TRUE(r.open_reader_mem(good));
    r.set_max_entry_size(1000);
    EXPECT_FALSE(r.extract_to_string(0, data));
    EXPECT_EQ(r.last_error(), MZ_ZIP_FILE_TOO_LARGE);
}

TEST(Zip, ExtractionStaysInsideTheTargetFolder)
{
    KerfaTest::TempDir tmp;
    const std::string archive = make_archive({{"ok/a.txt", "a", 6},
                                              {"../escape.txt", "bad", 6},
                                              {"/abs.txt", "bad", 6},
                                              {"dir\\..\\..\\win.txt", "bad", 6},
                                              {"C:evil.txt", "bad", 6},
                                              {"./b.txt", "b", 6}});
    ZipArchive r;
    ASSERT_TRUE(r.open_reader_mem(archive));
    const fs::path target = tmp.path() / "out";
    fs::create_directory(target);
    EXPECT_FALSE(r.extract_all(target.string()));
    EXPECT_EQ(r.last_error(), MZ_ZIP_INVALID_FILENAME);
    EXPECT_EQ(KerfaTest::read_file(target / "ok" / "a.txt"), "a");
    EXPECT_EQ(KerfaTest::read_file(target / "b.txt"), "b");
    EXPECT_FALSE(fs::exists(tmp.path() / "escape.txt"));
    EXPECT_FALSE(fs::exists(tmp.path() / "win.txt"));
    size_t files = 0;
    for (const auto &e : fs::recursive_directory_iterator(tmp.path()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 2u);

    fs::path p;
    EXPECT_TRUE(ZipArchive::safe_entry_path("/t", "a/./b", p));
    EXPECT_EQ(p, fs::path("/t/a/b"));
    EXPECT_FALSE(ZipArchive::safe_entry_path("/t", "a/../../b", p));
    EXPECT_FALSE(ZipArchive::safe_entry_path("/t", "", p));
    EXPECT_FALSE(ZipArchive::safe_entry_path("/t", "./", p));
}

TEST(Zip, FilesInAndOut)
{
    KerfaTest::TempDir tmp;
    const std::string content = random_bytes(3 << 20, 4);
    KerfaTest::write_file(tmp.path() / "in.bin", content);
    ZipArchive w;
    ASSERT_TRUE(w.open_writer_file(tmp.str("x.zip")));
    EXPECT_TRUE(w.add_file("in.bin", tmp.str("in.bin"), 1));
    EXPECT_FALSE(w.add_file("missing", tmp.str("missing.bin")));
    EXPECT_EQ(w.last_error(), MZ_ZIP_FILE_OPEN_FAILED);
    EXPECT_FALSE(w.add_mem("", "x"));
    EXPECT_EQ(w.last_error(), MZ_ZIP_INVALID_FILENAME);
    ASSERT_TRUE(w.finalize());
    EXPECT_FALSE(w.add_mem("late.txt", "x"));
    EXPECT_TRUE(w.close_writer());

    ZipArchive r;
    ASSERT_TRUE(r.open_reader_file(tmp.str("x.zip")));
    ASSERT_EQ(r.num_entries(), 1u);
    ASSERT_TRUE(r.extract_to_file(0, tmp.str("out.bin")));
    EXPECT_EQ(KerfaTest::read_file(tmp.path() / "out.bin"), content);
    EXPECT_FALSE(r.extract_to_file(0, tmp.str("no/dir/out.bin")));
    EXPECT_EQ(r.last_error(), MZ_ZIP_FILE_CREATE_FAILED);

    // A writer abandoned without finalising is closed cleanly.
    ZipArchive a;
    ASSERT_TRUE(a.open_writer_file(tmp.str("abandoned.zip")));
    ASSERT_TRUE(a.entry_begin("half.txt", 6, 10));
    ASSERT_TRUE(a.entry_write("abc", 3));
    EXPECT_TRUE(a.close_writer());
    EXPECT_EQ(a.mode(), ZipArchive::Mode::Closed);
}

TEST(Zip, FailedExtractionKeepsTheExistingFile)
{
    KerfaTest::TempDir tmp;
    const fs::path target = tmp.path() / "out";
    KerfaTest::write_file(target / "part.txt", "precious");
    ZipArchive r;
    ASSERT_TRUE(r.open_reader_mem(corpus_file("crc_mismatch.zip")));
    EXPECT_FALSE(r.extract_all(target.string()));
    EXPECT_EQ(r.last_error(), MZ_ZIP_CRC_CHECK_FAILED);
    EXPECT_FALSE(r.extract_to_file(0, (target / "part.txt").string()));
    EXPECT_EQ(KerfaTest::read_file(target / "part.txt"), "precious");
    EXPECT_EQ(entries_in(target), 1u);   // no temporary file left beside it

    // An entry over a folder or a device is refused, not replaced.
    const std::string archive = make_archive({{"x", "data", 6}});
    ASSERT_TRUE(r.close_reader());
    ASSERT_TRUE(r.open_reader_mem(archive));
    EXPECT_FALSE(r.extract_to_file(0, target.string()));
    EXPECT_EQ(r.last_error(), MZ_ZIP_FILE_CREATE_FAILED);
    if (fs::exists("/dev/full")) {
        EXPECT_FALSE(r.extract_to_file(0, "/dev/full"));
        EXPECT_EQ(r.last_error(), MZ_ZIP_FILE_CREATE_FAILED);
    }
}

TEST(Zip, DeclaredSizesAreNotTrusted)
{
    struct Case { const char *file; uint64_t max_entry; mz_zip_error expected; };
    const Case cases[] = {
        // A few bytes declaring 3.75 GiB: nothing that large is reserved up front.
        {"declared_huge_size.zip", ZIP_DEFAULT_MAX_ENTRY_SIZE, MZ_ZIP_UNEXPECTED_DECOMPRESSED_SIZE},
        // The ZIP64 record declares 1.5 TiB: over the cap, and with the cap
        // raised still no attempt to reserve it.
        {"zip64_declares_terabytes.zip", ZIP_DEFAULT_MAX_ENTRY_SIZE, MZ_ZIP_FILE_TOO_LARGE},
        {"zip64_declares_terabytes.zip", uint64_t(1) << 42, MZ_ZIP_UNEXPECTED_DECOMPRESSED_SIZE},
        // A size that points at a ZIP64 record that is missing: the true size is unknown.
        {"zip64_size_missing.zip", ZIP_DEFAULT_MAX_ENTRY_SIZE, MZ_ZIP_INVALID_HEADER_OR_CORRUPTED},
    };
    for (const Case &c : cases) {
        ZipArchive r;
        ASSERT_TRUE(r.open_reader_mem(corpus_file(c.file))) << c.file;
        r.set_max_entry_size(c.max_entry);
        std::string out = "stale";
        bool ok = true;
        EXPECT_NO_THROW(ok = r.extract_to_string(0, out)) << c.file;
        EXPECT_FALSE(ok) << c.file;
        EXPECT_EQ(r.last_error(), c.expected) << c.file;
        EXPECT_TRUE(out.empty()) << c.file;
    }
    ZipArchive r;
    ASSERT_TRUE(r.open_reader_mem(corpus_file("zip64_declares_terabytes.zip")));
    EXPECT_EQ(r.entry(0)->uncomp_size, uint64_t(3) << 39);
    EXPECT_FALSE(r.entry(0)->size_unknown);
    ASSERT_TRUE(r.close_reader());
    ASSERT_TRUE(r.open_reader_mem(corpus_file("zip64_size_missing.zip")));
    EXPECT_TRUE(r.entry(0)->size_unknown);
}

TEST(Zip, InflationIsCappedOnRealOutput)
{
    // Two entries share one deflate stream of 17 MiB of zeros (17 KB packed).
    const std::string bomb = corpus_file("shared_deflate_stream.zip");
    const uint64_t entry = uint64_t(17) << 20;
    ZipArchive r;
    ASSERT_TRUE(r.open_reader_mem(bomb));
    ASSERT_EQ(r.num_entries(), 2u);
    std::string out;
    // 1000 bytes out per byte in is beyond the default ratio.
    EXPECT_FALSE(r.extract_to_string(0, out));
    EXPECT_EQ(r.last_error(), MZ_ZIP_FILE_TOO_LARGE);
    EXPECT_LE(r.total_extracted(), ZIP_RATIO_GRACE + 65536);

    // Ratio allowed: the total of the archive stops the second entry.
    ASSERT_TRUE(r.close_reader());
    ASSERT_TRUE(r.open_reader_mem(bomb));
    EXPECT_EQ(r.total_extracted(), 0u);
    r.set_max_ratio(2000);
    r.set_max_total_size(entry + entry / 2);
    ASSERT_TRUE(r.extract_to_string(0, out));
    EXPECT_EQ(out.size(), entry);
    EXPECT_FALSE(r.extract_to_callback(1, {}));
    EXPECT_EQ(r.last_error(), MZ_ZIP_ARCHIVE_TOO_LARGE);
    EXPECT_LE(r.total_extracted(), entry + entry / 2 + 65536);

    // Declared sizes within limits still count: a per-entry cap below the
    // real output stops it before inflating.
    ASSERT_TRUE(r.close_reader());
    ASSERT_TRUE(r.open_reader_mem(bomb));
    r.set_max_ratio(2000);
    r.set_max_entry_size(entry - 1);
    EXPECT_FALSE(r.extract_to_callback(1, {}));
    EXPECT_EQ(r.last_error(), MZ_ZIP_FILE_TOO_LARGE);
    EXPECT_EQ(r.total_extracted(), 0u);
}

TEST(Zip, ExtractionRefusesLinksOnTheWay)
{
    KerfaTest::TempDir tmp;
    const fs::path target = tmp.path() / "out";
    const fs::path outside = tmp.path() / "outside";
    fs::create_directories(target);
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, target / "sub");
    fs::create_directory_symlink(outside, target / "deep");
    const std::string archive = make_archive({{"sub/evil.txt", "bad", 6},
                                              {"deep/more/evil.txt", "bad", 6},
                                              {"sub/", "", 0},
                                              {"fine/ok.txt", "ok", 6}});
    ZipArchive r;
    ASSERT_TRUE(r.open_reader_mem(archive));
    EXPECT_FALSE(r.extract_all(target.string()));
    EXPECT_EQ(r.last_error(), MZ_ZIP_INVALID_FILENAME);
    EXPECT_EQ(entries_in(outside), 0u);
    EXPECT_EQ(KerfaTest::read_file(target / "fine" / "ok.txt"), "ok");
}

TEST(Zip, WriterReplacesTheFileOnlyWhenFinished)
{
    KerfaTest::TempDir tmp;
    const fs::path path = tmp.path() / "project.zip";
    const std::string old = make_archive({{"old.txt", "old", 6}});
    KerfaTest::write_file(path, old);

    // Abandoned without finalising: the old archive stays.
    ZipArchive a;
    ASSERT_TRUE(a.open_writer_file(path.string()));
    ASSERT_TRUE(a.add_mem("new.txt", std::string("new")));
    EXPECT_TRUE(a.close_writer());
    EXPECT_EQ(KerfaTest::read_file(path), old);

    // A full disk while writing: finalize fails and the old archive stays.
    const std::string payload = random_bytes(1 << 16, 9);
    const int rc = KerfaTest::run_with_file_size_limit(4096, [&] {
        ZipArchive w;
        if (!w.open_writer_file(path.string()))
            return 2;
        w.add_mem("big.bin", payload, 0);
        const bool finished = w.finalize();
        w.close_writer();
        return finished ? 1 : 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(KerfaTest::read_file(path), old);
    EXPECT_EQ(entries_in(tmp.path()), 1u);

    // A device is refused, not written.
    if (fs::exists("/dev/full")) {
        ZipArchive d;
        EXPECT_FALSE(d.open_writer_file("/dev/full"));
        EXPECT_EQ(d.last_error(), MZ_ZIP_FILE_OPEN_FAILED);
    }

    // Finished: the new archive replaces the old one.
    ZipArchive w;
    ASSERT_TRUE(w.open_writer_file(path.string()));
    ASSERT_TRUE(w.add_mem("new.txt", std::string("new")));
    ASSERT_TRUE(w.finalize());
    EXPECT_TRUE(w.close_writer());
    ZipArchive r;
    ASSERT_TRUE(r.open_reader_file(path.string()));
    EXPECT_EQ(r.locate_file("new.txt"), 0);
    EXPECT_EQ(entries_in(tmp.path()), 1u);
}
