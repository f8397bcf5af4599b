// The export sequence used until the layer pipeline arrives: machine set-up,
// object labels, limits, first-layer temperatures, start and end G-code and
// the configuration block, with no layers in between.

#include "core/gcode/GCode.hpp"

#include "core/print/Print.hpp"

namespace Kerfa {

void GCode::_do_export(Print &print, GCodeOutputStream &file)
{
    apply_print_config(print.config());
    std::vector<unsigned int> extruders = print.extruders();
    if (extruders.empty())
        extruders.push_back(0);
    set_extruders(extruders);
    m_placeholders.init(m_writer);
    const unsigned int first = extruders.front();

    m_ooze_prevention.enable = m_config.ooze_prevention.value && !m_config.single_extruder_multi_material.value;
    m_exclude_object = m_config.exclude_object.value;

    if (m_exclude_object)
        file.write(set_object_info(print));
    print_machine_envelope(file, print);
    file.write(preamble());
    const std::string start_gcode =
        placeholder_parser_process("machine_start_gcode", print.config().machine_start_gcode.value, first);
    _print_first_layer_bed_temperature(file, print, start_gcode, first, true);
    _print_first_layer_extruder_temperatures(file, print, start_gcode, first, false);
    file.writeln(start_gcode);
    file.write(m_writer.toolchange(first));
    file.writeln(placeholder_parser_process("machine_end_gcode", print.config().machine_end_gcode.value, first));
    file.write(m_writer.postamble());

    std::string config_block;
    append_full_config(print, config_block);
    file.write("; CONFIG_BLOCK_START\n");
    file.write(config_block);
    file.write("; CONFIG_BLOCK_END\n");
}

} // namespace Kerfa
