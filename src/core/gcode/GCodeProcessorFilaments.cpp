// Filament volume accounting per slot, role and colour-change interval, and
// the slice warnings built from it at the end of an analysis.
#include "core/gcode/GCodeProcessor.hpp"

namespace Kerfa {

namespace {

constexpr double Pi = 3.141592653589793;

void add_to(std::map<size_t, double> &map, size_t slot, double &cache)
{
    if (cache != 0.) {
        map[slot] += cache;
        cache = 0.;
    }
}

} // namespace

void GCodeProcessor::UsedFilaments::reset() { *this = UsedFilaments(); }

void GCodeProcessor::UsedFilaments::increase_model_caches(double volume)
{
    color_change_cache += volume;
    model_cache += volume;
    role_cache += volume;
    total_volume_cache += volume;
}

void GCodeProcessor::UsedFilaments::increase_support_caches(double volume)
{
    support_cache += volume;
    role_cache += volume;
    total_volume_cache += volume;
}

void GCodeProcessor::UsedFilaments::increase_wipe_tower_caches(double volume)
{
    wipe_tower_cache += volume;
    role_cache += volume;
    total_volume_cache += volume;
}

void GCodeProcessor::UsedFilaments::update_flush_per_filament(size_t slot, float volume)
{
    if (volume == 0.f)
        return;
    flush_per_filament[slot] += volume;
    total_volumes[slot] += volume;
}

void GCodeProcessor::UsedFilaments::process_color_change_cache()
{
    if (color_change_cache != 0.) {
        color_change_volumes.push_back(color_change_cache);
        color_change_cache = 0.;
    }
}

void GCodeProcessor::UsedFilaments::process_model_cache(const GCodeProcessor &processor)
{
    add_to(model_volumes, processor.m_extruder_id, model_cache);
}

void GCodeProcessor::UsedFilaments::process_wipe_tower_cache(const GCodeProcessor &processor)
{
    add_to(wipe_tower_volumes, processor.m_extruder_id, wipe_tower_cache);
}

void GCodeProcessor::UsedFilaments::process_support_cache(const GCodeProcessor &processor)
{
    add_to(support_volumes, processor.m_extruder_id, support_cache);
}

void GCodeProcessor::UsedFilaments::process_total_volume_cache(const GCodeProcessor &processor)
{
    add_to(total_volumes, processor.m_extruder_id, total_volume_cache);
}

void GCodeProcessor::UsedFilaments::process_role_cache(const GCodeProcessor &processor)
{
    if (role_cache == 0.)
        return;
    const size_t slot = processor.m_extruder_id;
    const std::vector<float> &diameters = processor.m_result.filament_diameters;
    const std::vector<float> &densities = processor.m_result.filament_densities;
    const double d = diameters.empty() ? 1.75 : double(slot < diameters.size() ? diameters[slot] : diameters.back());
    const double rho = densities.empty() ? 1.245 : double(slot < densities.size() ? densities[slot] : densities.back());
    const double length_m = role_cache / ((d * 0.5) * (d * 0.5) * Pi) * 0.001;
    const double weight_g = role_cache * rho * 0.001;
    auto &usage = role_usage[processor.m_extrusion_role];
    usage.first += length_m;
    usage.second += weight_g;
    role_cache = 0.;
}

void GCodeProcessor::UsedFilaments::process_caches(const GCodeProcessor &processor)
{
    process_color_change_cache();
    process_model_cache(processor);
    process_role_cache(processor);
    process_wipe_tower_cache(processor);
    process_support_cache(processor);
    process_total_volume_cache(processor);
}

void GCodeProcessor::process_filaments(CustomGCode::Type type)
{
    if (type == CustomGCode::ColorChange)
        m_used_filaments.process_color_change_cache();
    else if (type == CustomGCode::ToolChange) {
        m_used_filaments.process_model_cache(*this);
        m_used_filaments.process_support_cache(*this);
        m_used_filaments.process_total_volume_cache(*this);
        m_remaining_volume = m_nozzle_volume;
    }
}

void GCodeProcessor::update_slice_warnings()
{
    std::vector<GCodeProcessorResult::SliceWarning> &warnings = m_result.warnings;
    warnings.clear();

    std::vector<size_t> used_slots;
    for (const auto &[slot, volume] : m_used_filaments.total_volumes)
        used_slots.push_back(slot);

    if (m_highest_bed_temp != 0 && !used_slots.empty()) {
        GCodeProcessorResult::SliceWarning warning;
        for (size_t slot : used_slots) {
            if (slot >= m_result.filament_vitrification_temperature.size())
                continue;
            const int vitrification = m_result.filament_vitrification_temperature[slot];
            if (vitrification != 0 && m_highest_bed_temp >= vitrification)
                warning.params.push_back(std::to_string(slot));
        }
        if (!warning.params.empty()) {
            warning.level = 1;
            warning.msg = "bed_temperature_too_high_than_filament";
            warning.error_code = "1000C001";
            warnings.push_back(std::move(warning));
        }
    }

    int nozzle_hrc = m_result.nozzle_hrc;
    if (nozzle_hrc <= 0 && m_hrc_by_nozzle_type)
        nozzle_hrc = m_hrc_by_nozzle_type(m_result.nozzle_type);
    if (nozzle_hrc <= 0)
        nozzle_hrc = 0;
    if (nozzle_hrc != 0) {
        GCodeProcessorResult::SliceWarning warning;
        for (size_t slot : used_slots) {
            if (slot >= m_result.required_nozzle_HRC.size())
                continue;
            const int required = m_result.required_nozzle_HRC[slot];
            if (required != 0 && nozzle_hrc < required)
                warning.params.push_back(std::to_string(slot));
        }
        if (!warning.params.empty()) {
            warning.level = 1;
            warning.msg = "the_actual_nozzle_hrc_smaller_than_the_required_nozzle_hrc";
            warning.error_code = "1000C002";
            warnings.push_back(std::move(warning));
        }
    }
    warnings.shrink_to_fit();
}

} // namespace Kerfa
