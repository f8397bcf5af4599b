// Writers, statistics report and transforms of the STL record.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include <locale.h>
#include <unistd.h>

#include "core/mesh/MeshFixtures.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/utils/TestTempDir.hpp"

using namespace Kerfa;
using Kerfa::test::make_box;
namespace fs = std::filesystem;
using KerfaTest::TempDir;

namespace {

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size()))
        ++n;
    return n;
}

// Record of independent facets with normals from the corners, box filled in.
stl_file record_from(const indexed_triangle_set &its)
{
    stl_file stl;
    stl.stats.file_type = stl_in_memory;
    stl.stats.facet_count = uint32_t(its.indices.size());
    stl_allocate(&stl);
    for (size_t i = 0; i < its.indices.size(); ++i) {
        for (int k = 0; k < 3; ++k)
            stl.facets[i].vertex[k] = its.vertices[size_t(its.indices[i][k])];
        stl.facets[i].normal = stl_facet_normal(stl.facets[i]);
    }
    stl_get_size(&stl);
    return stl;
}

stl_file one_facet()
{
    return record_from(indexed_triangle_set({ { 0, 1, 2 } }, { { 0, 0, 0 }, { 1.5f, 0, 0 }, { 0, -2, 0.25f } }));
}

// Switches the calling thread to a locale with a decimal comma for its lifetime.
class CommaLocale
{
public:
    CommaLocale()
    {
        m_locale = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
        if (m_locale)
            m_saved = uselocale(m_locale);
    }
    ~CommaLocale()
    {
        if (m_locale) {
            uselocale(m_saved);
            freelocale(m_locale);
        }
    }
    bool active() const { return m_locale != nullptr; }

private:
    locale_t m_locale = nullptr;
    locale_t m_saved = nullptr;
};

} // namespace

TEST(StlWriters, AsciiTextRoundTripsThroughTheReader)
{
    TempDir dir;
    stl_file one = one_facet();
    // The stored normal is written as it is.
    one.facets[0].normal = stl_normal(0.5f, -0.25f, 1.f);
    ASSERT_TRUE(stl_write_ascii(&one, dir.file("one.stl").c_str(), "part"));
    EXPECT_EQ(KerfaTest::read_file(dir.file("one.stl")),
              "solid  part\n"
              "  facet normal  5.00000000E-01 -2.50000000E-01  1.00000000E+00\n"
              "    outer loop\n"
              "      vertex  0.00000000E+00  0.00000000E+00  0.00000000E+00\n"
              "      vertex  1.50000000E+00  0.00000000E+00  0.00000000E+00\n"
              "      vertex  0.00000000E+00 -2.00000000E+00  2.50000000E-01\n"
              "    endloop\n"
              "  endfacet\n"
              "endsolid  part\n");

    stl_file box = record_from(make_box(2.f, 3.f, 4.f, -1.f));
    ASSERT_TRUE(stl_write_ascii(&box, dir.file("box.stl").c_str(), nullptr));
    stl_file back;
    ASSERT_TRUE(stl_open(&back, dir.file("box.stl").c_str()));
    ASSERT_EQ(back.stats.facet_count, 12u);
    for (size_t i = 0; i < 12; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(back.facets[i].vertex[k], box.facets[i].vertex[k]);
}

TEST(StlWriters, BinaryHeaderCountAndRecords)
{
    TempDir dir;
    stl_file box = record_from(make_box());
    box.facets[3].extra[0] = 7;
    ASSERT_TRUE(stl_write_binary(&box, dir.file("box.stl").c_str(), "abc"));
    const std::string data = KerfaTest::read_file(dir.file("box.stl"));
    ASSERT_EQ(data.size(), 84u + 50u * 12u);
    EXPECT_EQ(data.substr(0, 3), "abc");
    EXPECT_EQ(data.substr(3, 77), std::string(77, '\0'));
    uint32_t count = 0;
    std::memcpy(&count, data.data() + 80, 4);
    EXPECT_EQ(count, 12u);
    for (size_t i = 0; i < 12; ++i) {
        char record[SIZEOF_STL_FACET];
        box.facets[i].to_bytes(record);
        EXPECT_EQ(data.compare(84 + 50 * i, 50, record, 50), 0) << "facet " << i;
    }

    // A long label keeps its first 80 bytes only; the count still sits at 80.
    const std::string label(90, 'L');
    ASSERT_TRUE(stl_write_binary(&box, dir.file("long.stl").c_str(), label.c_str()));
    const std::string long_data = KerfaTest::read_file(dir.file("long.stl"));
    ASSERT_EQ(long_data.size(), 84u + 50u * 12u);
    EXPECT_EQ(long_data.substr(0, 80), std::string(80, 'L'));
    std::memcpy(&count, long_data.data() + 80, 4);
    EXPECT_EQ(count, 12u);

    stl_file back;
    ASSERT_TRUE(stl_open(&back, dir.file("box.stl").c_str()));
    EXPECT_EQ(back.stats.facet_count, 12u);
    EXPECT_EQ(back.facets[5].vertex[2], box.facets[5].vertex[2]);

    // Statistics claiming more facets than the record holds write only those held.
    stl_file lying = record_from(make_box());
    lying.stats.facet_count = 20;
    ASSERT_TRUE(stl_write_binary(&lying, dir.file("lying.stl").c_str(), ""));
    EXPECT_EQ(fs::file_size(dir.file("lying.stl")), 84u + 50u * 12u);
}

TEST(StlWriters, DxfQuadAndNeighbourTables)
{
    TempDir dir;
    stl_file one = one_facet();
    ASSERT_TRUE(stl_write_dxf(&one, dir.file("one.dxf").c_str(), "lbl"));
    EXPECT_EQ(KerfaTest::read_file(dir.file("one.dxf")),
              "999\nlbl\n"
              "0\nSECTION\n2\nHEADER\n0\nENDSEC\n"
              "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n1\n\t0\nLAYER\n2\n0\n70\n0\n62\n7\n6\nCONTINUOUS\n0\nENDTAB\n0\nENDSEC\n"
              "0\nSECTION\n2\nBLOCKS\n0\nENDSEC\n"
              "0\nSECTION\n2\nENTITIES\n"
              "0\n3DFACE\n8\n0\n"
              "10\n0.000000\n20\n0.000000\n30\n0.000000\n"
              "11\n1.500000\n21\n0.000000\n31\n0.000000\n"
              "12\n0.000000\n22\n-2.000000\n32\n0.250000\n"
              "13\n0.000000\n23\n-2.000000\n33\n0.250000\n"
              "0\nENDSEC\n0\nEOF\n");

    ASSERT_TRUE(stl_write_quad_object(&one, dir.file("one.quad").c_str()));
    EXPECT_EQ(KerfaTest::read_file(dir.file("one.quad")),
              "CQUAD\n"
              "0.000000 0.000000 0.000000    0.0 0.0 0.0 1\n"
              "1.500000 0.000000 0.000000    0.0 0.0 0.0 1\n"
              "0.000000 -2.000000 0.250000    0.0 0.0 0.0 1\n"
              "0.000000 -2.000000 0.250000    0.0 0.0 0.0 1\n");

    stl_file box = record_from(make_box());
    stl_check_facets_exact(&box);
    ASSERT_TRUE(stl_print_neighbors(&box, dir.file("box.nb").c_str()));
    std::istringstream lines(KerfaTest::read_file(dir.file("box.nb")));
    std::string line;
    size_t i = 0;
    for (; std::getline(lines, line); ++i) {
        ASSERT_LT(i, 12u);
        const stl_neighbors &nb = box.neighbors[i];
        char expected[128];
        std::snprintf(expected, sizeof(expected), "%d, %d,%d, %d,%d, %d,%d", int(i), nb.facet[0], int(nb.opposite_vertex[0]),
                      nb.facet[1], int(nb.opposite_vertex[1]), nb.facet[2], int(nb.opposite_vertex[2]));
        EXPECT_EQ(line, expected);
        EXPECT_EQ(nb.num_neighbors(), 3);
    }
    EXPECT_EQ(i, 12u);
}

TEST(StlWriters, OffVrmlAndObjOfTriangleSets)
{
    TempDir dir;
    const indexed_triangle_set its({ { 0, 1, 2 }, { 2, 1, 0 } }, { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 2.5f, -1 } });
    ASSERT_TRUE(its_write_off(its, dir.file("t.off").c_str()));
    EXPECT_EQ(KerfaTest::read_file(dir.file("t.off")),
              "OFF\n3 2 0\n\t0.000000 0.000000 0.000000\n\t1.000000 0.000000 0.000000\n\t0.000000 2.500000 -1.000000\n"
              "\t3 0 1 2\n\t3 2 1 0\n");

    ASSERT_TRUE(its_write_vrml(its, dir.file("t.wrl").c_str()));
    const std::string head = "#VRML V1.0 ascii\n\nSeparator {\n\tDEF STLShape ShapeHints {\n\t\tvertexOrdering COUNTERCLOCKWISE\n"
                             "\t\tfaceType CONVEX\n\t\tshapeType SOLID\n\t\tcreaseAngle 0.0\n\t}\n\tDEF STLModel Separator {\n"
                             "\t\tDEF STLColor Material {\n\t\t\temissiveColor 0.700000 0.700000 0.000000\n\t\t}\n"
                             "\t\tDEF STLVertices Coordinate3 {\n\t\t\tpoint [\n";
    EXPECT_EQ(KerfaTest::read_file(dir.file("t.wrl")),
              head + "\t\t\t\t0.000000 0.000000 0.000000,\n\t\t\t\t1.000000 0.000000 0.000000,\n\t\t\t\t0.000000 2.500000 -1.000000]\n"
                     "\t\t}\n\t\tDEF STLTriangles IndexedFaceSet {\n\t\t\tcoordIndex [\n"
                     "\t\t\t\t0, 1, 2, -1,\n\t\t\t\t2, 1, 0, -1]\n\t\t}\n\t}\n}\n");
    // Empty lists are still closed.
    ASSERT_TRUE(its_write_vrml(indexed_triangle_set(), dir.file("empty.wrl").c_str()));
    const std::string empty = KerfaTest::read_file(dir.file("empty.wrl"));
    EXPECT_EQ(count_of(empty, "["), 2u);
    EXPECT_EQ(count_of(empty, "]"), 2u);

    const indexed_triangle_set tri({ { 0, 1, 2 } }, { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } });
    ASSERT_TRUE(its_write_obj(tri, dir.file("t.obj").c_str()));
    EXPECT_EQ(KerfaTest::read_file(dir.file("t.obj")), "v 0.000000 0.000000 0.000000\nv 1.000000 0.000000 0.000000\nv 0.000000 1.000000 0.000000\nf 1 2 3\n");
}

TEST(StlWriters, DecimalPointUnderACommaLocale)
{
    CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no de_DE.UTF-8 locale installed";
    char probe[16];
    std::snprintf(probe, sizeof(probe), "%.1f", 0.5);
    ASSERT_STREQ(probe, "0,5");

    TempDir dir;
    stl_file one = one_facet();
    const indexed_triangle_set its({ { 0, 1, 2 } }, { { 0, 0, 0 }, { 1.5f, 0, 0 }, { 0, 1, 0 } });
    ASSERT_TRUE(stl_write_ascii(&one, dir.file("a.stl").c_str(), ""));
    ASSERT_TRUE(stl_write_dxf(&one, dir.file("a.dxf").c_str(), ""));
    ASSERT_TRUE(stl_write_quad_object(&one, dir.file("a.quad").c_str()));
    ASSERT_TRUE(its_write_off(its, dir.file("a.off").c_str()));
    ASSERT_TRUE(its_write_vrml(its, dir.file("a.wrl").c_str()));
    ASSERT_TRUE(its_write_obj(its, dir.file("a.obj").c_str()));
    for (const char *name : { "a.stl", "a.dxf", "a.quad", "a.off", "a.wrl", "a.obj" }) {
        const std::string text = KerfaTest::read_file(dir.file(name));
        EXPECT_NE(text.find("1.5"), std::string::npos) << name;
        EXPECT_EQ(text.find("1,5"), std::string::npos) << name;
    }
    // The caller's locale is back once the writers return.
    std::snprintf(probe, sizeof(probe), "%.1f", 0.5);
    EXPECT_STREQ(probe, "0,5");
}

TEST(StlWriters, FailuresAreReportedAndKeepTheOldFile)
{
    TempDir dir;
    stl_file box = record_from(make_box());
    stl_check_facets_exact(&box);
    const indexed_triangle_set its = make_box();
    using Writer = std::function<bool(const char *)>;
    const std::vector<std::pair<const char *, Writer>> writers = {
        { "ascii", [&](const char *p) { return stl_write_ascii(&box, p, "x"); } },
        { "binary", [&](const char *p) { return stl_write_binary(&box, p, "x"); } },
        { "dxf", [&](const char *p) { return stl_write_dxf(&box, p, "x"); } },
        { "quad", [&](const char *p) { return stl_write_quad_object(&box, p); } },
        { "neighbors", [&](const char *p) { return stl_print_neighbors(&box, p); } },
        { "off", [&](const char *p) { return its_write_off(its, p); } },
        { "vrml", [&](const char *p) { return its_write_vrml(its, p); } },
        { "obj", [&](const char *p) { return its_write_obj(its, p); } },
    };
    const std::string missing = dir.file("no/such/dir/out");
    const std::string existing = dir.file("existing");
    for (const auto &[name, write] : writers) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(write(missing.c_str()));
        EXPECT_FALSE(write(nullptr));
        if (fs::exists("/dev/full"))
            EXPECT_FALSE(write("/dev/full"));
        // A successful write replaces the file and leaves nothing else behind.
        { std::ofstream(existing) << "old"; }
        ASSERT_TRUE(write(existing.c_str()));
        EXPECT_NE(KerfaTest::read_file(existing), "old");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
        fs::remove(existing);
    }
    // A read-only folder: the open fails and the file there stays as it was.
    if (::geteuid() != 0) {
        const fs::path ro = dir.path() / "ro";
        fs::create_directory(ro);
        { std::ofstream(ro / "keep.stl") << "old"; }
        fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(stl_write_binary(&box, (ro / "keep.stl").c_str(), ""));
        EXPECT_FALSE(its_write_off(its, (ro / "keep.stl").c_str()));
        fs::permissions(ro, fs::perms::owner_all);
        EXPECT_EQ(KerfaTest::read_file((ro / "keep.stl").string()), "old");
    }
}

TEST(StlStatsReport, InMemoryRecordAndRepairedFile)
{
    stl_file box = record_from(make_box(2.f, 3.f, 4.f, -1.f));
    box.stats.facets_read = 12;
    stl_check_facets_exact(&box);
    stl_calculate_volume(&box);
    std::ostringstream out;
    stl_stats_out(&box, out, "memory");
    const std::string report = out.str();
    EXPECT_EQ(report.rfind("\n================= Results produced by Trimar version unknown ================\n"
                           "Input file         : memory\n"
                           "File type          : ASCII STL file\n"
                           "Header             : \n"
                           "============== Size ==============\n"
                           "Min X = -1.000000, Max X =  1.000000\n"
                           "Min Y =  0.000000, Max Y =  3.000000\n"
                           "Min Z =  0.000000, Max Z =  4.000000\n"
                           "========= Facet Status ========== Original ============ Final ====\n"
                           "Number of facets                 :    12                  12\n",
                           0),
              0u)
        << report;
    EXPECT_NE(report.find("Total disconnected facets        :     0                   0\n"), std::string::npos);
    EXPECT_NE(report.find("Number of parts       :     0        Volume   : 24.000000\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Normals fixed         :     0\n"), std::string::npos);

    // A binary file with a header, read and repaired: original counts differ.
    TempDir dir;
    stl_file open_box = record_from(make_box());
    open_box.facets.pop_back();
    open_box.neighbors.pop_back();
    open_box.stats.facet_count = 11;
    ASSERT_TRUE(stl_write_binary(&open_box, dir.file("open.stl").c_str(), "my header"));
    stl_file read;
    ASSERT_TRUE(stl_open(&read, dir.file("open.stl").c_str()));
    stl_repair(&read, true, false, false, 0.f, false, 0.f, false, 2, false, false, false, false, false, false);
    std::ostringstream out2;
    stl_stats_out(&read, out2, "open.stl");
    const std::string r2 = out2.str();
    EXPECT_NE(r2.find("File type          : Binary STL file\n"), std::string::npos) << r2;
    EXPECT_NE(r2.find("Header             : my header"), std::string::npos) << r2;
    EXPECT_NE(r2.find("Number of facets                 :    11"), std::string::npos) << r2;
}

TEST(StlTransforms, RotationsAboutEachAxis)
{
    struct Case
    {
        const char *name;
        void (*rotate_stl)(stl_file *, float);
        void (*rotate_its)(indexed_triangle_set &, float);
        Vec3f from, to;
    };
    const Case cases[] = {
        { "x", stl_rotate_x, its_rotate_x, { 0, 1, 0 }, { 0, 0, 1 } },
        { "y", stl_rotate_y, its_rotate_y, { 0, 0, 1 }, { 1, 0, 0 } },
        { "z", stl_rotate_z, its_rotate_z, { 1, 0, 0 }, { 0, 1, 0 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        indexed_triangle_set its({ { 0, 1, 2 } }, { c.from, Vec3f(2, 2, 2), Vec3f(-1, 3, 0.5f) });
        indexed_triangle_set rotated = its;
        c.rotate_its(rotated, 90.f);
        EXPECT_TRUE(rotated.vertices[0].isApprox(c.to, 1e-6f)) << rotated.vertices[0].transpose();
        // Rotating back restores every vertex.
        c.rotate_its(rotated, -90.f);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_TRUE(rotated.vertices[i].isApprox(its.vertices[i], 1e-6f));

        stl_file box = record_from(make_box(1.f, 2.f, 3.f));
        stl_file turned = box;
        c.rotate_stl(&turned, 90.f);
        // The box and the normals follow the corners.
        Vec3f lo = turned.facets[0].vertex[0], hi = lo;
        for (const stl_facet &f : turned.facets) {
            for (const stl_vertex &v : f.vertex) {
                lo = lo.cwiseMin(v);
                hi = hi.cwiseMax(v);
            }
            EXPECT_EQ(f.normal, stl_facet_normal(f));
        }
        EXPECT_EQ(turned.stats.bbox_min, lo);
        EXPECT_EQ(turned.stats.bbox_max, hi);
        EXPECT_EQ(turned.stats.bbox_size, hi - lo);
        EXPECT_FLOAT_EQ(turned.stats.bbox_diagonal, box.stats.bbox_diagonal);
        stl_file one = record_from(indexed_triangle_set({ { 0, 1, 2 } }, { c.from, Vec3f(2, 2, 2), Vec3f(-1, 3, 0.5f) }));
        c.rotate_stl(&one, 90.f);
        EXPECT_TRUE(one.facets[0].vertex[0].isApprox(c.to, 1e-6f));
    }
}

TEST(StlTransforms, TranslateAndScale)
{
    stl_file box = record_from(make_box(1.f, 2.f, 3.f, 5.f, 5.f, 5.f));
    const stl_vertex size = box.stats.bbox_size;
    const stl_normal normal = box.facets[0].normal;
    stl_translate(&box, 0.f, 0.f, 0.f);
    EXPECT_EQ(box.stats.bbox_min, stl_vertex(0, 0, 0));
    EXPECT_EQ(box.stats.bbox_max, stl_vertex(1, 2, 3));
    EXPECT_EQ(box.stats.bbox_size, size);
    EXPECT_EQ(box.facets[0].normal, normal);
    // Corner (6, 7, 5) of the box moved by (-5, -5, -5).
    EXPECT_EQ(box.facets[0].vertex[1], stl_vertex(1, 2, 0));

    stl_translate_relative(&box, 1.f, -1.f, 0.5f);
    EXPECT_EQ(box.stats.bbox_min, stl_vertex(1, -1, 0.5f));
    EXPECT_EQ(box.stats.bbox_max, stl_vertex(2, 1, 3.5f));
    EXPECT_EQ(box.facets[0].vertex[1], stl_vertex(2, 1, 0.5f));

    stl_file scaled = record_from(make_box());
    stl_calculate_volume(&scaled);
    ASSERT_FLOAT_EQ(scaled.stats.volume, 1.f);
    stl_scale_versor(&scaled, stl_vertex(2, 2, 2));
    EXPECT_FLOAT_EQ(scaled.stats.volume, 8.f);
    EXPECT_EQ(scaled.stats.bbox_max, stl_vertex(2, 2, 2));
    EXPECT_EQ(scaled.stats.bbox_size, stl_vertex(2, 2, 2));
    EXPECT_EQ(scaled.facets[0].vertex[1], stl_vertex(2, 2, 0));

    stl_file unmeasured = record_from(make_box());
    ASSERT_EQ(unmeasured.stats.volume, -1.f);
    stl_scale_versor(&unmeasured, stl_vertex(2, 3, 4));
    EXPECT_EQ(unmeasured.stats.volume, -1.f);
    EXPECT_EQ(unmeasured.stats.bbox_max, stl_vertex(2, 3, 4));
}

TEST(StlTransforms, MirrorsKeepOrientationAndCounters)
{
    struct Case
    {
        const char *name;
        void (*mirror)(stl_file *);
        int axis;
    };
    const Case cases[] = { { "xy", stl_mirror_xy, 2 }, { "yz", stl_mirror_yz, 0 }, { "xz", stl_mirror_xz, 1 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        stl_file box = record_from(make_box(1.f, 2.f, 3.f, 1.f, 2.f, 3.f));
        stl_check_facets_exact(&box);
        stl_calculate_volume(&box);
        const float volume = box.stats.volume;
        ASSERT_GT(volume, 0.f);
        box.stats.facets_reversed = 4;
        const stl_file before = box;
        c.mirror(&box);
        EXPECT_EQ(box.stats.facets_reversed, 4);
        EXPECT_EQ(box.stats.bbox_min(c.axis), -before.stats.bbox_max(c.axis));
        EXPECT_EQ(box.stats.bbox_max(c.axis), -before.stats.bbox_min(c.axis));
        for (const stl_facet &f : box.facets)
            EXPECT_EQ(f.normal, stl_facet_normal(f));
        // Still outward: the volume stays positive and the neighbours still close the box.
        stl_calculate_volume(&box);
        EXPECT_FLOAT_EQ(box.stats.volume, volume);
        stl_verify_neighbors(&box);
        stl_check_facets_exact(&box);
        EXPECT_EQ(box.stats.facets_linked_3, 12);
        EXPECT_EQ(box.stats.backwards_edges, 0);
    }
    // Zero flips to negative zero.
    stl_file flat = record_from(indexed_triangle_set({ { 0, 1, 2 } }, { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } }));
    stl_mirror_xy(&flat);
    EXPECT_TRUE(std::signbit(flat.facets[0].vertex[0].z()));
}
