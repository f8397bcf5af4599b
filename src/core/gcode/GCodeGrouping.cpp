// The extrusions of one print height sorted by extruder, object slot, island
// and print region, with the per-instance purge overrides kept beside the
// entities so that each instance later prints exactly its own share.

#include "core/gcode/GCode.hpp"

#include "core/Exception.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/print/SupportLayer.hpp"

#include <algorithm>
#include <numeric>

namespace Kerfa {

GCode::ObjectByExtruder &GCode::object_by_extruder(ObjectsByExtruder &by_extruder, unsigned int extruder_id,
                                                   size_t slot_index, size_t slot_count)
{
    std::vector<ObjectByExtruder> &objects = by_extruder[extruder_id];
    if (objects.empty())
        objects.assign(slot_count, ObjectByExtruder());
    return objects[slot_index];
}

void GCode::ObjectByExtruder::Island::Region::append(int type, const ExtrusionEntityCollection *collection,
                                                     const ExtruderPerCopy *overrides)
{
    std::vector<const ExtrusionEntity *> *entities = nullptr;
    std::vector<const ExtruderPerCopy *> *overrides_list = nullptr;
    switch (type) {
    case PERIMETERS:
        entities = &perimeters;
        overrides_list = &perimeters_overrides;
        break;
    case INFILL:
        entities = &infills;
        overrides_list = &infills_overrides;
        break;
    default: throw InvalidArgument("Unknown parameter!");
    }

    const size_t old_size = entities->size();
    const size_t new_size = old_size + (collection->can_sort() ? collection->entities.size() : 1);
    entities->reserve(new_size);
    if (collection->can_sort())
        for (const ExtrusionEntity *entity : collection->entities)
            entities->push_back(entity);
    else
        entities->push_back(collection);

    if (overrides != nullptr) {
        // Entities appended earlier without overrides get null entries first.
        overrides_list->reserve(new_size);
        overrides_list->resize(old_size, nullptr);
        overrides_list->resize(new_size, overrides);
    }
}

const std::vector<GCode::ObjectByExtruder::Island::Region> &
GCode::ObjectByExtruder::Island::by_region_per_copy(std::vector<Region> &out, unsigned int copy, unsigned int extruder,
                                                    bool wiping) const
{
    const bool has_overrides = std::any_of(by_region.begin(), by_region.end(), [](const Region &region) {
        return !region.infills_overrides.empty() || !region.perimeters_overrides.empty();
    });
    out.clear();
    if (!has_overrides)
        return wiping ? out : by_region;

    const int wiping_value = int(extruder);
    const int normal_value = -int(extruder) - 1;
    auto take = [&](const std::vector<const ExtrusionEntity *> &entities,
                    const std::vector<const ExtruderPerCopy *> &overrides, std::vector<const ExtrusionEntity *> &into) {
        for (size_t i = 0; i < overrides.size() && i < entities.size(); ++i) {
            const ExtruderPerCopy *per_copy = overrides[i];
            if (wiping) {
                if (per_copy != nullptr && copy < per_copy->size() && (*per_copy)[copy] == wiping_value)
                    into.push_back(entities[i]);
            } else if (per_copy == nullptr || (copy < per_copy->size() && (*per_copy)[copy] == normal_value))
                into.push_back(entities[i]);
        }
        if (!wiping)
            for (size_t i = overrides.size(); i < entities.size(); ++i)
                into.push_back(entities[i]);
    };
    out.reserve(by_region.size());
    for (const Region &region : by_region) {
        out.emplace_back();
        take(region.perimeters, region.perimeters_overrides, out.back().perimeters);
        take(region.infills, region.infills_overrides, out.back().infills);
    }
    return out;
}

namespace {

bool soluble(const PrintConfig &config, unsigned int extruder)
{
    return config.filament_soluble.get_at(extruder);
}

// The role shared by every entity, Multiple when they differ.
ExtrusionRole common_role(const ExtrusionEntityCollection &fills)
{
    ExtrusionRole role = ExtrusionRole::Undefined;
    for (const ExtrusionEntity *entity : fills.entities) {
        const ExtrusionRole r = entity->role();
        if (role == ExtrusionRole::Undefined || role == r)
            role = r;
        else
            role = ExtrusionRole::Multiple;
    }
    return role;
}

BoundingBox box_of(const ExPolygon &slice)
{
    return BoundingBox(slice.contour.points);
}

} // namespace

void GCode::group_extrusions(const Print &print, const std::vector<LayerToPrint> &layers, LayerTools &layer_tools,
                             ObjectsByExtruder &by_extruder)
{
    const std::vector<unsigned int> &extruders = layer_tools.extruders;
    if (extruders.empty())
        return;
    const unsigned int first = extruders.front();
    WipingExtrusions &wiping = layer_tools.wiping_extrusions();
    const bool anything_overridden = wiping.is_anything_overridden();
    const PrintConfig &print_config = print.config();
    const size_t slot_count = layers.size();
    const size_t region_count = print.print_regions().size();

    for (size_t slot = 0; slot < slot_count; ++slot) {
        const LayerToPrint &layer_to_print = layers[slot];

        // Support.
        if (layer_to_print.support_layer != nullptr && !layer_to_print.support_layer->support_fills.entities.empty()) {
            const SupportLayer &support_layer = *layer_to_print.support_layer;
            const PrintObject &object = *layer_to_print.print_object;
            const ExtrusionRole role = common_role(support_layer.support_fills);
            const bool has_support = role == ExtrusionRole::Support || role == ExtrusionRole::SupportTransition ||
                                     role == ExtrusionRole::Multiple;
            const bool has_interface = role == ExtrusionRole::SupportInterface || role == ExtrusionRole::Multiple;

            const unsigned int dontcare = unsigned(-1);
            unsigned int support_extruder = unsigned(object.config().support_filament.value - 1);
            unsigned int interface_extruder = unsigned(object.config().support_interface_filament.value - 1);
            if (object.config().support_filament.value == 0) {
                const int o = wiping.get_support_extruder_overrides(&object);
                support_extruder = o >= 0 ? unsigned(o) : dontcare;
            }
            if (object.config().support_interface_filament.value == 0) {
                const int o = wiping.get_support_interface_extruder_overrides(&object);
                interface_extruder = o >= 0 ? unsigned(o) : dontcare;
            }
            if (support_extruder == dontcare && interface_extruder != dontcare) {
                support_extruder = first;
                for (unsigned int e : extruders)
                    if (!soluble(print_config, e) && e != interface_extruder) {
                        support_extruder = e;
                        break;
                    }
            } else if (support_extruder == dontcare || interface_extruder == dontcare) {
                unsigned int replacement = first;
                if (soluble(print_config, first))
                    for (unsigned int e : extruders)
                        if (!soluble(print_config, e)) {
                            replacement = e;
                            break;
                        }
                if (support_extruder == dontcare)
                    support_extruder = replacement;
                if (interface_extruder == dontcare)
                    interface_extruder = replacement;
            }

            const bool single = !has_support || support_extruder == interface_extruder;
            ObjectByExtruder &main = object_by_extruder(by_extruder, has_support ? support_extruder : interface_extruder,
                                                        slot, slot_count);
            main.support = &support_layer.support_fills;
            main.support_extrusion_role = single ? ExtrusionRole::Multiple : ExtrusionRole::Support;
            if (!single && has_interface) {
                ObjectByExtruder &interface = object_by_extruder(by_extruder, interface_extruder, slot, slot_count);
                interface.support = &support_layer.support_fills;
                interface.support_extrusion_role = ExtrusionRole::SupportInterface;
            }
        }

        // Walls and infill by island and region.
        const Layer *layer = layer_to_print.object_layer;
        if (layer == nullptr)
            continue;
        const PrintObject &object = *layer_to_print.print_object;
        const size_t n = layer->sliced_polygons.size();
        std::vector<BoundingBox> boxes;
        if (layer->sliced_bboxes.size() == n)
            boxes = layer->sliced_bboxes;
        else {
            boxes.reserve(n);
            for (const ExPolygon &slice : layer->sliced_polygons)
                boxes.push_back(box_of(slice));
        }
        // Smaller islands first, so an island inside another's hole is found first.
        std::vector<size_t> order(n);
        std::iota(order.begin(), order.end(), 0);
        auto area = [&boxes](size_t i) {
            const Point size = boxes[i].size();
            return double(size.x()) * double(size.y());
        };
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return area(a) < area(b); });
        auto island_of = [&](const Point &p) {
            for (size_t k : order) {
                const BoundingBox &box = boxes[k];
                if (p.x() >= box.min.x() && p.x() < box.max.x() && p.y() >= box.min.y() && p.y() < box.max.y() &&
                    contains(layer->sliced_polygons[k].contour, p, true))
                    return k;
            }
            return n;
        };

        for (const LayerRegion *layer_region : layer->regions()) {
            if (layer_region == nullptr)
                continue;
            const int region_id = layer_region->region().print_region_id();
            if (region_id < 0 || size_t(region_id) >= region_count)
                throw RuntimeError("A layer region has no print region of this print");
            const PrintRegion &region = *print.print_regions()[size_t(region_id)];
            for (const int type : {ObjectByExtruder::Island::Region::INFILL, ObjectByExtruder::Island::Region::PERIMETERS}) {
                const ExtrusionEntityCollection &source =
                    type == ObjectByExtruder::Island::Region::INFILL ? layer_region->fills : layer_region->perimeters;
                for (const ExtrusionEntity *entity : source.entities) {
                    const auto *collection = dynamic_cast<const ExtrusionEntityCollection *>(entity);
                    if (collection == nullptr || collection->entities.empty())
                        continue;
                    unsigned int correct = layer_tools.extruder(*collection, region);
                    if (std::find(extruders.begin(), extruders.end(), correct) == extruders.end())
                        correct = extruders.back();

                    const ExtruderPerCopy *overrides = nullptr;
                    std::vector<unsigned int> printing{correct};
                    if (anything_overridden) {
                        overrides = wiping.get_extruder_overrides(collection, &object, int(correct),
                                                                  layer->object()->instances().size());
                        if (overrides != nullptr) {
                            printing.clear();
                            for (int v : *overrides)
                                printing.push_back(v >= 0 ? unsigned(v) : unsigned(-v - 1));
                            std::sort(printing.begin(), printing.end());
                            printing.erase(std::unique(printing.begin(), printing.end()), printing.end());
                        }
                    }

                    for (unsigned int e : printing) {
                        std::vector<ObjectByExtruder::Island> &islands =
                            object_by_extruder(by_extruder, e, slot, slot_count).islands;
                        if (islands.empty())
                            islands.assign(n + 1, ObjectByExtruder::Island());
                        ObjectByExtruder::Island &island = islands[island_of(collection->first_point())];
                        if (island.by_region.empty())
                            island.by_region.assign(region_count, ObjectByExtruder::Island::Region());
                        island.by_region[size_t(region_id)].append(type, collection, overrides);
                    }
                }
            }
        }
    }
}

} // namespace Kerfa
