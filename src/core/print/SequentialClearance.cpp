// By-object printing: the head passes over finished objects, so instances
// must keep their distance from each other and from excluded bed areas, and
// stay below the height of the gantry or the lid that passes over them.

#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/BoundingBox.hpp"
#include "core/geometry/primitives/Transformation.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/utils/I18N.hpp"

#include <boost/format.hpp>
#include <boost/log/trivial.hpp>

#include <algorithm>
#include <cmath>
#include <map>

namespace Kerfa {

Polygons bed_exclude_polygons(const Print &print);

// The points of bed_exclude_area in groups of four, each group one area on
// this print's plate (scaled); a last group of fewer than four is dropped.
Polygons bed_exclude_polygons(const Print &print)
{
    Polygons out;
    Polygon current;
    const Vec3d &origin = print.get_plate_origin();
    for (const Vec2d &p : print.config().bed_exclude_area.values) {
        current.points.emplace_back(coord_t(std::round((p.x() + origin.x()) / SCALING_FACTOR)),
                                    coord_t(std::round((p.y() + origin.y()) / SCALING_FACTOR)));
        if (current.points.size() == 4) {
            out.push_back(std::move(current));
            current = Polygon();
        }
    }
    return out;
}

namespace {

constexpr double GrowReduction   = 0.1;    // mm taken off the clearance
constexpr double ArcTolerance    = 0.1;    // mm
constexpr double MinRotation     = 0.0001; // rad
constexpr float  MinShortClearance = 2.0f; // mm

struct InstanceRecord
{
    const PrintInstance *instance;
    BoundingBox bbox;
    Polygon hull;
    int model_object_index;
    double height;
};

void record(StringObjectException &out, const char *message, const ModelObject *object)
{
    const std::string text = (boost::format(I18N::translate(message)) % object->name).str();
    if (out.text.empty()) {
        out.text   = text;
        out.object = object;
    } else {
        out.text += "\n" + text;
        out.object = nullptr;
    }
}

} // namespace

StringObjectException Print::sequential_print_clearance_valid(const Print &print, Polygons *polygons,
                                                              std::vector<std::pair<Polygon, float>> *height_polygons)
{
    const PrintConfig &config = print.config();
    StringObjectException out;
    const Polygons exclude = bed_exclude_polygons(print);
    if (polygons != nullptr)
        polygons->clear();

    const float skirt = print.object_skirt_offset(0.);
    const bool all_short = std::all_of(print.objects().begin(), print.objects().end(), [&](const PrintObject *object) {
        return double(object->height()) < scale_(config.nozzle_height.value);
    });
    const float clearance = all_short ? std::max(skirt, MinShortClearance)
                                      : float(0.5 * config.extruder_clearance_radius.value + skirt);
    const float grow = float((double(clearance) - GrowReduction) / SCALING_FACTOR);

    std::map<ObjectID, Polygon> hull_cache;
    Polygons grown_hulls;
    std::vector<size_t> colliding;
    std::vector<InstanceRecord> records;
    const ModelObjectPtrs &model_objects = print.model().objects;

    for (const PrintObject *object : print.objects()) {
        const ModelObject *model_object = object->model_object();
        if (model_object == nullptr || model_object->instances.empty() || object->instances().empty())
            continue;
        const ModelInstance &first = *model_object->instances.front();
        auto cached = hull_cache.find(model_object->id());
        if (cached == hull_cache.end()) {
            const Transform3d trafo = Geometry::assemble_transform(Vec3d(0., 0., first.get_offset(Z)), first.get_rotation(),
                                                                   first.get_scaling_factor(), first.get_mirror());
            cached = hull_cache.emplace(model_object->id(), model_object->convex_hull_2d(trafo)).first;
        }
        Polygon hull = cached->second;
        if (const ModelInstance *mi = object->instances().front().model_instance; mi != nullptr) {
            const double turn = Geometry::rotation_diff_z(first.get_rotation(), mi->get_rotation());
            if (std::abs(turn) > MinRotation)
                hull.rotate(turn);
        }
        const auto it = std::find_if(model_objects.begin(), model_objects.end(),
                                     [model_object](const auto &mo) { return mo.get() == model_object; });
        const int model_object_index = it == model_objects.end() ? -1 : int(it - model_objects.begin());

        for (const PrintInstance &instance : object->instances()) {
            const Point shift = instance.shift - object->center_offset();
            const Polygons grown = offset(hull, grow, ClipperLib::jtRound, scale_(ArcTolerance));
            Polygon grown_hull;
            if (!grown.empty()) {
                grown_hull = grown.front();
                grown_hull.translate(shift);
            }
            Polygon moved = hull;
            moved.translate(shift);
            if (!intersection(Polygons{ moved }, exclude).empty())
                record(out, "%1% is too close to exclusion area, there may be collisions when printing.", model_object);
            for (size_t i = 0; i < grown_hulls.size(); ++i) {
                if (!intersection(Polygons{ grown_hulls[i] }, Polygons{ grown_hull }).empty()) {
                    record(out, "%1% is too close to others, and collisions may be caused.", model_object);
                    if (polygons != nullptr) {
                        colliding.push_back(i);
                        colliding.push_back(grown_hulls.size());
                    }
                    break;
                }
            }
            BoundingBox bbox;
            if (!grown_hull.points.empty())
                bbox = get_extents(grown_hull);
            records.push_back({ &instance, bbox, grown_hull, model_object_index, double(object->height()) });
            grown_hulls.push_back(grown_hull);
        }
    }

    if (polygons != nullptr && !colliding.empty()) {
        std::sort(colliding.begin(), colliding.end());
        colliding.erase(std::unique(colliding.begin(), colliding.end()), colliding.end());
        for (size_t i : colliding)
            polygons->push_back(grown_hulls[i]);
    }

    // Printing order: model object order; instances of one object keep the
    // order they were checked in.
    std::stable_sort(records.begin(), records.end(),
                     [](const InstanceRecord &a, const InstanceRecord &b) { return a.model_object_index < b.model_object_index; });
    for (const InstanceRecord &r : records)
        BOOST_LOG_TRIVIAL(debug) << "after sorting print_instance " << r.instance->print_object->model_object()->name
                                 << ", object_index: " << r.model_object_index << ", height:" << r.height;

    // Keyed by instance address as the order does not matter; a vector keeps
    // the report order fixed from run to run instead.
    std::vector<std::pair<const PrintInstance *, std::pair<Polygon, float>>> too_tall;
    const double shrink = (0.5 * config.extruder_clearance_radius.value + skirt) / SCALING_FACTOR;
    for (size_t k = 0; k < records.size(); ++k) {
        InstanceRecord &r = records[k];
        BoundingBox shrunk = r.bbox;
        shrunk.offset(-shrink);
        if (r.instance->model_instance != nullptr)
            const_cast<ModelInstance *>(r.instance->model_instance)->arrange_order = int(k + 1);
        double allowed = config.printable_height.value;
        if (k + 1 < records.size()) {
            allowed = config.extruder_clearance_height_to_lid.value;
            for (size_t j = k + 1; j < records.size(); ++j) {
                const BoundingBox &later = records[j].bbox;
                if (std::min(shrunk.max.y(), later.max.y()) > std::max(shrunk.min.y(), later.min.y())) {
                    allowed = config.extruder_clearance_height_to_rod.value;
                    break;
                }
            }
        }
        const ModelObject *model_object = r.instance->print_object->model_object();
        const double top = double(coord_t(scale_(model_object->instance_bounding_box(0).max.z())));
        if (top > scale_(allowed))
            too_tall.push_back({ r.instance, { r.hull, float(allowed) } });
    }
    for (const auto &[instance, outline] : too_tall) {
        record(out, "%1% is too tall, and collisions will be caused.", instance->print_object->model_object());
        if (height_polygons != nullptr)
            height_polygons->push_back(outline);
    }
    return out;
}

} // namespace Kerfa
