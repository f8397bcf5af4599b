#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "core/format/svg/SvgReader.hpp"
#include "core/geometry/primitives/Surface.hpp"
#include "core/geometry/drawing/SVG.hpp"

using namespace Kerfa;
namespace fs = std::filesystem;

namespace {

coord_t s(double mm) { return coord_t(std::llround(mm / SCALING_FACTOR)); }

// A private folder per test, removed afterwards.
class SvgWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / ("kerfa_svg_" + std::to_string(getpid()) + "_" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string &name) const { return (dir / name).string(); }

    static std::string slurp(const std::string &p)
    {
        std::ifstream f(p, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    static size_t count(const std::string &text, const std::string &what)
    {
        size_t n = 0;
        for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size()))
            ++n;
        return n;
    }
    // Only the target file: no temporary left beside it.
    size_t files_in_dir() const { return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }

    fs::path dir;
};

// The path style carries "fill-type", which our reader's style parser does
// not know; it reads the same style with the standard property name.
SvgImage parse_svg(std::string text)
{
    const std::string from = "fill-type: evenodd", to = "fill-rule: evenodd";
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return read_svg(text, "px");
}

// Well-formed XML with an svg root: the reader may still reject values it
// does not understand as SVG, but only after parsing the XML.
::testing::AssertionResult well_formed(const std::string &text)
{
    try {
        parse_svg(text);
    } catch (const std::exception &e) {
        const std::string msg = e.what();
        if (msg.find("not well-formed") != std::string::npos || msg.find("root element") != std::string::npos)
            return ::testing::AssertionFailure() << msg;
    }
    return ::testing::AssertionSuccess();
}

Polygon square(double x0, double y0, double size)
{
    return Polygon({ Point(s(x0), s(y0)), Point(s(x0 + size), s(y0)), Point(s(x0 + size), s(y0 + size)), Point(s(x0), s(y0 + size)) });
}

TEST_F(SvgWriterTest, PageSizeOriginAndFlip)
{
    const std::string p = path("page.svg");
    SVG svg(p, BoundingBox(Point(0, 0), Point(s(10), s(5))), s(1), true);
    ASSERT_TRUE(svg.is_open());
    EXPECT_EQ(svg.origin, Point(-s(1), -s(1)));
    EXPECT_FLOAT_EQ(svg.height, 70.f);
    EXPECT_FLOAT_EQ(svg.to_svg_x(0), 10.f);
    EXPECT_FLOAT_EQ(svg.to_svg_y(0), 60.f);
    svg.draw(Point(0, 0), "red", 0);
    EXPECT_TRUE(svg.Close());
    EXPECT_FALSE(svg.is_open());
    EXPECT_EQ(files_in_dir(), 1u);

    const std::string text = slurp(p);
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n", 0), 0u);
    EXPECT_NE(text.find("<svg height=\"70.000000\" width=\"120.000000\""), std::string::npos);
    EXPECT_NE(text.find("<rect fill='white' stroke='none' x='0' y='0' width='120.000000' height='70.000000'/>\n"), std::string::npos);
    EXPECT_NE(text.find("   <circle cx=\"10\" cy=\"60\" r=\"3\" style=\"stroke: none; fill: red\" />\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 7), "</svg>\n");

    const SvgImage img = parse_svg(text);
    EXPECT_FLOAT_EQ(img.width, 120.f);
    EXPECT_FLOAT_EQ(img.height, 70.f);
}

TEST_F(SvgWriterTest, ElementDefaultsMarkersAndPathData)
{
    const std::string p = path("elements.svg");
    SVG svg(p, BoundingBox(Point(0, 0), Point(s(2), s(2))), 0, false);
    ASSERT_TRUE(svg.is_open());
    svg.arrows = true;
    const Polygon tri({ Point(0, s(2)), Point(s(1), s(2)), Point(0, 0) });
    svg.draw(tri, "blue");                       // filled: no marker
    svg.draw_outline(tri, "green", 0);           // outline: width 2, marker
    svg.draw(Line(Point(0, 0), Point(s(1), 0)), "black", 0);   // width 1, marker
    svg.draw(Line(Point(0, 0), Point(s(1), 0)), "black", s(0.5)); // 5 SVG units
    Polygon cw = square(0, 0, 1);
    cw.reverse();
    svg.draw(Polygons{ square(0, 0, 1), cw }, "yellow");
    svg.draw(Polyline({ Point(0, 0), Point(s(1), s(1)) }), "purple", 0);
    svg.draw(ThickLine(Point(0, 0), Point(s(1), 0), double(s(0.2)), double(s(0.4))), "lime", "black", 0);
    svg.draw(ThickLine(Point(5, 5), Point(5, 5), 1., 1.), "lime", "black", 0); // no length: nothing drawn
    ASSERT_TRUE(svg.Close());
    const std::string text = slurp(p);

    EXPECT_NE(text.find("   <path d=\"M 0 20 10 20 0 0 z\" style=\"fill: blue; stroke: black; stroke-width: 0.000000; fill-type: evenodd\"  "
                        "fill-opacity=\"1.000000\" />\n"),
              std::string::npos);
    EXPECT_NE(text.find("   <path d=\"M 0 20 10 20 0 0 z\" style=\"fill: none; stroke: green; stroke-width: 2.000000; fill-type: evenodd\"  "
                        "marker-end=\"url(#endArrow)\" fill-opacity=\"1.000000\" />\n"),
              std::string::npos);
    EXPECT_NE(text.find("   <line x1=\"0.000000\" y1=\"0.000000\" x2=\"10.000000\" y2=\"0.000000\" style=\"stroke: black; stroke-width: "
                        "1.000000\" marker-end=\"url(#endArrow)\"/>\n"),
              std::string::npos);
    EXPECT_NE(text.find("stroke-width: 5.000000\""), std::string::npos);
    EXPECT_EQ(count(text, "fill: yellow"), 1u);
    EXPECT_EQ(count(text, "fill: white"), 1u);
    EXPECT_NE(text.find("d=\"M 0 0 10 10 \" style=\"fill: none; stroke: purple"), std::string::npos);
    EXPECT_NE(text.find("   <polygon points=\"0.000000,-1.000000 10.000000,-2.000000 10.000000,2.000000 0.000000,1.000000\" "
                        "style=\"fill:lime; stroke: black; stroke-width: 1.000000\"/>\n"),
              std::string::npos);
    EXPECT_EQ(count(text, "<polygon points"), 1u);

    // Well-formed, and the reader sees the filled and outlined shapes.
    const SvgImage img = parse_svg(text);
    EXPECT_GE(img.shapes.size(), 6u);
}

TEST_F(SvgWriterTest, Grid)
{
    struct Case
    {
        double step_mm;
        size_t lines;
    };
    // Box 10 mm wide, 4 mm high.
    const Case cases[] = {
        { 12., 0 },        // wider than the box: nothing
        { 4., 2 + 3 },     // step equals the height: rows at min.y and max.y, columns at 0, 4, 8
        { 0., 0 },         // no step: nothing, and no endless loop
        { -1., 0 },
    };
    for (const Case &c : cases) {
        const std::string p = path("grid.svg");
        SVG svg(p, BoundingBox(Point(0, 0), Point(s(10), s(4))), 0, true);
        svg.draw_grid(BoundingBox(Point(0, 0), Point(s(10), s(4))), "black", 0, c.step_mm / SCALING_FACTOR);
        ASSERT_TRUE(svg.Close());
        EXPECT_EQ(count(slurp(p), "<line "), c.lines) << "step " << c.step_mm;
    }
}

TEST_F(SvgWriterTest, TextsAreEscapedAndDocumentStaysWellFormed)
{
    const std::string p = path("text.svg");
    SVG svg(p, BoundingBox(Point(0, 0), Point(s(10), s(10))), s(1), true);
    svg.draw_text(Point(0, 0), "a<b>&\"c'\x01\xff" "end", "black", 2);
    svg.draw_legend(Point(0, 0), "</text><script>x</script>", "red\"/><script");
    svg.add_comment("no -- double -- dashes-");
    svg.draw(square(0, 0, 1), "rgb(1,2,3)\"><evil");
    ASSERT_TRUE(svg.Close());
    const std::string text = slurp(p);
    EXPECT_NE(text.find(">a&lt;b&gt;&amp;&quot;c&apos;??end</text>"), std::string::npos);
    EXPECT_NE(text.find("font-size=\"20px\""), std::string::npos);
    EXPECT_EQ(text.find("<script"), std::string::npos);
    EXPECT_EQ(text.find("<evil"), std::string::npos);
    EXPECT_NE(text.find("<!-- no - - double - - dashes- -->\n"), std::string::npos);
    EXPECT_TRUE(well_formed(text));
    // The check itself tells broken markup apart.
    EXPECT_FALSE(well_formed("<svg><text>a<b</text></svg>"));
}

TEST_F(SvgWriterTest, WriteFailuresAreReported)
{
    // A regular file where a folder is needed: nothing can be created below it.
    const std::string blocker = path("blocker");
    std::ofstream(blocker) << "x";
    const std::string bad = blocker + "/sub/pic.svg";

    SVG svg(bad, BoundingBox(Point(0, 0), Point(s(1), s(1))), 0, true);
    EXPECT_FALSE(svg.is_open());
    svg.draw(square(0, 0, 1), "red"); // must not write anywhere
    svg.draw_text(Point(0, 0), "x", "black", 1);
    EXPECT_FALSE(svg.Close());
    EXPECT_FALSE(fs::exists(bad));

    EXPECT_FALSE(export_to_svg(bad.c_str(), Surfaces{}, 1.f));
    EXPECT_FALSE(SVG::export_expolygons(bad, BoundingBox(), ExPolygons{}));
    EXPECT_FALSE(SurfaceCollection().export_to_svg(bad.c_str(), false));

    // A folder holds the name: refused before anything is written, and no
    // temporary is left behind.
    const std::string taken = path("taken.svg");
    fs::create_directories(fs::path(taken) / "inside");
    SVG svg2(taken, BoundingBox(Point(0, 0), Point(s(1), s(1))), 0, true);
    EXPECT_FALSE(svg2.is_open());
    svg2.draw(square(0, 0, 1), "red");
    EXPECT_FALSE(svg2.Close());
    EXPECT_TRUE(fs::is_directory(taken));
    EXPECT_EQ(files_in_dir(), 2u); // blocker and the folder
}

TEST_F(SvgWriterTest, CreatesMissingFoldersAndReplacesOldPicture)
{
    const std::string p = path("a/b/c/pic.svg");
    {
        SVG svg(p, BoundingBox(Point(0, 0), Point(s(1), s(1))), 0, true);
        svg.draw(square(0, 0, 1), "red");
    } // the destructor finishes the picture
    ASSERT_TRUE(fs::exists(p));
    EXPECT_NE(slurp(p).find("fill: red"), std::string::npos);

    SVG svg;
    ASSERT_TRUE(svg.open(p.c_str()));
    svg.draw(square(0, 0, 1), "blue");
    ASSERT_TRUE(svg.Close());
    const std::string text = slurp(p);
    EXPECT_NE(text.find("<svg height=\"2000.000000\" width=\"2000.000000\""), std::string::npos);
    EXPECT_EQ(text.find("fill: red"), std::string::npos);
    EXPECT_NO_THROW(parse_svg(text));
}

TEST_F(SvgWriterTest, EmptySurfaceListGivesMarginOnlyPicture)
{
    const std::string p = path("empty.svg");
    EXPECT_TRUE(export_to_svg(p.c_str(), Surfaces{}, 0.5f));
    const std::string text = slurp(p);
    EXPECT_NE(text.find("<svg height=\"20.000000\" width=\"20.000000\""), std::string::npos);
    EXPECT_EQ(count(text, "<path"), 0u);
    EXPECT_EQ(count(text, "<circle"), 0u);
}

TEST_F(SvgWriterTest, SurfaceCollectionWithLegendAndLabels)
{
    SurfaceCollection sc;
    sc.surfaces.emplace_back(SurfaceType::Top, ExPolygon(square(0, 0, 10)));
    sc.surfaces.emplace_back(SurfaceType::Bottom, ExPolygon(square(20, 0, 10)));
    const std::string p = path("surfaces.svg");
    ASSERT_TRUE(sc.export_to_svg(p.c_str(), true));
    const std::string text = slurp(p);
    EXPECT_NE(text.find("fill: rgb(255,0,0)"), std::string::npos);
    EXPECT_NE(text.find("fill: rgb(0,255,0)"), std::string::npos);
    EXPECT_EQ(count(text, "fill-opacity=\"0.500000\""), 2u);
    EXPECT_EQ(count(text, "r=\"10\""), 9u); // nine legend entries
    EXPECT_NE(text.find(">internal void</text>"), std::string::npos);
    EXPECT_NE(text.find(">1</text>"), std::string::npos);
    // Box: x 0..81 mm (legend wider than the squares), y 0..13 mm, plus 1 mm margin.
    EXPECT_NE(text.find("<svg height=\"150.000000\" width=\"830.000000\""), std::string::npos);
    EXPECT_NO_THROW(parse_svg(text));
}

TEST_F(SvgWriterTest, MultiGroupExportLegendRows)
{
    std::vector<std::pair<ExPolygons, SVG::ExPolygonAttributes>> groups;
    const char *names[] = { "one", "two", "three", "four" };
    for (int i = 0; i < 4; ++i) {
        SVG::ExPolygonAttributes attr(names[i], "red", 0.5f);
        attr.outline_width = i == 0 ? s(0.1) : 0;
        attr.radius_points = i == 1 ? s(0.2) : 0;
        attr.color_holes = "cyan";
        ExPolygon e(square(10. * i, 0, 5));
        e.holes.push_back(square(10. * i + 1, 1, 1));
        e.holes.back().reverse();
        groups.emplace_back(ExPolygons{ e }, attr);
    }
    groups.emplace_back(ExPolygons{ ExPolygon(square(0, 10, 1)) }, SVG::ExPolygonAttributes("", "blue", 1.f)); // no legend entry
    const std::string p = path("groups.svg");
    ASSERT_TRUE(SVG::export_expolygons(p, groups));
    const std::string text = slurp(p);

    // Legend dots: <circle cx="X" cy="Y" r="10" fill="red"/>
    std::vector<std::pair<double, double>> pos;
    for (size_t at = text.find("<circle cx=\""); at != std::string::npos; at = text.find("<circle cx=\"", at + 1)) {
        const size_t end = text.find("/>", at);
        const std::string elem = text.substr(at, end - at);
        if (elem.find("r=\"10\" fill=\"red\"") == std::string::npos)
            continue;
        const size_t cx = elem.find("cx=\"") + 4, cy = elem.find("cy=\"") + 4;
        pos.emplace_back(std::stod(elem.substr(cx)), std::stod(elem.substr(cy)));
    }
    ASSERT_EQ(pos.size(), 4u);
    EXPECT_DOUBLE_EQ(pos[1].first - pos[0].first, 200.);
    EXPECT_DOUBLE_EQ(pos[2].first - pos[1].first, 200.);
    EXPECT_DOUBLE_EQ(pos[3].first, pos[0].first);          // second row starts at x0 again
    EXPECT_NEAR(pos[0].second - pos[3].second, 13., 1e-3); // 1.3 mm higher up
    EXPECT_DOUBLE_EQ(pos[0].second, pos[2].second);
    EXPECT_DOUBLE_EQ(pos[0].first, 20.);                   // 1 mm margin + 1 mm indent

    // Outlines of the first group only (contour red, hole cyan), dots of the second (4 + 4 vertices).
    EXPECT_EQ(count(text, "fill: none; stroke: red; stroke-width: 1.000000"), 1u);
    EXPECT_EQ(count(text, "fill: none; stroke: cyan; stroke-width: 1.000000"), 1u);
    EXPECT_EQ(count(text, "r=\"2\" style=\"stroke: none; fill: black\""), 8u);
    EXPECT_EQ(count(text, ">one</text>") + count(text, ">four</text>"), 2u);
    EXPECT_NO_THROW(parse_svg(text));

    EXPECT_FALSE(SVG::export_expolygons(path("none.svg"), {}));
    EXPECT_FALSE(fs::exists(path("none.svg")));
}

} // namespace
