// The close of a G-code file: the end of the executable block (last
// retraction, fans off, filament and machine end G-code, progress, chamber and
// exhaust), the filament statistics lines with the print's statistics, and the
// configuration block.

#include "core/gcode/GCode.hpp"

#include "core/gcode/GCodeTags.hpp"
#include "core/print/Print.hpp"

#include <algorithm>
#include <cstdio>

namespace Kerfa {

namespace {

// One per-extruder list: values by extruder id, missing ids written as 0.
struct FilamentLine
{
    std::string text;
    unsigned int count = 0;

    void append(unsigned int id, double value)
    {
        while (count < id) {
            text += count == 0 ? "0" : ", 0";
            ++count;
        }
        if (count != 0)
            text += ", ";
        char buf[64];
        std::snprintf(buf, sizeof(buf), "%.2lf", value);
        text += buf;
        ++count;
    }
};

std::string tag_line(GCodeTags::ETags tag)
{
    return ";" + std::string(GCodeTags::reserved_tag(tag)) + "\n";
}

} // namespace

void GCode::write_export_end(Print &print, GCodeOutputStream &file, unsigned int initial_extruder, bool has_wipe_tower,
                             bool chamber_set, bool exhaust_fan)
{
    const PrintConfig &config = print.config();

    // ---- end of the executable block
    file.write(retract(false, true, NormalLift, ExtrusionRole::Undefined));
    {
        std::string labels;
        m_writer.add_object_change_labels(labels);
        file.write(labels);
    }
    file.write(m_writer.set_fan(0));
    if (m_config.auxiliary_fan.value)
        file.write(m_writer.set_additional_fan(0));
    file.write(";" + std::string(GCodeTags::reserved_tag(GCodeTags::ETags::Role)) +
               ExtrusionEntity::role_to_string(ExtrusionRole::Custom) + "\n");

    DynamicConfig variables;
    variables.set_key_value("layer_num", new ConfigOptionInt(m_layer_index));
    variables.set_key_value("layer_z", new ConfigOptionFloat(m_writer.get_position().z() - m_config.z_offset.value));
    variables.set_key_value("max_layer_z", new ConfigOptionFloat(m_max_layer_z));
    const Extruder *current = m_writer.extruder();
    const unsigned int current_id = current != nullptr ? current->id() : 0;
    if (m_config.single_extruder_multi_material.value) {
        variables.set_key_value("filament_extruder_id", new ConfigOptionInt(int(current_id)));
        file.writeln(placeholder_parser_process("filament_end_gcode", m_config.filament_end_gcode.get_at(current_id),
                                                current_id, &variables));
    } else {
        for (size_t i = 0; i < m_config.filament_end_gcode.values.size(); ++i) {
            variables.set_key_value("filament_extruder_id", new ConfigOptionInt(int(i)));
            file.writeln(placeholder_parser_process("filament_end_gcode", m_config.filament_end_gcode.values[i],
                                                    unsigned(i), &variables));
        }
    }
    variables.erase("filament_extruder_id");
    file.writeln(placeholder_parser_process("machine_end_gcode", config.machine_end_gcode.value, current_id, &variables));
    file.write(m_writer.update_progress(m_layer_count, m_layer_count, true));
    file.write(m_writer.postamble());
    if (chamber_set)
        file.write(m_writer.set_chamber_temperature(0, false));
    if (exhaust_fan) {
        int speed = 0;
        for (const Extruder &e : m_writer.extruders())
            if (m_config.activate_air_filtration.get_at(e.id()))
                speed = std::max(speed, m_config.complete_print_exhaust_fan_speed.get_at(e.id()));
        file.write(GCodeWriter::set_exhaust_fan(speed, true));
    }
    file.write(tag_line(GCodeTags::ETags::Last_Line_M73_Placeholder));
    file.write("; EXECUTABLE_BLOCK_END\n\n");
    print.throw_if_canceled();

    // ---- statistics
    PrintStatistics &stats = print.print_statistics();
    stats.total_used_filament = 0.;
    stats.total_extruded_volume = 0.;
    stats.total_cost = 0.;
    stats.total_weight = 0.;
    stats.total_wipe_tower_cost = 0.;
    stats.total_wipe_tower_filament = 0.;
    stats.total_toolchanges = 0;
    stats.initial_tool = 0;
    stats.filament_stats.clear();
    stats.total_toolchanges = std::max(0, m_print_tool_data.number_of_toolchanges);

    FilamentLine used_mm, used_cm3, used_g, cost_line;
    for (const Extruder &extruder : m_writer.extruders()) {
        const unsigned int k = extruder.id();
        const double tower = has_wipe_tower && k < m_print_tool_data.used_filament.size()
                                 ? double(m_print_tool_data.used_filament[k])
                                 : 0.;
        const double used = extruder.used_filament() + tower;
        const double volume = extruder.extruded_volume() + (has_wipe_tower ? tower * double(2.4052f) : 0.);
        const double density = extruder.filament_density();
        const double cost_per_kg = extruder.filament_cost();
        used_mm.append(k, used);
        used_cm3.append(k, volume * 0.001);
        const double weight = volume * density * 0.001;
        if (weight > 0.) {
            stats.total_weight += weight;
            used_g.append(k, weight);
            const double cost = weight * cost_per_kg * 0.001;
            if (cost > 0.) {
                stats.total_cost += cost;
                cost_line.append(k, cost);
            }
        }
        stats.total_used_filament += used;
        stats.total_extruded_volume += volume;
        if (has_wipe_tower) {
            stats.total_wipe_tower_filament += used - extruder.used_filament();
            stats.total_wipe_tower_cost += (volume - extruder.extruded_volume()) * density * 0.001 * cost_per_kg * 0.001;
        }
    }
    if (!m_writer.extruders().empty()) {
        std::string text = "; filament used [mm] = " + used_mm.text + "\n; filament used [cm3] = " + used_cm3.text;
        if (used_g.count > 0)
            text += "\n; filament used [g] = " + used_g.text;
        if (cost_line.count > 0)
            text += "\n; filament cost = " + cost_line.text;
        file.write(text + "\n");
    }
    stats.initial_tool = int(initial_extruder);
    file.write_format("; total filament used [g] = %.2lf\n", stats.total_weight);
    file.write_format("; total filament cost = %.2lf\n", stats.total_cost);
    if (stats.total_toolchanges >= 1)
        file.write_format("; total filament change = %i\n", stats.total_toolchanges);
    file.write_format("; total layers count = %i\n", int(m_layer_count));
    file.write(tag_line(GCodeTags::ETags::Estimated_Printing_Time_Placeholder));
    file.write("\n");

    // ---- configuration block
    file.write("; CONFIG_BLOCK_START\n");
    std::string full_config;
    append_full_config(print, full_config);
    file.write(full_config);
    {
        // A bed type without temperature options has 0 here.
        const std::string key = get_bed_temp_1st_layer_key(config.curr_bed_type.value);
        const auto *temps = key.empty() ? nullptr : m_config.option<ConfigOptionInts>(key);
        file.write_format("; first_layer_bed_temperature = %d\n",
                          temps != nullptr && !temps->values.empty() ? temps->values.front() : 0);
    }
    file.write_format("; bed_shape = %s\n", config.printable_area.serialize().c_str());
    file.write_format("; first_layer_temperature = %d\n",
                      config.nozzle_temperature_initial_layer.values.empty() ? 0
                                                                             : config.nozzle_temperature_initial_layer.values.front());
    file.write_format("; first_layer_height = %.3f\n", config.initial_layer_print_height.value);
    file.write("; CONFIG_BLOCK_END\n\n");
    file.write("\n");
    print.throw_if_canceled();
}

} // namespace Kerfa
