// What an instance tells the arrangement and the plates about its placement.

#include "core/config/PrintConfig.hpp"
#include "core/model/ModelInstanceArrange.hpp"
#include "core/model/ModelObject.hpp"

namespace Kerfa {

namespace {

// The object's own setting when it has one, else the global one; a missing
// global key counts as off (0).
bool object_or_global_bool(const ModelObject &object, const DynamicPrintConfig &config, const std::string &key)
{
    if (const auto *opt = object.config.option<ConfigOptionBool>(key))
        return opt->value;
    const auto *opt = config.option<ConfigOptionBool>(key);
    return opt != nullptr && opt->value;
}

int object_or_global_int(const ModelObject &object, const DynamicPrintConfig &config, const std::string &key)
{
    if (const auto *opt = object.config.option<ConfigOptionInt>(key))
        return opt->value;
    const auto *opt = config.option<ConfigOptionInt>(key);
    return opt != nullptr ? opt->value : 0;
}

} // namespace

Vec3d transform_vector(const ModelInstance &instance, const Vec3d &v, bool dont_translate)
{
    return dont_translate ? Vec3d(instance.get_matrix_no_offset() * v) : Vec3d(instance.get_matrix() * v);
}

void transform_polygon(const ModelInstance &instance, Polygon *polygon)
{
    const double angle = instance.get_rotation().z();
    polygon->rotate(std::cos(angle), std::sin(angle));
    const Vec3d scale = instance.get_scaling_factor();
    polygon->scale(scale.x(), scale.y());
}

Polygon convex_hull_2d(ModelInstance &instance)
{
    instance.convex_hull_cache = instance.get_object()->convex_hull_2d(instance.get_matrix());
    return instance.convex_hull_cache;
}

void invalidate_convex_hull_2d(ModelInstance &instance) { instance.convex_hull_cache.points.clear(); }

void get_arrange_polygon(const ModelInstance &instance, arrangement::ArrangePolygon &item,
                         const DynamicPrintConfig &config)
{
    const ModelObject &object = *instance.get_object();

    // The outline is taken without the z turn and the bed position: the
    // arrangement turns and moves it itself.
    Geometry::Transformation trafo = instance.get_transformation();
    const Vec3d offset = instance.get_offset();
    trafo.set_offset(Vec3d(0., 0., offset.z()));
    Vec3d rotation = instance.get_rotation();
    const double z_angle = rotation.z();
    rotation.z() = 0.;
    trafo.set_rotation(rotation);

    item.outline.contour = object.convex_hull_2d(trafo.get_matrix());
    item.translation = Point(coord_t(offset.x() / SCALING_FACTOR), coord_t(offset.y() / SCALING_FACTOR));
    item.rotation = z_angle;

    for (const auto &v : object.volumes)
        if (v->is_model_part())
            for (int e : v->get_extruders())
                item.extruder_ids.push_back(e);

    if (object_or_global_bool(object, config, "enable_support")) {
        for (const char *key : { "support_filament", "support_interface_filament" }) {
            const int e = object_or_global_int(object, config, key);
            if (e >= 1)
                item.extruder_ids.push_back(e);
        }
    }
    if (item.extruder_ids.empty())
        item.extruder_ids.push_back(1);
}

void set_idex_params(ModelInstance &instance, const Vec2d &bed_origin, const Vec2d &bed_size, const Vec2d &area_offset,
                     bool params_set, int plate_index)
{
    instance.idex_bed_origin = bed_origin;
    instance.idex_bed_size = bed_size;
    instance.idex_area_offset = area_offset;
    instance.idex_params_set = params_set;
    instance.idex_plate_index = plate_index;
}

void get_idex_params(const ModelInstance &instance, Vec2d &bed_origin, Vec2d &bed_size, Vec2d &area_offset,
                     bool &params_set, int &plate_index)
{
    bed_origin = instance.idex_bed_origin;
    bed_size = instance.idex_bed_size;
    area_offset = instance.idex_area_offset;
    params_set = instance.idex_params_set;
    plate_index = instance.idex_plate_index;
}

} // namespace Kerfa
