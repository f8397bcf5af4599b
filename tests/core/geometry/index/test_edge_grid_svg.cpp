#include "core/geometry/index/EdgeGrid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "core/format/svg/SvgReader.hpp"

using namespace Kerfa;
namespace fs = std::filesystem;

namespace {

coord_t mm(double v) { return coord_t(std::llround(v / SCALING_FACTOR)); }

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size()))
        ++n;
    return n;
}

TEST(EdgeGridSvg, CrossingEdgesDrawn)
{
    const fs::path dir = fs::temp_directory_path() / ("kerfa_edge_grid_svg_" + std::to_string(getpid()));
    fs::remove_all(dir);
    const std::string file = (dir / "pictures" / "crossings.svg").string();

    const Polygons polygons {
        Polygon({ Point(0, 0), Point(mm(10), mm(10)), Point(mm(10), 0), Point(0, mm(10)) }),     // figure eight
        Polygon({ Point(mm(20), 0), Point(mm(25), 0), Point(mm(25), mm(5)), Point(mm(20), mm(5)) }), // simple square
    };
    ASSERT_TRUE(export_intersections_to_svg(file, polygons));

    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    // Page: 25 x 10 mm plus 1 mm on every side.
    EXPECT_NE(text.find("<svg height=\"120.000000\" width=\"270.000000\""), std::string::npos);
    EXPECT_GE(count(text, "style=\"fill: gray;"), 2u);
    EXPECT_NE(text.find("fill-opacity=\"0.250000\""), std::string::npos);
    // Only the figure eight is marked; the crossing pair is two red segments 0.01 mm wide.
    EXPECT_EQ(count(text, "stroke: green"), 1u);
    EXPECT_EQ(count(text, "stroke: black; stroke-width: 2.000000"), 2u);
    EXPECT_EQ(count(text, "stroke: black; stroke-width: 0.100000"), 1u);
    EXPECT_EQ(count(text, "<line "), 2u);
    EXPECT_EQ(count(text, "stroke: red; stroke-width: 0.100000"), 2u);
    // Edge 0 from (0,0) to (10,10) mm: SVG (10,110) to (110,10).
    EXPECT_NE(text.find("<line x1=\"10.000000\" y1=\"110.000000\" x2=\"110.000000\" y2=\"10.000000\""), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 7), "</svg>\n");
    try {
        read_svg(text, "px");
    } catch (const std::exception &e) {
        // The reader may not know every style property; the XML must parse.
        EXPECT_EQ(std::string(e.what()).find("not well-formed"), std::string::npos) << e.what();
    }

    // A folder cannot be made below a regular file.
    std::ofstream(dir / "blocker") << "x";
    EXPECT_FALSE(export_intersections_to_svg((dir / "blocker" / "x.svg").string(), polygons));
    fs::remove_all(dir);
}

} // namespace
