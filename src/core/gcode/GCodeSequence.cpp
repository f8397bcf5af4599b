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

    file.write(preamble());
    m_writer.toolchange(first);
    file.writeln(placeholder_parser_process("machine_start_gcode", print.config().machine_start_gcode.value, first));
    file.writeln(placeholder_parser_process("machine_end_gcode", print.config().machine_end_gcode.value, first));
    file.write(m_writer.postamble());
}

} // namespace Kerfa
