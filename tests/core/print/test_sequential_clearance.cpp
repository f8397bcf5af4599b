// Clearance of objects printed one after another: distances between
// instances and to excluded bed areas, heights against the gantry rod, the
// lid and the printable height, and the printing order it numbers.

#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Kerfa;

namespace {

struct Box
{
    const char *name;
    double x, y;
    double height = 10.;
};

struct Plate
{
    Model model;
    Print print;

    explicit Plate(const std::vector<Box> &boxes, const std::function<void(DynamicPrintConfig &)> &edit = nullptr)
    {
        for (const Box &b : boxes) {
            ModelObject *object = model.add_object(b.name, "", TriangleMesh(its_make_cube(10, 10, b.height)));
            object->add_instance()->set_offset(Vec3d(b.x, b.y, 0.));
        }
        DynamicPrintConfig config = DynamicPrintConfig::full_print_config();
        config.set_deserialize_strict("print_sequence", "by object");
        config.set_key_value("skirt_loops", new ConfigOptionInt(0));
        config.set_key_value("printable_height", new ConfigOptionFloat(200));
        if (edit)
            edit(config);
        print.apply(model, config);
    }

    StringObjectException check(Polygons *polygons = nullptr, std::vector<std::pair<Polygon, float>> *heights = nullptr)
    {
        return Print::sequential_print_clearance_valid(print, polygons, heights);
    }
    const ModelObject *object(size_t i) const { return print.model().objects[i].get(); }
};

const char *kClose   = " is too close to others, and collisions may be caused.";
const char *kExclude = " is too close to exclusion area, there may be collisions when printing.";
const char *kTall    = " is too tall, and collisions will be caused.";

TEST(SequentialClearance, InstancesTooCloseToEachOther)
{
    {
        Plate p({ { "a", 50, 50 } });
        Polygons polygons { Polygon() };
        EXPECT_TRUE(p.check(&polygons).empty());
        EXPECT_TRUE(polygons.empty()) << "the output is cleared first";
    }
    {
        // The later instance is reported, with its model object.
        Plate p({ { "a", 50, 50 }, { "b", 75, 50 } });
        Polygons polygons;
        const StringObjectException r = p.check(&polygons);
        EXPECT_EQ(r.text, std::string("b") + kClose);
        EXPECT_EQ(r.object, p.object(1));
        EXPECT_EQ(polygons.size(), 2u);
    }
    {
        // c collides with a and b but is reported once; a's hull, shared by
        // both collisions, comes back once. Two problems name no object.
        Plate p({ { "a", 50, 50 }, { "b", 75, 50 }, { "c", 62, 50 } });
        Polygons polygons;
        const StringObjectException r = p.check(&polygons);
        EXPECT_EQ(r.text, std::string("b") + kClose + "\n" + "c" + kClose);
        EXPECT_EQ(r.object, nullptr);
        EXPECT_EQ(polygons.size(), 3u);
    }
}

TEST(SequentialClearance, ShortObjectsKeepTwoMillimetres)
{
    // No clearance radius and no skirt: every hull grows by 1.9 mm when all
    // objects are below the nozzle height, so 3.8 mm apart is the limit.
    auto plate = [](double gap) {
        return std::make_unique<Plate>(std::vector<Box>{ { "a", 50, 50, 2. }, { "b", 60 + gap, 50, 2. } },
                                       [](DynamicPrintConfig &c) { c.set_key_value("extruder_clearance_radius", new ConfigOptionFloat(0)); });
    };
    EXPECT_EQ(plate(3.7)->check().text, std::string("b") + kClose);
    EXPECT_TRUE(plate(3.9)->check().text.empty());
}

TEST(SequentialClearance, InstanceOverAnExcludedArea)
{
    auto exclude = [](DynamicPrintConfig &c) { c.set_deserialize_strict("bed_exclude_area", "0x0,30x0,30x30,0x30"); };
    Plate over({ { "a", 20, 20 } }, exclude);
    const StringObjectException r = over.check();
    EXPECT_EQ(r.text, std::string("a") + kExclude);
    EXPECT_EQ(r.object, over.object(0));
    Plate beside({ { "a", 50, 50 } }, exclude);
    EXPECT_TRUE(beside.check().empty());
}

TEST(SequentialClearance, HeightAllowedByPlaceInTheOrder)
{
    struct Row
    {
        const char *name;
        std::vector<Box> boxes;
        std::string text;
        float allowed; // of the reported outline; 0 when none
    };
    const std::vector<Row> rows = {
        // Nothing printed later in its y band: the lid passes over it.
        { "LidHeightPasses", { { "a", 20, 20, 120. }, { "b", 150, 150 } }, "", 0.f },
        { "AboveTheLid", { { "a", 20, 20, 120.5 }, { "b", 150, 150 } }, std::string("a") + kTall, 120.f },
        // A later instance in the same y band: the rod passes over it.
        { "AboveTheRod", { { "a", 20, 150, 41. }, { "b", 150, 150 } }, std::string("a") + kTall, 40.f },
        { "RodHeightPasses", { { "a", 20, 150, 40. }, { "b", 150, 150 } }, "", 0.f },
        // The last one only has to fit the printer.
        { "LastOneBelowThePrintableHeight", { { "a", 20, 150 }, { "b", 150, 150, 150. } }, "", 0.f },
        { "LastOneAboveThePrintableHeight", { { "a", 20, 150 }, { "b", 150, 150, 201. } }, std::string("b") + kTall, 200.f },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Plate p(row.boxes);
        std::vector<std::pair<Polygon, float>> heights;
        EXPECT_EQ(p.check(nullptr, &heights).text, row.text);
        ASSERT_EQ(heights.size(), row.allowed > 0 ? 1u : 0u);
        if (!heights.empty()) {
            EXPECT_FLOAT_EQ(heights.front().second, row.allowed);
            EXPECT_FALSE(heights.front().first.points.empty());
        }
    }
}

TEST(SequentialClearance, HeightOutputIsAppendedAcrossCalls)
{
    Plate p({ { "a", 20, 150, 41. }, { "b", 150, 150 } });
    std::vector<std::pair<Polygon, float>> heights;
    p.check(nullptr, &heights);
    p.check(nullptr, &heights);
    EXPECT_EQ(heights.size(), 2u);
}

TEST(SequentialClearance, NumbersInstancesInModelOrder)
{
    Plate p({ { "a", 20, 20 }, { "b", 150, 20 }, { "c", 20, 150 } });
    int stale = 9;
    for (const auto &object : p.print.model().objects)
        object->instances.front()->arrange_order = stale--;
    EXPECT_TRUE(p.check().empty());
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(p.object(i)->instances.front()->arrange_order, int(i + 1));
}

TEST(SequentialClearance, ValidationMarksItsFindingsAsSequential)
{
    Plate p({ { "a", 50, 50 }, { "b", 75, 50 } });
    StringObjectException warning;
    Polygons polygons;
    std::vector<std::pair<Polygon, float>> heights;
    const StringObjectException r = p.print.validate(&warning, &polygons, &heights);
    EXPECT_EQ(r.type, StringObjectExceptionType::SequentialCollision);
    EXPECT_EQ(polygons.size(), 2u);
}

} // namespace
