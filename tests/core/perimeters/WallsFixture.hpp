#pragma once
// A small harness around the wall generator: configurations with the values
// the tests name, 0.45 mm walls on 0.2 mm layers, and generated outlines.

#include <memory>

#include "core/config/PrintConfig.hpp"
#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/geometry/primitives/Surface.hpp"
#include "core/perimeters/PerimeterGenerator.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Flow.hpp"

namespace KerfaTest {

using namespace Kerfa;

inline coord_t mm(double v) { return coord_t(scale_(v)); }

inline Polygon rectangle(double x0, double y0, double x1, double y1)
{
    return Polygon({ Point(mm(x0), mm(y0)), Point(mm(x1), mm(y0)), Point(mm(x1), mm(y1)), Point(mm(x0), mm(y1)) });
}

inline ExPolygon square(double x0, double y0, double size) { return ExPolygon(rectangle(x0, y0, x0 + size, y0 + size)); }

// A square with a centred square hole (the hole clockwise).
inline ExPolygon square_with_hole(double x0, double y0, double size, double hole)
{
    ExPolygon e = square(x0, y0, size);
    const double h0 = (size - hole) / 2.;
    Polygon h = rectangle(x0 + h0, y0 + h0, x0 + h0 + hole, y0 + h0 + hole);
    h.reverse();
    e.holes.push_back(h);
    return e;
}

inline Flow wall_flow(float width = 0.45f, float height = 0.2f)
{
    return Flow(width, height, Flow::rounded_rectangle_extrusion_spacing(width, height), 0.4f, false);
}

struct WallsFixture
{
    PrintRegionConfig region;
    PrintObjectConfig object;
    PrintConfig print;
    SurfaceCollection slices;
    ExPolygons lower;
    ExPolygons upper;
    SurfaceCollection upper_region; // the same print region on the layer above
    bool has_lower = false;
    bool has_upper = true;
    int layer_id = 1;
    double slice_z = 0.3;

    ExtrusionEntityCollection loops;
    ExtrusionEntityCollection gap_fill;
    SurfaceCollection fill_surfaces;
    ExPolygons fill_no_overlap;

    WallsFixture()
    {
        region.wall_loops.value = 3;
        region.detect_thin_wall.value = false;
        region.gap_infill_speed.value = 30.;
        region.sparse_infill_density.value = 15.;
        region.wall_sequence.value = wsInnerOuter;
        region.wall_direction.value = wdAuto;
        region.detect_overhang_wall.value = true;
        region.overhang_reverse.value = false;
        region.enable_overhang_speed.value = true;
        region.overhang_speed_classic.value = true;
        region.only_one_wall_top.value = false;
        region.only_one_wall_first_layer.value = false;
        region.alternate_extra_wall.value = false;
        region.extra_perimeters_on_overhangs.value = false;
        region.fuzzy_skin.value = fstNone;
        region.filter_out_gap_fill.value = 0.;
        region.precise_outer_wall.value = false;
        region.wall_filament.value = 1;
        object.raft_layers.value = 0;
        object.interface_shells.value = false;
        print.nozzle_diameter.values = { 0.4 };
        print.resolution.value = 0.01;
        print.enable_arc_fitting.value = false;
    }

    void add(const ExPolygon &area, SurfaceType type = SurfaceType::Internal) { slices.surfaces.emplace_back(type, area); }

    // A generator over this fixture's inputs and outputs, its inputs set.
    std::unique_ptr<PerimeterGenerator> generator()
    {
        regions = { PerimeterRegion{ &region, &slices } };
        auto g = std::make_unique<PerimeterGenerator>(&slices, &regions, 0.2, wall_flow(), &region, &object, &print, false,
                                                      &loops, &gap_fill, &fill_surfaces, &fill_no_overlap);
        g->ext_perimeter_flow = wall_flow();
        g->overhang_flow = Flow(0.4f, 0.4f, 0.4f, 0.4f, true);
        g->solid_infill_flow = wall_flow();
        g->layer_id = layer_id;
        g->slice_z = slice_z;
        g->lower_slices = has_lower ? &lower : nullptr;
        g->upper_slices = has_upper ? &upper : nullptr;
        g->upper_region_slices = &upper_region;
        return g;
    }

    // Runs the classic entry once on fresh outputs.
    void run()
    {
        loops.clear();
        gap_fill.clear();
        fill_surfaces.surfaces.clear();
        fill_no_overlap.clear();
        generator()->process_classic();
    }

    // Every wall loop of every surface, in print order.
    std::vector<const ExtrusionLoop *> wall_loops() const
    {
        std::vector<const ExtrusionLoop *> out;
        for (const ExtrusionEntity *c : loops.entities)
            for (const ExtrusionEntity *e : static_cast<const ExtrusionEntityCollection *>(c)->entities)
                if (e->is_loop())
                    out.push_back(static_cast<const ExtrusionLoop *>(e));
        return out;
    }

    // Everything that is not a loop among the walls (thin walls, extra perimeters).
    std::vector<const ExtrusionEntity *> wall_others() const
    {
        std::vector<const ExtrusionEntity *> out;
        for (const ExtrusionEntity *c : loops.entities)
            for (const ExtrusionEntity *e : static_cast<const ExtrusionEntityCollection *>(c)->entities)
                if (!e->is_loop())
                    out.push_back(e);
        return out;
    }

    ExPolygons fill_areas() const
    {
        ExPolygons out;
        for (const Surface &s : fill_surfaces.surfaces)
            out.push_back(s.expolygon);
        return out;
    }

private:
    PerimeterRegions regions;
};

} // namespace KerfaTest
