// Read-only questions about what a print will print: extruders, instances,
// layers between two heights, supports and first layers. Extruder lists are
// 0-based, sorted and unique.

#include "core/print/Print.hpp"

#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"

#include <algorithm>

namespace Kerfa {

const std::string PrintStatistics::FilamentUsedG                      = "filament used [g]";
const std::string PrintStatistics::FilamentUsedGMask                  = "; filament used [g] =";
const std::string PrintStatistics::TotalFilamentUsedG                 = "total filament used [g]";
const std::string PrintStatistics::TotalFilamentUsedGMask             = "; total filament used [g] =";
const std::string PrintStatistics::TotalFilamentUsedGValueMask        = "; total filament used [g] = %.2lf\n";
const std::string PrintStatistics::FilamentUsedCm3                    = "filament used [cm3]";
const std::string PrintStatistics::FilamentUsedCm3Mask                = "; filament used [cm3] =";
const std::string PrintStatistics::FilamentUsedMm                     = "filament used [mm]";
const std::string PrintStatistics::FilamentUsedMmMask                 = "; filament used [mm] =";
const std::string PrintStatistics::FilamentCost                       = "filament cost";
const std::string PrintStatistics::FilamentCostMask                   = "; filament cost =";
const std::string PrintStatistics::TotalFilamentCost                  = "total filament cost";
const std::string PrintStatistics::TotalFilamentCostMask              = "; total filament cost =";
const std::string PrintStatistics::TotalFilamentCostValueMask         = "; total filament cost = %.2lf\n";
const std::string PrintStatistics::TotalFilamentUsedWipeTower         = "total filament used for wipe tower [g]";
const std::string PrintStatistics::TotalFilamentUsedWipeTowerValueMask = "; total filament used for wipe tower [g] = %.2lf\n";

namespace {

void sort_unique(std::vector<unsigned int> &values)
{
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

// Takes `src` over whole when `dst` is empty; `src` is left empty.
void append(std::vector<unsigned int> &dst, std::vector<unsigned int> &&src)
{
    if (dst.empty())
        dst = std::move(src);
    else {
        dst.reserve(dst.size() + src.size());
        dst.insert(dst.end(), src.begin(), src.end());
    }
    src.clear();
    src.shrink_to_fit();
}

// The 1-based extruders of a part or modifier: its painted colours, then its
// own extruder (else the object's; 0 means none). The model declares this as
// ModelVolume::get_extruders without defining it yet; switch to it once it is.
std::vector<int> volume_extruders(const ModelVolume &volume, const ModelObject &object)
{
    std::vector<int> out;
    if (!volume.is_model_part() && !volume.is_modifier())
        return out;
    const auto &used = volume.color_facets.get_data().used_states;
    for (size_t state = 1; state < used.size(); ++state)
        if (used[state])
            out.push_back(int(state));
    int extruder = volume.config.has("extruder") ? volume.config.opt_int("extruder") : 0;
    if (extruder == 0)
        extruder = object.config.has("extruder") ? object.config.opt_int("extruder") : 1;
    if (extruder >= 1)
        out.push_back(extruder);
    return out;
}

} // namespace

BoundingBoxf3 PrintInstance::get_bounding_box() const
{
    return print_object->model_object()->instance_bounding_box(*model_instance, false);
}

Polygon PrintInstance::get_convex_hull_2d() const
{
    Polygon hull = print_object->model_object()->convex_hull_2d(model_instance->get_matrix());
    hull.douglas_peucker(0.1);
    return hull;
}

Point PrintInstance::shift_without_plate_offset() const
{
    const Vec3d &origin = print_object->print()->get_plate_origin();
    return shift - Point(trunc_to_coord(scale_(origin.x())), trunc_to_coord(scale_(origin.y())));
}

bool Print::has_wipe_tower() const
{
    return m_config.enable_prime_tower.value &&
           (m_config.timelapse_type.value == tlSmooth || (!m_config.spiral_mode.value && m_config.filament_diameter.values.size() > 1));
}

bool Print::has_brim() const
{
    return std::any_of(m_objects.begin(), m_objects.end(), [](const PrintObject *object) { return object->has_brim(); });
}

bool Print::has_support_material() const
{
    return std::any_of(m_objects.begin(), m_objects.end(), [](const PrintObject *object) { return object->has_support_material(); });
}

std::vector<unsigned int> Print::object_extruders() const
{
    std::vector<unsigned int> extruders;
    size_t region_count = 0;
    for (const PrintObject *object : m_objects)
        region_count += object->all_regions().size();
    extruders.reserve(region_count * 3);
    const bool brim = this->has_brim();
    for (const PrintObject *object : m_objects)
        for (const PrintRegion *region : object->all_regions())
            PrintRegion::collect_object_printing_extruders(m_config, region->config(), brim, extruders);
    for (const PrintObject *object : m_objects) {
        const ModelObject *model_object = object->model_object();
        if (model_object == nullptr)
            continue;
        for (const auto &volume : model_object->volumes)
            for (int extruder : volume_extruders(*volume, *model_object))
                extruders.push_back(unsigned(extruder - 1));
        for (const auto &[range, config] : model_object->layer_config_ranges)
            if (config.has("extruder") && config.opt_int("extruder") > 0)
                extruders.push_back(unsigned(config.opt_int("extruder") - 1));
    }
    sort_unique(extruders);
    return extruders;
}

std::vector<unsigned int> Print::support_material_extruders() const
{
    std::vector<unsigned int> extruders;
    bool with_current_extruder = false;
    const auto num_filaments = unsigned(m_config.filament_diameter.values.size());
    auto convert = [&](int filament) {
        if (filament == 0)
            with_current_extruder = true;
        else
            extruders.push_back(unsigned(filament - 1) < num_filaments ? unsigned(filament - 1) : 0u);
    };
    for (const PrintObject *object : m_objects)
        if (object->has_support_material()) {
            convert(object->config().support_filament.value);
            convert(object->config().support_interface_filament.value);
        }
    if (with_current_extruder)
        append(extruders, this->object_extruders());
    sort_unique(extruders);
    return extruders;
}

std::vector<unsigned int> Print::extruders(bool count_toolchanges) const
{
    std::vector<unsigned int> extruders = this->object_extruders();
    append(extruders, this->support_material_extruders());
    if (count_toolchanges) {
        const auto it = m_model.custom_gcode_per_plate.find(m_model.current_plate_index);
        if (it != m_model.custom_gcode_per_plate.end()) {
            const auto num_colours = int(m_config.filament_colour.values.size());
            for (const CustomGCode::Item &item : it->second.gcodes)
                if (item.type == CustomGCode::ToolChange && item.extruder >= 1 && item.extruder <= num_colours)
                    extruders.push_back(unsigned(item.extruder - 1));
        }
    }
    sort_unique(extruders);
    return extruders;
}

bool Print::has_same_shrinkage_compensations() const
{
    const std::vector<unsigned int> extruders = this->extruders(false);
    if (extruders.empty())
        return false;
    const ConfigOptionPercents &xy = m_config.filament_shrink;
    const ConfigOptionPercents &z  = m_config.filament_shrinkage_compensation_z;
    const unsigned int first       = extruders.front();
    return std::all_of(extruders.begin(), extruders.end(), [&](unsigned int e) {
        return xy.get_at(e) == xy.get_at(first) && z.get_at(e) == z.get_at(first);
    });
}

Vec3d Print::shrinkage_compensation() const
{
    if (!this->has_same_shrinkage_compensations())
        return Vec3d(1., 1., 1.);
    const unsigned int first = this->extruders(false).front();
    // The options hold percentages; 100 means no shrinkage.
    auto factor = [](double percent) { return percent > 0. ? 100. / percent : 1.; };
    const double xy = factor(m_config.filament_shrink.get_at(first));
    const double z  = factor(m_config.filament_shrinkage_compensation_z.get_at(first));
    return Vec3d(xy, xy, z);
}

unsigned int Print::num_object_instances() const
{
    unsigned int n = 0;
    for (const PrintObject *object : m_objects)
        n += unsigned(object->instances().size());
    return n;
}

double Print::max_allowed_layer_height() const
{
    double nozzle = 0.;
    const std::vector<double> &nozzles = m_config.nozzle_diameter.values;
    for (unsigned int extruder : this->extruders(false))
        if (!nozzles.empty())
            nozzle = std::max(nozzle, extruder < nozzles.size() ? nozzles[extruder] : nozzles.front());
    return nozzle;
}

std::vector<size_t> Print::layers_sorted_for_object(float start, float end, std::vector<std::vector<const Layer *>> &layers_of_objects,
                                                    std::vector<BoundingBox> &boundingBox_for_objects,
                                                    std::vector<Points> &objects_instances_shift) const
{
    std::vector<size_t> indices;
    for (size_t i = 0; i < m_objects.size(); ++i) {
        indices.push_back(i);
        m_objects[i]->get_certain_layers(start, end, layers_of_objects, boundingBox_for_objects);
    }
    // The appended boxes are the last ones of the list, in object order.
    const size_t first_box = boundingBox_for_objects.size() - m_objects.size();
    auto box_area = [&](size_t i) {
        const BoundingBox &b = boundingBox_for_objects[first_box + i];
        return double(b.max.x() - b.min.x()) * double(b.max.y() - b.min.y());
    };
    std::sort(indices.begin(), indices.end(), [&](size_t a, size_t b) { return box_area(a) > box_area(b); });
    objects_instances_shift.clear();
    objects_instances_shift.reserve(m_objects.size());
    for (const PrintObject *object : m_objects)
        objects_instances_shift.push_back(object->get_instances_shift_without_plate_offset());
    return indices;
}

void Print::auto_assign_extruders(ModelObject *model_object)
{
    if (model_object->volumes.size() < 2)
        return;
    for (size_t p = 0; p < model_object->volumes.size(); ++p) {
        ModelVolume &volume = *model_object->volumes[p];
        if ((volume.is_model_part() || volume.is_modifier()) && !volume.material_id().empty() && !volume.config.has("extruder"))
            volume.config.set("extruder", int(p + 1));
    }
}

std::map<ObjectID, unsigned int> getObjectExtruderMap(const Print &print)
{
    std::map<ObjectID, unsigned int> out;
    const auto num_filaments = unsigned(print.config().filament_diameter.values.size());
    for (const PrintObject *object : print.objects()) {
        unsigned int extruder = num_filaments;
        if (!object->first_layer_wall_extruders.empty())
            extruder = object->first_layer_wall_extruders.front();
        else if (object->layer_count() > 0)
            for (const LayerRegion *region : object->get_layer(0)->regions())
                if (!region->perimeters.empty() || !region->fills.empty())
                    extruder = std::min(extruder, region->region().extruder(frOuterWall));
        out.emplace(object->id(), extruder);
    }
    return out;
}

} // namespace Kerfa
