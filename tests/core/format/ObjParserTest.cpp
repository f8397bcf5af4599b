#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/format/ObjParser.hpp"
#include "core/utils/TestTempDir.hpp"

using namespace ObjParser;

namespace {

ObjData parse(const std::string &text, bool *ok = nullptr)
{
    ObjData data;
    std::istringstream in(text);
    const bool r = objparse(in, data);
    if (ok != nullptr)
        *ok = r;
    return data;
}

// Position indices of the corners, with E for an end marker.
std::string corners(const ObjData &d)
{
    std::string s;
    for (const ObjVertex &c : d.face_corners)
        s += c.is_end_marker() ? std::string("E ") : std::to_string(c.position_index) + " ";
    return s;
}

const char *four_vertices = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n";

} // namespace

TEST(ObjParser, VertexLinesWithAndWithoutColours)
{
    struct Case
    {
        const char *line;
        bool stored;
        bool has_colors;
        std::vector<float> values;
    } cases[] = {
        { "v 1 2 3\n", true, false, { 1, 2, 3, 0, 0, 0, 0 } },
        { "v 1 2 3 0.5 0.25 1\n", true, true, { 1, 2, 3, 0.5f, 0.25f, 1, 1 } },
        { "v 1 2 3 0.5 0.25 1 0.75\n", true, true, { 1, 2, 3, 0.5f, 0.25f, 1, 0.75f } },
        { "v 1 2 3 # note\n", false, true, {} },
        // The homogeneous form reads w as red.
        { "v 1 2 3 4\n", true, true, { 1, 2, 3, 4, 0, 0, 1 } },
        { "v 1 2\n", false, false, {} },
        { "v 1 2 \n", true, false, { 1, 2, 0, 0, 0, 0, 0 } },
        { "v 1,5 2 3\n", false, false, {} },
        { "vx 1 2 3\n", false, false, {} },
        { "\t  v\t1 2 3   \n", true, false, { 1, 2, 3, 0, 0, 0, 0 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const ObjData d = parse(c.line);
        EXPECT_EQ(d.has_colors, c.has_colors);
        EXPECT_EQ(d.positions, c.stored ? c.values : std::vector<float>{});
    }
}

TEST(ObjParser, TextureNormalAndParameterLines)
{
    EXPECT_TRUE(parse("vt 0.5\n").uv_values.empty());
    EXPECT_EQ(parse("vt 0.5 \n").uv_values, (std::vector<float>{ 0.5f, 0.f }));
    EXPECT_EQ(parse("vt 0.5 0.25\n").uv_values, (std::vector<float>{ 0.5f, 0.25f }));
    EXPECT_TRUE(parse("vt 1 2 3\n").uv_values.empty());
    EXPECT_EQ(parse("vn 0 0 1\n").normal_values, (std::vector<float>{ 0, 0, 1 }));
    EXPECT_TRUE(parse("vn 0 0 1 2\n").normal_values.empty());
    EXPECT_EQ(parse("vp 0.5 0.25\n").param_values, (std::vector<float>{ 0.5f, 0.25f, 0.f }));
    EXPECT_EQ(parse("vp 1 2 3\n").param_values, (std::vector<float>{ 1, 2, 3 }));
}

TEST(ObjParser, FaceCornersResolveAndEndWithMarker)
{
    EXPECT_EQ(corners(parse(std::string(four_vertices) + "f 1 2 3\n")), "0 1 2 E ");
    EXPECT_EQ(corners(parse(std::string(four_vertices) + "f -1 -2 -3\n")), "3 2 1 E ");
    // A malformed corner ends the line and its corners join the next face.
    EXPECT_EQ(corners(parse(std::string(four_vertices) + "f 1 2 x\nf 4 5 6\n")), "0 1 3 4 5 E ");
    // A trailing comment is such a malformed corner.
    EXPECT_EQ(corners(parse(std::string(four_vertices) + "f 1 2 3 # c\n")), "0 1 2 ");
    EXPECT_EQ(corners(parse("f\n")), "");

    const ObjData d = parse(std::string(four_vertices) + "vt 0 0\nvt 1 1\nvn 0 0 1\n"
                                                         "f 1/2/1 2//1 3/1 4\n");
    ASSERT_EQ(d.face_corners.size(), 5u);
    const int expected[4][3] = { { 0, 1, 0 }, { 1, -1, 0 }, { 2, 0, -1 }, { 3, -1, -1 } };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d.face_corners[size_t(i)].position_index, expected[i][0]) << i;
        EXPECT_EQ(d.face_corners[size_t(i)].uv_index, expected[i][1]) << i;
        EXPECT_EQ(d.face_corners[size_t(i)].normal_index, expected[i][2]) << i;
    }
    // Corner 0 is "not given", which reads as an end marker.
    EXPECT_TRUE(parse("f 0 1 2\n").face_corners.front().is_end_marker());
    // An index past 32 bits is no corner at all rather than a wrapped one.
    EXPECT_EQ(corners(parse(std::string(four_vertices) + "f 1 2 4294967298\n")), "0 1 ");
}

TEST(ObjParser, NamesGroupsObjectsSmoothingAndLibraries)
{
    const ObjData d = parse("g  two blanks\no one\no one two\ns 3\ns off\nmtllib a b.mtl \nmtllibx.mtl\n"
                            "mtlfoo\nusemtl  red \nl 1 2\n");
    ASSERT_EQ(d.group_marks.size(), 1u);
    EXPECT_EQ(d.group_marks[0].name, "  two blanks");
    ASSERT_EQ(d.object_marks.size(), 1u);
    EXPECT_EQ(d.object_marks[0].name, "one");
    ASSERT_EQ(d.smoothing_marks.size(), 1u);
    EXPECT_EQ(d.smoothing_marks[0].group_id, 3);
    EXPECT_EQ(d.material_libraries, (std::vector<std::string>{ "a b.mtl ", "x.mtl" }));
    ASSERT_EQ(d.material_uses.size(), 1u);
    EXPECT_EQ(d.material_uses[0].material_name, "red ");
}

TEST(ObjParser, MaterialUsesCountTrianglesFromTheFirstUse)
{
    const ObjData d = parse(std::string(four_vertices) +
                            "f 1 2 3\nusemtl a\nf 1 2 3\nf 1 2 3 4\nusemtl b\nf 1 2 3 4\nf 1 2 3 4 1\n");
    ASSERT_EQ(d.material_uses.size(), 2u);
    EXPECT_EQ(d.material_uses[0].first_triangle, 0);
    EXPECT_EQ(d.material_uses[0].last_triangle, 2);
    EXPECT_EQ(d.material_uses[0].first_corner, 4);
    // Moved on by the next material-use line, past the end marker.
    EXPECT_EQ(d.material_uses[0].end_corner, 13);
    // A five-corner face adds no triangles.
    EXPECT_EQ(d.material_uses[1].first_triangle, 3);
    EXPECT_EQ(d.material_uses[1].last_triangle, 4);
    EXPECT_EQ(d.material_uses[1].end_corner, int(d.face_corners.size()) - 1);
}

TEST(ObjParser, LineEndsAndLineLength)
{
    // The last line needs no line end; CR LF and lone CR end lines too.
    EXPECT_EQ(corners(parse(std::string(four_vertices) + "f 1 2 3")), "0 1 2 E ");
    EXPECT_EQ(parse("v 1 2 3\r\nv 4 5 6\rv 7 8 9").positions.size(), 21u);

    // A long line across read blocks is fine; one past the limit fails, and
    // what came before stays.
    bool ok = false;
    const ObjData long_ok = parse("v 1 2 3\n# " + std::string(60000, 'x') + "\nv 4 5 6\n", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(long_ok.positions.size(), 14u);
    const ObjData too_long = parse("v 1 2 3\n# " + std::string(70000, 'x') + "\nv 4 5 6\n", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(too_long.positions.size(), 7u);

    // Many lines spanning several blocks keep every line.
    std::string many;
    for (int i = 0; i < 20000; ++i)
        many += "v " + std::to_string(i) + " 0.5 -1e-3\n";
    const ObjData d = parse(many, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(d.positions.size(), 7u * 20000);
    EXPECT_EQ(d.positions[7 * 19999], 19999.f);
    EXPECT_FLOAT_EQ(d.positions[7 * 12345 + 2], -1e-3f);
}

TEST(ObjParser, MaterialLibraryLines)
{
    MtlData mtl;
    std::istringstream in("Kd 1 1 1\n"
                          "newmtl red\nKa 0.1 0.2 0.3\nKd 0.8 0.1 0.1\nTr 0.5\nNs 10\nillum 2\nmap_Kd tex ture.png\n"
                          "newmtl blue\nKd 0 0 1\ndisp bump.png\n"
                          "newmtl red\nKd 0.25 0.25 0.25\n");
    ASSERT_TRUE(mtlparse(in, mtl));
    ASSERT_EQ(mtl.materials.size(), 2u);
    const ObjNewMtl &red = *mtl.materials.at("red");
    // Defined twice: the second definition starts from the defaults.
    EXPECT_EQ(red.ambient[0], 0.f);
    EXPECT_EQ(red.diffuse[0], 0.25f);
    EXPECT_EQ(red.transparency, 1.f);
    EXPECT_TRUE(red.diffuse_map.empty());
    const ObjNewMtl &blue = *mtl.materials.at("blue");
    EXPECT_EQ(blue.diffuse[2], 1.f);
    EXPECT_EQ(blue.dissolve, 0.f);

    MtlData one;
    std::istringstream in2("newmtl m\nKa 0.1 0.2 0.3\nTr 0.5\nNs 10\nillum 2\nmap_Kd tex ture.png\nd 0.75\n");
    ASSERT_TRUE(mtlparse(in2, one));
    const ObjNewMtl &m = *one.materials.at("m");
    EXPECT_FLOAT_EQ(m.ambient[2], 0.3f);
    EXPECT_EQ(m.transparency, 0.5f);
    EXPECT_EQ(m.shininess, 10.f);
    EXPECT_EQ(m.illumination, 2.f);
    EXPECT_EQ(m.diffuse_map, "tex ture.png");
    EXPECT_EQ(m.dissolve, 0.75f);
}

TEST(ObjParser, BinaryCacheRoundTripAndShortFiles)
{
    const ObjData d = parse(std::string(four_vertices) + "vt 0 1\nvn 0 0 1\nvp 1 2 3\nmtllib m.mtl\ng grp\no obj\n"
                                                         "s 1\nusemtl red\nf 1/1/1 2 3\nf 1 2 3 4\n");
    KerfaTest::TempDir dir;
    const std::string path = dir.file("cache.bin");
    ASSERT_TRUE(objbinsave(path.c_str(), d));
    ObjData back;
    ASSERT_TRUE(objbinload(path.c_str(), back));
    EXPECT_TRUE(objequal(d, back));
    EXPECT_EQ(back.smoothing_marks.size(), 1u);
    EXPECT_EQ(back.material_uses.at(0).last_triangle, -1);

    ObjData other = d;
    other.face_corners[1].uv_index = 7;
    EXPECT_FALSE(objequal(d, other));

    // Every cut of the file is a short read; a wrong version is refused.
    const std::string bytes = KerfaTest::read_file(path);
    for (size_t cut : { size_t(0), size_t(4), size_t(12), bytes.size() / 2, bytes.size() - 1 }) {
        KerfaTest::write_file(dir.path() / "cut.bin", bytes.substr(0, cut));
        ObjData x;
        EXPECT_FALSE(objbinload(dir.file("cut.bin").c_str(), x)) << cut;
    }
    std::string v2 = bytes;
    v2[0] = 2;
    KerfaTest::write_file(dir.path() / "v2.bin", v2);
    ObjData x;
    EXPECT_FALSE(objbinload(dir.file("v2.bin").c_str(), x));
    // A forged huge count fails at the short read instead of allocating it.
    std::string huge = bytes.substr(0, 8) + std::string("\xff\xff\xff\xff\xff\xff\xff\x0f", 8);
    KerfaTest::write_file(dir.path() / "huge.bin", huge);
    EXPECT_FALSE(objbinload(dir.file("huge.bin").c_str(), x));
    EXPECT_FALSE(objbinload(dir.file("missing.bin").c_str(), x));
}

namespace {

// Delivers some lines, then runs out of memory.
class StarvingBuffer : public std::streambuf
{
public:
    StarvingBuffer() { setg(m_text, m_text, m_text + sizeof(m_text) - 1); }

protected:
    int_type underflow() override { throw std::bad_alloc(); }

private:
    char m_text[17] = "v 1 2 3\nv 4 5 6\n";
};

} // namespace

TEST(ObjParser, RunningOutOfMemoryFailsTheParse)
{
    StarvingBuffer obj_buffer, mtl_buffer;
    std::istream obj(&obj_buffer), mtl(&mtl_buffer);
    // Let the stream pass the failure on rather than turn it into a short read.
    obj.exceptions(std::ios::badbit);
    mtl.exceptions(std::ios::badbit);
    ObjData data;
    EXPECT_FALSE(objparse(obj, data));
    MtlData materials;
    EXPECT_FALSE(mtlparse(mtl, materials));
}
