#include "core/gcode/GCodeProcessorResult.hpp"

#include <boost/log/trivial.hpp>

namespace Kerfa {

namespace {

constexpr size_t DefaultSlots = 5;

template<class T>
void release(std::vector<T> &v)
{
    std::vector<T>().swap(v);
}

} // namespace

void PrintEstimatedStatistics::Mode::reset()
{
    time = 0.f;
    prepare_time = 0.f;
    release(custom_gcode_times);
    release(moves_times);
    release(roles_times);
    release(layers_times);
}

void PrintEstimatedStatistics::reset()
{
    for (Mode &m : modes)
        m.reset();
    release(color_change_volumes);
    model_volumes.clear();
    wipe_tower_volumes.clear();
    support_volumes.clear();
    total_volumes.clear();
    flush_per_filament.clear();
    role_usage.clear();
    total_tool_changes = 0;
}

GCodeProcessorResult::GCodeProcessorResult()
    : filament_diameters(DefaultSlots, 1.75f)
    , required_nozzle_HRC(DefaultSlots, 0)
    , filament_densities(DefaultSlots, 1.245f)
    , filament_costs(DefaultSlots, 29.99f)
{}

GCodeProcessorResult &GCodeProcessorResult::operator=(const GCodeProcessorResult &other)
{
    if (this == &other)
        return *this;
    bed_match = other.bed_match;
    filename = other.filename;
    id = other.id;
    moves = other.moves;
    line_end_offsets = other.line_end_offsets;
    printable_area = other.printable_area;
    bed_exclude_area = other.bed_exclude_area;
    toolpath_outside = other.toolpath_outside;
    label_object_enabled = other.label_object_enabled;
    long_retraction_when_cut = other.long_retraction_when_cut;
    printable_height = other.printable_height;
    settings_ids = other.settings_ids;
    extruders_count = other.extruders_count;
    backtrace_enabled = other.backtrace_enabled;
    filament_colors = other.filament_colors;
    filament_diameters = other.filament_diameters;
    required_nozzle_HRC = other.required_nozzle_HRC;
    filament_densities = other.filament_densities;
    filament_costs = other.filament_costs;
    filament_vitrification_temperature = other.filament_vitrification_temperature;
    print_statistics = other.print_statistics;
    custom_gcode_per_print_z = other.custom_gcode_per_print_z;
    spiral_vase_layers = other.spiral_vase_layers;
    warnings = other.warnings;
    nozzle_hrc = other.nozzle_hrc;
    nozzle_type = other.nozzle_type;
    bed_type = other.bed_type;
    processing_time_ms = other.processing_time_ms;
    idex_mode = other.idex_mode;
    hot_bed_divide = other.hot_bed_divide;
    print_mode = other.print_mode;
    render_mode = other.render_mode;
    printer_model = other.printer_model;
    return *this;
}

void GCodeProcessorResult::reset()
{
    {
        std::lock_guard<std::mutex> lock(result_lock);
        bed_match = BedMatchResult();
        moves.clear();
        line_end_offsets.clear();
        printable_area.clear();
        bed_exclude_area.clear();
        toolpath_outside = false;
        label_object_enabled = false;
        long_retraction_when_cut = false;
        printable_height = 0.f;
        settings_ids.reset();
        extruders_count = 0;
        backtrace_enabled = false;
        filament_colors.clear();
        filament_diameters.assign(DefaultSlots, 1.75f);
        required_nozzle_HRC.assign(DefaultSlots, 0);
        filament_densities.assign(DefaultSlots, 1.245f);
        filament_costs.assign(DefaultSlots, 29.99f);
        custom_gcode_per_print_z.clear();
        spiral_vase_layers.clear();
        warnings.clear();
        processing_time_ms = 0;
        printer_model.clear();
    }
    BOOST_LOG_TRIVIAL(info) << "reset" << " " << __LINE__ << ": this=" << this << " reset finished";
}

} // namespace Kerfa
