// Object labels for firmware that can skip objects, machine limits, the
// first-layer temperatures and the configuration block at the end of a file.
// Object names written into G-code are sanitized so that a name cannot start
// a new command line.

#include "core/gcode/GCode.hpp"

#include "core/config/ConfigSecrets.hpp"
#include "core/config/PrintConfigDef.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace Kerfa {

namespace {

// Default stream formatting (six significant digits), independent of the locale.
template<class T> std::string num(T value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

bool is_replaced_char(unsigned char c)
{
    static constexpr std::string_view punctuation = " !@#$%^&*()=+[]{};:\",'";
    // Control characters (C0 and DEL) would end or split the command line.
    return c < 0x20 || c == 0x7F || punctuation.find(char(c)) != std::string_view::npos;
}

size_t object_index(const PrintObject &object)
{
    const auto &objects = object.print()->objects();
    return size_t(std::find(objects.begin(), objects.end(), &object) - objects.begin());
}

} // namespace

std::string sanitize_instance_name(const std::string &name)
{
    std::string out;
    out.reserve(name.size());
    bool in_run = false;
    for (char ch : name) {
        if (is_replaced_char(static_cast<unsigned char>(ch))) {
            if (!in_run)
                out += '_';
            in_run = true;
        } else {
            out += ch;
            in_run = false;
        }
    }
    if (!out.empty() && out.front() == '_')
        out.erase(0, 1);
    if (!out.empty() && out.back() == '_')
        out.pop_back();
    return out;
}

std::string get_instance_name(const PrintObject *object, size_t inst_id)
{
    const std::string name = object->model_object() != nullptr ? object->model_object()->name : std::string();
    return sanitize_instance_name(sanitize_instance_name(name) + "_id_" + std::to_string(object_index(*object)) +
                                  "_copy_" + std::to_string(inst_id));
}

std::string polygon_to_string(const Polygon &polygon, const Print &print, bool is_print_space)
{
    std::string out = "[";
    auto point = [&](const Point &p) {
        Vec2d v = is_print_space ? Vec2d(double(p.x()), double(p.y())) : print.translate_to_print_space(p);
        return "[" + num(v.x()) + "," + num(v.y()) + "]";
    };
    for (const Point &p : polygon.points)
        out += point(p) + ",";
    if (!polygon.points.empty())
        out += point(polygon.points.front());
    return out + "]";
}

std::string GCode::set_object_info(Print &print)
{
    const GCodeFlavor flavor = m_config.gcode_flavor.value;
    if (flavor != gcfMarlinLegacy && flavor != gcfKlipper && flavor != gcfRepRapFirmware && flavor != gcfMarlinFirmware)
        return {};
    std::string gcode;
    size_t unique = 0;
    for (const PrintObject *object : print.objects()) {
        const PrintInstances &instances = object->instances();
        for (size_t k = 0; k < instances.size(); ++k, ++unique) {
            const std::string name = get_instance_name(object, k);
            if (flavor == gcfKlipper) {
                const BoundingBoxf3 box = instances[k].get_bounding_box();
                const Vec2d center = print.translate_to_print_space(
                    Vec2d((box.min.x() + box.max.x()) / 2., (box.min.y() + box.max.y()) / 2.));
                gcode += "EXCLUDE_OBJECT_DEFINE NAME=" + name + " CENTER=" + num(center.x()) + "," + num(center.y()) +
                         " POLYGON=" + polygon_to_string(instances[k].get_convex_hull_2d(), print, false) + "\n";
            } else if (flavor == gcfRepRapFirmware)
                gcode += "M486 S" + std::to_string(unique) + " A\"" + name + "\"\nM486 S-1\n";
            else
                gcode += "M486 S" + std::to_string(unique) + "\nM486 A" + name + "\nM486 S-1\n";
        }
    }
    return gcode;
}

void GCode::print_machine_envelope(GCodeOutputStream &file, const Print &print) const
{
    (void) print;
    const GCodeFlavor flavor = m_config.gcode_flavor.value;
    if ((flavor != gcfMarlinLegacy && flavor != gcfRepRapFirmware && flavor != gcfMarlinFirmware) ||
        !m_config.emit_machine_limits_to_gcode.value)
        return;
    auto r = [](double v) { return int(v + 0.5); };
    const auto &c = m_config;
    file.write_format("M201 X%d Y%d Z%d E%d\n", r(c.machine_max_acceleration_x.values.front()),
                      r(c.machine_max_acceleration_y.values.front()), r(c.machine_max_acceleration_z.values.front()),
                      r(c.machine_max_acceleration_e.values.front()));
    const double factor = flavor == gcfRepRapFirmware ? 60. : 1.;
    file.write_format("M203 X%d Y%d Z%d E%d\n", r(c.machine_max_speed_x.values.front() * factor),
                      r(c.machine_max_speed_y.values.front() * factor), r(c.machine_max_speed_z.values.front() * factor),
                      r(c.machine_max_speed_e.values.front() * factor));
    const int extruding = r(c.machine_max_acceleration_extruding.values.front());
    const int retracting = r(c.machine_max_acceleration_retracting.values.front());
    const int travel = r(c.machine_max_acceleration_travel.values.front());
    if (flavor == gcfMarlinLegacy)
        file.write_format("M204 P%d R%d T%d\n", extruding, retracting, extruding);
    else if (flavor == gcfRepRapFirmware)
        file.write_format("M204 P%d T%d ; sets acceleration (P, T), mm/sec^2\n", extruding, travel);
    else
        file.write_format("M204 P%d R%d T%d ; sets acceleration (P, T) and retract acceleration (R), mm/sec^2\n",
                          extruding, retracting, travel);
    const double jx = c.machine_max_jerk_x.values.front(), jy = c.machine_max_jerk_y.values.front(),
                 jz = c.machine_max_jerk_z.values.front(), je = c.machine_max_jerk_e.values.front();
    if (flavor == gcfRepRapFirmware)
        file.write_format("M566 X%.2lf Y%.2lf Z%.2lf E%.2lf ; sets the jerk limits, mm/min\n", jx * 60, jy * 60,
                          jz * 60, je * 60);
    else
        file.write_format("M205 X%.2lf Y%.2lf Z%.2lf E%.2lf ; sets the jerk limits, mm/sec\n", jx, jy, jz, je);
}

int GCode::get_bed_temperature(int extruder_id, bool is_first_layer, BedType bed_type) const
{
    const std::string key = is_first_layer ? get_bed_temp_1st_layer_key(bed_type) : get_bed_temp_key(bed_type);
    if (key.empty())
        return 0;
    const auto *opt = m_config.option<ConfigOptionInts>(key);
    return opt != nullptr ? opt->get_at(size_t(extruder_id)) : 0;
}

void GCode::_print_first_layer_bed_temperature(GCodeOutputStream &file, const Print &print, const std::string &gcode,
                                               unsigned int first_printing_extruder_id, bool wait)
{
    (void) print;
    const std::string key = get_bed_temp_1st_layer_key(m_config.curr_bed_type.value);
    if (key.empty())
        return;
    const int temp = get_bed_temperature(int(first_printing_extruder_id), true, m_config.curr_bed_type.value);
    int found = -1;
    const bool sets = custom_gcode_sets_temperature(gcode, 140, 190, false, found);
    // Always asked for, so that the writer records the temperature.
    const std::string set_temp = m_writer.set_bed_temperature(temp, wait);
    if (!sets)
        file.write(set_temp);
}

void GCode::_print_first_layer_extruder_temperatures(GCodeOutputStream &file, const Print &print,
                                                     const std::string &gcode, unsigned int first_printing_extruder_id,
                                                     bool wait)
{
    int temp_by_gcode = -1;
    const bool sets = custom_gcode_sets_temperature(gcode, 104, 109, m_config.gcode_flavor.value == gcfRepRapFirmware,
                                                    temp_by_gcode);
    const auto &initial = m_config.nozzle_temperature_initial_layer;
    if (sets) {
        const int temp = temp_by_gcode >= 0 && temp_by_gcode < 1000 ? temp_by_gcode
                                                                     : initial.get_at(first_printing_extruder_id);
        (void) m_writer.set_temperature(unsigned(temp), wait, int(first_printing_extruder_id));
        return;
    }
    if (m_config.single_extruder_multi_material.value) {
        const int temp = initial.get_at(first_printing_extruder_id);
        if (temp > 0)
            file.write(m_writer.set_temperature(unsigned(temp), wait, int(first_printing_extruder_id)));
        return;
    }
    for (unsigned int id : print.extruders()) {
        int temp = initial.get_at(id);
        if (id != first_printing_extruder_id && m_ooze_prevention.enable) {
            const int idle = m_config.idle_temperature.get_at(id);
            temp = idle != 0 ? idle : temp + m_config.standby_temperature_delta.value;
        }
        if (temp > 0)
            file.write(m_writer.set_temperature(unsigned(temp), wait, int(id)));
    }
}

// ---------------------------------------------------------------- configuration block

namespace {

const std::string_view never_written[] = {"compatible_printers", "compatible_prints", "print_host",
                                          "print_host_webui",    "printhost_apikey",  "printhost_cafile",
                                          "printhost_user",      "printhost_password", "printhost_port"};

std::string default_filament_colour_text(const ConfigBase &config, const Print &print)
{
    const auto *colours = dynamic_cast<const ConfigOptionStrings *>(config.option("filament_colour"));
    const auto *defaults = dynamic_cast<const ConfigOptionStrings *>(config.option("default_filament_colour"));
    if (colours == nullptr && defaults == nullptr)
        return {};
    int print_mode = 7;
    if (const auto *opt = dynamic_cast<const ConfigOptionInt *>(config.option("print_mode")))
        print_mode = opt->value;
    std::vector<size_t> slots;
    if (print_mode >= 0 && print_mode <= 3)
        slots = {0, 1, 2, 3};
    else {
        for (const auto &[id, amount] : print.print_statistics().filament_stats)
            if (amount > 0)
                slots.push_back(id);
        if (slots.empty())
            for (unsigned int id : print.extruders())
                slots.push_back(id);
        if (print_mode == 4 || print_mode == 5) {
            const bool has0 = std::find(slots.begin(), slots.end(), 0) != slots.end();
            const bool has1 = std::find(slots.begin(), slots.end(), 1) != slots.end();
            if (has0 && has1)
                slots = {0, 1, 2, 3};
            else if (has0)
                slots = {0, 2};
            else if (has1)
                slots = {1, 3};
        }
    }
    std::string text[4];
    for (size_t idx : slots) {
        if (idx > 3)
            continue;
        if (colours != nullptr && colours->values.size() > idx && !colours->values[idx].empty())
            text[idx] = colours->values[idx];
        else if (defaults != nullptr && defaults->values.size() > idx)
            text[idx] = defaults->values[idx];
    }
    return text[0] + ";" + text[1] + ";" + text[2] + ";" + text[3];
}

} // namespace

std::string export_default_filament_colour(const Print &print)
{
    return default_filament_colour_text(print.config(), print);
}

void GCode::append_full_config(const Print &print, std::string &str)
{
    FullPrintConfig full;
    full.apply(print.default_object_config());
    full.apply(print.default_region_config());
    full.apply(print.config());
    std::ostringstream out;
    out.imbue(std::locale::classic());
    const ConfigDef *def = full.def();
    t_config_option_keys keys = full.keys();
    std::sort(keys.begin(), keys.end());
    for (const std::string &key : keys) {
        if (std::find(std::begin(never_written), std::end(never_written), key) != std::end(never_written))
            continue;
        if (is_secret_option(def, key))
            continue;
        const ConfigOption *opt = full.option(key);
        if (opt == nullptr || opt->is_nil())
            continue;
        if (key == "extruder_colour")
            out << "; " << key << " = " << full.opt_serialize("filament_colour") << "\n";
        else if (key == "default_filament_colour")
            out << "; default_filament_colour = " << default_filament_colour_text(full, print) << "\n";
        else if (key == "wipe_tower_x" || key == "wipe_tower_y") {
            const auto *values = dynamic_cast<const ConfigOptionFloats *>(opt);
            if (values == nullptr || values->values.empty())
                continue;
            out << std::fixed << std::setprecision(3);
            out << "; " << key << " = " << values->get_at(size_t(print.get_plate_index())) << "\n";
            for (size_t i = 0; i < values->values.size(); ++i)
                out << "; " << key << "_" << i << " = " << values->values[i] << "\n";
            if (key == "wipe_tower_x")
                if (const auto *ys = dynamic_cast<const ConfigOptionFloats *>(full.option("wipe_tower_y"))) {
                    const size_t n = std::min(values->values.size(), ys->values.size());
                    out << "; wipe_tower_count = " << n << "\n";
                    for (size_t j = 0; j < n; ++j)
                        out << "; wipe_tower_position_" << j << " = " << values->values[j] << "," << ys->values[j]
                            << "\n";
                }
        } else
            out << "; " << key << " = " << full.opt_serialize(key) << "\n";
    }
    str += out.str();
}

} // namespace Kerfa
