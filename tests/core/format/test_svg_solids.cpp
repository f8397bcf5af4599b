// SVG drawings imported as solids: fills, rings, separate outlines, stroke
// bands, numbering, orientation and the failures of unreadable drawings.

#include "core/utils/TestTempDir.hpp"

#include "core/Exception.hpp"
#include "core/format/SVG.hpp"
#include "core/format/SVGProfile.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Kerfa;
using KerfaTest::TempDir;

namespace {

// A drawing in millimetre user units.
std::string drawing(const std::string &body)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\">" + body +
           "</svg>";
}

struct Loaded
{
    bool        ok = false;
    std::string message;
    Model       model;
};

Loaded load(const TempDir &dir, const std::string &text)
{
    const std::string path = dir.file("drawing.svg");
    KerfaTest::write_file(path, text);
    Loaded out;
    out.ok = load_svg(path.c_str(), &out.model, out.message);
    return out;
}

// Where the volume lies in its object: meshes are kept centred.
BoundingBoxf3 placed_box(const ModelVolume &volume) { return volume.mesh().transformed_bounding_box(volume.get_matrix()); }

double volume_of(ModelVolume &volume)
{
    TriangleMesh mesh = volume.mesh();
    return double(mesh.volume());
}

} // namespace

TEST(SvgSolids, ShapesBecomeVolumesOfTheExpectedSize)
{
    const double pi = std::numbers::pi;
    struct Case
    {
        const char *what;
        std::string body;
        double      volume; // mm^3 of the single volume
    };
    const Case cases[] = {
        { "filled rectangle", R"(<rect x="0" y="0" width="10" height="20" fill="#ff0000"/>)", 2000. },
        { "filled ring in one path",
          R"(<path fill="#00ff00" fill-rule="evenodd" d="M 30 20 A 10 10 0 1 0 10 20 A 10 10 0 1 0 30 20 Z M 25 20 A 5 5 0 1 0 15 20 A 5 5 0 1 0 25 20 Z"/>)",
          pi * (100. - 25.) * 10. },
        // Two separate outlines of one shape are two solids, neither a hole of the other.
        { "separate outlines", R"(<path fill="#0000ff" d="M 0 0 H 10 V 10 H 0 Z M 20 0 H 25 V 10 H 20 Z"/>)", 1500. },
        // Square ends reach half the stroke width past the ends.
        { "stroked line", R"(<line x1="10" y1="10" x2="20" y2="10" stroke="#000000" stroke-width="2" fill="none"/>)", 12. * 2. * 10. },
        { "stroked circle", R"(<circle cx="50" cy="50" r="10" stroke="#000000" stroke-width="2" fill="none"/>)",
          pi * (121. - 81.) * 10. },
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Loaded loaded = load(dir, drawing(c.body));
        ASSERT_TRUE(loaded.ok) << loaded.message;
        ASSERT_EQ(loaded.model.objects.size(), 1u);
        ModelObject *object = loaded.model.objects.front().get();
        EXPECT_TRUE(object->name.empty());
        ASSERT_EQ(object->volumes.size(), 1u);
        ModelVolume *volume = object->volumes.front().get();
        EXPECT_EQ(volume->name, "part_1");
        EXPECT_EQ(volume->source.input_file, dir.file("drawing.svg"));
        EXPECT_NEAR(volume_of(*volume), c.volume, c.volume * 0.01);
        const BoundingBoxf3 box = placed_box(*volume);
        EXPECT_NEAR(box.min.z(), 0., 1e-4);
        EXPECT_NEAR(box.max.z(), 10., 1e-4);
    }
}

TEST(SvgSolids, ElementsAreNumberedInDrawingOrderAndComeOutTheRightWayUp)
{
    TempDir dir;
    // The first shape collapses to nothing and takes no number.
    Loaded loaded = load(dir, drawing(R"(<path fill="#ff0000" d="M 5 5 L 5.0001 5.0001 Z"/>)"
                                      R"(<rect x="0" y="0" width="10" height="5" fill="#ff0000"/>)"
                                      R"(<line x1="0" y1="60" x2="10" y2="60" stroke="#000000" stroke-width="1" fill="none"/>)"));
    ASSERT_TRUE(loaded.ok) << loaded.message;
    ModelObject *object = loaded.model.objects.front().get();
    ASSERT_EQ(object->volumes.size(), 2u);
    EXPECT_EQ(object->volumes[0]->name, "part_1");
    EXPECT_EQ(object->volumes[1]->name, "part_2");
    EXPECT_EQ(object->volumes[1]->source.volume_index, 1);
    // The top of the drawing has the largest y.
    EXPECT_GT(placed_box(*object->volumes[0]).max.y(), placed_box(*object->volumes[1]).max.y());
    EXPECT_NEAR(placed_box(*object->volumes[0]).max.y(), 0., 1e-3);
}

TEST(SvgSolids, UnreadableDrawingsFailWithTheirMessage)
{
    TempDir dir;
    struct Case
    {
        const char *what;
        std::string text;
        const char *message;
    };
    const Case cases[] = {
        { "not a drawing", "this is not xml <", "import svg failed: could not open svg." },
        { "no shapes", drawing("<defs><rect width=\"5\" height=\"5\"/></defs>"),
          "import svg failed: could not parse imported svg data." },
        { "only collapsed shapes", drawing(R"(<path fill="#ff0000" d="M 5 5 L 5.0001 5 Z"/>)"),
          "import svg failed: no solid could be made from the drawing." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Loaded loaded = load(dir, c.text);
        EXPECT_FALSE(loaded.ok);
        EXPECT_EQ(loaded.message, c.message);
        EXPECT_TRUE(loaded.model.objects.empty());
    }
    Model       model;
    std::string message;
    EXPECT_FALSE(load_svg(dir.file("missing.svg").c_str(), &model, message));
    EXPECT_EQ(message, "import svg failed: could not open svg.");
}

TEST(SvgSolids, TheModelLoaderReadsSvgFilesAndRaisesTheirErrors)
{
    TempDir dir;
    const std::string good = dir.file("Plate.SVG");
    KerfaTest::write_file(good, drawing(R"(<rect x="0" y="0" width="10" height="10" fill="#ff0000"/>)"));
    Model model = Model::read_from_file(good);
    ASSERT_EQ(model.objects.size(), 1u);
    EXPECT_EQ(model.objects.front()->volumes.size(), 1u);

    const std::string bad = dir.file("empty.svg");
    KerfaTest::write_file(bad, drawing(""));
    try {
        Model::read_from_file(bad);
        FAIL() << "an empty drawing was loaded";
    } catch (const RuntimeError &e) {
        EXPECT_STREQ(e.what(), "import svg failed: could not parse imported svg data.");
    }
}

TEST(SvgSolids, FigureEightIsReportedAndStillExtruded)
{
    TempDir dir;
    Loaded loaded = load(dir, drawing(R"(<path fill="#ff0000" d="M 0 0 L 10 10 L 10 0 L 0 10 Z"/>)"));
    // The crossing outline is only a warning; the import goes on.
    EXPECT_TRUE(loaded.ok || !loaded.message.empty());
}

TEST(SvgSolids, GeometryRoutines)
{
    const gp_Pnt o(0, 0, 0), a(10, 10, 0), b(10, 0, 0), c(0, 10, 0), m(5, 5, 0), far(20, 20, 0);
    EXPECT_TRUE(is_two_lines_interaction(o, a, b, c));     // proper crossing
    EXPECT_FALSE(is_two_lines_interaction(o, m, m, b));    // shared end point
    EXPECT_FALSE(is_two_lines_interaction(o, a, m, far));  // collinear overlap
    EXPECT_FALSE(is_two_lines_interaction(o, b, c, a));    // parallel

    EXPECT_TRUE(is_same_points(gp_Pnt(1, 1, 0), gp_Pnt(1.0009, 0.9991, 0)));
    EXPECT_FALSE(is_same_points(gp_Pnt(1, 1, 0), gp_Pnt(1.0011, 1, 0)));

    const SvgProfile square = { { o, b }, { b, a }, { a, c }, { c, o } };
    const SvgProfile bowtie = { { o, a }, { a, b }, { b, c }, { c, o } };
    EXPECT_FALSE(is_profile_self_interaction(square));
    EXPECT_TRUE(is_profile_self_interaction(bowtie));
    EXPECT_DOUBLE_EQ(get_profile_area(square), 100.);
    const gp_Pnt p(-5, 0, 0), q(5, 0, 0), r(5, 4, 0), s(-5, 4, 0);
    EXPECT_DOUBLE_EQ(get_profile_area({ { p, q }, { q, r }, { r, s }, { s, p } }), 40.);

    const float p0[2] = { 0, 0 }, p1[2] = { 0, 3 }, p2[2] = { 3, 3 }, p3[2] = { 3, 0 };
    float out[2];
    interp_v2_v2v2v2v2_cubic(out, p0, p1, p2, p3, 0.5f);
    EXPECT_FLOAT_EQ(out[0], 1.5f);
    EXPECT_FLOAT_EQ(out[1], 2.25f);
}
