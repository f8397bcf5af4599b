#pragma once
// A print with one object and hand-made regions and layers, for the layer
// tests: configurations are set directly, no model is needed.

#include "core/geometry/primitives/ExPolygon.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"

#include <memory>
#include <vector>

namespace KerfaTest {

class FixturePrint : public Kerfa::Print
{
public:
    using Print::m_brimMap;
    using Print::m_config;
    using Print::m_default_object_config;
    using Print::m_default_region_config;
    using Print::m_first_layer_convex_hull;
    using Print::m_model;
    using Print::m_objects;
    using Print::m_origin;
    using Print::invalidate_all_steps;
    using Print::set_done;
    using Print::set_started;
};

class FixtureObject : public Kerfa::PrintObject
{
public:
    explicit FixtureObject(Kerfa::Print *print, Kerfa::ModelObject *model_object = nullptr) : PrintObject(print, model_object) {}
    using PrintObject::m_all_regions;
    using PrintObject::m_center_offset;
    using PrintObject::m_model_object;
    using PrintObject::m_config;
    using PrintObject::m_first_layer_groups;
    using PrintObject::m_instances;
    using PrintObject::m_slicing_params;
    using PrintObject::set_done;
    using PrintObject::set_started;
};

// A square of side `size` (mm) with its lower left corner at (x, y) mm.
inline Kerfa::ExPolygon square_mm(double x, double y, double size_x, double size_y = -1.)
{
    if (size_y < 0)
        size_y = size_x;
    using Kerfa::Point;
    auto s = [](double v) { return Kerfa::coord_t(Kerfa::scale_(v)); };
    Kerfa::ExPolygon out;
    out.contour.points = { Point(s(x), s(y)), Point(s(x + size_x), s(y)), Point(s(x + size_x), s(y + size_y)),
                           Point(s(x), s(y + size_y)) };
    return out;
}

struct PrintFixture
{
    FixturePrint print;
    FixtureObject *object;
    std::vector<std::unique_ptr<Kerfa::PrintRegion>> regions;

    PrintFixture()
    {
        print.m_config.nozzle_diameter.values = { 0.4 };
        print.m_config.filament_diameter.values = { 1.75 };
        print.m_config.initial_layer_line_width.value = 0;
        auto obj = std::make_unique<FixtureObject>(&print);
        object = obj.get();
        print.m_objects.push_back(obj.release());
        object->m_config.line_width.value   = 0.45;
        object->m_config.line_width.percent = false;
    }

    // A region with default settings plus the changes made by `edit`.
    template<class Edit>
    const Kerfa::PrintRegion *add_region(Edit &&edit)
    {
        Kerfa::PrintRegionConfig config;
        config.wall_loops.value            = 2;
        config.sparse_infill_density.value = 20;
        config.top_shell_layers.value      = 3;
        config.bottom_shell_layers.value   = 3;
        config.wall_filament.value         = 1;
        config.sparse_infill_filament.value = 1;
        config.solid_infill_filament.value = 1;
        edit(config);
        regions.push_back(std::make_unique<Kerfa::PrintRegion>(config));
        object->m_all_regions.push_back(regions.back().get());
        return regions.back().get();
    }
    const Kerfa::PrintRegion *add_region()
    {
        return add_region([](Kerfa::PrintRegionConfig &) {});
    }

    // A layer (not linked) with one empty region per print region.
    Kerfa::Layer *add_layer(double print_z = 0.4, double height = 0.2)
    {
        Kerfa::Layer *layer = object->add_layer(int(object->layer_count()), height, print_z, print_z - height / 2);
        for (const Kerfa::PrintRegion *region : object->all_regions())
            layer->add_region(region);
        if (object->layer_count() > 1) {
            Kerfa::Layer *below = object->get_layer(object->layer_count() - 2);
            below->upper_layer = layer;
            layer->lower_layer = below;
        }
        return layer;
    }
};

inline void set_slices(Kerfa::LayerRegion *region, const Kerfa::ExPolygons &areas,
                       Kerfa::SurfaceType type = Kerfa::SurfaceType::Internal)
{
    region->slices.clear();
    Kerfa::surfaces_append(region->slices.surfaces, areas, type);
}

inline double total_area(const Kerfa::ExPolygons &areas)
{
    double a = 0;
    for (const auto &e : areas)
        a += e.area();
    return a;
}

} // namespace KerfaTest
