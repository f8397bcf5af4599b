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

TEST(SlicedDataJson, DecodingKeepsTheReversibilityOfTheTarget)
{
    ExtrusionPath reversible(ExtrusionRole::InnerWall, 0.04, 0.4f, 0.2f, true);
    ExtrusionPath fixed(ExtrusionRole::InnerWall, 0.04, 0.4f, 0.2f, false);
    json j;
    to_json(j, fixed);
    from_json(j, reversible);
    EXPECT_TRUE(reversible.can_reverse());
}

ExtrusionPath wall(coord_t x)
{
    ExtrusionPath p(ExtrusionRole::OuterWall, 0.04, 0.45f, 0.2f);
    p.polyline.points = { Point::new_scale(double(x), 0.), Point::new_scale(double(x) + 10., 0.) };
    return p;
}

// A kind the cache does not know.
struct Foreign : ExtrusionEntity
{
    ExtrusionEntity *clone() const override { return new Foreign(*this); }
    ExtrusionEntity *clone_move() override { return new Foreign(std::move(*this)); }
    void reverse() override {}
    const Point &first_point() const override { return m_point; }
    const Point &last_point() const override { return m_point; }
    Polyline as_polyline() const override { return Polyline(); }
    void collect_polylines(Polylines &) const override {}
    void collect_points(Points &) const override {}
    double min_mm3_per_mm() const override { return 0; }
    double total_volume() const override { return 0; }
    double length() const override { return 0; }
    ExtrusionRole role() const override { return ExtrusionRole::Undefined; }
    bool can_reverse() const override { return false; }
    void polygons_covered_by_width(Polygons &, float) const override {}
    void polygons_covered_by_spacing(Polygons &, float) const override {}
    Point m_point;
};

TEST(SlicedDataJson, EntitiesOfEveryKindRoundTrip)
{
    ExtrusionEntityCollection nested;
    nested.no_sort = true;
    nested.entities.push_back(new ExtrusionPath(wall(0)));
    nested.entities.push_back(new ExtrusionMultiPath(ExtrusionPaths{ wall(20), wall(30) }));
    nested.entities.push_back(new ExtrusionLoop(ExtrusionPaths{ wall(40) }, elrHole));
    nested.entities.push_back(new ExtrusionLoop(elrDefault)); // no paths
    nested.entities.push_back(new ExtrusionEntityCollection());
    ExtrusionEntityCollection top;
    top.entities.push_back(nested.clone());

    json j;
    json scratch = json::array();
    ASSERT_TRUE(convert_extrusion_to_json(j, scratch, &top));
    EXPECT_EQ(j["entity_type"], "collection");
    const json &inner = j["entities"][0];
    EXPECT_EQ(inner["entities"][0]["entity_type"], "path");
    EXPECT_EQ(inner["entities"][1]["entity_type"], "multipath");
    EXPECT_EQ(inner["entities"][2]["loop_role"], int(elrHole));
    EXPECT_EQ(inner["entities"][3]["paths"], json::array());
    EXPECT_EQ(inner["entities"][4]["entities"], json::array());

    ExtrusionEntityCollection read;
    ASSERT_TRUE(convert_extrusion_from_json(json::parse(j.dump()), read));
    ASSERT_EQ(read.entities.size(), 1u);
    const auto *outer = dynamic_cast<const ExtrusionEntityCollection *>(read.entities[0]);
    ASSERT_NE(outer, nullptr);
    const auto *back = dynamic_cast<const ExtrusionEntityCollection *>(outer->entities.at(0));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->no_sort);
    ASSERT_EQ(back->entities.size(), 5u);
    EXPECT_EQ(dynamic_cast<const ExtrusionPath *>(back->entities[0])->polyline.points, wall(0).polyline.points);
    EXPECT_EQ(dynamic_cast<const ExtrusionMultiPath *>(back->entities[1])->paths.size(), 2u);
    const auto *loop = dynamic_cast<const ExtrusionLoop *>(back->entities[2]);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->loop_role(), elrHole);
    EXPECT_EQ(loop->paths.front().role(), ExtrusionRole::OuterWall);
    EXPECT_TRUE(dynamic_cast<const ExtrusionLoop *>(back->entities[3])->paths.empty());
    EXPECT_TRUE(dynamic_cast<const ExtrusionEntityCollection *>(back->entities[4])->empty());
}

TEST(SlicedDataJson, UnknownEntitiesAreLeftOutWhenWrittenAndFailWhenRead)
{
    ExtrusionEntityCollection collection;
    collection.entities.push_back(new ExtrusionPath(wall(0)));
    collection.entities.push_back(new Foreign());
    collection.entities.push_back(new ExtrusionPath(wall(20)));
    json j;
    json scratch = json::array();
    ASSERT_TRUE(convert_extrusion_to_json(j, scratch, &collection));
    EXPECT_EQ(j["entities"].size(), 2u);
    Foreign foreign;
    json f;
    json f_scratch = json::array();
    EXPECT_FALSE(convert_extrusion_to_json(f, f_scratch, &foreign));
    EXPECT_FALSE(convert_extrusion_to_json(f, f_scratch, nullptr));

    // A nested unknown kind fails every enclosing collection; nothing is
    // appended to the target.
    json outer = json::object({ { "entity_type", "collection" }, { "no_sort", false },
                                { "entities", json::array({ j }) } });
    outer["entities"][0]["entities"][1]["entity_type"] = "spline";
    ExtrusionEntityCollection target;
    EXPECT_FALSE(convert_extrusion_from_json(outer, target));
    EXPECT_TRUE(target.empty());

    // A path entity without its path, or a non-boolean no_sort, is an error.
    ExtrusionEntityCollection other;
    EXPECT_THROW(convert_extrusion_from_json(json::parse(R"({"entity_type": "path", "paths": []})"), other), std::exception);
    EXPECT_THROW(convert_extrusion_from_json(json::parse(R"({"entity_type": "collection", "no_sort": 0, "entities": []})"), other),
                 std::exception);
    EXPECT_TRUE(other.empty());
}

TEST(SlicedDataJson, DerivedLoopsAreWrittenAsPlainLoops)
{
    ExtrusionLoop square(elrDefault);
    for (int i = 0; i < 4; ++i) {
        ExtrusionPath side = wall(0);
        side.polyline.points.front().rotate(M_PI / 2 * i, Point::new_scale(5., 5.));
        side.polyline.points.back().rotate(M_PI / 2 * i, Point::new_scale(5., 5.));
        square.paths.push_back(side);
    }
    ExtrusionLoopSloped sloped(square.paths, 0., 2., scale_(1.), 0.5);
    json j;
    json scratch = json::array();
    ASSERT_TRUE(convert_extrusion_to_json(j, scratch, &sloped));
    EXPECT_EQ(j["entity_type"], "loop");
    ExtrusionEntityCollection read;
    ASSERT_TRUE(convert_extrusion_from_json(j, read));
    EXPECT_EQ(typeid(*read.entities.front()), typeid(ExtrusionLoop));
}

} // namespace
