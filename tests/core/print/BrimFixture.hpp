#pragma once
// Prints whose first layer is given by hand, for the brim tests.

#include "PrintFixture.hpp"

#include "core/config/PrintConfig.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/mesh/MeshPrimitives.hpp"
#include "core/mesh/TriangleMesh.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/Brim.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/SupportLayer.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace KerfaTest {

using namespace Kerfa;

inline coord_t sc(double mm) { return coord_t(scale_(mm)); }

// A print of objects whose first layer is given by hand: one cube part per
// object, one region, one instance per shift.
struct BrimPrint
{
    FixturePrint print;
    std::vector<std::unique_ptr<PrintRegion>> regions;

    BrimPrint()
    {
        PrintConfig &c = print.m_config;
        c.nozzle_diameter.values         = { 0.4 };
        c.filament_diameter.values       = { 1.75 };
        c.filament_type.values           = { "PLA" };
        c.initial_layer_line_width.value = 0.45;
        c.initial_layer_line_width.percent = false;
        c.initial_layer_print_height.value = 0.2;
        c.printable_area.values = { Vec2d(0, 0), Vec2d(200, 0), Vec2d(200, 200), Vec2d(0, 200) };
        c.bed_exclude_area.values.clear();
        print.m_default_region_config.inner_wall_speed.value = 100;
        print.m_default_region_config.outer_wall_speed.value = 100;
        print.m_default_region_config.sparse_infill_speed.value = 100;
        print.m_default_region_config.internal_solid_infill_speed.value = 100;
        print.m_default_region_config.top_surface_speed.value = 100;
        print.m_default_object_config.support_speed.value = 100;
    }

    // `island` is the first-layer slice in object coordinates; the mesh is a
    // box of the island's extents and `height`.
    FixtureObject *add_object(const ExPolygon &island, double height, std::vector<Vec2d> shifts_mm,
                              BrimType type = btOuterOnly, double brim_width = 5., double gap = 0.)
    {
        const BoundingBox box = get_extents(island.contour);
        const Vec2d size = unscale(box.max - box.min);
        ModelObject *model_object =
            print.m_model.add_object("part", "", TriangleMesh(its_make_cube(size.x(), size.y(), height)));
        auto *object = new FixtureObject(&print, model_object);
        print.m_objects.push_back(object);

        PrintRegionConfig config;
        config.wall_filament.value = 1;
        config.inner_wall_line_width.value = 0.45;
        regions.push_back(std::make_unique<PrintRegion>(config));
        object->m_all_regions.push_back(regions.back().get());

        object->m_config.brim_type.value = type;
        object->m_config.brim_width.value = brim_width;
        object->m_config.brim_object_gap.value = gap;
        object->m_config.brim_ears_max_angle.value = 125;
        object->m_config.brim_ears_detection_length.value = 0;
        object->m_config.line_width.value = 0.45;

        for (const Vec2d &shift : shifts_mm) {
            ModelInstance *instance = model_object->add_instance();
            object->m_instances.push_back(PrintInstance { object, instance, Point(sc(shift.x()), sc(shift.y())) });
        }
        Layer *layer = object->add_layer(0, 0.2, 0.2, 0.1);
        layer->add_region(object->m_all_regions.front());
        layer->sliced_polygons = { island };
        object->m_first_layer_groups = { groupedVolumeSlices { 0, { model_object->volumes.front()->id() }, { island } } };
        return object;
    }

    ObjectPrintList print_list() const
    {
        ObjectPrintList out;
        for (const PrintObject *object : print.objects())
            out.emplace_back(object->id(), 1u);
        return out;
    }

    BrimAreaMap areas(ExPolygons *all = nullptr)
    {
        BrimAreaMap map, support_map;
        const float s = float(std::trunc(scale_(print.brim_flow().spacing())));
        ExPolygons out = outer_inner_brim_area(print, s, map, support_map, print_list(), { 0u });
        if (all != nullptr)
            *all = out;
        EXPECT_TRUE(support_map.empty() || support_map.begin()->second.empty());
        return map;
    }
};

} // namespace KerfaTest
