// Changing the printing extruder: the whole change sequence on printers with
// several extruders (filament snippets, standby temperature, the user's
// change-filament snippet with its variables, the tool command), the purge
// tower's blocks spliced into the layers, and the head's way to the
// filament-change place.

#include "core/gcode/GCode.hpp"
#include "core/gcode/WipeTowerIntegration.hpp"

#include "core/Exception.hpp"
#include "core/gcode/AdaptivePAProcessor.hpp"
#include "core/gcode/FlushMatrix.hpp"
#include "core/model/ModelObject.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/utils/LocalesUtils.hpp"
#include "core/utils/StringEscape.hpp"

#include <algorithm>
#include <cmath>

namespace Kerfa {

namespace {

// Tells the adaptive pressure advance filter, at this point of the text, the
// value a tool change just set; "" when that filter does not run.
std::string previous_pa_report(const GCode &gcodegen, double value)
{
    return gcodegen.m_pa_processor && !gcodegen.m_spiral_vase ? AdaptivePAProcessor::previous_pa_marker(value)
                                                              : std::string();
}

constexpr double EPSILON_Z = 1e-4;

void append_line(std::string &gcode, std::string text)
{
    if (text.empty())
        return;
    if (text.back() != '\n')
        text += '\n';
    gcode += text;
}

} // namespace

std::string GCode::set_extruder(unsigned int extruder_id, double print_z, bool by_object)
{
    const Extruder *current = m_writer.extruder();
    if (current != nullptr && current->id() == extruder_id)
        return {};

    std::string gcode;
    if (!m_writer.multiple_extruders()) {
        m_placeholders.parser.set("current_extruder", int(extruder_id));
        const std::string &start = m_config.filament_start_gcode.get_at(extruder_id);
        if (!start.empty()) {
            DynamicConfig variables;
            variables.set_key_value("layer_num", new ConfigOptionInt(m_layer_index));
            variables.set_key_value("layer_z", new ConfigOptionFloat(m_writer.get_position().z() - m_config.z_offset.value));
            variables.set_key_value("max_layer_z", new ConfigOptionFloat(m_max_layer_z));
            variables.set_key_value("filament_extruder_id", new ConfigOptionInt(int(extruder_id)));
            variables.set_key_value("retraction_distance_when_cut",
                                    new ConfigOptionFloat(m_config.retraction_distances_when_cut.get_at(extruder_id)));
            variables.set_key_value("long_retraction_when_cut",
                                    new ConfigOptionBool(m_config.long_retractions_when_cut.get_at(extruder_id)));
            append_line(gcode, placeholder_parser_process("filament_start_gcode", start, extruder_id, &variables));
        }
        if (m_config.enable_pressure_advance.get_at(extruder_id)) {
            gcode += m_writer.set_pressure_advance(m_config.pressure_advance.get_at(extruder_id));
            gcode += previous_pa_report(*this, m_config.pressure_advance.get_at(extruder_id));
        }
        if (current == nullptr && m_start_filament == int(extruder_id)) {
            m_writer.sync_extruder(extruder_id);
            m_start_filament = -1;
        } else
            gcode += m_writer.toolchange(extruder_id);
        return gcode;
    }

    ++m_toolchange_count;
    gcode += retract(true, false, NormalLift, ExtrusionRole::Undefined);
    m_wipe.reset_path();
    if (by_object)
        m_writer.add_object_change_labels(gcode);

    const double layer_z = m_writer.get_position().z() - m_config.z_offset.value;
    if (current != nullptr && !m_config.filament_end_gcode.get_at(current->id()).empty()) {
        DynamicConfig variables;
        variables.set_key_value("layer_num", new ConfigOptionInt(m_layer_index));
        variables.set_key_value("layer_z", new ConfigOptionFloat(layer_z));
        variables.set_key_value("max_layer_z", new ConfigOptionFloat(m_max_layer_z));
        variables.set_key_value("filament_extruder_id", new ConfigOptionInt(int(current->id())));
        append_line(gcode, placeholder_parser_process("filament_end_gcode", m_config.filament_end_gcode.get_at(current->id()),
                                                      current->id(), &variables));
    }
    if (m_ooze_prevention.enable && current != nullptr)
        gcode += m_ooze_prevention.pre_toolchange(*this);

    // Variables of the change-filament snippet.
    const int previous = current != nullptr ? int(current->id()) : m_start_filament;
    const bool has_previous = previous >= 0;
    const auto &c = m_config;
    const float diameter = float(c.filament_diameter.get_at(extruder_id));
    const float filament_area = float(M_PI / 4.) * diameter * diameter;
    auto first_layer_temp = [&](unsigned int id, bool first) {
        return first ? c.nozzle_temperature_initial_layer.get_at(id) : c.nozzle_temperature.get_at(id);
    };
    auto e_feedrate = [&](unsigned int id) {
        const float area = float(M_PI / 4.) * float(c.filament_diameter.get_at(id)) * float(c.filament_diameter.get_at(id));
        const int rate = int(60. * c.filament_max_volumetric_speed.get_at(id) / area);
        return rate == 0 ? 100 : rate;
    };
    const bool first_layer = on_first_layer();

    DynamicConfig dyn;
    dyn.set_key_value("previous_extruder", new ConfigOptionInt(previous));
    dyn.set_key_value("next_extruder", new ConfigOptionInt(int(extruder_id)));
    dyn.set_key_value("layer_num", new ConfigOptionInt(m_layer_index));
    dyn.set_key_value("layer_z", new ConfigOptionFloat(print_z));
    dyn.set_key_value("max_layer_z", new ConfigOptionFloat(m_max_layer_z));
    dyn.set_key_value("relative_e_axis", new ConfigOptionBool(c.use_relative_e_distances.value));
    dyn.set_key_value("toolchange_count", new ConfigOptionInt(m_toolchange_count));
    dyn.set_key_value("fan_speed", new ConfigOptionInt(0));
    dyn.set_key_value("old_retract_length",
                      new ConfigOptionFloat(has_previous ? float(c.retraction_length.get_at(unsigned(previous))) : 0.f));
    dyn.set_key_value("new_retract_length", new ConfigOptionFloat(float(c.retraction_length.get_at(extruder_id))));
    dyn.set_key_value("old_retract_length_toolchange",
                      new ConfigOptionFloat(has_previous ? float(c.retract_length_toolchange.get_at(unsigned(previous))) : 0.f));
    dyn.set_key_value("new_retract_length_toolchange",
                      new ConfigOptionFloat(float(c.retract_length_toolchange.get_at(extruder_id))));
    dyn.set_key_value("old_filament_temp",
                      new ConfigOptionInt(has_previous ? first_layer_temp(unsigned(previous), first_layer) : 0));
    dyn.set_key_value("new_filament_temp",
                      new ConfigOptionInt(first_layer_temp(extruder_id, first_layer || std::abs(print_z) < EPSILON_Z)));
    const Vec3d position = m_writer.get_position();
    dyn.set_key_value("x_after_toolchange", new ConfigOptionFloat(position.x()));
    dyn.set_key_value("y_after_toolchange", new ConfigOptionFloat(position.y()));
    dyn.set_key_value("z_after_toolchange", new ConfigOptionFloat(position.z()));

    float flush_length = 0.f;
    if (has_previous) {
        // The reader refuses a matrix that does not cover the extruders in use.
        unsigned int extruder_count = std::max(unsigned(previous), extruder_id) + 1;
        for (const Extruder &e : m_writer.extruders())
            extruder_count = std::max(extruder_count, e.id() + 1);
        const FlushMatrix matrix = read_flush_matrix(c, extruder_count);
        const float flush_volume = float(c.flush_multiplier.value * matrix[size_t(previous)][extruder_id]);
        flush_length = flush_volume / filament_area;
        m_start_filament = -1;
        dyn.set_key_value("first_flush_volume", new ConfigOptionFloat(flush_length / 2.f));
        dyn.set_key_value("second_flush_volume", new ConfigOptionFloat(flush_length / 2.f));
        dyn.set_key_value("old_filament_e_feedrate", new ConfigOptionInt(e_feedrate(unsigned(previous))));
        const int parts = std::min(4, int(std::lround(flush_volume / 135.f)));
        for (int i = 0; i < 4; ++i)
            dyn.set_key_value("flush_length_" + std::to_string(i + 1),
                              new ConfigOptionFloat(parts >= 1 && i < parts ? flush_length / float(parts) : 0.f));
    } else {
        dyn.set_key_value("first_flush_volume", new ConfigOptionFloat(0.));
        dyn.set_key_value("second_flush_volume", new ConfigOptionFloat(0.));
        dyn.set_key_value("old_filament_e_feedrate", new ConfigOptionInt(200));
        for (int i = 0; i < 4; ++i)
            dyn.set_key_value("flush_length_" + std::to_string(i + 1), new ConfigOptionFloat(0.));
    }
    dyn.set_key_value("new_filament_e_feedrate", new ConfigOptionInt(e_feedrate(extruder_id)));
    const Vec2d travel[3] = {m_travel_point_1, m_travel_point_2, m_travel_point_3};
    for (int i = 0; i < 3; ++i) {
        const std::string name = "travel_point_" + std::to_string(i + 1);
        dyn.set_key_value(name + "_x", new ConfigOptionFloat(float(travel[i].x())));
        dyn.set_key_value(name + "_y", new ConfigOptionFloat(float(travel[i].y())));
    }
    dyn.set_key_value("flush_length", new ConfigOptionFloat(flush_length));

    std::string change_gcode;
    if (!c.change_filament_gcode.value.empty() && !(c.manual_filament_change.value && m_toolchange_count == 1)) {
        dyn.set_key_value("toolchange_z", new ConfigOptionFloat(print_z));
        change_gcode = placeholder_parser_process("change_filament_gcode", c.change_filament_gcode.value, extruder_id, &dyn);
        if (!change_gcode.empty() && change_gcode.back() != '\n')
            change_gcode += '\n';
        gcode += change_gcode;
        gcode += ";_FORCE_RESUME_FAN_SPEED\n";
        m_writer.set_current_position_known(false);
        double z = 0.;
        if (GCodeProcessor::get_last_z_from_gcode(change_gcode, z)) {
            Vec3d p = m_writer.get_position();
            p.z() = z;
            m_writer.set_position(p);
        }
    }

    if (c.single_extruder_multi_material.value)
        (void) m_writer.reset_e(false);

    std::string toolchange_command;
    if (previous == int(extruder_id) && m_writer.extruder() == nullptr)
        m_writer.sync_extruder(extruder_id);
    else
        toolchange_command = m_writer.toolchange(extruder_id);
    if (!custom_gcode_changes_tool(change_gcode, m_writer.toolchange_prefix(), extruder_id))
        gcode += toolchange_command;

    if (c.single_extruder_multi_material.value && !c.enable_prime_tower.value) {
        const int temp = m_layer_index < 1 ? c.nozzle_temperature_initial_layer.get_at(extruder_id)
                                           : c.nozzle_temperature.get_at(extruder_id);
        gcode += m_writer.set_temperature(unsigned(std::max(0, temp)), false);
    }

    m_placeholders.parser.set("current_extruder", int(extruder_id));
    m_placeholders.parser.set("retraction_distance_when_cut", c.retraction_distances_when_cut.get_at(extruder_id));
    m_placeholders.parser.set("long_retraction_when_cut", bool(c.long_retractions_when_cut.get_at(extruder_id)));

    const std::string &start = c.filament_start_gcode.get_at(extruder_id);
    if (!start.empty()) {
        DynamicConfig variables;
        variables.set_key_value("layer_num", new ConfigOptionInt(m_layer_index));
        variables.set_key_value("layer_z", new ConfigOptionFloat(m_writer.get_position().z() - c.z_offset.value));
        variables.set_key_value("max_layer_z", new ConfigOptionFloat(m_max_layer_z));
        variables.set_key_value("filament_extruder_id", new ConfigOptionInt(int(extruder_id)));
        append_line(gcode, placeholder_parser_process("filament_start_gcode", start, extruder_id, &variables));
    }
    if (m_ooze_prevention.enable)
        gcode += m_ooze_prevention.post_toolchange(*this);
    if (c.enable_pressure_advance.get_at(extruder_id)) {
        gcode += m_writer.set_pressure_advance(c.pressure_advance.get_at(extruder_id));
        gcode += previous_pa_report(*this, c.pressure_advance.get_at(extruder_id));
    }
    return gcode;
}

// ---------------------------------------------------------------- purge tower

WipeTowerIntegration::WipeTowerIntegration(const PrintConfig &print_config, int plate_idx, const Vec3d &plate_origin,
                                           const std::vector<WipeTower::ToolChangeResult> &priming,
                                           const std::vector<std::vector<WipeTower::ToolChangeResult>> &tool_changes,
                                           const WipeTower::ToolChangeResult &final_purge)
    : m_tower_pos(float(print_config.wipe_tower_x.get_at(size_t(std::max(0, plate_idx)))),
                  float(print_config.wipe_tower_y.get_at(size_t(std::max(0, plate_idx))))),
      m_tower_angle(float(print_config.wipe_tower_rotation_angle.value)),
      m_priming_results(priming),
      m_layer_results(tool_changes),
      m_final_purge_result(final_purge),
      m_plate_origin(plate_origin),
      m_single_extruder_mm(print_config.single_extruder_multi_material.value),
      m_smooth_timelapse(print_config.timelapse_type.value == tlSmooth)
{
    for (const Vec2d &offset : print_config.extruder_offset.values)
        m_extruder_offsets.push_back(offset);
}

Vec2f WipeTowerIntegration::extruder_offset_for_tool(size_t tool) const
{
    if (m_extruder_offsets.empty())
        return Vec2f::Zero();
    const Vec2d &offset = m_single_extruder_mm ? m_extruder_offsets.front()
                                               : m_extruder_offsets[std::min(tool, m_extruder_offsets.size() - 1)];
    return offset.cast<float>();
}

Point WipeTowerIntegration::tower_point_to_object_point(const GCode &gcodegen, const Vec2f &point) const
{
    const Vec2f on_plate = point + Vec2f(float(m_plate_origin.x()), float(m_plate_origin.y()));
    const Vec2d shifted = on_plate.cast<double>() - gcodegen.origin();
    return Point(coord_t(std::llround(shifted.x() / SCALING_FACTOR)), coord_t(std::llround(shifted.y() / SCALING_FACTOR)));
}

namespace {

Vec2f rotate(const Vec2f &p, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return Vec2f(c * p.x() - s * p.y(), s * p.x() + c * p.y());
}

} // namespace

std::string WipeTowerIntegration::post_process_wipe_tower_moves(const WipeTower::ToolChangeResult &tcr,
                                                                const Vec2f &translation, float angle) const
{
    Vec2f offset = extruder_offset_for_tool(size_t(std::max(0, tcr.initial_tool)));
    Vec2f pos = tcr.start_pos;
    Vec2f transformed = rotate(pos, angle) + translation;
    Vec2f last(-1000.1f, -1000.1f);
    static const std::string never_skip_tag = "_GCODE_WIPE_TOWER_NEVER_SKIP_TAG";

    std::string out;
    size_t begin = 0;
    while (begin <= tcr.gcode.size()) {
        size_t end = tcr.gcode.find('\n', begin);
        if (end == std::string::npos)
            end = tcr.gcode.size();
        std::string line = tcr.gcode.substr(begin, end - begin);
        begin = end + 1;

        if (line.rfind("G1 ", 0) == 0) {
            bool never_skip = false;
            const size_t tag = line.find(never_skip_tag);
            if (tag != std::string::npos) {
                line.erase(tag);
                never_skip = true;
            }
            std::string rest;
            for (size_t i = 0; i < line.size();) {
                const char ch = line[i];
                if (ch == 'X' || ch == 'Y') {
                    size_t used = 0;
                    const double value = string_to_double_decimal_point(std::string_view(line).substr(i + 1), &used);
                    (ch == 'X' ? pos.x() : pos.y()) = float(value);
                    i += 1 + used;
                } else {
                    rest += ch;
                    ++i;
                }
            }
            transformed = rotate(pos, angle) + translation;
            const bool x_changed = transformed.x() != last.x();
            const bool y_changed = transformed.y() != last.y();
            if (x_changed || y_changed || never_skip) {
                std::string head = "G1 ";
                if (x_changed || never_skip)
                    head += " X" + float_to_string_decimal_point(transformed.x() - offset.x(), 3);
                if (y_changed || never_skip)
                    head += " Y" + float_to_string_decimal_point(transformed.y() - offset.y(), 3);
                head += " ";
                line = head + rest.substr(3);
                last = transformed;
            }
        }
        out += line;
        out += '\n';

        if (line == "[change_filament_gcode]" && !m_single_extruder_mm) {
            const Vec2f new_offset = extruder_offset_for_tool(size_t(std::max(0, tcr.new_tool)));
            if (new_offset != offset) {
                offset = new_offset;
                out += "G1 X" + float_to_string_decimal_point(transformed.x() - offset.x(), 3) + " Y" +
                       float_to_string_decimal_point(transformed.y() - offset.y(), 3) + "\n";
            }
        }
        if (end == tcr.gcode.size())
            break;
    }
    return out;
}

std::string WipeTowerIntegration::append_tcr2(GCode &gcodegen, const WipeTower::ToolChangeResult &tcr, int extruder_id,
                                              double tower_z)
{
    if (extruder_id != -1 && extruder_id != tcr.new_tool)
        throw InvalidArgument("Error: WipeTowerIntegration::append_tcr was asked to do a toolchange it didn't expect.");

    GCodeWriter &writer = gcodegen.writer();
    std::string gcode;
    const float alpha = m_tower_angle / 180.f * 3.1415927f;
    Vec2f start = tcr.start_pos, end = tcr.end_pos, translation = Vec2f::Zero();
    float angle = 0.f;
    if (!tcr.priming) {
        start = rotate(tcr.start_pos, alpha) + m_tower_pos;
        end = rotate(tcr.end_pos, alpha) + m_tower_pos;
        translation = m_tower_pos;
        angle = alpha;
    }
    std::string tcr_rotated_gcode = post_process_wipe_tower_moves(tcr, translation, angle);

    gcode += writer.unlift();
    const double current_z = writer.get_position().z();
    const double z = tower_z == -1. ? current_z : tower_z;

    const bool needs_toolchange =
        extruder_id >= 0 && (writer.extruder() == nullptr || int(writer.extruder()->id()) != extruder_id);
    const FullPrintConfig &config = gcodegen.config();
    const bool ramming = config.single_extruder_multi_material.value ||
                         config.filament_multitool_ramming.get_at(size_t(std::max(0, tcr.initial_tool)));

    if ((!tcr.priming && !needs_toolchange && (tcr.purge_length() > 0.05f || extruder_id < 0)) ||
        gcodegen.m_layer_change_lift_pending) {
        gcode += gcodegen.retract(false, false, NormalLift, ExtrusionRole::Undefined);
        gcodegen.m_avoid_crossing.use_external_paths_once = true;
        gcode += gcodegen.travel_to(tower_point_to_object_point(gcodegen, start), ExtrusionRole::Multiple,
                                    "Travel to a Wipe Tower");
        gcode += gcodegen.unretract();
    }

    if (std::abs(z - current_z) >= EPSILON_Z) {
        gcode += writer.retract(false, 0.);
        gcode += writer.travel_to_z(z, "Travel down to the last wipe tower layer.");
        gcode += writer.unretract();
    }

    std::string toolchange_gcode, retraction_gcode, deretraction_gcode;
    if (tcr.priming || needs_toolchange) {
        if (ramming)
            gcodegen.m_wipe.reset_path();
        toolchange_gcode = gcodegen.set_extruder(unsigned(extruder_id), tcr.print_z, false);
        if (config.enable_prime_tower.value) {
            if (writer.extruder() != nullptr)
                writer.extruder()->set_retracted(0., 0.);
            retraction_gcode = writer.retract(false, 0.);
            if (!retraction_gcode.empty() && retraction_gcode.back() != '\n')
                retraction_gcode += '\n';
            deretraction_gcode = writer.travel_to_z(z, "restore layer Z");
            Vec3d p = writer.get_position();
            p.z() = z;
            writer.set_position(p);
            deretraction_gcode += gcodegen.unretract();
        }
    }

    DynamicConfig variables;
    variables.set_key_value("change_filament_gcode", new ConfigOptionString(toolchange_gcode));
    variables.set_key_value("retraction_before_wipe_tower_travel", new ConfigOptionString(retraction_gcode));
    variables.set_key_value("deretraction_from_wipe_tower_generator", new ConfigOptionString(deretraction_gcode));
    variables.set_key_value("layer_num", new ConfigOptionInt(gcodegen.m_layer_index));
    variables.set_key_value("layer_z", new ConfigOptionFloat(tcr.print_z));
    variables.set_key_value("toolchange_z", new ConfigOptionFloat(z));
    const unsigned int parser_extruder = extruder_id >= 0 ? unsigned(extruder_id)
                                         : writer.extruder() != nullptr ? writer.extruder()->id() : 0u;
    const std::string expanded =
        gcodegen.placeholder_parser_process("tcr_rotated_gcode", tcr_rotated_gcode, parser_extruder, &variables);
    std::string unescaped;
    if (!unescape_string_cstyle(expanded, unescaped))
        unescaped = expanded;
    gcode += unescaped;

    if (extruder_id != -1 && config.enable_pressure_advance.get_at(size_t(extruder_id))) {
        gcode += writer.set_pressure_advance(config.pressure_advance.get_at(size_t(extruder_id)));
        gcode += previous_pa_report(gcodegen, config.pressure_advance.get_at(size_t(extruder_id)));
    }

    const Vec2d end_on_plate(double(end.x()) + m_plate_origin.x(), double(end.y()) + m_plate_origin.y());
    (void) writer.travel_to_xy(end_on_plate);
    gcodegen.set_last_pos(tower_point_to_object_point(gcodegen, end));

    if (std::abs(z - current_z) < EPSILON_Z) {
        gcodegen.m_wipe.reset_path();
        for (const Vec2f &w : tcr.wipe_path) {
            const Vec2f placed = tcr.priming ? w : Vec2f(rotate(w, alpha) + m_tower_pos);
            gcodegen.m_wipe.path.points.push_back(tower_point_to_object_point(gcodegen, placed));
        }
    } else {
        gcode += writer.retract(false, 0.);
        gcode += writer.travel_to_z(current_z, "Travel back up to the topmost object layer.");
        gcode += writer.unretract();
    }
    gcodegen.m_avoid_crossing.use_external_paths_once = true;
    return gcode;
}

std::string WipeTowerIntegration::prime(GCode &gcodegen)
{
    std::string gcode;
    for (const WipeTower::ToolChangeResult &tcr : m_priming_results)
        if (!tcr.extrusions.empty())
            gcode += append_tcr2(gcodegen, tcr, tcr.new_tool);
    return gcode;
}

std::string WipeTowerIntegration::tool_change(GCode &gcodegen, int extruder_id, bool finish_layer)
{
    if (m_tower_layer < 0 || size_t(m_tower_layer) >= m_layer_results.size())
        return {};
    const Extruder *current = gcodegen.writer().extruder();
    if (current != nullptr && int(current->id()) == extruder_id && !finish_layer)
        return {};
    const std::vector<WipeTower::ToolChangeResult> &layer = m_layer_results[size_t(m_tower_layer)];
    if (size_t(m_change_in_layer) >= layer.size())
        throw RuntimeError("Wipe tower generation failed, possibly due to empty first layer.");
    double z = -1.;
    if (gcodegen.config().wipe_tower_no_sparse_layers.value) {
        z = m_last_tower_z;
        if (layer.size() == 1 && m_tower_layer != 0 && layer.front().initial_tool == layer.front().new_tool)
            return {};
        if (m_change_in_layer == 0)
            z += layer.front().layer_height;
    }
    const WipeTower::ToolChangeResult &tcr = layer[size_t(m_change_in_layer)];
    ++m_change_in_layer;
    std::string gcode = append_tcr2(gcodegen, tcr, extruder_id, z);
    m_last_tower_z = z;
    return gcode;
}

bool WipeTowerIntegration::is_empty_wipe_tower_gcode(GCode &gcodegen, int extruder_id, bool finish_layer)
{
    if (m_tower_layer < 0 || size_t(m_tower_layer) >= m_layer_results.size())
        return true;
    const std::vector<WipeTower::ToolChangeResult> &layer = m_layer_results[size_t(m_tower_layer)];
    const bool skip = gcodegen.config().wipe_tower_no_sparse_layers.value && layer.size() == 1 &&
                      layer.front().initial_tool == layer.front().new_tool;
    if (m_smooth_timelapse && m_first_block_pending)
        return false;
    const Extruder *current = gcodegen.writer().extruder();
    if (current != nullptr && int(current->id()) == extruder_id && !finish_layer)
        return true;
    if (size_t(m_change_in_layer) >= layer.size())
        throw RuntimeError("Wipe tower generation failed, possibly due to empty first layer.");
    return skip;
}

std::string WipeTowerIntegration::finalize(GCode &gcodegen)
{
    return append_tcr2(gcodegen, m_final_purge_result, -1, m_final_purge_result.print_z);
}

// ---------------------------------------------------------------- filament-change path

std::array<Vec2d, 3> get_path_of_change_filament(const Print &print)
{
    std::array<Vec2d, 3> path = {Vec2d(54., 0.), Vec2d(54., 0.), Vec2d(54., 245.)};
    const auto &start_end = print.config().start_end_points.values;
    const auto &exclude = print.config().bed_exclude_area.values;
    if (start_end.size() != 2 || exclude.size() != 4)
        return path;
    const Vec2d s0 = start_end[0], s1 = start_end[1];
    const double lane_y = exclude[2].y() + 2.;
    const double p = s1.x();

    bool all_clear = true;
    std::vector<std::pair<double, double>> intervals;
    for (const PrintObject *object : print.objects()) {
        if (object->model_object() == nullptr)
            continue;
        const BoundingBoxf3 &b = object->model_object()->bounding_box_exact();
        const bool clear = b.min.y() >= lane_y || b.min.x() >= s0.x();
        if (!clear)
            all_clear = false;
        std::pair<double, double> merged(b.min.x() - 2., b.max.x() + 2.);
        std::vector<std::pair<double, double>> kept;
        for (const auto &interval : intervals) {
            if (interval.second >= merged.first && interval.first <= merged.second) {
                merged.first = std::min(merged.first, interval.first);
                merged.second = std::max(merged.second, interval.second);
            } else
                kept.push_back(interval);
        }
        kept.push_back(merged);
        intervals = std::move(kept);
    }
    std::sort(intervals.begin(), intervals.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

    std::vector<std::pair<double, double>> gaps;
    double prev = 0.;
    for (const auto &[lo, hi] : intervals) {
        if (lo > prev)
            gaps.emplace_back(prev, lo);
        prev = hi;
    }
    gaps.emplace_back(prev, 255.);

    // b > p always; a tie goes to b.
    auto nearer = [p](double a, double b) { return std::abs(p - a) < b - p ? a : b; };
    double x = 255.;
    if (all_clear) {
        if (gaps.front().first > p)
            x = nearer(255., gaps.front().first);
        else {
            bool found = false;
            for (size_t i = 0; i < gaps.size(); ++i) {
                if (gaps[i].second >= p) {
                    x = p;
                    found = true;
                    break;
                }
                if (i + 1 < gaps.size() && gaps[i + 1].first > p) {
                    x = nearer(gaps[i].second, gaps[i + 1].first);
                    found = true;
                    break;
                }
            }
            if (!found)
                x = gaps.back().second;
        }
    } else {
        for (const auto &[lo, hi] : gaps) {
            if (lo > p) {
                x = nearer(x, lo);
                break;
            }
            if (hi >= p) {
                x = p;
                break;
            }
            if (hi >= s0.x())
                x = hi;
        }
    }

    if (x < s0.x())
        path = {Vec2d(s0.x(), lane_y), Vec2d(x, lane_y), Vec2d(x, s1.y())};
    else
        path = {Vec2d(x, 0.), Vec2d(x, 0.), Vec2d(x, s1.y())};
    return path;
}

} // namespace Kerfa
