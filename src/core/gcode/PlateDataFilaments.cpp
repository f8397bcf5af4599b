// A plate record's filament use and warnings from a sliced result; lives
// with the G-code analysis because the record sits below it.
#include "core/format/vds_3mf.hpp"
#include "core/gcode/GCodeProcessorResult.hpp"

namespace Kerfa {

void PlateData::parse_filament_info(const GCodeProcessorResult *result)
{
    if (result == nullptr)
        return;
    constexpr double pi = 3.141592653589793;
    for (const auto &[id, volume] : result->print_statistics.total_volumes) {
        FilamentInfo info;
        info.id = int(id);
        const double d = id < result->filament_diameters.size() ? result->filament_diameters[id] : 0.;
        const double rho = id < result->filament_densities.size() ? result->filament_densities[id] : 0.;
        const double area = pi * (d / 2.) * (d / 2.);
        info.used_m = area > 0. ? float(volume * 0.001 / area) : 0.f;
        info.used_g = float(volume * rho * 0.001);
        slice_filaments_info.push_back(std::move(info));
    }
    for (const GCodeProcessorResult::SliceWarning &w : result->warnings)
        warnings.push_back({ w.level, w.msg, w.error_code, w.params });
}

} // namespace Kerfa
