#pragma once
// A print of hand-made objects, regions, layers and extrusions for the tool
// ordering tests: extruders are chosen per region, extrusions are straight
// paths of a known volume.

#include "core/print/PrintFixture.hpp"

#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/SupportLayer.hpp"

#include <memory>
#include <vector>

namespace KerfaTest {

struct OrderingPrint
{
    FixturePrint print;
    std::vector<std::unique_ptr<Kerfa::PrintRegion>> regions;

    explicit OrderingPrint(size_t filaments = 1)
    {
        print.m_config.nozzle_diameter.values   = { 0.4 };
        print.m_config.filament_diameter.values = std::vector<double>(filaments, 1.75);
        print.m_config.initial_layer_line_width.value   = 0.4;
        print.m_config.initial_layer_line_width.percent = false;
    }

    FixtureObject *add_object(size_t instances = 1, double layer_height = 0.2)
    {
        auto *object = new FixtureObject(&print);
        print.m_objects.push_back(object);
        object->m_config.layer_height.value = layer_height;
        object->m_config.line_width.value   = 0.4;
        object->m_config.line_width.percent = false;
        for (size_t i = 0; i < instances; ++i)
            object->m_instances.push_back(Kerfa::PrintInstance { object, nullptr, Kerfa::Point(0, 0) });
        return object;
    }

    // A region printing walls, sparse and solid infill with these 1-based filaments.
    const Kerfa::PrintRegion *add_region(FixtureObject *object, int wall, int sparse = -1, int solid = -1,
                                         bool infill_first = false)
    {
        Kerfa::PrintRegionConfig config;
        config.wall_filament.value          = wall;
        config.sparse_infill_filament.value = sparse < 0 ? wall : sparse;
        config.solid_infill_filament.value  = solid < 0 ? wall : solid;
        config.is_infill_first.value        = infill_first;
        regions.push_back(std::make_unique<Kerfa::PrintRegion>(config));
        object->m_all_regions.push_back(regions.back().get());
        return regions.back().get();
    }

    // A layer with one empty layer region per region of the object.
    static Kerfa::Layer *add_layer(FixtureObject *object, double print_z, double height = 0.2)
    {
        Kerfa::Layer *layer = object->add_layer(int(object->layer_count()), height, print_z, print_z - height / 2);
        for (const Kerfa::PrintRegion *region : object->all_regions())
            layer->add_region(region);
        return layer;
    }
};

// A collection holding one straight path of that role and volume (mm^3).
inline Kerfa::ExtrusionEntityCollection *add_extrusion(Kerfa::ExtrusionEntityCollection &into, Kerfa::ExtrusionRole role,
                                                       double volume = 1.)
{
    Kerfa::ExtrusionPath path(role, volume, 0.4f, 0.2f); // 1 mm long: mm3_per_mm = volume
    path.polyline.points = { Kerfa::Point(0, 0), Kerfa::Point(Kerfa::coord_t(Kerfa::scale_(1.)), 0) };
    auto *collection = new Kerfa::ExtrusionEntityCollection();
    collection->append(path);
    into.entities.push_back(collection);
    return collection;
}

} // namespace KerfaTest
