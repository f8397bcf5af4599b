// Per-height custom G-codes of the current plate attached to the layers
// before which they are emitted.

#include "OrderingFixture.hpp"

#include "core/gcode/ToolOrdering.hpp"
#include "core/print/LayerRegion.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace Kerfa;
using namespace KerfaTest;
using CustomGCode::Item;

namespace {

// Layers at 0.2 .. 1.0; walls on filament 1, and on filament 2 up to
// `filament_2_top` when the print has two object extruders.
struct GCodePrint
{
    OrderingPrint p;

    GCodePrint(size_t filaments, bool two_object_extruders, double filament_2_top = 1.0) : p(filaments)
    {
        FixtureObject *object = p.add_object();
        p.add_region(object, 1);
        if (two_object_extruders)
            p.add_region(object, 2);
        for (int i = 1; i <= 5; ++i) {
            const double z = 0.2 * i;
            Layer *layer = OrderingPrint::add_layer(object, z);
            add_extrusion(layer->get_region(0)->perimeters, ExtrusionRole::OuterWall);
            if (two_object_extruders && z < filament_2_top + 1e-9)
                add_extrusion(layer->get_region(1)->perimeters, ExtrusionRole::OuterWall);
        }
    }

    void set_plate(int plate, CustomGCode::Mode mode, std::vector<Item> items)
    {
        p.print.m_model.custom_gcode_per_plate[plate] = CustomGCode::Info { mode, std::move(items) };
    }

    // print_z (rounded to 0.1 um) -> the attached item.
    static std::map<long, Item> attached(const ToolOrdering &ordering)
    {
        std::map<long, Item> out;
        for (const LayerTools &lt : ordering.layer_tools())
            if (lt.custom_gcode != nullptr)
                out.emplace(std::lround(lt.print_z * 1e4), *lt.custom_gcode);
        return out;
    }
};

Item item(double z, CustomGCode::Type type, int extruder = 1, std::string extra = "")
{
    return Item { z, type, extruder, "#FF0000", std::move(extra) };
}

} // namespace

TEST(CustomGCodeLayers, ItemsAttachByHeightModeAndFilament)
{
    using namespace CustomGCode;
    struct Case
    {
        const char *name;
        size_t filaments;
        bool two_object_extruders;
        double filament_2_top;
        Mode mode;
        std::vector<Item> items;
        std::map<long, Item> expected; // by print_z x 1e4
    };
    const std::vector<Case> cases = {
        { "no items", 1, false, 1.0, SingleExtruder, {}, {} },
        { "pause above the top goes to the top layer", 1, false, 1.0, SingleExtruder, { item(7.0, PausePrint) },
          { { 10000, item(7.0, PausePrint) } } },
        { "the higher of two items between the same midpoints wins", 1, false, 1.0, SingleExtruder,
          { item(0.58, Custom, 1, "low"), item(0.62, Custom, 1, "high") }, { { 6000, item(0.62, Custom, 1, "high") } } },
        { "single-filament colour change, any extruder number", 1, false, 1.0, SingleExtruder, { item(0.4, ColorChange, 5) },
          { { 4000, item(0.4, ColorChange, 5) } } },
        { "colour change for a filament the machine lacks", 2, true, 1.0, MultiExtruder, { item(0.4, ColorChange, 3) }, {} },
        { "colour change above the last use of its filament", 2, true, 0.4, MultiExtruder,
          { item(0.6, ColorChange, 2), item(0.8, ColorChange, 1) }, { { 8000, item(0.8, ColorChange, 1) } } },
        { "colour change below the last use of its filament", 2, true, 0.6, MultiExtruder, { item(0.4, ColorChange, 2) },
          { { 4000, item(0.4, ColorChange, 2) } } },
        { "multi-extruder list on one extruder: colour changes dropped, pauses kept", 2, false, 1.0, MultiExtruder,
          { item(0.4, ColorChange, 1), item(0.8, PausePrint) }, { { 8000, item(0.8, PausePrint) } } },
        { "tool changes are never attached", 2, false, 1.0, MultiAsSingle, { item(0.6, ToolChange, 2) }, {} },
        { "template and custom attach", 1, false, 1.0, SingleExtruder, { item(0.2, Template), item(0.4, Custom, 1, "M400") },
          { { 2000, item(0.2, Template) }, { 4000, item(0.4, Custom, 1, "M400") } } },
    };
    for (const Case &c : cases) {
        GCodePrint g(c.filaments, c.two_object_extruders, c.filament_2_top);
        g.set_plate(0, c.mode, c.items);
        ToolOrdering ordering(g.p.print, unsigned(-1));
        ordering.assign_custom_gcodes(g.p.print);
        EXPECT_EQ(GCodePrint::attached(ordering), c.expected) << c.name;
    }
}

TEST(CustomGCodeLayers, EachOrderingKeepsItsOwnCopyOfThePlateList)
{
    GCodePrint g(1, false);
    g.set_plate(0, CustomGCode::SingleExtruder, { item(0.4, CustomGCode::PausePrint) });
    g.set_plate(1, CustomGCode::SingleExtruder, { item(0.8, CustomGCode::Custom, 1, "plate 1") });

    ToolOrdering first(g.p.print, unsigned(-1));
    first.assign_custom_gcodes(g.p.print);
    const ToolOrdering copy = first;

    // Another ordering built from another plate, and the model changed after:
    // the first ordering and its copy still point at their own items.
    g.p.print.m_model.current_plate_index = 1;
    ToolOrdering second(g.p.print, unsigned(-1));
    second.assign_custom_gcodes(g.p.print);
    g.p.print.m_model.custom_gcode_per_plate.clear();

    const std::map<long, Item> plate0 = { { 4000, item(0.4, CustomGCode::PausePrint) } };
    EXPECT_EQ(GCodePrint::attached(first), plate0);
    EXPECT_EQ(GCodePrint::attached(copy), plate0);
    EXPECT_EQ(GCodePrint::attached(second), (std::map<long, Item> { { 8000, item(0.8, CustomGCode::Custom, 1, "plate 1") } }));

    // Assigning again replaces the earlier items instead of leaving pointers
    // into a list that is gone; a plate without an entry attaches nothing.
    first.assign_custom_gcodes(g.p.print);
    EXPECT_TRUE(GCodePrint::attached(first).empty());
    EXPECT_EQ(GCodePrint::attached(copy), plate0);
}
