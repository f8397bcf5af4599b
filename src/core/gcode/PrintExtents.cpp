#include "core/gcode/PrintExtents.hpp"

#include "core/Exception.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"

#include <algorithm>
#include <cmath>

namespace Kerfa {

namespace {

BoundingBox path_box(const ExtrusionPath &path)
{
    BoundingBox box = get_extents<true>(path.polyline.points);
    if (box.defined) {
        const int64_t half = int64_t(double(path.width) * 0.5 / SCALING_FACTOR);
        box.min -= Point(half, half);
        box.max += Point(half, half);
    }
    return box;
}

BoundingBoxf to_mm(const BoundingBox &box)
{
    BoundingBoxf out;
    if (box.defined && box.min.x() < box.max.x() && box.min.y() < box.max.y()) {
        out.min = box.min.cast<double>() * SCALING_FACTOR;
        out.max = box.max.cast<double>() * SCALING_FACTOR;
        out.defined = true;
    }
    return out;
}

BoundingBoxf extrusionentity_extents(const ExtrusionEntity *entity);

BoundingBoxf collection_extents(const ExtrusionEntityCollection &collection)
{
    BoundingBoxf box;
    for (const ExtrusionEntity *e : collection.entities)
        box.merge(extrusionentity_extents(e));
    return box;
}

BoundingBoxf extrusionentity_extents(const ExtrusionEntity *entity)
{
    if (entity == nullptr)
        return {};
    if (const auto *path = dynamic_cast<const ExtrusionPath *>(entity))
        return to_mm(path_box(*path));
    if (const auto *loop = dynamic_cast<const ExtrusionLoop *>(entity)) {
        BoundingBox box;
        for (const ExtrusionPath &p : loop->paths)
            box.merge(path_box(p));
        return to_mm(box);
    }
    if (const auto *multi = dynamic_cast<const ExtrusionMultiPath *>(entity)) {
        BoundingBox box;
        for (const ExtrusionPath &p : multi->paths)
            box.merge(path_box(p));
        return to_mm(box);
    }
    if (const auto *collection = dynamic_cast<const ExtrusionEntityCollection *>(entity))
        return collection_extents(*collection);
    throw RuntimeError("Unexpected extrusion_entity type in extrusionentity_extents()");
}

void merge_segment(BoundingBoxf &box, const Vec2d &p, const Vec2d &q, double w)
{
    const Vec2d half(w / 2., w / 2.);
    box.merge(Vec2d(p.cwiseMin(q) - half));
    box.merge(Vec2d(p.cwiseMax(q) + half));
}

} // namespace

BoundingBoxf get_print_extrusions_extents(const Print &print)
{
    return collection_extents(print.skirt());
}

BoundingBoxf get_print_object_extrusions_extents(const PrintObject &print_object, double max_print_z)
{
    BoundingBoxf out;
    for (const Layer *layer : print_object.layers()) {
        if (layer->print_z > max_print_z)
            break;
        BoundingBoxf layer_box;
        for (const LayerRegion *region : layer->regions()) {
            layer_box.merge(collection_extents(region->perimeters));
            for (const ExtrusionEntity *fill : region->fills.entities) {
                // Each island's infill is wrapped in a collection; anything else is measured as it is.
                if (const auto *c = dynamic_cast<const ExtrusionEntityCollection *>(fill))
                    layer_box.merge(collection_extents(*c));
                else
                    layer_box.merge(extrusionentity_extents(fill));
            }
        }
        if (!layer_box.defined)
            continue;
        for (const PrintInstance &instance : print_object.instances()) {
            BoundingBoxf moved = layer_box;
            const Vec2d shift = instance.shift.cast<double>() * SCALING_FACTOR;
            moved.min += shift;
            moved.max += shift;
            out.merge(moved);
        }
    }
    return out;
}

BoundingBoxf get_wipe_tower_extrusions_extents(const Print &print,
                                               const std::vector<std::vector<WipeTower::ToolChangeResult>> &tool_changes,
                                               double max_print_z)
{
    const PrintConfig &config = print.config();
    const size_t plate = size_t(std::max(0, print.get_plate_index()));
    const double x = config.wipe_tower_x.values.empty() ? 0. : config.wipe_tower_x.get_at(plate < config.wipe_tower_x.values.size() ? plate : 0);
    const double y = config.wipe_tower_y.values.empty() ? 0. : config.wipe_tower_y.get_at(plate < config.wipe_tower_y.values.size() ? plate : 0);
    const Vec2d t(x + print.get_plate_origin().x(), y + print.get_plate_origin().y());
    const double a = config.wipe_tower_rotation_angle.value * 3.141592653589793 / 180.;
    const double ca = std::cos(a), sa = std::sin(a);
    auto place = [&](const Vec2f &p) {
        const Vec2d d = p.cast<double>();
        return Vec2d(d.x() * ca - d.y() * sa + t.x(), d.x() * sa + d.y() * ca + t.y());
    };
    BoundingBoxf box;
    for (const std::vector<WipeTower::ToolChangeResult> &layer : tool_changes) {
        if (layer.empty())
            continue;
        if (layer.front().print_z > max_print_z)
            break;
        for (const WipeTower::ToolChangeResult &tcr : layer)
            for (size_t i = 1; i < tcr.extrusions.size(); ++i) {
                const WipeTower::Extrusion &e = tcr.extrusions[i];
                if (e.width > 0.f)
                    merge_segment(box, place(tcr.extrusions[i - 1].position), place(e.position), double(e.width));
            }
    }
    return box;
}

BoundingBoxf get_wipe_tower_priming_extrusions_extents(const std::vector<WipeTower::ToolChangeResult> &priming)
{
    BoundingBoxf box;
    for (const WipeTower::ToolChangeResult &tcr : priming)
        for (size_t i = 1; i < tcr.extrusions.size(); ++i) {
            const WipeTower::Extrusion &e = tcr.extrusions[i];
            if (e.width > 0.f)
                merge_segment(box, tcr.extrusions[i - 1].position.cast<double>(), e.position.cast<double>(), double(e.width));
        }
    return box;
}

} // namespace Kerfa
