#include "core/format/svg/SvgReader.hpp"

#include "core/Exception.hpp"
#include "core/utils/LogCapture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include "support/TestData.hpp"

using namespace Kerfa;

namespace {

std::string svg(const std::string &attrs, const std::string &body)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + attrs + ">" + body + "</svg>";
}

void expect_bounds(const SvgBounds &b, float x0, float y0, float x1, float y1, float tol = 1e-4f)
{
    EXPECT_NEAR(b[0], x0, tol);
    EXPECT_NEAR(b[1], y0, tol);
    EXPECT_NEAR(b[2], x1, tol);
    EXPECT_NEAR(b[3], y1, tol);
}

} // namespace

TEST(SvgReader, RectWithViewBoxAndTransformInMillimetres)
{
    // 100 user units span 100 mm; translate then scale applies right to left.
    const SvgImage img = read_svg(svg("width=\"100mm\" height=\"50mm\" viewBox=\"0 0 100 50\"",
                                      "<rect id=\"r1\" x=\"10\" y=\"10\" width=\"20\" height=\"10\" "
                                      "transform=\"translate(5,0) scale(0.5)\"/>"));
    EXPECT_NEAR(img.width, 100.f, 1e-4f);
    EXPECT_NEAR(img.height, 50.f, 1e-4f);
    ASSERT_EQ(img.shapes.size(), 1u);
    const SvgShape &s = img.shapes[0];
    EXPECT_EQ(s.id, "r1");
    EXPECT_TRUE(s.visible);
    EXPECT_EQ(s.fill.type, SvgPaintType::Color);
    EXPECT_EQ(s.stroke.type, SvgPaintType::None);
    ASSERT_EQ(s.paths.size(), 1u);
    const SvgPath &p = s.paths[0];
    EXPECT_TRUE(p.closed);
    // Four straight edges, each a cubic with controls at the thirds.
    ASSERT_EQ(p.points.size(), 13u);
    EXPECT_EQ(p.points.front(), p.points.back());
    for (size_t i = 0; i + 3 < p.points.size(); i += 3) {
        const SvgPoint &a = p.points[i], &b = p.points[i + 3];
        EXPECT_NEAR(p.points[i + 1].x, a.x + (b.x - a.x) / 3.f, 1e-4f);
        EXPECT_NEAR(p.points[i + 2].y, b.y - (b.y - a.y) / 3.f, 1e-4f);
    }
    expect_bounds(p.bounds, 10.f, 5.f, 20.f, 10.f);
    expect_bounds(s.bounds, 10.f, 5.f, 20.f, 10.f);
}

TEST(SvgReader, UnitsAndResolution)
{
    // 96 px are one inch at 96 dpi; absolute units convert through inches.
    const std::string doc = svg("", "<rect width=\"96\" height=\"1in\"/><line x1=\"0\" y1=\"0\" x2=\"10mm\" y2=\"0\" stroke=\"black\"/>");
    const SvgImage mm = read_svg(doc, "mm", 96.f);
    ASSERT_EQ(mm.shapes.size(), 2u);
    expect_bounds(mm.shapes[0].bounds, 0.f, 0.f, 25.4f, 25.4f);
    expect_bounds(mm.shapes[1].bounds, 0.f, 0.f, 10.f, 0.f);
    const SvgImage px = read_svg(doc, "px", 96.f);
    expect_bounds(px.shapes[0].bounds, 0.f, 0.f, 96.f, 96.f);
    const SvgImage in72 = read_svg(doc, "in", 72.f);
    expect_bounds(in72.shapes[0].bounds, 0.f, 0.f, 96.f / 72.f, 1.f);
    EXPECT_THROW(read_svg(doc, "furlong", 96.f), InvalidArgument);
    EXPECT_THROW(read_svg(doc, "mm", 0.f), InvalidArgument);
}

TEST(SvgReader, HiddenShapesKeepTheirPlace)
{
    const SvgImage img = read_svg(svg("", R"svg(
        <rect id="a" width="1" height="1"/>
        <g display="none"><rect id="b" width="1" height="1" display="inline"/></g>
        <g visibility="hidden"><rect id="c" width="1" height="1"/><rect id="d" width="1" height="1" visibility="visible"/></g>
        <rect id="e" width="1" height="1" style="visibility:hidden"/>
        <defs><rect id="f" width="1" height="1"/></defs>)svg"), "px");
    ASSERT_EQ(img.shapes.size(), 5u);
    const char *ids[] = {"a", "b", "c", "d", "e"};
    const bool visible[] = {true, false, false, true, false};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(img.shapes[i].id, ids[i]);
        EXPECT_EQ(img.shapes[i].visible, visible[i]) << ids[i];
    }
}

TEST(SvgReader, StrokeStyleIsInheritedAndScaled)
{
    const SvgImage img = read_svg(svg("", R"svg(
        <g style="fill:none;stroke:#ff0000;stroke-width:2;stroke-linejoin:round;stroke-linecap:square;
                  stroke-dasharray:3,1;stroke-dashoffset:1;fill-rule:evenodd;stroke-miterlimit:7" transform="scale(2)">
          <path d="M0 0 L10 0"/>
          <path d="M0 0 L10 0" stroke-linejoin="bevel" stroke-dasharray="none" fill="blue"/>
        </g>
        <path d="M0 0 L1 1 L2 0" stroke-dasharray="1 2 3 4 5 6 7 8 9 10"/>)svg"), "px");
    ASSERT_EQ(img.shapes.size(), 3u);
    const SvgShape &a = img.shapes[0];
    EXPECT_EQ(a.fill.type, SvgPaintType::None);
    EXPECT_EQ(a.stroke.type, SvgPaintType::Color);
    EXPECT_EQ(a.stroke.color & 0xFFFFFFu, 0x0000FFu); // red in 0xBBGGRR order
    EXPECT_FLOAT_EQ(a.stroke_width, 4.f);
    EXPECT_EQ(a.stroke_line_join, SvgLineJoin::Round);
    EXPECT_EQ(a.stroke_line_cap, SvgLineCap::Square);
    EXPECT_EQ(a.fill_rule, SvgFillRule::EvenOdd);
    EXPECT_FLOAT_EQ(a.miter_limit, 7.f);
    ASSERT_EQ(a.stroke_dash_array.size(), 2u);
    EXPECT_FLOAT_EQ(a.stroke_dash_array[0], 6.f);
    EXPECT_FLOAT_EQ(a.stroke_dash_array[1], 2.f);
    EXPECT_FLOAT_EQ(a.stroke_dash_offset, 2.f);
    EXPECT_FALSE(a.paths[0].closed);

    const SvgShape &b = img.shapes[1];
    EXPECT_EQ(b.fill.type, SvgPaintType::Color);
    EXPECT_EQ(b.stroke_line_join, SvgLineJoin::Bevel);
    EXPECT_TRUE(b.stroke_dash_array.empty());

    // Outside the group: defaults again, and at most eight dash lengths.
    const SvgShape &c = img.shapes[2];
    EXPECT_EQ(c.stroke.type, SvgPaintType::None);
    EXPECT_EQ(c.fill.type, SvgPaintType::Color);
    EXPECT_FLOAT_EQ(c.stroke_width, 1.f);
    EXPECT_EQ(c.stroke_dash_array.size(), SvgShape::max_dashes);
}

TEST(SvgReader, ArcsAndQuadraticsBecomeCubics)
{
    const SvgImage img = read_svg(svg("", R"svg(
        <path d="M0 0 A10 10 0 0 1 20 0"/>
        <path d="M0 0 Q10 10 20 0"/>
        <path d="m0 0 h10 v10 z m20 0 h5 l0 5 z"/>)svg"), "px");
    ASSERT_EQ(img.shapes.size(), 3u);

    // Every segment end of the half circle lies on the circle.
    const SvgPath &arc = img.shapes[0].paths.at(0);
    ASSERT_GE(arc.points.size(), 7u);
    ASSERT_EQ((arc.points.size() - 1) % 3, 0u);
    for (size_t i = 0; i < arc.points.size(); i += 3)
        EXPECT_NEAR(std::hypot(arc.points[i].x - 10.f, arc.points[i].y), 10.f, 1e-3f);
    EXPECT_NEAR(arc.points.back().x, 20.f, 1e-4f);
    expect_bounds(arc.bounds, 0.f, -10.f, 20.f, 0.f, 1e-2f);

    const SvgPath &quad = img.shapes[1].paths.at(0);
    ASSERT_EQ(quad.points.size(), 4u);
    EXPECT_NEAR(quad.points[1].x, 20.f / 3.f, 1e-4f);
    EXPECT_NEAR(quad.points[1].y, 20.f / 3.f, 1e-4f);
    EXPECT_NEAR(quad.points[2].x, 40.f / 3.f, 1e-4f);
    expect_bounds(quad.bounds, 0.f, 0.f, 20.f, 5.f);

    // Two closed subpaths with relative commands.
    const SvgShape &two = img.shapes[2];
    ASSERT_EQ(two.paths.size(), 2u);
    EXPECT_TRUE(two.paths[0].closed);
    EXPECT_TRUE(two.paths[1].closed);
    expect_bounds(two.paths[1].bounds, 20.f, 0.f, 25.f, 5.f);
    expect_bounds(two.bounds, 0.f, 0.f, 25.f, 10.f);
}

TEST(SvgReader, BasicShapes)
{
    const SvgImage img = read_svg(svg("", R"svg(
        <circle cx="5" cy="5" r="5"/>
        <ellipse cx="0" cy="0" rx="4" ry="2"/>
        <line x1="0" y1="0" x2="3" y2="4"/>
        <polyline points="0,0 1,0 1,1"/>
        <polygon points="0,0 1,0 1,1"/>
        <rect width="0" height="5"/>)svg"), "px");
    ASSERT_EQ(img.shapes.size(), 5u);
    expect_bounds(img.shapes[0].bounds, 0.f, 0.f, 10.f, 10.f, 1e-3f);
    EXPECT_TRUE(img.shapes[0].paths[0].closed);
    expect_bounds(img.shapes[1].bounds, -4.f, -2.f, 4.f, 2.f, 1e-3f);
    EXPECT_FALSE(img.shapes[2].paths[0].closed);
    EXPECT_FALSE(img.shapes[3].paths[0].closed);
    EXPECT_EQ(img.shapes[3].paths[0].points.size(), 7u);
    EXPECT_TRUE(img.shapes[4].paths[0].closed);
}

TEST(SvgReader, MalformedInputGivesClearErrors)
{
    struct Case { const char *name; std::string text; const char *message; };
    const Case cases[] = {
        {"not xml", "this is not xml", "not well-formed XML"},
        {"unclosed", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect", "not well-formed XML"},
        {"empty", "", "not well-formed XML"},
        {"wrong root", "<html/>", "root element is not <svg>"},
        {"bad path", svg("", "<path d=\"M 0 0 L x\"/>"), "Invalid SVG"},
        {"bad transform", svg("", "<rect width=\"1\" height=\"1\" transform=\"rotate(\"/>"), "Invalid SVG"},
        {"negative dash", svg("", "<path d=\"M0 0 L1 1\" stroke-dasharray=\"1 -2\"/>"), "Invalid SVG"},
    };
    for (const Case &c : cases) {
        try {
            read_svg(c.text, "mm", 96.f);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const RuntimeError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
    EXPECT_THROW(read_svg_file("/nonexistent/drawing.svg"), RuntimeError);
    EXPECT_TRUE(read_svg(svg("", "")).shapes.empty());
}

namespace {

std::string svg_fixture(const char *name) { return KerfaTest::test_data_dir() + "/fuzz/svg/" + name; }

bool all_finite(const SvgShape &shape)
{
    for (const SvgPath &path : shape.paths)
        for (const SvgPoint &p : path.points)
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                return false;
    return true;
}

} // namespace

TEST(SvgReader, OverwideStrokeIsDroppedWithAWarningOnlyWhenDrawn)
{
    // A width beyond float range cannot be drawn: the stroke goes, the fill
    // stays, and the user hears of it only if the stroke would have shown.
    const std::string body = R"svg(
        <rect id="drawn" x="0" y="0" width="10" height="10" stroke="black" stroke-width="1e300"/>
        <rect id="undrawn" x="0" y="0" width="10" height="10" stroke="none" stroke-width="1e300"/>)svg";
    KerfaTest::LogCapture log;
    const SvgImage img = read_svg(svg("", body));
    ASSERT_EQ(img.shapes.size(), 2u);
    for (const SvgShape &shape : img.shapes) {
        EXPECT_EQ(shape.stroke.type, SvgPaintType::None) << shape.id;
        EXPECT_EQ(shape.fill.type, SvgPaintType::Color) << shape.id;
    }
    EXPECT_EQ(log.count(boost::log::trivial::warning, "too wide"), 1);
    EXPECT_EQ(log.count(boost::log::trivial::warning, "\"drawn\""), 1);
}

TEST(SvgReader, NonAsciiValuesNeverReachTheParser)
{
    // Colour keywords and other parsed values with bytes above 127 aborted in
    // the library's character-class lookup; they are dropped, the rest stays.
    const SvgImage img = read_svg_file(svg_fixture("colour_keyword_non_ascii.svg"));
    ASSERT_EQ(img.shapes.size(), 2u);
    const SvgShape &keyword = img.shapes[0];
    EXPECT_EQ(keyword.id, "keyword");
    EXPECT_EQ(keyword.fill.type, SvgPaintType::Color);
    EXPECT_EQ(keyword.fill.color, 0xFF000000u); // the default black
    EXPECT_EQ(keyword.stroke.type, SvgPaintType::None);
    EXPECT_FLOAT_EQ(keyword.stroke_width, 0.5f);
    const SvgShape &styled = img.shapes[1];
    EXPECT_EQ(styled.fill.color, 0xFF000000u);
    EXPECT_EQ(styled.stroke.type, SvgPaintType::Color);
    EXPECT_EQ(styled.stroke.color, 0xFFFF0000u); // blue
    EXPECT_FLOAT_EQ(styled.stroke_width, 1.f);
    expect_bounds(styled.bounds, 5.f, 0.f, 9.f, 4.f);

    // Every parsed attribute, in the attribute and in a style.
    for (const char *attr : {"d", "transform", "stroke-width", "stroke-dasharray", "stroke-linejoin", "visibility",
                             "opacity", "fill-rule"}) {
        const std::string bad = "0\xC3\xA9", name = attr;
        const std::string geometry = name == "d" ? "" : " d=\"M0 0 L1 0 L1 1\"";
        const std::string doc = svg("", "<path" + geometry + " " + name + "=\"" + bad + "\"/>" +
                                            "<path d=\"M0 0 L1 0 L1 1\" style=\"" + name + ":" + bad + "\"/>");
        SvgImage parsed;
        ASSERT_NO_THROW(parsed = read_svg(doc, "px")) << attr;
        EXPECT_EQ(parsed.shapes.size(), std::string(attr) == "d" ? 1u : 2u) << attr;
    }
}

TEST(SvgReader, ArcsAreCheckedBeforeConversion)
{
    // Zero radii draw straight lines (they ended in NaN and a failed
    // allocation); the relative arc and the close follow on.
    const SvgImage img = read_svg_file(svg_fixture("arc_zero_radius.svg"));
    ASSERT_EQ(img.shapes.size(), 1u);
    ASSERT_EQ(img.shapes[0].paths.size(), 1u);
    const SvgPath &zero = img.shapes[0].paths[0];
    EXPECT_TRUE(zero.closed);
    ASSERT_EQ(zero.points.size(), 10u);
    const SvgPoint corners[] = {{0.f, 0.f}, {10.f, 0.f}, {10.f, 10.f}, {0.f, 0.f}};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(zero.points[3 * i], corners[i]) << i;
    for (size_t i = 0; i + 3 < zero.points.size(); i += 3)
        EXPECT_NEAR(zero.points[i + 1].x, zero.points[i].x + (zero.points[i + 3].x - zero.points[i].x) / 3.f, 1e-5f);

    struct Case { const char *d; size_t segments; float min_y; float max_y; };
    const Case cases[] = {
        // A half circle below the chord.
        {"M0 0 A5 5 0 0 1 10 0", 2, -5.f, 0.f},
        // Radii too small are scaled up to reach the end point.
        {"M0 0 A1 1 0 0 0 10 0", 2, 0.f, 5.f},
        // Large arc of a circle through both ends: three quarters of a turn.
        {"M0 0 A5 5 0 1 0 5 5", 3, 0.f, 10.f},
        // Rotation of a circle changes nothing.
        {"M0 0 A5 5 45 0 1 10 0", 2, -5.f, 0.f},
        // Radii whose squares leave the double range: straight.
        {"M0 0 A1e-300 1e-300 0 0 1 10 0", 1, 0.f, 0.f},
        {"M0 0 A1e300 1e300 0 0 1 10 0", 1, 0.f, 0.f},
    };
    for (const Case &c : cases) {
        SvgImage arc;
        ASSERT_NO_THROW(arc = read_svg(svg("", std::string("<path d=\"") + c.d + "\"/>"), "px")) << c.d;
        ASSERT_EQ(arc.shapes.size(), 1u) << c.d;
        const SvgPath &path = arc.shapes[0].paths.at(0);
        EXPECT_EQ(path.points.size(), 1 + 3 * c.segments) << c.d;
        EXPECT_TRUE(all_finite(arc.shapes[0])) << c.d;
        EXPECT_NEAR(path.bounds[1], c.min_y, 1e-3f) << c.d;
        EXPECT_NEAR(path.bounds[3], c.max_y, 1e-3f) << c.d;
        EXPECT_EQ(path.points.back(), (c.segments == 3 ? SvgPoint{5.f, 5.f} : SvgPoint{10.f, 0.f})) << c.d;
    }
    // An arc back to its own start is left out.
    EXPECT_TRUE(read_svg(svg("", "<path d=\"M3 3 A5 5 0 0 1 3 3\"/>"), "px").shapes.empty());
}

TEST(SvgReader, NumbersBeyondTheFloatRangeAreDropped)
{
    // Transforms blowing coordinates past the float range drop their path;
    // stroke widths past it drop the stroke; the document still reads.
    const SvgImage img = read_svg(svg("", R"svg(
        <g transform="scale(1e200)"><path id="far" d="M0 0 L1e200 0 L1e200 1e200"/><path d="M0 0 L1 1"/></g>
        <path id="wide" d="M0 0 L1 0" stroke="black" stroke-width="1e300" transform="scale(1e10)"/>
        <rect id="ok" width="1" height="1"/>)svg"), "px");
    ASSERT_EQ(img.shapes.size(), 4u);
    for (const SvgShape &s : img.shapes)
        EXPECT_TRUE(all_finite(s)) << s.id;
    EXPECT_TRUE(img.shapes[0].paths.empty());
    EXPECT_EQ(img.shapes[1].paths.size(), 0u);
    EXPECT_EQ(img.shapes[2].paths.size(), 1u);
    EXPECT_EQ(img.shapes[2].stroke.type, SvgPaintType::None);
    EXPECT_EQ(img.shapes[3].paths.size(), 1u);
}
