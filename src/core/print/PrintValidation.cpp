// Print::validate: the checks of a print's settings and objects that run
// before slicing, in a fixed order. The first error ends validation; warnings
// go to the caller's record and validation goes on.

#include "core/gcode/GCode.hpp"
#include "core/geometry/clipping/ClipperUtils.hpp"
#include "core/geometry/primitives/Transformation.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/model/TriangleSelector.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/print/Slicing.hpp"
#include "core/print/SupportFlow.hpp"
#include "core/utils/I18N.hpp"

#include <boost/format.hpp>
#include <boost/log/trivial.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <cmath>
#include <exception>

namespace Kerfa {

Polygons bed_exclude_polygons(const Print &print); // SequentialClearance.cpp

bool equal_layering(const SlicingParameters &a, const SlicingParameters &b);

bool equal_layering(const SlicingParameters &a, const SlicingParameters &b)
{
    return a.raft_base_layers == b.raft_base_layers && a.raft_interface_layers == b.raft_interface_layers &&
           a.raft_base_layer_height == b.raft_base_layer_height &&
           a.raft_interface_layer_height == b.raft_interface_layer_height &&
           a.raft_contact_layer_height == b.raft_contact_layer_height && a.layer_height == b.layer_height &&
           a.min_layer_height == b.min_layer_height && a.max_layer_height == b.max_layer_height &&
           a.print_first_layer_height == b.print_first_layer_height &&
           a.object_first_layer_height == b.object_first_layer_height &&
           a.object_first_layer_bridging == b.object_first_layer_bridging && a.raft_base_top == b.raft_base_top &&
           a.raft_interface_top == b.raft_interface_top && a.raft_contact_top == b.raft_contact_top &&
           a.object_bottom_z == b.object_bottom_z;
}

namespace {

using I18N::translate;

// A line of optional blanks, G92 and E0 (0, 0., 0.000, .0) with an optional
// comment resets the extruder position; anchors match at every line.
const boost::regex regex_g92e0 { "^[ \\t]*[gG]92[ \\t]*[eE](0(\\.0*)?|\\.0+)[ \\t]*(;.*)?$" };

std::string format(const std::string &message, const std::string &argument)
{
    return (boost::format(message) % argument).str();
}

StringObjectException error(std::string text, const ObjectBase *object = nullptr, std::string opt_key = std::string(),
                            StringObjectExceptionType type = StringObjectExceptionType::General)
{
    StringObjectException out;
    out.text    = std::move(text);
    out.object  = object;
    out.opt_key = std::move(opt_key);
    out.type    = type;
    return out;
}

bool has_tree_organic_support(const PrintObject &object)
{
    const PrintObjectConfig &c = object.config();
    return object.has_support_material() && (c.support_type.value == stTreeAuto || c.support_type.value == stTree) &&
           (c.support_style.value == smsDefault || c.support_style.value == smsTreeOrganic);
}

class Validator
{
public:
    Validator(const Print &print, StringObjectException *warning) : m_print(print), m_config(print.config()), m_warning(warning) {}

    StringObjectException run(Polygons *collision_polygons, std::vector<std::pair<Polygon, float>> *height_polygons);

private:
    const Print &m_print;
    const PrintConfig &m_config;
    StringObjectException *m_warning;
    std::vector<unsigned int> m_extruders;
    std::vector<std::vector<double>> m_profiles;
    double m_min_nozzle { 0 };
    double m_max_nozzle { 0 };

    const std::vector<double> &layer_height_profile_of(size_t idx);
    StringObjectException layered_clearance();
    StringObjectException build_volume_height(size_t idx);
    StringObjectException prime_tower(bool has_custom_layering);
    StringObjectException per_object(const PrintObject &object);
    bool check_line_width(const ConfigBase &config, const std::string &key, double layer_height, std::string &message) const;
    StringObjectException extruder_resets() const;
    void motion_warnings() const;
    std::string first_key_above(std::initializer_list<const char *> keys, double limit) const;
};

const std::vector<double> &Validator::layer_height_profile_of(size_t idx)
{
    if (m_profiles.empty())
        m_profiles.resize(m_print.objects().size());
    std::vector<double> &profile = m_profiles[idx];
    if (profile.empty()) {
        const PrintObject &object = *m_print.objects()[idx];
        PrintObject::update_layer_height_profile(*object.model_object(), object.slicing_parameters(), profile);
    }
    return profile;
}

StringObjectException Validator::layered_clearance()
{
    const std::vector<const PrintInstance *> instances = sort_object_instances_by_model_order(m_print, true);
    if (instances.empty())
        return {};
    const Polygons exclude = bed_exclude_polygons(m_print);
    Polygons accepted;
    for (const PrintInstance *instance : instances) {
        const ModelObject *model_object = instance->print_object->model_object();
        const ModelInstance &mi = *instance->model_instance;
        Polygon footprint = model_object->convex_hull_2d(
            Geometry::assemble_transform(Vec3d::Zero(), mi.get_rotation(), mi.get_scaling_factor(), mi.get_mirror()));
        footprint.translate(instance->shift - instance->print_object->center_offset());
        const Polygons one { footprint };
        if (m_warning != nullptr && !intersection(one, accepted).empty()) {
            m_warning->text   = model_object->name + translate(" is too close to others, there may be collisions when printing.") + "\n";
            m_warning->object = model_object;
        }
        if (!intersection(one, exclude).empty())
            return error(model_object->name + translate(" is too close to exclusion area, there may be collisions when printing.") + "\n",
                         model_object, std::string(), StringObjectExceptionType::LayeredCollision);
        accepted.push_back(std::move(footprint));
    }

    if (m_print.has_wipe_tower()) {
        const size_t plate = size_t(std::max(0, m_print.get_plate_index()));
        const Vec3d &origin = m_print.get_plate_origin();
        const float x = float(origin.x()) + float(m_config.wipe_tower_x.get_at(plate));
        const float y = float(origin.y()) + float(m_config.wipe_tower_y.get_at(plate));
        const float w = float(m_config.prime_tower_width.value);
        // Estimates the depth when the tower is not planned yet; nothing
        // else of the print changes.
        const float d = const_cast<Print &>(m_print).wipe_tower_data(m_extruders.size()).depth;
        // Turned about its corner, as the tower stands on the plate.
        const double angle = m_config.wipe_tower_rotation_angle.value * M_PI / 180.;
        const double c = std::cos(angle), s = std::sin(angle);
        Polygon tower;
        for (const Vec2f &corner : { Vec2f(0.f, 0.f), Vec2f(w, 0.f), Vec2f(w, d), Vec2f(0.f, d) }) {
            const double px = c * corner.x() - s * corner.y(), py = s * corner.x() + c * corner.y();
            tower.points.emplace_back(coord_t(std::llround(scale_(double(float(x + float(px)))))),
                                      coord_t(std::llround(scale_(double(float(y + float(py)))))));
        }
        const Polygons one { tower };
        if (m_warning != nullptr && !intersection(one, accepted).empty())
            m_warning->text += translate("Prime Tower") + translate(" is too close to others, and collisions may be caused.\n");
        if (!intersection(one, exclude).empty())
            return error(translate("Prime Tower") + translate(" is too close to exclusion area, and collisions will be caused.\n"),
                         nullptr, std::string(), StringObjectExceptionType::LayeredCollision);
    }
    return {};
}

StringObjectException Validator::build_volume_height(size_t idx)
{
    const PrintObject &object = *m_print.objects()[idx];
    const std::vector<double> layers =
        generate_object_layers(object.slicing_parameters(), layer_height_profile_of(idx), object.config().precise_z_height.value);
    if (layers.size() < 2)
        return {};
    const double top = layers.back();
    const double H   = m_config.printable_height.value;
    const double s   = m_print.shrinkage_compensation().z();
    const ModelObject *model_object = object.model_object();
    if (s != 1. && top > H / s + 1e-4)
        return error(format(translate("While the object %1% itself fits the build volume, it exceeds the maximum build volume "
                                      "height because of material shrinkage compensation."),
                            model_object->name),
                     model_object);
    if (top > H + 1e-4) {
        const double mid = 0.5 * (layers[layers.size() - 2] + top);
        const std::string first =
            mid > H + 1e-4
                ? format(translate("The object %1% exceeds the maximum build volume height."), model_object->name)
                : format(translate("While the object %1% itself fits the build volume, its last layer exceeds the maximum "
                                   "build volume height."),
                         model_object->name);
        return error(first + " " + translate("You might want to reduce the size of your model or change current print settings and retry."),
                     model_object);
    }
    return {};
}

StringObjectException Validator::prime_tower(bool has_custom_layering)
{
    const auto &objects = m_print.objects();
    if (m_warning != nullptr && !m_extruders.empty()) {
        const unsigned int e0 = m_extruders.front();
        const double n0 = m_config.nozzle_diameter.get_at(e0), f0 = m_config.filament_diameter.get_at(e0);
        for (unsigned int e : m_extruders)
            if (std::abs(m_config.nozzle_diameter.get_at(e) - n0) > 1e-4 ||
                std::abs(m_config.filament_diameter.get_at(e) - f0) / f0 > 0.1) {
                m_warning->text = translate("Different nozzle diameters and different filament diameters may not work well when "
                                            "the prime tower is enabled. It's very experimental, so please proceed with caution.");
                m_warning->opt_key = "nozzle_diameter";
                break;
            }
    }
    if (!m_config.use_relative_e_distances.value)
        return error(translate("The Wipe Tower is currently only supported with the relative extruder addressing "
                               "(use_relative_e_distances=1)."));
    if (m_config.ooze_prevention.value && m_config.single_extruder_multi_material.value)
        return error(translate("Ooze prevention is only supported with the wipe tower when 'single_extruder_multi_material' is off."));
    if (objects.size() > 1) {
        const SlicingParameters &first = objects.front()->slicing_parameters();
        size_t tallest = 0;
        for (size_t i = 1; i < objects.size(); ++i) {
            const PrintObject *object = objects[i];
            const SlicingParameters &sp = object->slicing_parameters();
            if (std::abs(sp.print_first_layer_height - first.print_first_layer_height) > 1e-4 ||
                std::abs(sp.layer_height - first.layer_height) > 1e-4)
                return error(translate("The prime tower requires that all objects have the same layer heights"), object,
                             "initial_layer_print_height");
            if (sp.raft_base_layers + sp.raft_interface_layers != first.raft_base_layers + first.raft_interface_layers)
                return error(translate("The prime tower requires that all objects are printed over the same number of raft layers"),
                             object, "raft_layers");
            if (!equal_layering(sp, first))
                return error(translate("The prime tower requires that all objects are sliced with the same layer heights."), object);
            if (has_custom_layering) {
                // The last height of a profile is its second-to-last value;
                // a profile too short to have one never wins.
                const std::vector<double> &profile = layer_height_profile_of(i);
                const std::vector<double> &best    = layer_height_profile_of(tallest);
                if (profile.size() >= 2 && (best.size() < 2 || profile[profile.size() - 2] > best[best.size() - 2]))
                    tallest = i;
            }
        }
        if (has_custom_layering) {
            const std::vector<double> tallest_profile = layer_height_profile_of(tallest);
            for (size_t i = 0; i < objects.size(); ++i) {
                if (i == tallest)
                    continue;
                const std::vector<double> &profile = layer_height_profile_of(i);
                if (profile.empty())
                    continue;
                const size_t n = std::min(profile.size(), tallest_profile.size());
                for (size_t k = 0; k < n; ++k)
                    if (std::abs(profile[k] - tallest_profile[k]) > 5e-5)
                        return error(translate("The prime tower is only supported if all objects have the same variable layer height"));
            }
        }
    }
    return {};
}

bool Validator::check_line_width(const ConfigBase &config, const std::string &key, double layer_height, std::string &message) const
{
    const double low  = config.get_abs_value(key, m_min_nozzle);
    const double high = config.get_abs_value(key, m_max_nozzle);
    if (low == 0.)
        return true;
    if (low <= layer_height) {
        message = translate("Too small line width");
        return false;
    }
    if (high > 5. * m_max_nozzle) {
        message = translate("Too large line width");
        return false;
    }
    return true;
}

StringObjectException Validator::per_object(const PrintObject &object)
{
    const PrintObjectConfig &oc = object.config();
    if (has_tree_organic_support(object)) {
        const float w = std::min(support_material_flow(object, 0.f).width(), support_material_interface_flow(object, 0.f).width());
        if (oc.tree_support_tip_diameter.value < double(w) - 1e-4)
            return error(translate("Organic support tree tip diameter must not be smaller than support material extrusion width."),
                         &object, "tree_support_tip_diameter");
        if (oc.tree_support_branch_diameter_organic.value < 2. * double(w) - 1e-4)
            return error(translate("Organic support branch diameter must not be smaller than 2x support material extrusion width."),
                         &object, "tree_support_branch_diameter_organic");
        if (oc.tree_support_branch_diameter_organic.value < oc.tree_support_tip_diameter.value)
            return error(translate("Organic support branch diameter must not be smaller than support tree tip diameter."), &object,
                         "tree_support_branch_diameter_organic");
    }
    if (m_warning != nullptr && !oc.enable_support.value && !(oc.enforce_support_layers.value > 0)) {
        const ModelObject *model_object = object.model_object();
        const bool enforced = std::any_of(model_object->volumes.begin(), model_object->volumes.end(), [](const auto &volume) {
            return volume->is_support_enforcer() ||
                   (volume->is_model_part() && TriangleSelector::has_facets(volume->support_facets.get_data(), EnforcerBlockerType::ENFORCER));
        });
        if (enforced) {
            m_warning->text   = translate("Support enforcers are used but support is not enabled. Please enable support.");
            m_warning->object = &object;
        }
    }
    double first_layer_limit = m_min_nozzle;
    if (oc.raft_layers.value >= 1) {
        const int filament = oc.raft_layers.value == 1 ? oc.support_interface_filament.value : oc.support_filament.value;
        if (filament > 0)
            first_layer_limit = m_config.nozzle_diameter.get_at(size_t(filament - 1));
    }
    if (m_config.initial_layer_print_height.value > first_layer_limit)
        return error(translate("Layer height cannot exceed nozzle diameter"), &object, "initial_layer_print_height");
    if (oc.layer_height.value > m_min_nozzle)
        return error(translate("Layer height cannot exceed nozzle diameter"), &object, "layer_height");

    std::string message;
    const double layer_height = oc.layer_height.value;
    if (!check_line_width(oc, "line_width", layer_height, message))
        return error(message, &object, "line_width");
    if (object.has_support_material() && !check_line_width(oc, "support_line_width", layer_height, message))
        return error(message, &object, "support_line_width");
    for (const char *key : { "inner_wall_line_width", "outer_wall_line_width", "sparse_infill_line_width",
                             "internal_solid_infill_line_width", "top_surface_line_width" })
        for (const PrintRegion *region : object.all_regions())
            if (!check_line_width(region->config(), key, layer_height, message))
                return error(message, &object, key);
    return {};
}

StringObjectException Validator::extruder_resets() const
{
    const bool before = boost::regex_search(m_config.before_layer_change_gcode.value, regex_g92e0);
    const bool layer  = boost::regex_search(m_config.layer_change_gcode.value, regex_g92e0);
    if (m_config.use_relative_e_distances.value) {
        const GCodeFlavor flavor = m_config.gcode_flavor.value;
        if ((flavor == gcfMarlinLegacy || flavor == gcfMarlinFirmware) && !before && !layer)
            return error(translate("Relative extruder addressing requires resetting the extruder position at each layer to "
                                   "prevent loss of floating point accuracy. Add \"G92 E0\" to layer_gcode."),
                         nullptr, "before_layer_change_gcode");
    } else if (before) {
        return error(translate("\"G92 E0\" was found in before_layer_gcode, which is incompatible with absolute extruder addressing."),
                     nullptr, "before_layer_change_gcode");
    } else if (layer) {
        return error(translate("\"G92 E0\" was found in layer_gcode, which is incompatible with absolute extruder addressing."),
                     nullptr, "layer_change_gcode");
    }
    return {};
}

std::string Validator::first_key_above(std::initializer_list<const char *> keys, double limit) const
{
    for (const char *key : keys)
        if (m_print.default_object_config().get_abs_value(key) > limit)
            return key;
    return std::string();
}

void Validator::motion_warnings() const
{
    const PrintObjectConfig &oc = m_print.default_object_config();
    auto value = [&oc](const char *key) { return oc.get_abs_value(key); };
    std::string jerk_key;
    if (value("default_jerk") == 1. || value("outer_wall_jerk") == 1. || value("inner_wall_jerk") == 1.) {
        m_warning->text = translate("Setting the jerk speed too low could lead to artifacts on curved surfaces");
        jerk_key = value("outer_wall_jerk") == 1. ? "outer_wall_jerk" : value("inner_wall_jerk") == 1. ? "inner_wall_jerk" : "default_jerk";
        m_warning->opt_key = jerk_key;
    }
    if (jerk_key.empty() && value("default_jerk") > 0.) {
        const double limit = std::min(m_config.machine_max_jerk_x.get_at(0), m_config.machine_max_jerk_y.get_at(0));
        jerk_key = first_key_above({ "default_jerk", "outer_wall_jerk", "inner_wall_jerk", "infill_jerk", "top_surface_jerk",
                                     "initial_layer_jerk", "travel_jerk" },
                                   limit);
        if (!jerk_key.empty()) {
            m_warning->text = translate("The jerk setting exceeds the printer's maximum jerk (machine_max_jerk_x/machine_max_jerk_y).\n"
                                        "Velmor will automatically cap the jerk speed to ensure it doesn't surpass the printer's "
                                        "capabilities.\nYou can adjust the maximum jerk setting in your printer's configuration to "
                                        "get higher speeds.");
            m_warning->opt_key = jerk_key;
        }
    }
    const double max_extruding = m_config.machine_max_acceleration_extruding.get_at(0);
    if (!jerk_key.empty() || !(value("default_acceleration") > 0.) || !(max_extruding > 0.))
        return;
    const char *acceleration_message =
        "The acceleration setting exceeds the printer's maximum acceleration (machine_max_acceleration_extruding).\nVelmor "
        "will automatically cap the acceleration speed to ensure it doesn't surpass the printer's capabilities.\nYou can "
        "adjust the machine_max_acceleration_extruding value in your printer's configuration to get higher speeds.";
    const GCodeFlavor flavor = m_config.gcode_flavor.value;
    if (flavor == gcfRepRapFirmware || flavor == gcfMarlinFirmware || flavor == gcfRepetier) {
        const std::string key = first_key_above({ "default_acceleration", "inner_wall_acceleration", "outer_wall_acceleration",
                                                  "bridge_acceleration", "initial_layer_acceleration", "sparse_infill_acceleration",
                                                  "internal_solid_infill_acceleration", "top_surface_acceleration" },
                                                max_extruding);
        if (!key.empty()) {
            m_warning->text    = translate(acceleration_message);
            m_warning->opt_key = key;
        }
        const double max_travel = m_config.machine_max_acceleration_travel.get_at(0);
        if (max_travel > 0. && value("travel_acceleration") > max_travel) {
            m_warning->text = translate("The travel acceleration setting exceeds the printer's maximum travel acceleration "
                                        "(machine_max_acceleration_travel).\nVelmor will automatically cap the travel "
                                        "acceleration speed to ensure it doesn't surpass the printer's capabilities.\nYou can "
                                        "adjust the machine_max_acceleration_travel value in your printer's configuration to get "
                                        "higher speeds.");
            m_warning->opt_key = "travel_acceleration";
        }
    } else {
        const std::string key = first_key_above({ "default_acceleration", "inner_wall_acceleration", "outer_wall_acceleration",
                                                  "bridge_acceleration", "initial_layer_acceleration", "sparse_infill_acceleration",
                                                  "internal_solid_infill_acceleration", "top_surface_acceleration",
                                                  "travel_acceleration" },
                                                max_extruding);
        if (!key.empty()) {
            m_warning->text    = translate(acceleration_message);
            m_warning->opt_key = key;
        }
    }
}

StringObjectException Validator::run(Polygons *collision_polygons, std::vector<std::pair<Polygon, float>> *height_polygons)
{
    const auto &objects = m_print.objects();
    if (objects.empty())
        return {};
    m_extruders = m_print.extruders(false);
    if (m_extruders.empty())
        return error(translate("No extrusions under current settings."));

    const bool by_object = m_config.print_sequence.value == psByObject;
    if (m_config.nozzle_diameter.values.size() == 1 && m_extruders.size() >= 2 && !by_object) {
        StringObjectException mix = Print::check_multi_filament_valid(m_print);
        if (!mix.empty()) {
            mix.type = StringObjectExceptionType::FilamentsDifferentTemperature;
            return mix;
        }
    }

    if (by_object) {
        if (m_config.timelapse_type.value == tlSmooth)
            return error(translate("Smooth mode of timelapse is not supported when \"by object\" sequence is enabled."));
        StringObjectException clearance = Print::sequential_print_clearance_valid(m_print, collision_polygons, height_polygons);
        if (!clearance.empty()) {
            clearance.type = StringObjectExceptionType::SequentialCollision;
            return clearance;
        }
    } else if (StringObjectException clearance = layered_clearance(); !clearance.empty()) {
        return clearance;
    }

    if (m_config.spiral_mode.value) {
        if (m_print.num_object_instances() > 1 && !by_object)
            return error(translate("Please select \"By object\" print sequence to print multiple objects in spiral vase mode."),
                         nullptr, "spiral_mode");
        if (objects.front()->all_regions().size() > 1)
            return error(translate("The spiral vase mode does not work when an object contains more than one materials."), nullptr,
                         "spiral_mode");
    }

    for (size_t i = 0; i < objects.size(); ++i)
        if (StringObjectException e = build_volume_height(i); !e.empty())
            return e;

    const bool has_custom_layering = std::any_of(objects.begin(), objects.end(), [](const PrintObject *object) {
        return !object->model_object()->layer_config_ranges.empty() || !object->model_object()->layer_height_profile.empty();
    });
    for (size_t i = 0; i < objects.size(); ++i) {
        const PrintObject &object = *objects[i];
        const ModelObject &model_object = *object.model_object();
        if (has_tree_organic_support(object) &&
            (!model_object.layer_config_ranges.empty() || !model_object.layer_height_profile.empty())) {
            const std::vector<double> &profile = layer_height_profile_of(i);
            if (!profile.empty() && !check_object_layers_fixed(object.slicing_parameters(), profile))
                return error(translate("Variable layer height is not supported with Organic supports."));
        }
    }

    if (m_print.has_wipe_tower())
        if (StringObjectException e = prime_tower(has_custom_layering); !e.empty())
            return e;

    m_min_nozzle = m_max_nozzle = m_config.nozzle_diameter.get_at(m_extruders.front());
    for (unsigned int e : m_extruders) {
        m_min_nozzle = std::min(m_min_nozzle, m_config.nozzle_diameter.get_at(e));
        m_max_nozzle = std::max(m_max_nozzle, m_config.nozzle_diameter.get_at(e));
    }
    for (const PrintObject *object : objects)
        if (StringObjectException e = per_object(*object); !e.empty())
            return e;

    if (StringObjectException e = extruder_resets(); !e.empty())
        return e;

    if (m_warning != nullptr) {
        try {
            motion_warnings();
        } catch (const std::exception &e) {
            BOOST_LOG_TRIVIAL(warning) << "Velmor: validate motion ability failed: " << e.what() << std::endl;
        }
        if (!m_print.has_same_shrinkage_compensations()) {
            m_warning->text    = translate("Filament shrinkage will not be used because filament shrinkage for the used filaments "
                                           "differs significantly.");
            m_warning->opt_key = "";
        }
    }
    return {};
}

} // namespace

StringObjectException Print::validate(StringObjectException *warning, Polygons *collision_polygons,
                                      std::vector<std::pair<Polygon, float>> *height_polygons) const
{
    return Validator(*this, warning).run(collision_polygons, height_polygons);
}

} // namespace Kerfa
