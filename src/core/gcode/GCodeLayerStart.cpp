// The opening of every layer: layer tags, the user's per-layer templates, the
// move to the new height, first-layer to normal acceleration, jerk and
// temperatures, and the custom G-code attached to the layer's height.

#include "core/gcode/GCode.hpp"

#include "core/gcode/GCodeTags.hpp"
#include "core/model/CustomGCode.hpp"
#include "core/print/ExtrusionEntityCollection.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/print/SupportLayer.hpp"

#include <cmath>
#include <cstdio>

namespace Kerfa {

namespace {

constexpr double EPSILON_Z = 1e-4;

std::string tag_line(GCodeTags::ETags tag)
{
    return ";" + std::string(GCodeTags::reserved_tag(tag)) + "\n";
}

std::string format_line(const char *format, double value)
{
    char buf[64];
    std::snprintf(buf, sizeof(buf), format, value);
    return buf;
}

DynamicConfig layer_variables(int layer_num, double layer_z, double max_layer_z)
{
    DynamicConfig config;
    config.set_key_value("layer_num", new ConfigOptionInt(layer_num));
    config.set_key_value("layer_z", new ConfigOptionFloat(layer_z));
    config.set_key_value("max_layer_z", new ConfigOptionFloat(max_layer_z));
    return config;
}

} // namespace

std::string GCode::change_layer(double print_z)
{
    std::string gcode;
    if (m_layer_count > 0) {
        ++m_layer_index;
        gcode += m_writer.update_progress(unsigned(m_layer_index), m_layer_count, false);
    }
    const double z = print_z + m_config.z_offset.value;
    const Extruder *extruder = m_writer.extruder();
    if (extruder != nullptr && m_config.retract_when_changing_layer.get_at(extruder->id()) && m_writer.will_move_z(z)) {
        LiftType lift = SpiralLift;
        switch (ZHopType(m_config.z_hop_types.get_at(extruder->id()))) {
        case zhtSlope: lift = SlopeLift; break;
        case zhtNormal: lift = NormalLift; break;
        default: lift = SpiralLift; break;
        }
        gcode += retract(false, false, lift, ExtrusionRole::Undefined);
    }
    m_writer.add_object_change_labels(gcode);
    if (m_spiral_vase)
        gcode += m_writer.travel_to_z(z, "move to next layer (" + std::to_string(m_layer_index) + ")");
    // The move itself goes out with the next travel.
    m_layer_change_lift_pending = true;
    m_nominal_z = z;
    Vec3d position = m_writer.get_position();
    position.z() = z;
    m_writer.set_position(position);
    return gcode;
}

std::string GCode::insert_timelapse_gcode(double print_z)
{
    if (m_config.time_lapse_gcode.value.empty())
        return {};
    const unsigned int extruder = m_writer.extruder() != nullptr ? m_writer.extruder()->id() : 0;
    const DynamicConfig variables = layer_variables(m_layer_index, print_z, m_max_layer_z);
    return placeholder_parser_process("timelapse_gcode", m_config.time_lapse_gcode.value, extruder, &variables) + "\n";
}

LayerResult GCode::start_layer(const Print &print, const std::vector<LayerToPrint> &layers, const LayerTools &layer_tools,
                               bool last_layer, size_t single_object_instance_idx)
{
    const Layer *object_layer = nullptr;
    const SupportLayer *support_layer = nullptr;
    for (const LayerToPrint &l : layers)
        if (l.object_layer != nullptr) {
            object_layer = l.object_layer;
            break;
        }
    for (const LayerToPrint &l : layers)
        if (l.support_layer != nullptr) {
            support_layer = l.support_layer;
            break;
        }
    const Layer *layer = object_layer != nullptr ? object_layer : support_layer;

    LayerResult result;
    result.layer_id = layer != nullptr ? layer->id() : 0;
    result.flush_cooling = last_layer;
    if (layer == nullptr || layer_tools.extruders.empty())
        return result;

    const double print_z = layer->print_z;
    const bool first_layer = layer->id() == 0 && std::abs(layer->print_z - layer->height) < EPSILON_Z;
    const unsigned int first_extruder = layer_tools.extruders.front();
    m_writer.set_is_first_layer(first_layer);
    if (layer->object() != nullptr)
        m_config.apply(layer->object()->config(), true);

    // Spiral vase: one wall and nothing else, above the skirt and the bottom.
    m_enable_loop_clipping = true;
    if (m_spiral_vase && layers.size() == 1 && support_layer == nullptr) {
        bool enable = (layer->id() > 0 || !print.has_brim()) &&
                      layer->id() >= size_t(std::max(0, print.config().skirt_height.value)) &&
                      !(print.config().draft_shield.value == dsEnabled && print.config().skirt_loops.value > 0);
        if (enable)
            for (const LayerRegion *region : layer->regions())
                if (region != nullptr &&
                    (layer->id() < size_t(std::max(0, region->region().config().bottom_shell_layers.value)) ||
                     region->perimeters.items_count() > 1 || region->fills.items_count() > 0)) {
                    enable = false;
                    break;
                }
        result.spiral_vase_on = enable;
        m_enable_loop_clipping = !enable;
    }

    std::string &gcode = result.gcode;
    gcode += tag_line(GCodeTags::ETags::Layer_Change);
    gcode += format_line(";Z:%g\n", print_z);
    const float height = first_layer ? float(print_z) : float(print_z) - m_last_layer_z;
    gcode += ";" + std::string(GCodeTags::reserved_tag(GCodeTags::ETags::Height)) + format_line("%g\n", double(height));
    m_last_layer_z = float(print_z);
    m_max_layer_z = std::max(m_max_layer_z, m_last_layer_z);
    m_last_height = height;

    const unsigned int current = m_writer.extruder() != nullptr ? m_writer.extruder()->id() : first_extruder;
    if (!m_config.before_layer_change_gcode.value.empty()) {
        const DynamicConfig variables = layer_variables(m_layer_index + 1, print_z, m_max_layer_z);
        gcode += placeholder_parser_process("before_layer_change_gcode", m_config.before_layer_change_gcode.value, current,
                                            &variables) +
                 "\n";
    }
    gcode += change_layer(print_z);
    m_layer = layer;
    m_object_layer_over_raft = false;
    gcode += insert_timelapse_gcode(print_z);
    if (!m_config.layer_change_gcode.value.empty()) {
        const DynamicConfig variables = layer_variables(m_layer_index, print_z, m_max_layer_z);
        gcode += placeholder_parser_process("layer_change_gcode", m_config.layer_change_gcode.value, current, &variables) +
                 "\n";
    }
    gcode += ";_SET_FAN_SPEED_CHANGING_LAYER\n";

    // From the first layer's acceleration, jerk and temperatures to the normal ones.
    if (first_layer) {
        if (m_config.default_acceleration.value > 0 && m_config.initial_layer_acceleration.value > 0)
            gcode += m_writer.set_acceleration_internal(GCodeWriter::Acceleration::Print,
                                                        unsigned(std::floor(m_config.initial_layer_acceleration.value + 0.5)));
        if (m_config.default_jerk.value > 0 && m_config.initial_layer_jerk.value > 0)
            gcode += m_writer.set_jerk_xy(m_config.initial_layer_jerk.value);
    } else if (!m_second_layer_done) {
        if (m_config.default_acceleration.value > 0 && m_config.initial_layer_acceleration.value > 0)
            gcode += m_writer.set_acceleration_internal(GCodeWriter::Acceleration::Print,
                                                        unsigned(std::floor(m_config.default_acceleration.value + 0.5)));
        if (m_config.default_jerk.value > 0 && m_config.initial_layer_jerk.value > 0)
            gcode += m_writer.set_jerk_xy(m_config.default_jerk.value);
        for (const Extruder &extruder : m_writer.extruders()) {
            if ((m_config.single_extruder_multi_material.value || m_ooze_prevention.enable) &&
                (m_writer.extruder() == nullptr || extruder.id() != m_writer.extruder()->id()))
                continue;
            const int temperature = m_config.nozzle_temperature.get_at(extruder.id());
            if (temperature < 1 || temperature == m_config.nozzle_temperature_initial_layer.get_at(extruder.id()))
                continue;
            gcode += m_writer.set_temperature(unsigned(temperature), false, int(extruder.id()));
        }
        gcode += m_writer.set_bed_temperature(get_bed_temperature(int(first_extruder), false, m_config.curr_bed_type.value),
                                              false);
        m_second_layer_done = true;
    }

    // Custom G-code of this height (not between the instances of an object printed alone).
    if (single_object_instance_idx == std::numeric_limits<size_t>::max() && layer_tools.custom_gcode != nullptr) {
        const CustomGCode::Item &item = *layer_tools.custom_gcode;
        std::string block;
        if (item.type == CustomGCode::PausePrint) {
            block += tag_line(GCodeTags::ETags::Pause_Print);
            block += placeholder_parser_process("machine_pause_gcode", print.config().machine_pause_gcode.value, current) +
                     "\n";
        } else {
            block += tag_line(GCodeTags::ETags::Custom_Code);
            if (item.type == CustomGCode::Template)
                block += placeholder_parser_process("template_custom_gcode", print.config().template_custom_gcode.value,
                                                    current);
            else
                block += item.extra;
        }
        gcode += block + "\n";
    }

    // Outlines of the layers below for the overhang speed profile.
    for (const LayerToPrint &l : layers) {
        if (l.object_layer == nullptr)
            continue;
        for (const LayerRegion *region : l.object_layer->regions()) {
            if (region == nullptr || (region->perimeters.empty() && region->fills.empty()))
                continue;
            const PrintRegionConfig &config = region->region().config();
            if (config.enable_overhang_speed.value && !config.overhang_speed_classic.value) {
                m_quality_estimator.prepare_for_new_layer(l.print_object, l.object_layer);
                break;
            }
        }
    }
    return result;
}

} // namespace Kerfa
