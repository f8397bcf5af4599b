#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/mesh/TriangleMesh.hpp"
#include "core/mesh/MeshFixtures.hpp"
#include "core/utils/LogCapture.hpp"
#include "core/utils/TestTempDir.hpp"
#include "support/TestData.hpp"

using namespace Kerfa;
using Kerfa::test::make_box;
namespace fs = std::filesystem;
using KerfaTest::TempDir;

namespace {

void write_all(const std::string &path, const std::string &data)
{
    std::ofstream out(path, std::ios::binary);
    out << data;
}

// Record of independent facets with stored normals computed from the corners.
stl_file record_from(const indexed_triangle_set &its)
{
    stl_file stl;
    stl.stats.facet_count = uint32_t(its.indices.size());
    stl_allocate(&stl);
    for (size_t i = 0; i < its.indices.size(); ++i) {
        for (int k = 0; k < 3; ++k)
            stl.facets[i].vertex[k] = its.vertices[size_t(its.indices[i][k])];
        stl.facets[i].normal = stl_facet_normal(stl.facets[i]);
    }
    stl.stats.min_edge_extent = std::numeric_limits<float>::max();
    stl_get_size(&stl);
    return stl;
}

std::string binary_stl(uint32_t stored_count, size_t facets, const stl_facet &facet = stl_facet::zero())
{
    std::string data(80, '\0');
    data.append(reinterpret_cast<const char *>(&stored_count), 4);
    char record[SIZEOF_STL_FACET];
    facet.to_bytes(record);
    // A byte >= 128 in the probe marks the file as binary.
    record[49] = char(0xff);
    for (size_t i = 0; i < facets; ++i)
        data.append(record, SIZEOF_STL_FACET);
    return data;
}

const char *ascii_facet =
    "  facet normal 0 0 1\n"
    "    outer loop\n"
    "      vertex 0 0 0\n"
    "      vertex 1 0 0\n"
    "      vertex 0 1 0\n"
    "    endloop\n"
    "  endfacet\n";

std::string ascii_stl(int facets, const std::string &facet_text = ascii_facet, const std::string &first_line = "solid test\n")
{
    std::string s = first_line;
    for (int i = 0; i < facets; ++i)
        s += facet_text;
    s += "endsolid test\n";
    return s;
}

} // namespace

TEST(StlWriter, AsciiFacetTextAndEmptyMesh)
{
    TempDir dir;
    const std::vector<Vec3f> vertices = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } };
    ASSERT_TRUE(its_write_stl_ascii(dir.file("one.stl").c_str(), "", { { 0, 1, 2 } }, vertices));
    EXPECT_EQ(KerfaTest::read_file(dir.file("one.stl")),
              "solid  \n"
              "  facet normal  0.00000000E+00  0.00000000E+00  1.00000000E+00\n"
              "    outer loop\n"
              "      vertex  0.00000000E+00  0.00000000E+00  0.00000000E+00\n"
              "      vertex  1.00000000E+00  0.00000000E+00  0.00000000E+00\n"
              "      vertex  0.00000000E+00  1.00000000E+00  0.00000000E+00\n"
              "    endloop\n"
              "  endfacet\n"
              "endsolid  \n");
    ASSERT_TRUE(its_write_stl_ascii(dir.file("neg.stl").c_str(), "lbl", { { 0, 0, 1 } }, { { -1.5f, 0, 0 }, { 2, 0, 0 } }));
    const std::string neg = KerfaTest::read_file(dir.file("neg.stl"));
    EXPECT_NE(neg.find("solid  lbl\n  facet normal  0.00000000E+00  0.00000000E+00  0.00000000E+00\n"), std::string::npos);
    EXPECT_NE(neg.find("vertex -1.50000000E+00  0.00000000E+00"), std::string::npos);
    ASSERT_TRUE(its_write_stl_ascii(dir.file("empty.stl").c_str(), "", {}, {}));
    EXPECT_EQ(KerfaTest::read_file(dir.file("empty.stl")), "solid  \nendsolid  \n");
}

TEST(StlWriter, BinaryLayoutAndLabels)
{
    TempDir dir;
    const std::vector<Vec3f> vertices = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } };
    ASSERT_TRUE(its_write_stl_binary(dir.file("empty.stl").c_str(), nullptr, {}, {}));
    EXPECT_EQ(KerfaTest::read_file(dir.file("empty.stl")), std::string(84, '\0'));

    const std::string label(100, 'x');
    ASSERT_TRUE(its_write_stl_binary(dir.file("one.stl").c_str(), label.c_str(), { { 0, 1, 2 } }, vertices));
    const std::string one = KerfaTest::read_file(dir.file("one.stl"));
    ASSERT_EQ(one.size(), 134u);
    EXPECT_EQ(one.substr(0, 80), std::string(80, 'x'));
    uint32_t count;
    std::memcpy(&count, one.data() + 80, 4);
    EXPECT_EQ(count, 1u);
    float rec[12];
    std::memcpy(rec, one.data() + 84, 48);
    EXPECT_EQ(Vec3f(rec[0], rec[1], rec[2]), Vec3f(0, 0, 1));
    EXPECT_EQ(Vec3f(rec[6], rec[7], rec[8]), Vec3f(1, 0, 0));
    EXPECT_EQ(one.substr(132, 2), std::string(2, '\0'));
}

TEST(StlWriter, FailedOpenOrWriteIsReportedAndKeepsOldFile)
{
    TempDir dir;
    const indexed_triangle_set box = make_box();
    const std::string missing_dir = dir.file("no/such/dir.stl");
    EXPECT_FALSE(its_write_stl_binary(missing_dir.c_str(), "", box.indices, box.vertices));
    EXPECT_FALSE(its_write_stl_ascii(missing_dir.c_str(), "", box.indices, box.vertices));
    EXPECT_FALSE(its_write_obj(box, missing_dir.c_str()));
    if (fs::exists("/dev/full")) {
        // Disk full: the writes succeed into the buffer but flushing fails.
        EXPECT_FALSE(its_write_stl_binary("/dev/full", "", box.indices, box.vertices));
        EXPECT_FALSE(its_write_stl_ascii("/dev/full", "", box.indices, box.vertices));
        EXPECT_FALSE(its_write_obj(box, "/dev/full"));
    }
    // Replacing a file leaves no temporary behind.
    write_all(dir.file("old.stl"), "old");
    TriangleMesh mesh(box);
    ASSERT_TRUE(mesh.write_binary(dir.file("old.stl").c_str()));
    EXPECT_EQ(fs::file_size(dir.file("old.stl")), 84u + 12u * 50u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(StlWriter, ObjText)
{
    TempDir dir;
    indexed_triangle_set its({ { 0, 1, 2 } }, { { 0, 0, 0 }, { 1.5f, 0, 0 }, { 0, -1, 0 } });
    ASSERT_TRUE(its_write_obj(its, dir.file("t.obj").c_str()));
    EXPECT_EQ(KerfaTest::read_file(dir.file("t.obj")), "v 0.000000 0.000000 0.000000\nv 1.500000 0.000000 0.000000\nv 0.000000 -1.000000 0.000000\nf 1 2 3\n");
}

TEST(StlRoundTrip, UnitCubeBinaryAndAscii)
{
    TempDir dir;
    TriangleMesh cube(make_box());
    ASSERT_TRUE(cube.write_binary(dir.file("cube.stl").c_str()));
    ASSERT_TRUE(cube.write_ascii(dir.file("cube_ascii.stl").c_str()));
    EXPECT_EQ(fs::file_size(dir.file("cube.stl")), 684u);
    for (const char *name : { "cube.stl", "cube_ascii.stl" }) {
        SCOPED_TRACE(name);
        for (bool repair : { true, false }) {
            TriangleMesh mesh;
            ASSERT_TRUE(mesh.ReadSTLFile(dir.file(name).c_str(), repair));
            EXPECT_EQ(mesh.its.indices.size(), 12u);
            EXPECT_EQ(mesh.stats().number_of_facets, 12u);
            EXPECT_FLOAT_EQ(mesh.stats().volume, 1.f);
            EXPECT_EQ(mesh.stats().min, Vec3f(0, 0, 0));
            EXPECT_EQ(mesh.stats().max, Vec3f(1, 1, 1));
            if (repair) {
                // Shared vertices come from the neighbour links made by repair.
                EXPECT_EQ(mesh.its.vertices.size(), 8u);
                EXPECT_EQ(mesh.stats().number_of_parts, 1);
                EXPECT_EQ(mesh.stats().open_edges, 0);
                EXPECT_FALSE(mesh.stats().repaired());
            } else {
                // Equal corners are welded even without repair.
                EXPECT_EQ(mesh.its.vertices.size(), 8u);
                EXPECT_EQ(mesh.stats().number_of_parts, 1);
                EXPECT_EQ(mesh.stats().open_edges, 0);
            }
        }
    }
}

TEST(StlReader, RejectsBadFilesWithoutTouchingTheMesh)
{
    TempDir dir;
    struct Case
    {
        const char *name;
        std::string data;
    };
    std::string nan_normal_ok = ascii_stl(3);
    const Case cases[] = {
        { "empty", "" },
        { "short", "solid x\n" },
        { "binary 283 bytes", binary_stl(4, 4).substr(0, 283) },
        { "binary one facet, 134 bytes", binary_stl(1, 1) },
        { "binary truncated mid-facet", binary_stl(6, 6).substr(0, 84 + 5 * 50 + 17) },
        { "ascii bad vertex", ascii_stl(4, std::string(ascii_facet).replace(std::string(ascii_facet).find("1 0 0"), 5, "1 x 0")) },
        { "ascii missing endloop", ascii_stl(4, "  facet normal 0 0 1\n    outer loop\n      vertex 0 0 0\n      vertex 1 0 0\n      vertex 0 1 0\n  endfacet\n  endfacet\n") },
        { "ascii endloop glued to letter", ascii_stl(4, std::string(ascii_facet).replace(std::string(ascii_facet).find("endloop\n"), 8, "endloopx\n")) },
        { "ascii bad word after a whole facet", ascii_stl(2, std::string(ascii_facet) + "junk\n") },
        { "ascii facet line that is no facet", ascii_stl(2, std::string(ascii_facet) + "  vertex 1 2 3\n") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("bad.stl");
        write_all(path, c.data);
        TriangleMesh mesh(make_box());
        EXPECT_FALSE(mesh.ReadSTLFile(path.c_str(), true));
        EXPECT_EQ(mesh.stats().number_of_facets, 12u);
        stl_file stl;
        EXPECT_FALSE(stl_open(&stl, path.c_str()));
    }
    TriangleMesh mesh;
    EXPECT_FALSE(mesh.ReadSTLFile(dir.file("missing.stl").c_str(), true));
    EXPECT_FALSE(mesh.ReadSTLFile(nullptr, true));
}

TEST(StlReader, AcceptedOddities)
{
    TempDir dir;
    const std::string path = dir.file("f.stl");
    stl_file stl;

    // Stored count disagrees with the size: the size wins (with a warning).
    write_all(path, binary_stl(10, 12));
    ASSERT_TRUE(stl_open(&stl, path.c_str()));
    EXPECT_EQ(stl.stats.facet_count, 12u);
    EXPECT_EQ(stl.stats.file_type, stl_binary);

    // Smallest binary file: 284 bytes, four facets.
    write_all(path, binary_stl(4, 4));
    ASSERT_TRUE(stl_open(&stl, path.c_str()));
    EXPECT_EQ(stl.stats.facet_count, 4u);

    // No byte of 128 or more anywhere (zero normals, coordinates 0 and 10):
    // binary all the same, as the size matches the stored count exactly.
    {
        stl_facet plain = stl_facet::zero();
        plain.vertex[1] = stl_vertex(10.f, 0.f, 0.f);
        plain.vertex[2] = stl_vertex(0.f, 10.f, 0.f);
        std::string data(80, '\0');
        const uint32_t count = 6;
        data.append(reinterpret_cast<const char *>(&count), 4);
        char record[SIZEOF_STL_FACET];
        plain.to_bytes(record);
        for (uint32_t i = 0; i < count; ++i)
            data.append(record, SIZEOF_STL_FACET);
        ASSERT_TRUE(std::none_of(data.begin(), data.end(), [](char c) { return (unsigned char)c >= 128; }));
        write_all(path, data);
        ASSERT_TRUE(stl_open(&stl, path.c_str()));
        EXPECT_EQ(stl.stats.file_type, stl_binary);
        EXPECT_EQ(stl.stats.facet_count, 6u);
        EXPECT_EQ(stl.stats.bbox_max, stl_vertex(10, 10, 0));
    }

    // Header of 256 bytes: count after it.
    std::string big = std::string(176, 'h') + binary_stl(5, 5);
    write_all(path, big);
    ASSERT_TRUE(stl_open(&stl, path.c_str(), {}, 256));
    EXPECT_EQ(stl.stats.facet_count, 5u);
    EXPECT_EQ(stl.stats.header.size(), 257u);

    // Normal words that are no numbers give a zero normal; trailing text after
    // endloop and a missing outer loop line are accepted.
    std::string odd = "  facet normal a b c\n    outer loop\n      vertex 0 0 0\n      vertex 2 0 0\n      vertex 0 2 +1e0\n"
                      "    endloop trailing\n  endfacet\n";
    write_all(path, ascii_stl(3, odd));
    ASSERT_TRUE(stl_open(&stl, path.c_str()));
    EXPECT_EQ(stl.stats.file_type, stl_ascii);
    ASSERT_EQ(stl.stats.facet_count, 3u);
    EXPECT_EQ(stl.facets[0].normal, stl_normal::Zero());
    EXPECT_EQ(stl.facets[2].vertex[2], stl_vertex(0, 2, 1));
    EXPECT_EQ(stl.stats.bbox_max, stl_vertex(2, 2, 1));
    EXPECT_EQ(std::string(stl.stats.header.data()), "solid test");

    // A file with too few countable lines has no facets: an empty mesh.
    const std::string zero = "solid " + std::string(300, 'z') + "\nendsolid\n";
    write_all(path, zero);
    ASSERT_TRUE(stl_open(&stl, path.c_str()));
    EXPECT_EQ(stl.stats.facet_count, 0u);
    TriangleMesh mesh(make_box());
    ASSERT_TRUE(mesh.ReadSTLFile(path.c_str(), true));
    EXPECT_TRUE(mesh.empty());
    EXPECT_EQ(mesh.stats().volume, 0.f);
    EXPECT_TRUE(mesh.its.vertices.empty());
}

TEST(StlReader, TruncatedAsciiKeepsWhatWasReadWarnsAndFlags)
{
    using boost::log::trivial::warning;
    TempDir dir;
    const std::string fuzz = KerfaTest::test_data_dir() + "/fuzz/stl/";
    const std::string whole = ascii_stl(4);
    const std::string without_end = whole.substr(0, whole.find("endsolid"));
    struct Case
    {
        const char *name;
        std::string path;           // a corpus file, or written from `data`
        std::string data;
        uint32_t facets;
        bool truncated;
        const char *warning_part;   // "" when no warning is due
    };
    const Case cases[] = {
        { "cube cut at two thirds", fuzz + "ascii_cut_two_thirds.stl", {}, 8, true, "ends inside facet 9" },
        { "cube without endsolid", fuzz + "ascii_no_endsolid.stl", {}, 12, true, "no closing \"endsolid\"" },
        { "endfacet is the last word", {}, without_end.substr(0, without_end.size() - 1), 4, true, "no closing" },
        { "cut inside a vertex line", {}, without_end.substr(0, without_end.rfind("1 0")), 3, true, "ends inside facet 4" },
        { "cut inside endloop", {}, without_end.substr(0, without_end.rfind("endloop") + 4), 3, true, "ends inside facet 4" },
        { "cut after endloop", {}, without_end.substr(0, without_end.rfind("endfacet")), 3, true, "ends inside facet 4" },
        { "whole file", {}, whole, 4, false, "" },
        { "two solids", {}, whole + ascii_stl(2, ascii_facet, "solid second\n"), 6, false, "" },
        { "text after endsolid is ignored", {}, whole + std::string(8, '\0') + "trailer\n", 4, false, "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = c.path;
        if (path.empty()) {
            path = dir.file("cut.stl");
            write_all(path, c.data);
        }
        KerfaTest::LogCapture log;
        stl_file stl;
        ASSERT_TRUE(stl_open(&stl, path.c_str()));
        EXPECT_EQ(stl.stats.facet_count, c.facets);
        EXPECT_EQ(stl.facets.size(), c.facets);
        EXPECT_EQ(stl.neighbors.size(), c.facets);
        EXPECT_EQ(stl.stats.truncated, c.truncated);
        EXPECT_EQ(log.count(warning, c.warning_part), c.truncated ? 1 : 0);
        if (!c.truncated) {
            EXPECT_EQ(log.count(warning), 0);
        }

        // The flag reaches the mesh statistics the loader shows.
        TriangleMesh mesh;
        ASSERT_TRUE(mesh.ReadSTLFile(path.c_str(), true));
        EXPECT_EQ(mesh.stats().truncated_file, c.truncated);
    }
    // Reading a whole file after a cut one clears the flag.
    TriangleMesh mesh;
    ASSERT_TRUE(mesh.ReadSTLFile((fuzz + "ascii_cut_two_thirds.stl").c_str(), true));
    ASSERT_TRUE(mesh.ReadSTLFile((KerfaTest::test_data_dir() + "/mesh/cube_ascii.stl").c_str(), true));
    EXPECT_FALSE(mesh.stats().truncated_file);
}

TEST(StlReader, AsciiLinesOfAnyLength)
{
    // Numbers of 112 characters, normal words over 31 and a 3000-character
    // trailer after endloop.
    const std::string path = KerfaTest::test_data_dir() + "/fuzz/stl/ascii_long_lines.stl";
    stl_file stl;
    ASSERT_TRUE(stl_open(&stl, path.c_str()));
    ASSERT_EQ(stl.stats.facet_count, 4u);
    EXPECT_FALSE(stl.stats.truncated);
    EXPECT_EQ(stl.facets[0].normal, stl_normal(0, 0, -1));
    EXPECT_EQ(stl.facets[1].vertex[2], stl_vertex(0, 0, 10));
    EXPECT_EQ(stl.facets[3].vertex[0], stl_vertex(10, 0, 0));
    EXPECT_EQ(stl.stats.bbox_max, stl_vertex(10, 10, 10));
    EXPECT_EQ(std::string(stl.stats.header.data()), "solid long_numbers");
}

TEST(StlReader, NonFiniteCornersBecomeZeroFacetsThatRepairRemoves)
{
    TempDir dir;
    TriangleMesh cube(make_box());
    const std::string path = dir.file("nan.stl");
    ASSERT_TRUE(cube.write_binary(path.c_str()));
    std::string data = KerfaTest::read_file(path);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::memcpy(data.data() + 84 + 50 * 3 + 12, &nan, 4);
    std::memcpy(data.data() + 84 + 50 * 7 + 28, &inf, 4);
    write_all(path, data);

    stl_file stl;
    ASSERT_TRUE(stl_open(&stl, path.c_str()));
    EXPECT_EQ(stl.facets[3].vertex[0], stl_vertex::Zero());
    EXPECT_EQ(stl.facets[7].vertex[1], stl_vertex::Zero());
    EXPECT_TRUE(std::isfinite(stl.stats.bbox_diagonal));

    TriangleMesh mesh;
    ASSERT_TRUE(mesh.ReadSTLFile(path.c_str(), true));
    EXPECT_EQ(mesh.stats().number_of_facets, 10u);
    EXPECT_EQ(mesh.stats().repaired_errors.degenerate_facets, 2);
    EXPECT_GE(mesh.stats().repaired_errors.facets_removed, 2);
    for (const Vec3f &v : mesh.its.vertices)
        EXPECT_TRUE(v.allFinite());
}

TEST(StlReader, ProgressCallbackAndCancel)
{
    TempDir dir;
    const std::string path = dir.file("p.stl");
    write_all(path, binary_stl(100, 100));
    std::vector<int> calls;
    stl_file stl;
    ASSERT_TRUE(stl_open(&stl, path.c_str(), [&](int i, int n, bool &, std::string &, std::string &) {
        EXPECT_EQ(n, 100);
        calls.push_back(i);
    }));
    EXPECT_EQ(calls, (std::vector<int>{ 0, 21, 42, 63, 84 }));
    int seen = 0;
    EXPECT_FALSE(stl_open(&stl, path.c_str(), [&](int, int, bool &cancel, std::string &, std::string &) {
        if (++seen == 2)
            cancel = true;
    }));
}

TEST(StlReader, TagsOfTheFirstLine)
{
    TempDir dir;
    const std::string path = dir.file("t.stl");
    stl_file stl;
    write_all(path, ascii_stl(2, ascii_facet, "solid part ZK 1.0 red blue\n"));
    ASSERT_TRUE(stl_open(&stl, path.c_str()));
    EXPECT_EQ(stl_tag_value_1(), "red");
    EXPECT_EQ(stl_tag_value_2(), "blue");
    std::string t1, t2;
    write_all(path, ascii_stl(2, ascii_facet, "solid part ZK 2.0 x y\n"));
    ASSERT_TRUE(stl_open(&stl, path.c_str(), [&](int, int, bool &, std::string &a, std::string &b) { t1 = a, t2 = b; }));
    EXPECT_EQ(t1, "red");   // other version: kept
    // "ZK" at the very end of the name must not read past it.
    write_all(path, ascii_stl(2, ascii_facet, "solid partZK\n"));
    ASSERT_TRUE(stl_open(&stl, path.c_str()));
    EXPECT_EQ(stl_tag_value_1(), "");
    write_all(path, ascii_stl(2, ascii_facet, "solid part ZK 1.0 red blue\n"));
    ASSERT_TRUE(stl_open(&stl, path.c_str()));
    write_all(path, binary_stl(4, 4));
    ASSERT_TRUE(stl_open(&stl, path.c_str()));
    EXPECT_EQ(stl_tag_value_1(), "");
    EXPECT_EQ(stl_tag_value_2(), "");
}

TEST(StlNeighbors, ExactCheckLinksClosedCubeAndDropsDegenerateFacets)
{
    stl_file stl = record_from(make_box());
    stl_check_facets_exact(&stl);
    EXPECT_EQ(stl.stats.linked_edges, 36);
    EXPECT_EQ(stl.stats.facets_linked_1, 12);
    EXPECT_EQ(stl.stats.facets_linked_2, 12);
    EXPECT_EQ(stl.stats.facets_linked_3, 12);
    for (const stl_neighbors &n : stl.neighbors)
        for (int j = 0; j < 3; ++j)
            EXPECT_LT(n.opposite_vertex[j], 3);

    indexed_triangle_set its = make_box();
    its.indices.insert(its.indices.begin() + 2, Vec3i(0, 5, 0));
    stl_file deg = record_from(its);
    const stl_vertex last_corner = deg.facets.back().vertex[0];
    stl_check_facets_exact(&deg);
    EXPECT_EQ(deg.stats.facet_count, 12u);
    EXPECT_EQ(deg.facets.size(), 12u);
    EXPECT_EQ(deg.stats.degenerate_facets, 1);
    EXPECT_EQ(deg.stats.facets_removed, 1);
    EXPECT_EQ(deg.facets[2].vertex[0], last_corner);
    EXPECT_EQ(deg.stats.facets_linked_3, 12);
}

TEST(StlNeighbors, SignedZeroMatchesAndSameDirectionIsBackwards)
{
    indexed_triangle_set its({ { 0, 1, 2 }, { 3, 4, 5 } },
                             { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { -0.f, 0, 0 }, { 1, -0.f, 0 }, { 0, -1, 0 } });
    // Facet 1 runs the shared edge (0,0,0)->(1,0,0) the same way as facet 0.
    stl_file stl = record_from(its);
    stl_check_facets_exact(&stl);
    EXPECT_EQ(stl.neighbors[0].facet[0], 1);
    EXPECT_EQ(stl.neighbors[1].facet[0], 0);
    EXPECT_GE(stl.neighbors[0].opposite_vertex[0], 3);
    stl_verify_neighbors(&stl);
    EXPECT_EQ(stl.stats.backwards_edges, 2);
}

TEST(StlNeighbors, NearbyCheckSnapsCornersAndCountsFixedEdges)
{
    // A cube whose top-corner vertex is duplicated slightly off for two faces.
    indexed_triangle_set its = make_box(10, 10, 10);
    its.vertices.push_back(its.vertices[6] + Vec3f(0.001f, 0, 0));
    its.indices[3][1] = 8;    // face (4,6,7) uses the displaced copy
    its.indices[7][1] = 8;    // face (3,6,2) too
    stl_file stl = record_from(its);
    stl_check_facets_exact(&stl);
    ASSERT_LT(stl.stats.facets_linked_3, 12);
    const stl_file before = stl;
    stl_check_facets_nearby(&stl, 0.01f);
    EXPECT_EQ(stl.stats.facets_linked_3, 12);
    EXPECT_GT(stl.stats.edges_fixed, 0);
    EXPECT_EQ(stl.stats.edges_fixed % 2, 0);
    stl_verify_neighbors(&stl);
    EXPECT_EQ(stl.stats.backwards_edges, 0);

    // Fully connected: nothing happens.
    stl_file closed = record_from(make_box());
    stl_check_facets_exact(&closed);
    stl_check_facets_nearby(&closed, 0.5f);
    EXPECT_EQ(closed.stats.edges_fixed, 0);
    (void)before;

    // Through the mesh loader the repair counters reach the statistics.
    TriangleMesh mesh;
    stl_file again = record_from(its);
    mesh.from_stl(again, true);
    EXPECT_EQ(mesh.stats().open_edges, 0);
    EXPECT_EQ(mesh.stats().number_of_facets, 12u);
    EXPECT_GT(mesh.stats().repaired_errors.edges_fixed, 0);
    EXPECT_TRUE(mesh.stats().repaired());
    EXPECT_NEAR(mesh.stats().volume, 1000.f, 1.f);
}

TEST(StlRepair, HoleFillingClosesAMissingTriangle)
{
    indexed_triangle_set its = make_box();
    its.indices.erase(its.indices.begin() + 3);
    stl_file stl = record_from(its);
    stl_check_facets_exact(&stl);
    EXPECT_EQ(stl.stats.facets_linked_3, 8);
    stl_fill_holes(&stl);
    EXPECT_EQ(stl.stats.facets_added, 1);
    EXPECT_EQ(stl.stats.facet_count, 12u);
    EXPECT_EQ(stl.facets.back().normal, stl_normal::Zero());
    stl_check_facets_exact(&stl);
    EXPECT_EQ(stl.stats.facets_linked_3, 12);
    stl_fix_normal_directions(&stl);
    stl_fix_normal_values(&stl);
    stl_calculate_volume(&stl);
    EXPECT_NEAR(stl.stats.volume, 1.f, 1e-5f);

    // The loader's own sequence does not fill holes: the hole stays open and is reported.
    TriangleMesh mesh;
    stl_file again = record_from(its);
    mesh.from_stl(again, true);
    EXPECT_EQ(mesh.stats().number_of_facets, 11u);
    EXPECT_EQ(mesh.stats().open_edges, 3);

    // The full repair driver fills it.
    stl_file fixed = record_from(its);
    stl_repair(&fixed, true, false, false, 0, false, 0, false, 2, false, false, false, false, false, false);
    EXPECT_EQ(fixed.stats.facet_count, 12u);
    EXPECT_EQ(fixed.stats.facets_added, 1);
    indexed_triangle_set out;
    stl_generate_shared_vertices(&fixed, out);
    TriangleMesh closed(std::move(out));
    EXPECT_EQ(closed.stats().open_edges, 0);
    EXPECT_NEAR(closed.stats().volume, 1.f, 1e-5f);
}

TEST(StlRepair, RemovesUnconnectedFacets)
{
    indexed_triangle_set its = make_box();
    its_merge(its, indexed_triangle_set({ { 0, 1, 2 } }, { { 5, 5, 5 }, { 6, 5, 5 }, { 5, 6, 5 } }));
    TriangleMesh mesh;
    stl_file stl = record_from(its);
    mesh.from_stl(stl, true);
    EXPECT_EQ(mesh.stats().number_of_facets, 12u);
    EXPECT_EQ(mesh.stats().repaired_errors.facets_removed, 1);
    EXPECT_EQ(mesh.stats().open_edges, 0);
}

TEST(StlOrientation, FlippedFacetIsTurnedBack)
{
    // Facet 5 wound the other way, its stored normal still pointing outward.
    stl_file stl = record_from(make_box());
    std::swap(stl.facets[5].vertex[1], stl.facets[5].vertex[2]);
    stl_check_facets_exact(&stl);
    stl_fix_normal_directions(&stl);
    EXPECT_EQ(stl.stats.facets_reversed, 1);
    EXPECT_EQ(stl.stats.part_count, 1);
    stl_fix_normal_values(&stl);
    stl_calculate_volume(&stl);
    EXPECT_NEAR(stl.stats.volume, 1.f, 1e-6f);
    stl_verify_neighbors(&stl);
    EXPECT_EQ(stl.stats.backwards_edges, 0);

    stl_file again = record_from(make_box());
    std::swap(again.facets[5].vertex[1], again.facets[5].vertex[2]);
    TriangleMesh mesh;
    mesh.from_stl(again, true);
    EXPECT_EQ(mesh.stats().repaired_errors.facets_reversed, 1);
    EXPECT_EQ(mesh.stats().open_edges, 0);
    EXPECT_FLOAT_EQ(mesh.stats().volume, 1.f);
    EXPECT_FLOAT_EQ(its_volume(mesh.its), 1.f);
}

TEST(StlOrientation, InsideOutCubeAndTwoParts)
{
    stl_file stl = record_from(Kerfa::test::reversed(make_box()));
    stl_check_facets_exact(&stl);
    stl_fix_normal_directions(&stl);
    EXPECT_EQ(stl.stats.facets_reversed, 0);
    stl_calculate_volume(&stl);
    EXPECT_EQ(stl.stats.facets_reversed, 12);
    EXPECT_FLOAT_EQ(stl.stats.volume, 1.f);

    indexed_triangle_set two = make_box();
    its_merge(two, make_box(1, 1, 1, 3, 0, 0));
    stl_file pair = record_from(two);
    stl_check_facets_exact(&pair);
    stl_fix_normal_directions(&pair);
    EXPECT_EQ(pair.stats.part_count, 2);
}

TEST(StlOrientation, NormalCheckRules)
{
    stl_file stl = record_from(indexed_triangle_set({ { 0, 1, 2 } }, { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } }));
    stl.facets[0].normal = stl_normal(0, 0, 1.0005f);
    EXPECT_FALSE(check_normal_vector(&stl, 0, true));
    EXPECT_EQ(stl.stats.normals_fixed, 0);
    EXPECT_EQ(stl.facets[0].normal, stl_normal(0, 0, 1));
    stl.facets[0].normal = stl_normal(0, 0, -3);
    EXPECT_TRUE(check_normal_vector(&stl, 0, false));
    stl.facets[0].normal = stl_normal::Zero();
    EXPECT_FALSE(check_normal_vector(&stl, 0, true));
    EXPECT_EQ(stl.stats.normals_fixed, 1);
    EXPECT_EQ(stl.facets[0].normal, stl_normal(0, 0, 1));
}

TEST(StlSharedVertices, WeldsThroughLinksAndRefusesInconsistentRecords)
{
    stl_file stl = record_from(make_box());
    stl_check_facets_exact(&stl);
    indexed_triangle_set its;
    stl_generate_shared_vertices(&stl, its);
    EXPECT_EQ(its.vertices.size(), 8u);
    EXPECT_EQ(its.indices.size(), 12u);
    EXPECT_FLOAT_EQ(its_volume(its), 1.f);

    stl_file single = record_from(indexed_triangle_set({ { 0, 1, 2 } }, { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } }));
    stl_generate_shared_vertices(&single, its);
    EXPECT_EQ(its.vertices.size(), 3u);

    stl_file broken = record_from(make_box());
    broken.neighbors.clear();
    its.properties.resize(4);
    stl_generate_shared_vertices(&broken, its);
    EXPECT_TRUE(its.indices.empty());
    EXPECT_TRUE(its.vertices.empty());
    EXPECT_TRUE(its.properties.empty());
}

TEST(StlRepair, EmptyRecordGivesEmptyMeshWithZeroVolume)
{
    stl_file stl;
    TriangleMesh mesh(make_box());
    EXPECT_TRUE(mesh.from_stl(stl, true));
    EXPECT_TRUE(mesh.empty());
    EXPECT_EQ(mesh.stats().volume, 0.f);
    EXPECT_EQ(mesh.stats().max, Vec3f::Zero());
}

TEST(StlFixtures, HandMadeAndWrittenFiles)
{
    const std::string dir = KerfaTest::test_data_dir() + "/mesh/";
    struct Case
    {
        const char *file;
        bool ok;
        uint32_t facets;
        int open_edges;
    };
    const Case cases[] = {
        { "cube_binary.stl", true, 12, 0 },
        { "cube_ascii.stl", true, 12, 0 },
        { "tube_binary.stl", true, 32, 0 },
        { "cube_flipped_facet.stl", true, 12, 0 },
        { "broken_truncated.stl", false, 0, 0 },
        { "broken_ascii_facet.stl", false, 0, 0 },
        { "broken_count_mismatch.stl", true, 12, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        TriangleMesh mesh;
        ASSERT_EQ(mesh.ReadSTLFile((dir + c.file).c_str(), true), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(mesh.stats().number_of_facets, c.facets);
        EXPECT_EQ(mesh.stats().open_edges, c.open_edges);
        EXPECT_GT(mesh.stats().volume, 0.f);
    }
}
