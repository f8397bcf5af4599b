// JSON forms of extrusion entities: every kind round trips, kinds the cache
// does not know, derived loops. (Kept apart from the geometry forms: the JSON
// library's templates make one unit slow to compile.)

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
