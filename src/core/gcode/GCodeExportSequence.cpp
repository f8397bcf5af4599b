// The whole body of one G-code file, in file order: header, thumbnails,
// extrusion widths, the executable block with the machine start G-code and its
// variables, every layer (all objects together, or one object after another),
// then the end of the executable block, the statistics and the configuration
// block.

#include "core/gcode/GCode.hpp"
#include "core/gcode/WipeTowerIntegration.hpp"

#include "core/Exception.hpp"
#include "core/gcode/AdaptivePAProcessor.hpp"
#include "core/gcode/Calib.hpp"
#include "core/gcode/CoolingBuffer.hpp"
#include "core/gcode/FanMover.hpp"
#include "core/gcode/PressureEqualizer.hpp"
#include "core/gcode/GCodeTags.hpp"
#include "core/gcode/PrintExtents.hpp"
#include "core/gcode/SeamPlacer.hpp"
#include "core/gcode/SmallAreaInfillFlowCompensator.hpp"
#include "core/gcode/SpiralVase.hpp"
#include "core/geometry/primitives/ShortestPath.hpp"
#include "core/print/Layer.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/print/SupportFlow.hpp"
#include "core/print/SupportLayer.hpp"
#include "core/utils/I18N.hpp"
#include "core/utils/TextUtils.hpp"
#include "core/utils/Time.hpp"
#include "core/utils/Version.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace Kerfa {

namespace {

constexpr unsigned int NO_EXTRUDER = unsigned(-1);

std::string tag_line(GCodeTags::ETags tag)
{
    return ";" + std::string(GCodeTags::reserved_tag(tag)) + "\n";
}

std::string custom_role_line()
{
    return ";" + std::string(GCodeTags::reserved_tag(GCodeTags::ETags::Role)) +
           ExtrusionEntity::role_to_string(ExtrusionRole::Custom) + "\n";
}

bool ordering_has_wipe_tower(const ToolOrdering &ordering)
{
    return !ordering.empty() && ordering.first_extruder() != NO_EXTRUDER &&
           ordering.layer_tools().front().has_wipe_tower;
}

// Distinct print heights of these layers, heights closer than 1e-4 mm once.
size_t count_heights(std::vector<double> &zs)
{
    std::sort(zs.begin(), zs.end());
    zs.erase(std::unique(zs.begin(), zs.end()), zs.end());
    size_t count = zs.size();
    for (size_t i = 1; i < zs.size(); ++i)
        if (zs[i] - zs[i - 1] < 1e-4)
            --count;
    return count;
}

void append_heights(const PrintObject &object, std::vector<double> &zs)
{
    for (const Layer *layer : object.layers())
        zs.push_back(layer->print_z);
    for (const SupportLayer *layer : object.support_layers())
        zs.push_back(layer->print_z);
}

// Filters of the layer pipeline that are not built yet: refused before
// anything is written rather than left out of an export that asks for them.
const char *const print_mode_commands[] = {
    "ACTIVATE_FOUR_COPY_MODE",       "ACTIVATE_FOUR_MIRROR_MODE",      "ACTIVATE_X_COPY_Y_MIRROR_MODE",
    "ACTIVATE_X_MIRROR_Y_COPY_MODE", "ACTIVATE_TWO_PAIR_COPY_MODE",    "ACTIVATE_TWO_PAIR_MIRROR_MODE",
    "ACTIVATE_SEQUENTIAL_MODE",      "ACTIVATE_MULTI_COLOR_MODE",      "ACTIVATE_AUTO_MULTI_COLOR_MODE",
};

} // namespace

void GCode::_do_export(Print &print, GCodeOutputStream &file, ThumbnailsGeneratorCallback thumbnail_cb,
                       UnitThumbnailsGeneratorCallback unit_thumbnail_cb)
{
    const PrintConfig &config = print.config();
    const GCodeFlavor flavor = config.gcode_flavor.value;

    // ---- preparation
    m_silent_estimator_enabled = (flavor == gcfMarlinLegacy || flavor == gcfMarlinFirmware) && config.silent_mode.value;
    m_processor.reset();
    m_processor.apply_config(config);
    m_processor.enable_stealth_time_estimator(m_silent_estimator_enabled);

    m_calibration_overrides.clear();
    m_is_overhang_fan_on = false;
    m_is_internal_bridge_fan_on = false;
    m_is_supp_interface_fan_on = false;
    m_layer_count = 0;
    m_last_height = 0.f;
    m_last_layer_z = 0.f;
    m_max_layer_z = 0.f;
    m_last_width = 0.f;

    {
        size_t count = 0;
        if (config.print_sequence.value == psByObject) {
            for (const PrintObject *object : print.objects()) {
                std::vector<double> zs;
                append_heights(*object, zs);
                count += count_heights(zs) * object->instances().size();
            }
        } else {
            std::vector<double> zs;
            for (const PrintObject *object : print.objects())
                append_heights(*object, zs);
            count = count_heights(zs);
        }
        m_layer_count = unsigned(count);
    }

    print.throw_if_canceled();
    m_enable_cooling_markers = true;
    apply_print_config(config);
    print.throw_if_canceled();

    m_spiral_vase = config.spiral_mode.value ? std::make_unique<SpiralVase>(config) : nullptr;
    m_fan_mover.reset();
    m_pa_processor.reset();
    m_small_area_infill_flow_compensator.reset();
    if (!config.small_area_infill_flow_compensation_model.values.empty()) {
        m_small_area_infill_flow_compensator = std::make_unique<SmallAreaInfillFlowCompensator>(config);
        const std::string &error = m_small_area_infill_flow_compensator->error();
        const auto &regions = print.print_regions();
        if (!error.empty() && std::any_of(regions.begin(), regions.end(), [](const PrintRegion *region) {
                return region->config().small_area_infill_flow_compensation.value;
            }))
            // No print step runs during the export: report straight to the receiver.
            print.status_update_warnings(-1, PrintStateBase::WarningLevel::Notice,
                                         "Small area flow compensation is off for this export: the model in "
                                         "\"small_area_infill_flow_compensation_model\" is invalid. " + error,
                                         nullptr);
    }
    m_pressure_equalizer = config.max_volumetric_extrusion_rate_slope.value > 0
                               ? std::make_unique<PressureEqualizer>(config)
                               : nullptr;
    m_enable_role_markers = m_pressure_equalizer != nullptr;

    // ---- header, thumbnails, widths
    // Objects are labelled as asked, whether or not the printer takes a header.
    m_exclude_object = m_config.exclude_object.value;
    if (config.thumbnails.value.find("BTT_TFT") == std::string::npos) {
        file.write("; HEADER_BLOCK_START\n");
        file.write_format("; generated by %s on %s\n", header_kerfa_generated().c_str(),
                          Utils::time2str(Utils::get_current_time_utc(), Utils::TimeZone::local, Utils::TimeFormat::date_at_time).c_str());
        file.write(tag_line(GCodeTags::ETags::Total_Layer_Number_Placeholder));
        file.writeln("; filament_density: " + m_config.filament_density.serialize());
        file.writeln("; filament_diameter: " + m_config.filament_diameter.serialize());
        double max_z = -1.;
        for (const PrintObject *object : print.objects())
            if (!object->layers().empty())
                max_z = std::max(max_z, object->layers().back()->print_z);
        file.write_format("; max_z_height: %.2f\n", max_z);
        file.write("; HEADER_BLOCK_END\n\n");
    }

    write_thumbnails(print, file, thumbnail_cb, unit_thumbnail_cb);

    if (!print.objects().empty()) {
        const PrintObject &first = *print.objects().front();
        const double h = first.config().layer_height.value;
        for (const PrintRegion *region : print.print_regions()) {
            file.write_format("; external perimeters extrusion width = %.2fmm\n",
                              region->flow(first, frOuterWall, h).width());
            file.write_format("; perimeters extrusion width = %.2fmm\n", region->flow(first, frInnerWall, h).width());
            file.write_format("; infill extrusion width = %.2fmm\n", region->flow(first, frSparseInfill, h).width());
            file.write_format("; solid infill extrusion width = %.2fmm\n", region->flow(first, frInternalSolidInfill, h).width());
            file.write_format("; top infill extrusion width = %.2fmm\n", region->flow(first, frTopSurface, h).width());
            if (print.has_support_material())
                file.write_format("; support material extrusion width = %.2fmm\n",
                                  support_material_flow(first, 0.f).width());
            if (config.initial_layer_line_width.value > 0)
                file.write_format("; first layer extrusion width = %.2fmm\n",
                                  region->flow(first, frInnerWall, config.initial_layer_print_height.value, true).width());
            file.write_format("\n");
        }
    }

    // ---- executable block
    file.write("; EXECUTABLE_BLOCK_START\n");
    if (m_exclude_object)
        file.write(set_object_info(print));
    if (flavor == gcfMarlinLegacy || flavor == gcfMarlinFirmware) {
        if (config.idex_mode.value == 1)
            file.write("M605 S2 \n");
        else if (config.idex_mode.value == 2)
            file.write("M605 S3 \n");
    } else if (flavor == gcfKlipper) {
        if (const auto *mode = print.full_print_config().option<ConfigOptionInt>("print_mode"))
            if (mode->value >= 0 && mode->value < int(std::size(print_mode_commands)))
                file.write_format("%s \n", print_mode_commands[mode->value]);
    }
    file.write(tag_line(GCodeTags::ETags::First_Line_M73_Placeholder));

    m_placeholders.parser.config_writable() = print.placeholder_parser().config();
    m_placeholders.parser.set_external_config(print.placeholder_parser().external_config());
    PlaceholderParser::update_timestamp(m_placeholders.parser.config_writable());
    // Random numbers of the snippets differ from export to export on purpose.
    m_placeholders.context.rng.seed(uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    m_placeholders.context.global_config = std::make_unique<DynamicConfig>();
    print.update_object_placeholders(m_placeholders.parser.config_writable(), ".gcode");

    // ---- tool ordering and the first extruder
    ToolOrdering tool_ordering;
    std::vector<const PrintInstance *> instance_order;
    unsigned int initial_extruder = NO_EXTRUDER;
    bool has_wipe_tower = false;
    size_t active_instance = 0;
    const bool by_object = config.print_sequence.value == psByObject;
    if (by_object) {
        instance_order = sort_object_instances_by_model_order(print, false);
        for (; active_instance < instance_order.size(); ++active_instance) {
            tool_ordering = ToolOrdering(*instance_order[active_instance]->print_object, NO_EXTRUDER, false);
            if (tool_ordering.first_extruder() != NO_EXTRUDER)
                break;
        }
        if (active_instance == instance_order.size())
            throw SlicingError(I18N::translate("No object can be printed. Maybe too small"), 0);
        initial_extruder = tool_ordering.first_extruder();
        has_wipe_tower = print.has_wipe_tower() && ordering_has_wipe_tower(tool_ordering);
    } else {
        tool_ordering = m_print_tool_data.tool_ordering != nullptr ? *m_print_tool_data.tool_ordering
                                                                   : ToolOrdering(print, NO_EXTRUDER, true);
        tool_ordering.assign_custom_gcodes(print);
        if (tool_ordering.all_extruders().empty())
            throw SlicingError(I18N::translate("No object can be printed. Maybe too small"), 0);
        has_wipe_tower = print.has_wipe_tower() && ordering_has_wipe_tower(tool_ordering);
        initial_extruder = has_wipe_tower && !config.single_extruder_multi_material_priming.value
                               ? tool_ordering.all_extruders().back()
                               : tool_ordering.first_extruder();
        if (config.print_order.value != poDefault)
            instance_order = sort_object_instances_by_model_order(print, false);
        else {
            std::vector<const PrintObject *> objects(print.objects().begin(), print.objects().end());
            instance_order = chain_print_object_instances(objects);
        }
    }
    if (has_wipe_tower && (m_print_tool_data.tool_changes == nullptr || m_print_tool_data.final_purge == nullptr))
        throw RuntimeError("The purge tower of this print was not planned: its blocks are missing from the G-code export.");

    unsigned int first_non_support_extruder = initial_extruder;
    {
        const std::vector<unsigned int> &all = tool_ordering.all_extruders();
        auto is_support = [&](unsigned int id) { return m_config.filament_is_support.get_at(id); };
        if (all.size() >= 2 && initial_extruder != NO_EXTRUDER && is_support(initial_extruder) &&
            std::any_of(all.begin(), all.end(), [&](unsigned int id) { return !is_support(id); }))
            for (const LayerTools &layer : tool_ordering.layer_tools())
                if (layer.has_object)
                    for (unsigned int id : layer.extruders)
                        if (!is_support(id)) {
                            first_non_support_extruder = id;
                            break;
                        }
    }
    unsigned int final_extruder;
    if (initial_extruder == NO_EXTRUDER) {
        initial_extruder = 0;
        first_non_support_extruder = 0;
        final_extruder = 0;
    } else
        final_extruder = tool_ordering.last_extruder();
    {
        std::vector<unsigned int> extruders = by_object ? print.extruders(false) : tool_ordering.all_extruders();
        if (extruders.empty())
            extruders.push_back(initial_extruder);
        set_extruders(extruders);
        // The filter only runs for prints where some tool asks for it.
        if (std::any_of(extruders.begin(), extruders.end(), [&config](unsigned int id) {
                return config.adaptive_pressure_advance.get_at(id) && config.enable_pressure_advance.get_at(id);
            }))
            m_pa_processor = std::make_unique<AdaptivePAProcessor>(config, m_writer, extruders);
    }

    print.throw_if_canceled();
    m_cooling_buffer = std::make_unique<CoolingBuffer>(m_config, m_writer);
    m_cooling_buffer->set_current_extruder(initial_extruder);

    print_machine_envelope(file, print);
    if (m_config.auxiliary_fan.value && m_config.close_fan_the_first_x_layers.get_at(initial_extruder) != 0) {
        file.write(m_writer.set_fan(0));
        file.write(m_writer.set_additional_fan(0));
    }
    m_placeholders.init(m_writer);

    // ---- start G-code
    const auto [chamber_control, max_chamber_temp] =
        store_export_variables(print, tool_ordering, initial_extruder, first_non_support_extruder, has_wipe_tower);
    const std::string start_gcode =
        placeholder_parser_process("machine_start_gcode", config.machine_start_gcode.value, initial_extruder);
    if (flavor != gcfKlipper) {
        _print_first_layer_bed_temperature(file, print, start_gcode, initial_extruder, true);
        _print_first_layer_extruder_temperatures(file, print, start_gcode, initial_extruder, false);
    }
    file.write(custom_role_line());
    const bool chamber_set = max_chamber_temp > 0 && chamber_control;
    if (chamber_set)
        file.write(m_writer.set_chamber_temperature(max_chamber_temp, true));
    file.writeln(start_gcode);
    m_writer.set_current_position_known(false);
    m_start_filament = GCodeProcessor::get_gcode_last_filament(start_gcode);

    bool exhaust_fan = false;
    {
        int speed = 0;
        for (const Extruder &e : m_writer.extruders())
            if (m_config.activate_air_filtration.get_at(e.id())) {
                exhaust_fan = true;
                speed = std::max(speed, m_config.during_print_exhaust_fan_speed.get_at(e.id()));
            }
        if (exhaust_fan)
            file.write(GCodeWriter::set_exhaust_fan(speed, true));
    }

    print.throw_if_canceled();
    file.write(preamble());
    m_ooze_prevention.enable = m_config.ooze_prevention.value && !m_config.single_extruder_multi_material.value;
    print.throw_if_canceled();

    m_seams = std::make_unique<SeamPlacer>();
    m_seams->init(print, [&print]() { print.throw_if_canceled(); });

    if (m_writer.multiple_extruders()) {
        const std::array<Vec2d, 3> path = get_path_of_change_filament(print);
        m_travel_point_1 = path[0];
        m_travel_point_2 = path[1];
        m_travel_point_3 = path[2];
    }

    // Tool changes outside the layers still tell the pressure-advance filter their value.
    auto through_pa_filter = [this](std::string text) {
        return m_pa_processor && !m_spiral_vase ? m_pa_processor->process_layer(std::move(text)) : text;
    };
    if (!(has_wipe_tower && config.single_extruder_multi_material_priming.value))
        file.write(through_pa_filter(set_extruder(initial_extruder, 0., false)));

    m_brim_objects.clear();
    m_support_brim_objects.clear();
    for (const auto &[id, brim] : print.brim_map())
        if (!brim.entities.empty())
            m_brim_objects.insert(id);
    for (const auto &[id, brim] : print.support_brim_map())
        if (!brim.entities.empty())
            m_support_brim_objects.insert(id);

    // ---- the layers
    if (print.calib_params().mode == CalibMode::PA_Line) {
        // The line test takes the place of the object layers.
        print.throw_if_canceled();
        file.write(pressure_advance_line_test(*this, print.calib_params()));
    } else if (!by_object || has_wipe_tower) {
        const std::vector<std::pair<double, std::vector<LayerToPrint>>> layers = collect_layers_to_print(print);
        if (has_wipe_tower && !layers.empty()) {
            static const std::vector<WipeTower::ToolChangeResult> no_priming;
            m_wipe_tower = std::make_unique<WipeTowerIntegration>(
                config, print.get_plate_index(), print.get_plate_origin(),
                m_print_tool_data.priming != nullptr ? *m_print_tool_data.priming : no_priming,
                *m_print_tool_data.tool_changes, *m_print_tool_data.final_purge);
            file.write(m_writer.travel_to_z(config.initial_layer_print_height.value + config.z_offset.value,
                                            "Move to the first layer height"));
            if (config.single_extruder_multi_material_priming.value) {
                file.write(through_pa_filter(m_wipe_tower->prime(*this)));
                // Priming lines laid where the first layer prints would be
                // run over by the nozzle: warn, or let the operator clear them.
                const double z = layers[layers.size() > 1 ? 1 : 0].first + 1e-4;
                BoundingBoxf print_box = get_print_extrusions_extents(print);
                for (const PrintObject *object : print.objects())
                    print_box.merge(get_print_object_extrusions_extents(*object, z));
                print_box.merge(get_wipe_tower_extrusions_extents(print, *m_print_tool_data.tool_changes, z));
                BoundingBoxf prime_box = get_wipe_tower_priming_extrusions_extents(
                    m_print_tool_data.priming != nullptr ? *m_print_tool_data.priming : no_priming);
                if (prime_box.defined) {
                    // Priming blocks are in plate coordinates, everything else on the plate's place.
                    const Vec2d shift(print.get_plate_origin().x(), print.get_plate_origin().y());
                    prime_box.min += shift - Vec2d(0.5, 0.5);
                    prime_box.max += shift + Vec2d(0.5, 0.5);
                }
                const bool overlap = print_box.defined && prime_box.defined &&
                                     print_box.min.x() <= prime_box.max.x() && prime_box.min.x() <= print_box.max.x() &&
                                     print_box.min.y() <= prime_box.max.y() && prime_box.min.y() <= print_box.max.y();
                if (flavor == gcfMarlinLegacy || flavor == gcfMarlinFirmware) {
                    file.write(retract(false, false, NormalLift, ExtrusionRole::Undefined));
                    file.write("M300 S800 P500\n");
                    file.write(overlap ? "M1 Remove priming towers and click button.\n" : "M1 S10\n");
                } else if (overlap) {
                    print.active_step_add_warning(
                        PrintStateBase::WarningLevel::Serious,
                        I18N::translate("Your print is very close to the priming regions. Make sure there is no collision."));
                }
            }
        }
        print.throw_if_canceled();
        process_layers(print, tool_ordering, instance_order, layers, file);
        if (m_wipe_tower)
            file.write(through_pa_filter(m_wipe_tower->finalize(*this)));
    } else {
        const PrintObject *prev = instance_order[active_instance]->print_object;
        size_t finished_objects = 0;
        for (size_t i = active_instance; i < instance_order.size(); ++i) {
            const PrintInstance &instance = *instance_order[i];
            const PrintObject &object = *instance.print_object;
            if (&object != prev || tool_ordering.first_extruder() != final_extruder) {
                tool_ordering = ToolOrdering(const_cast<PrintObject &>(object), final_extruder, false);
                if (tool_ordering.first_extruder() == NO_EXTRUDER)
                    continue;
                initial_extruder = tool_ordering.first_extruder();
                final_extruder = tool_ordering.last_extruder();
            }
            print.throw_if_canceled();
            set_origin(unscale(double(instance.shift.x())), unscale(double(instance.shift.y())));
            if (finished_objects > 0) {
                m_enable_cooling_markers = false;
                m_avoid_crossing.use_external_paths_once = true;
                if (m_writer.extruder() != nullptr && m_writer.extruder()->id() == initial_extruder)
                    file.write(retract(false, false, NormalLift, ExtrusionRole::Undefined));
                else
                    file.write(through_pa_filter(set_extruder(initial_extruder, config.initial_layer_print_height.value, true)));
                file.write(m_writer.travel_to_z(m_max_layer_z));
                file.write(travel_to(Point(0, 0), ExtrusionRole::Undefined, "move to origin position for next object"));
                m_enable_cooling_markers = true;
                m_avoid_crossing.disabled_once = true;
                m_placeholders.parser.set("current_object_idx", int(finished_objects));
                const std::string by_object_gcode = placeholder_parser_process(
                    "printing_by_object_gcode", config.printing_by_object_gcode.value, initial_extruder);
                _print_first_layer_bed_temperature(file, print, by_object_gcode, initial_extruder, false);
                _print_first_layer_extruder_temperatures(file, print, by_object_gcode, initial_extruder, false);
                file.writeln(by_object_gcode);
            }
            m_cooling_buffer->reset(m_writer.get_position());
            m_cooling_buffer->set_current_extruder(initial_extruder);
            const auto &instances = object.instances();
            const size_t instance_index = size_t(&instance - instances.data());
            process_layers(print, tool_ordering, collect_layers_to_print(object), instance_index, file);
            ++finished_objects;
            m_second_layer_done = false;
            prev = &object;
        }
    }

    // ---- end of the file
    write_export_end(print, file, initial_extruder, has_wipe_tower, chamber_set, exhaust_fan);
}

} // namespace Kerfa
