#include "core/model/PrintSpeedTables.hpp"

#include "core/config/PrintConfig.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"

#include <algorithm>
#include <cmath>

namespace Kerfa {

GlobalSpeedMap Model::printSpeedMap;
ExtruderParamsMap Model::extruderParamsMap = initial_extruder_params();

namespace {

// Millimetres to scaled units, truncated toward zero.
Point scaled_truncated(const ConfigPoint2 &p)
{
    return Point(coord_t(p.x() / SCALING_FACTOR), coord_t(p.y() / SCALING_FACTOR));
}

const ExtruderParams *find_params(const ExtruderParamsMap &map, int extruder_id)
{
    if (extruder_id < 0)
        return nullptr;
    const auto it = map.find(size_t(extruder_id));
    return it == map.end() ? nullptr : &it->second;
}

} // namespace

void fill_print_speed_table(GlobalSpeedMap &table, const ConfigOptionResolver &config, const PrintConfig &print_config)
{
    table.maxSpeed = 0;
    const std::pair<const char *, double GlobalSpeedMap::*> speeds[] = {
        { "inner_wall_speed", &GlobalSpeedMap::innerWallSpeed },
        { "outer_wall_speed", &GlobalSpeedMap::outerWallSpeed },
        { "sparse_infill_speed", &GlobalSpeedMap::sparseInfillSpeed },
        { "internal_solid_infill_speed", &GlobalSpeedMap::internalSolidInfillSpeed },
        { "top_surface_speed", &GlobalSpeedMap::topSurfaceSpeed },
        { "support_speed", &GlobalSpeedMap::supportSpeed },
    };
    for (const auto &[key, field] : speeds)
        if (const auto *opt = config.option<ConfigOptionFloat>(key)) {
            table.*field   = opt->value;
            table.maxSpeed = std::max(table.maxSpeed, opt->value);
        }

    Polygon bed;
    if (const auto *area = config.option<ConfigOptionPoints>("printable_area"))
        for (const ConfigPoint2 &p : area->values)
            bed.points.push_back(scaled_truncated(p));

    Polygons excluded;
    const std::vector<ConfigPoint2> &ex = print_config.bed_exclude_area.values;
    for (size_t i = 0; i + 4 <= ex.size(); i += 4)
        excluded.emplace_back(Points { scaled_truncated(ex[i]), scaled_truncated(ex[i + 1]), scaled_truncated(ex[i + 2]),
                                       scaled_truncated(ex[i + 3]) });

    // The flat result of the difference lists outer contours and holes in no
    // set order: keep the largest outer contour, never a hole.
    table.bedPolygon.points.clear();
    const Polygons left = diff(Polygons { bed }, excluded, ApplySafetyOffset::Off);
    const Polygon *best = nullptr;
    for (const Polygon &p : left)
        if (p.area() > 0. && (best == nullptr || p.area() > best->area()))
            best = &p;
    if (best != nullptr)
        table.bedPolygon = *best;
}

void fill_extruder_params(ExtruderParamsMap &map, const ConfigOptionResolver &config, int extruders_count)
{
    map.clear();
    const auto *types = config.option<ConfigOptionStrings>("filament_type");
    const auto *temps = config.option<ConfigOptionInts>("nozzle_temperature");
    for (int i = 0; i < extruders_count; ++i) {
        ExtruderParams params;
        if (types != nullptr && !types->values.empty())
            params.materialName = types->get_at(size_t(i));
        if (temps != nullptr && !temps->values.empty())
            params.nozzleTemp = double(temps->get_at(size_t(i)));
        params.bedTemp = 35;
        if (i == 0)
            map.emplace(0, params);
        map.emplace(size_t(i) + 1, params);
    }
}

ExtruderParamsMap initial_extruder_params()
{
    ExtruderParamsMap map;
    map.emplace(0, ExtruderParams {});
    return map;
}

double find_max_speed(const GlobalSpeedMap &table, const ModelObject *object)
{
    if (object == nullptr)
        return table.maxSpeed;
    const t_config_option_keys keys = object->config.keys();
    if (keys.empty())
        return table.maxSpeed;

    double inner = table.innerWallSpeed, outer = table.outerWallSpeed, sparse = table.sparseInfillSpeed,
           solid = table.internalSolidInfillSpeed, top = table.topSurfaceSpeed, support = table.supportSpeed,
           small = table.smallPerimeterSpeed;
    const DynamicPrintConfig &own = object->config.get();
    auto value = [&own](const std::string &key) {
        const ConfigOption *opt = own.option(key);
        return opt != nullptr ? opt->getFloat() : 0.;
    };
    // Keys come sorted, so an explicit outer wall speed overrides the one
    // scaled from the inner wall speed.
    for (const std::string &key : keys) {
        if (key == "inner_wall_speed") {
            inner = value(key);
            // Keep the table's outer/inner ratio; a table without an inner
            // speed gives no ratio to keep.
            outer = table.innerWallSpeed != 0. ? inner * (table.outerWallSpeed / table.innerWallSpeed) : outer;
        } else if (key == "outer_wall_speed")
            outer = value(key);
        else if (key == "sparse_infill_speed")
            sparse = value(key);
        else if (key == "internal_solid_infill_speed")
            solid = value(key);
        else if (key == "top_surface_speed")
            top = value(key);
        else if (key == "support_speed")
            support = value(key);
        else if (key == "small_perimeter_speed")
            small = value(key);
    }
    const double speed = std::max({ inner, outer, sparse, solid, top, support, small, -1. });
    return speed > 0. ? speed : 250.;
}

double thermal_length(const ExtruderParamsMap &map, const ModelVolume *volume)
{
    const ExtruderParams *params = find_params(map, volume->extruder_id());
    if (params == nullptr)
        return 200.;
    const std::string &type = params->materialName;
    if (type == "ABS" || type == "PA-CF" || type == "PET-CF")
        return 100.;
    if (type == "PC")
        return 40.;
    if (type == "TPU")
        return 1000.;
    return 200.;
}

double thermal_length(const ExtruderParamsMap &map, const std::vector<ModelVolume *> &volumes)
{
    double length = 1250.;
    for (const ModelVolume *volume : volumes)
        if (volume != nullptr)
            length = std::min(length, thermal_length(map, volume));
    return length;
}

double adhesion_coefficient(const ExtruderParamsMap &map, const std::vector<ModelVolume *> &volumes)
{
    double coeff = 1.;
    for (const ModelVolume *volume : volumes) {
        if (volume == nullptr)
            continue;
        const ExtruderParams *params = find_params(map, volume->extruder_id());
        if (params == nullptr)
            continue;
        if (params->materialName == "PETG" || params->materialName == "PCTG")
            coeff = 2.;
        else if (params->materialName == "TPU")
            coeff = 0.5;
    }
    return coeff;
}

double temperature_from_extruders(const ExtruderParamsMap &map, const std::vector<ModelVolume *> &volumes)
{
    for (const ModelVolume *volume : volumes) {
        if (volume == nullptr || volume->extruder_id() < 0)
            continue;
        if (const ExtruderParams *params = find_params(map, volume->extruder_id()); params != nullptr && params->bedTemp != 0)
            return std::max(0., double(params->bedTemp));
    }
    return 0.;
}

double auto_brim_width(const ModelInstance &instance, const GlobalSpeedMap &speeds, const ExtruderParamsMap &extruders,
                       double adhesion)
{
    const ModelObject *object = instance.get_object();
    if (object == nullptr)
        return 0.;
    const BoundingBoxf3 box = object->raw_mesh_bounding_box().transformed(instance.get_matrix());
    if (!box.defined)
        return 0.;
    const Vec3d size = box.size();
    const double x = size.x(), y = size.y(), z = size.z();
    // A footprint without extent has nothing to hold down (and would divide
    // by zero below).
    if (x <= 0. || y <= 0.)
        return 0.;

    std::vector<ModelVolume *> volumes;
    for (const auto &volume : object->volumes)
        volumes.push_back(volume.get());
    const double v = find_max_speed(speeds, object);
    const double r = thermal_length(extruders, volumes);

    const double d = std::sqrt(x * x + y * y);
    const double h = std::max(z / (x * x * y), z / (y * y * x));
    const double a = v * (h * 200.) / 200.;
    const double t = d * 8. / r * std::min(z, 30.) / 30.;
    double w = std::max(a, t);
    w = std::min(w, 20.);
    w = std::min(1.5 * d, w);
    w *= adhesion;
    return (w < 1.5 * d && w < 5.) ? 0. : w;
}

double getadhesionCoeff(const std::vector<ModelVolume *> &volumes)
{
    return adhesion_coefficient(Model::extruderParamsMap, volumes);
}

double getTemperatureFromExtruder(const std::vector<ModelVolume *> &volumes)
{
    return temperature_from_extruders(Model::extruderParamsMap, volumes);
}

// ---- Model's process-wide tables ----------------------------------------------

void Model::setPrintSpeedTable(const DynamicPrintConfig &config, const PrintConfig &print_config)
{
    fill_print_speed_table(printSpeedMap, config, print_config);
}

void Model::setExtruderParams(const DynamicPrintConfig &config, int extruders_count)
{
    fill_extruder_params(extruderParamsMap, config, extruders_count);
}

double Model::findMaxSpeed(const ModelObject *object) { return find_max_speed(printSpeedMap, object); }

double Model::getThermalLength(const ModelVolume *volume) { return thermal_length(extruderParamsMap, volume); }

double Model::getThermalLength(const std::vector<ModelVolume *> &volumes)
{
    return thermal_length(extruderParamsMap, volumes);
}

double ModelInstance::get_auto_brim_width(double /*deltaT*/, double adhesion) const
{
    return auto_brim_width(*this, Model::printSpeedMap, Model::extruderParamsMap, adhesion);
}

} // namespace Kerfa
