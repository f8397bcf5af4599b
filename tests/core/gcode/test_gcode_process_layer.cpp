// A whole print height through the layer emission: instances in order with
// their labels and origins, walls before infill, brims once, and the clear
// refusals where the machinery behind a layer is still missing.

#include "GeneratorFixture.hpp"
#include "OrderingFixture.hpp"

#include "core/Exception.hpp"

#include <gtest/gtest.h>

using namespace Kerfa;
using namespace KerfaTest;

namespace {

struct RegionsAccess : Print
{
    static std::vector<PrintRegion *> &of(Print &print) { return print.*(&RegionsAccess::m_print_regions); }
};

// One object, two instances 50 mm apart, one region; each layer a 10 mm square
// wall loop and one 8 mm infill line inside it.
struct LayerPrint
{
    OrderingPrint p;
    FixtureObject *object;
    Generator g;
    std::vector<const PrintInstance *> ordering;

    LayerPrint()
    {
        object = p.add_object(2);
        object->m_instances[1].shift = pt(50, 0);
        // Plain walls: no seam gap, no slow-downs, no moves into the part.
        PrintRegionConfig config;
        config.wall_filament.value = 1;
        config.sparse_infill_filament.value = 1;
        config.solid_infill_filament.value = 1;
        config.seam_gap.value = 0;
        config.seam_gap.percent = false;
        config.enable_overhang_speed.value = false;
        config.wipe_on_loops.value = false;
        config.wipe_before_external_loop.value = false;
        config.small_perimeter_threshold.value = 0;
        config.seam_slope_type.value = sstNone;
        p.regions.push_back(std::make_unique<PrintRegion>(config));
        PrintRegion *region = p.regions.back().get();
        object->m_all_regions.push_back(region);
        region->set_print_region_id(0);
        RegionsAccess::of(p.print).push_back(region);
        for (const PrintInstance &instance : object->instances())
            ordering.push_back(&instance);
    }

    Layer *layer(double print_z)
    {
        Layer *layer = OrderingPrint::add_layer(object, print_z);
        layer->sliced_polygons = {square_mm(0, 0, 10)};
        auto *walls = new ExtrusionEntityCollection();
        walls->append(square_loop(ExtrusionRole::OuterWall, 0, 0, 10));
        layer->get_region(0)->perimeters.entities.push_back(walls);
        auto *infill = new ExtrusionEntityCollection();
        infill->append(mm_path(ExtrusionRole::SparseInfill, {{1, 5}, {9, 5}}));
        layer->get_region(0)->fills.entities.push_back(infill);
        return layer;
    }

    LayerResult print_layer(Layer *layer, std::vector<unsigned int> extruders = {0})
    {
        std::vector<GCode::LayerToPrint> layers(1);
        layers[0].object_layer = layer;
        layers[0].print_object = object;
        LayerTools tools(layer->print_z);
        tools.extruders = std::move(extruders);
        return g.gcode.process_layer(p.print, layers, tools, false, &ordering, std::numeric_limits<size_t>::max());
    }
};

size_t find_line(const std::vector<GLine> &lines, const std::string &prefix, size_t from = 0)
{
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].raw.rfind(prefix, 0) == 0)
            return i;
    return lines.size();
}

} // namespace

TEST(GCodeProcessLayer, InstancesPrintInOrderWithLabelsWallsFirstAndTheirOwnOrigins)
{
    LayerPrint lp;
    lp.g.gcode.config().gcode_label_objects.value = true;
    lp.g.gcode.config().gcode_flavor.value = gcfKlipper;
    lp.g.gcode.writer().config.gcode_flavor.value = gcfKlipper;
    lp.g.gcode.m_exclude_object = true;
    const LayerResult result = lp.print_layer(lp.layer(0.4));
    EXPECT_TRUE(result.flush_cooling);
    const std::vector<GLine> lines = parse_glines(result.gcode);

    const size_t start0 = find_line(lines, "EXCLUDE_OBJECT_START NAME=id_0_copy_0");
    const size_t end0 = find_line(lines, "EXCLUDE_OBJECT_END NAME=id_0_copy_0");
    const size_t start1 = find_line(lines, "EXCLUDE_OBJECT_START NAME=id_0_copy_1");
    ASSERT_LT(start0, end0);
    ASSERT_LT(end0, start1);
    ASSERT_LT(start1, lines.size());
    // The last instance's end label goes out before the next move, on the next layer.
    EXPECT_EQ(find_line(lines, "EXCLUDE_OBJECT_END NAME=id_0_copy_1"), lines.size());
    EXPECT_EQ(lp.g.gcode.writer().pending_end_labels(), "EXCLUDE_OBJECT_END NAME=id_0_copy_1\n");
    const size_t end1 = lines.size();
    EXPECT_LT(find_line(lines, "; printing object  id:0 copy 0"), start0);
    EXPECT_LT(find_line(lines, "; printing object  id:0 copy 1"), start1);

    // Each instance: the 40 mm wall, then the 8 mm infill line, at its own place.
    for (const auto &[from, to, dx] : {std::tuple{start0, end0, 0.}, std::tuple{start1, end1, 50.}}) {
        std::string part;
        for (size_t i = from; i < to; ++i)
            part += lines[i].raw + "\n";
        Machine m;
        m.run(part);
        EXPECT_NEAR(m.extruded_length, 48., 0.01);
        ASSERT_FALSE(m.extrusion_ends.empty());
        EXPECT_NEAR(m.extrusion_ends.back().first, dx + 9., 2e-3);
        EXPECT_NEAR(m.extrusion_ends.back().second, 5., 2e-3);
        for (const auto &[x, y] : m.extrusion_ends)
            EXPECT_TRUE(x >= dx - 1e-3 && x <= dx + 10. + 1e-3) << x;
    }
}

TEST(GCodeProcessLayer, MissingMachineryIsRefusedClearly)
{
    LayerPrint lp;
    lp.p.print.m_config.skirt_type.value = sktPerObject;
    lp.p.print.m_config.skirt_height.value = 1;
    lp.p.print.m_config.skirt_loops.value = 1;
    try {
        lp.print_layer(lp.layer(0.4));
        FAIL() << "per-object skirts were skipped silently";
    } catch (const RuntimeError &e) {
        EXPECT_NE(std::string(e.what()).find("Skirts around each object"), std::string::npos);
    }
}
