// JSON forms of geometry and extrusion paths: round trips of every form, the
// exact text of the parts readers of other programs see, and input outside
// the forms failing with the JSON library's errors.

#include "core/geometry/primitives/ArcFitter.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Polyline.hpp"
#include "core/geometry/primitives/Surface.hpp"
#include "core/print/ExtrusionEntity.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/ExtrusionLoopSloped.hpp"
#include "core/print/SlicedDataJson.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <typeinfo>

using namespace Kerfa;
using json = nlohmann::json;

namespace {

template<class T> T round_trip(const T &value, json *written = nullptr)
{
    json j;
    to_json(j, value);
    // Through the text, as the cache stores it.
    const json back = json::parse(j.dump(4));
    if (written != nullptr)
        *written = back;
    T out;
    from_json(back, out);
    return out;
}

ArcSegment sample_arc()
{
    ArcSegment arc;
    arc.center      = Point(-5, 7);
    arc.radius      = 1234.5;
    arc.valid       = true;
    arc.length      = 99.25;
    arc.sweep       = -1.5;
    arc.start_polar = 0.25;
    arc.end_polar   = 5.75;
    arc.start_pt    = Point(-1000000000000LL, 3);
    arc.end_pt      = Point(4, -5);
    arc.orientation = ArcOrientation::clockwise;
    return arc;
}

TEST(SlicedDataJson, PointListsAndExPolygons)
{
    const Points points { Point(-3, 4), Point(5, -6), Point(INT64_C(-4000000000000), 7) };
    json j;
    EXPECT_EQ(round_trip(points, &j), points);
    EXPECT_EQ(j, json::parse("[-3, 4, 5, -6, -4000000000000, 7]"));

    // An odd last element is ignored; scalars and null hold no points.
    Points read;
    from_json(json::parse("[1, 2, 3, 4, 5]"), read);
    EXPECT_EQ(read, (Points{ Point(1, 2), Point(3, 4) }));
    for (const char *text : { "null", "7", "\"xy\"", "{}" }) {
        Points none;
        from_json(json::parse(text), none);
        EXPECT_TRUE(none.empty()) << text;
    }

    ExPolygon square;
    square.contour.points = { Point(0, 0), Point(10, 0), Point(10, 10), Point(0, 10) };
    EXPECT_EQ(round_trip(square, &j).contour.points, square.contour.points);
    EXPECT_EQ(j["holes"], json::array()) << "no holes is the empty array";
    square.holes.emplace_back(Points{ Point(2, 2), Point(2, 4), Point(4, 4) });
    const ExPolygon with_hole = round_trip(square);
    ASSERT_EQ(with_hole.holes.size(), 1u);
    EXPECT_EQ(with_hole.holes.front().points, square.holes.front().points);

    EXPECT_TRUE(round_trip(ExPolygon()).contour.points.empty());
    ExPolygon null_holes;
    from_json(json::parse(R"({"contour": [1, 2, 3, 4, 5, 6], "holes": null})"), null_holes);
    EXPECT_EQ(null_holes.contour.points.size(), 3u);
    EXPECT_TRUE(null_holes.holes.empty());
}

TEST(SlicedDataJson, BoundingBoxIsFourIntegers)
{
    json j;
    to_json(j, BoundingBox(Point(-1, -2), Point(3, 4)));
    EXPECT_EQ(j, json::parse("[-1, -2, 3, 4]"));
}

TEST(SlicedDataJson, PolylinesWithArcFittingRecords)
{
    Polyline polyline;
    polyline.points = { Point(0, 0), Point(10, 0), Point(20, 5), Point(30, 15) };
    polyline.fitting_result = { PathFittingData(0, 1, EMovePathType::straight),
                                PathFittingData(1, 3, EMovePathType::arc_clockwise, sample_arc()) };
    json j;
    const Polyline back = round_trip(polyline, &j);
    EXPECT_EQ(back.points, polyline.points);
    ASSERT_EQ(back.fitting_result.size(), 2u);
    EXPECT_FALSE(j["arc_fitting"][0].contains("arc_data")) << "a straight run writes no arc";
    EXPECT_FALSE(back.fitting_result[0].arc.valid);
    EXPECT_EQ(back.fitting_result[0].arc.center, Point(0, 0));
    EXPECT_EQ(back.fitting_result[0].kind, EMovePathType::straight);
    const PathFittingData &arc_record = back.fitting_result[1];
    EXPECT_EQ(arc_record.first_index, 1u);
    EXPECT_EQ(arc_record.last_index, 3u);
    EXPECT_EQ(arc_record.kind, EMovePathType::arc_clockwise);
    const ArcSegment want = sample_arc();
    EXPECT_TRUE(arc_record.arc.valid);
    EXPECT_EQ(arc_record.arc.center, want.center);
    EXPECT_EQ(arc_record.arc.radius, want.radius);
    EXPECT_EQ(arc_record.arc.length, want.length);
    EXPECT_EQ(arc_record.arc.sweep, want.sweep);
    EXPECT_EQ(arc_record.arc.start_polar, want.start_polar);
    EXPECT_EQ(arc_record.arc.end_polar, want.end_polar);
    EXPECT_EQ(arc_record.arc.start_pt, want.start_pt);
    EXPECT_EQ(arc_record.arc.end_pt, want.end_pt);
    EXPECT_EQ(arc_record.arc.orientation, want.orientation);

    EXPECT_EQ(round_trip(Polyline(), &j).fitting_result.size(), 0u);
    EXPECT_EQ(j["arc_fitting"], json::array());
    Polyline null_records;
    from_json(json::parse(R"({"points": [], "arc_fitting": null})"), null_records);
    EXPECT_TRUE(null_records.fitting_result.empty());
}

TEST(SlicedDataJson, ExtrusionPathsAndSurfaces)
{
    ExtrusionPath path(0.5, -3, ExtrusionRole::OuterWall, 0.0421, 0.45f, 0.2f);
    path.polyline.points = { Point(1, 2), Point(3, 4) };
    path.no_extrusion = true;
    json j;
    ExtrusionPath back = round_trip(path, &j);
    EXPECT_EQ(back.polyline.points, path.polyline.points);
    EXPECT_EQ(back.overhang_degree, 0.5);
    EXPECT_EQ(back.curve_degree, -3);
    EXPECT_EQ(back.mm3_per_mm, 0.0421);
    EXPECT_EQ(back.width, 0.45f);
    EXPECT_EQ(back.height, 0.2f);
    EXPECT_EQ(back.role(), ExtrusionRole::OuterWall);
    EXPECT_TRUE(back.no_extrusion);
    // The float is widened, not rounded to its decimal text.
    EXPECT_EQ(j["width"].dump(), "0.44999998807907104");

    Surface surface(SurfaceType::BottomBridge, ExPolygon());
    surface.expolygon.contour.points = { Point(0, 0), Point(5, 0), Point(5, 5) };
    surface.thickness = 0.6;
    surface.thickness_layers = 3;
    surface.bridge_angle = 1.25;
    surface.extra_perimeters = 2;
    Surface read(SurfaceType::Internal, ExPolygon());
    json s;
    to_json(s, surface);
    s["surface_type"] = double(int(SurfaceType::BottomBridge)); // a float where an integer is read
    from_json(s, read);
    EXPECT_EQ(read.surface_type, SurfaceType::BottomBridge);
    EXPECT_EQ(read.expolygon.contour.points, surface.expolygon.contour.points);
    EXPECT_EQ(read.thickness, 0.6);
    EXPECT_EQ(read.thickness_layers, 3);
    EXPECT_EQ(read.bridge_angle, 1.25);
    EXPECT_EQ(read.extra_perimeters, 2);
}

TEST(SlicedDataJson, InputOutsideTheFormsFails)
{
    ExtrusionPath path(ExtrusionRole::InnerWall, 0.04, 0.4f, 0.2f);
    path.polyline.points = { Point(1, 2), Point(3, 4) };
    json good;
    to_json(good, path);
    struct Row
    {
        const char *name;
        std::function<void(json &)> spoil;
    };
    const std::vector<Row> rows = {
        { "BooleanWrittenAsNumber", [](json &j) { j["no_extrusion"] = 1; } },
        { "MissingMember", [](json &j) { j.erase("mm3_per_mm"); } },
        { "TextForANumber", [](json &j) { j["width"] = "wide"; } },
        { "RecordsAsAnObject", [](json &j) { j["polyline"]["arc_fitting"] = json::object({ { "a", 1 } }); } },
        { "RecordsAsANumber", [](json &j) { j["polyline"]["arc_fitting"] = 3; } },
        { "PointsAsAnObjectOfTwo", [](json &j) { j["polyline"]["points"] = json::object({ { "x", 1 }, { "y", 2 } }); } },
        { "CoordinateAsText", [](json &j) { j["polyline"]["points"][1] = "2"; } },
        { "RoleBeyondTheRange", [](json &j) { j["role"] = 1e300; } },
        { "NotAnObject", [](json &j) { j = json::array({ 1, 2 }); } },
        { "ArcWithAShortPoint", [](json &j) {
              json arc;
              to_json(arc, sample_arc());
              arc["center"] = json::array({ 1 });
              j["polyline"]["arc_fitting"] = json::array({ json::object({ { "start_index", 0 }, { "end_index", 1 },
                                                                          { "path_type", 2 }, { "arc_data", arc } }) });
          } },
    };
    for (const Row &row : rows) {
        json bad = good;
        row.spoil(bad);
        ExtrusionPath out(ExtrusionRole::InnerWall);
        EXPECT_THROW(from_json(bad, out), std::exception) << row.name;
    }
    ExtrusionPath out(ExtrusionRole::InnerWall);
    EXPECT_NO_THROW(from_json(good, out));
}

} // namespace
